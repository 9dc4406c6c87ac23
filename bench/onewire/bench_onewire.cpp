// bench_onewire [--runs N] [--serial-pages N] [--folder PATH]
//
// Reads and writes back the pages of a DS1996 through the driver's C
// functions as the key copier does, a session per page (the write-back by
// the copier's own functions; a read as one of the copier's two reads of a
// page): every page on the simulated network (port 1), the first pages (32
// unless told) through the emulated DS2480B keeping the wire's time (port
// 2). Prints the CPU and wall time per page, the median of the runs, and for
// the serial link the floor the wire sets for the same work: 9600 bit/s
// characters and 1-Wire time slots and resets at the flexible speed the
// driver configures (67 us a slot writing 1 or reading, 65 us writing 0),
// the host answering at once. Then the driver's extended page read through
// the adapter (after a strong access, a session per page), beside its floor.

#include "copierglobals.h"
#include "simulated/deviceimage.h"
#include "driverconfig.h"
#include "ds2480bemulator.h"
#include "tkgencore.h"
#include "tmex.h"
#include "writeback.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <algorithm>
#include <cstring>
#include <cstdio>
#include <vector>

#include <sys/resource.h>
#include <time.h>

using onewire::DeviceImage;
using onewire::RomId;

namespace {

constexpr int kPages = 256;
constexpr int16_t kType = 1;

double cpuMs()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000.0 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000.0;
}

double wallMs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

struct Figures
{
    double cpu = 0;
    double wall = 0;
};

// A session of its own with the key current and addressed (a strong
// access): its handle, or 0.
int32_t openOnKey(int16_t port, void *state, const RomId &rom)
{
    const int32_t h = TMExtendedStartSession(port, kType, nullptr);
    if (h < 1)
        return 0;
    int16_t words[8];
    for (int i = 0; i < 8; ++i)
        words[i] = rom.bytes[i];
    if (TMRom(h, state, words) == 1 && TMStrongAccess(h, state) == 1)
        return h;
    TMEndSession(h);
    return 0;
}

// One page as the copier reads a RAM key: Read Memory and 32 bytes read one
// by one.
bool readPage(int16_t port, void *state, const RomId &rom, int page, uint8_t *out)
{
    const int32_t h = openOnKey(port, state, rom);
    if (!h)
        return false;
    bool good = true;
    const int address = page * 32;
    good = good && TMTouchByte(h, 0xF0) == 0xF0 && TMTouchByte(h, int16_t(address & 0xFF)) >= 0
           && TMTouchByte(h, int16_t(address >> 8)) >= 0;
    for (int i = 0; good && i < 32; ++i) {
        const int16_t b = TMTouchByte(h, 0xFF);
        good = b >= 0;
        out[i] = static_cast<uint8_t>(b);
    }
    TMEndSession(h);
    return good;
}

// One page written back by the copier's own write-back (as its WritePage
// does on a RAM key): strong access, Write Scratchpad byte by byte; access,
// Read Scratchpad byte by byte to check it; strong access, Copy Scratchpad
// and its status byte. Each byte is a TMTouchByte call of its own.
bool writePage(int16_t port, const RomId &rom, int page, const uint8_t *data)
{
    const int32_t h = TMExtendedStartSession(port, kType, nullptr);
    if (h < 1)
        return false;
    SessionHandle = h;
    int16_t words[8];
    for (int i = 0; i < 8; ++i)
        words[i] = rom.bytes[i];
    bool good = TMRom(h, TmexStateBuffer, words) == 1;
    const uint16_t address = scratchpadAddress(int16_t(page), 32);
    good = good && WriteScratchpadVerify(address, data, 32, kMemoryRam) == kWriteDone
           && CopyScratchpad(address, 32, kMemoryRam, rom.bytes[0]) == kWriteDone;
    TMEndSession(h);
    SessionHandle = 0;
    return good;
}

// The wire's floor. A driver call is a round trip: the host sends its
// characters back to back and waits for the last answer. Each character
// takes 10 bits at 9600 bit/s to reach the DS2480B; the chip turns it into
// bus activity once it has arrived and the byte before is done (flexible
// speed as the driver sets it, write-1 low time 10 us and sample offset
// 8 us: a slot writing 1, or reading, takes 67 us, one writing 0 65 us; a
// reset 512 + 584 us), and each answer takes a character's time back, after
// the answers before it.
constexpr double kCharMs = 10.0 / 9.6;
constexpr double kSlotOneMs = 0.067;
constexpr double kSlotZeroMs = 0.065;
constexpr double kResetMs = 1.096;

struct Char
{
    double busMs = 0;     // the bus activity it makes
    bool answered = false;
};

double roundTripMs(const std::vector<Char> &chars)
{
    double line = 0, chip = 0, back = 0;
    for (const Char &c : chars) {
        line += kCharMs;
        chip = std::max(chip, line) + c.busMs;
        if (c.answered)
            back = std::max(back, chip) + kCharMs;
    }
    return back;
}

double slotMs(int bit)
{
    return bit ? kSlotOneMs : kSlotZeroMs;
}

// The characters of the DS2480B's own sequences (its datasheet's examples):
// commands in command mode, data bytes in data mode (E1h in, E3h out).
Char command() { return Char{}; }
Char resetCommand() { return Char{kResetMs, true}; }
Char dataByte(uint8_t written)
{
    double ms = 0;
    for (int i = 0; i < 8; ++i)
        ms += slotMs((written >> i) & 1);
    return Char{ms, true};
}
// Four ROM bits of a search: for each, two read slots and the bit written.
Char searchByte(const RomId &rom, int quarter)
{
    double ms = 0;
    for (int n = 4 * quarter; n < 4 * quarter + 4; ++n)
        ms += 2 * kSlotOneMs + slotMs((rom.bytes[n / 8] >> (n % 8)) & 1);
    return Char{ms, true};
}

std::vector<Char> dataBlock(const QByteArray &bytes, bool enterDataMode)
{
    std::vector<Char> out;
    if (enterDataMode)
        out.push_back(command());
    for (char b : bytes)
        out.push_back(dataByte(static_cast<uint8_t>(b)));
    return out;
}

// Bytes by TMTouchByte, each its own round trip; the first enters data mode
// unless the link is in it.
double byteByByteMs(const QByteArray &bytes, bool inDataMode = false)
{
    double ms = 0;
    for (int i = 0; i < bytes.size(); ++i)
        ms += roundTripMs(dataBlock(bytes.mid(i, 1), i == 0 && !inDataMode));
    return ms;
}

QByteArray romBytes(const RomId &rom)
{
    return QByteArray(reinterpret_cast<const char *>(rom.bytes.data()), 8);
}

// A strong access: a reset, then Search ROM through the search accelerator
// (E1 F0 E3 accelerator-on E1, 16 bytes, E3 accelerator-off).
double strongAccessMs(const RomId &rom, bool inDataMode)
{
    std::vector<Char> reset;
    if (inDataMode)
        reset.push_back(command());
    reset.push_back(resetCommand());
    std::vector<Char> search = {command(), dataByte(0xF0), command(), command(), command()};
    for (int i = 0; i < 16; ++i)
        search.push_back(searchByte(rom, i));
    search.push_back(command());
    search.push_back(command());
    return roundTripMs(reset) + roundTripMs(search);
}

QByteArray address(int page)
{
    const int a = page * 32;
    QByteArray out;
    out += static_cast<char>(a & 0xFF);
    out += static_cast<char>(a >> 8);
    return out;
}

// A page read the copier's way: strong access, then Read Memory, TA1, TA2
// and 32 bytes by TMTouchByte, each its own round trip; E3h at the end.
double readFloorMs(const RomId &rom, int page)
{
    return strongAccessMs(rom, false) + byteByByteMs(QByteArray(1, '\xF0') + address(page) + QByteArray(32, '\xFF'))
           + kCharMs;
}

// A page read by the driver's extended read after the copier's strong
// access: for a DS1996 (no CRC) a strong access, Read Memory with TA1 and
// TA2 as one block and the 32 bytes as another, twice (the page is taken
// when two reads agree); E3h at the end.
double extendedReadFloorMs(const RomId &rom, int page)
{
    double ms = strongAccessMs(rom, false);
    for (int n = 0; n < 2; ++n) {
        ms += strongAccessMs(rom, n > 0) + roundTripMs(dataBlock(QByteArray(1, '\xF0') + address(page), true));
        ms += roundTripMs(dataBlock(QByteArray(32, '\xFF'), false));
    }
    return ms + kCharMs;
}

// A page written back the copier's way, every byte its own round trip:
// strong access, Write Scratchpad, TA1, TA2 and 32 bytes; access (reset,
// Match ROM); Read Scratchpad, TA1, TA2, E/S and 32 bytes read; strong
// access; Copy Scratchpad, TA1, TA2, E/S and the status byte read; E3h at
// the end.
double writeFloorMs(const RomId &rom, int page, const QByteArray &data)
{
    double ms = strongAccessMs(rom, false) + byteByByteMs(QByteArray(1, '\x0F') + address(page) + data);
    std::vector<Char> reset = {command(), resetCommand()};
    ms += roundTripMs(reset) + roundTripMs(dataBlock(QByteArray(1, '\x55') + romBytes(rom), true));
    ms += byteByByteMs(QByteArray(1, '\xAA') + QByteArray(35, '\xFF'), true);
    ms += strongAccessMs(rom, true)
          + byteByByteMs(QByteArray(1, '\x55') + address(page) + QByteArray(1, '\x1F') + QByteArray(1, '\xFF'));
    return ms + kCharMs;
}

// A page read by the driver's extended read, in a session of its own after
// a strong access, as the copier's ReadPage does it.
bool readPageExtended(int16_t port, void *state, const RomId &rom, int page, uint8_t *out)
{
    const int32_t h = openOnKey(port, state, rom);
    if (!h)
        return false;
    uint8_t buffer[TMEX_PAGE_BUFFER_SIZE];
    const bool good = TMExtendedReadPage(h, state, int16_t(page), buffer, 0) == 32;
    std::memcpy(out, buffer, 32);
    TMEndSession(h);
    return good;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int runs = 5;
    int serialPages = 32;
    QString base;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args.at(i) == QLatin1String("--runs") && i + 1 < args.size())
            runs = std::max(1, args.at(++i).toInt());
        else if (args.at(i) == QLatin1String("--serial-pages") && i + 1 < args.size())
            serialPages = std::clamp(args.at(++i).toInt(), 1, kPages);
        else if (args.at(i) == QLatin1String("--folder") && i + 1 < args.size())
            base = args.at(++i);
    }
    QTemporaryDir temp(base.isEmpty() ? QDir::tempPath() + QStringLiteral("/bench-onewire-XXXXXX")
                                      : base + QStringLiteral("/bench-onewire-XXXXXX"));
    const QString network = temp.filePath(QStringLiteral("net"));
    QDir().mkpath(network);

    const RomId chip = RomId::make(0x81, 0x0000'0A12'3456ull);
    const RomId key = RomId::make(0x0C, 0x0000'0012'3456ull);
    DeviceImage::blank(chip)->save(QDir(network).filePath(chip.stem() + QStringLiteral(".key")));
    std::optional<DeviceImage> image = DeviceImage::blank(key);
    for (int i = 0; i < image->memory.size(); ++i)
        image->memory[i] = static_cast<char>((i * 7 + i / 32) & 0xFF);
    const QByteArray content = image->memory;
    image->save(QDir(network).filePath(image->fileName()));

    onewire::sim::Ds2480bEmulator emulator(network);
    emulator.setTiming(onewire::sim::Ds2480bEmulator::Timing::Wire);
    QString why;
    if (!emulator.start(&why)) {
        std::fprintf(stderr, "bench_onewire: no emulated DS2480B: %s\n", qPrintable(why));
        return 1;
    }
    const QString config = temp.filePath(QStringLiteral("onewire.conf"));
    portsettings::DriverConfig c;
    c.setPortType(kType, QStringLiteral("COM DS9097U bench"));
    c.setNetworkFolder(kType, 1, network);
    c.setNetworkFolder(kType, 2, emulator.devicePath());
    c.save(config);
    qputenv("KOLMIRA_ONEWIRE_CONFIG", config.toLocal8Bit());

    std::printf("DS1996, a driver session per page, median of %d runs: all %d pages on the simulated network,\n"
                "the first %d through the emulated DS2480B in the wire's time (9600 bit/s, flexible-speed slots: 67 us\n"
                "writing 1 or reading, 65 us writing 0)\n",
                runs, kPages, serialPages);
    std::printf("%-28s %12s %12s %12s %12s %12s %12s\n", "link", "read CPU", "read wall", "read floor", "write CPU",
                "write wall", "write floor");
    std::printf("%-28s %12s %12s %12s %12s %12s %12s\n", "", "ms/page", "ms/page", "ms/page", "ms/page", "ms/page",
                "ms/page");
    QByteArray state(5124, '\0');
    double serialRead = 0, serialWrite = 0;
    // The floors per page, averaged over the pages read through the adapter.
    double readFloor = 0, writeFloor = 0, extendedFloor = 0;
    for (int p = 0; p < serialPages; ++p) {
        readFloor += readFloorMs(key, p) / serialPages;
        extendedFloor += extendedReadFloorMs(key, p) / serialPages;
        writeFloor += writeFloorMs(key, p, content.mid(p * 32, 32)) / serialPages;
    }
    for (int16_t port : {int16_t(1), int16_t(2)}) {
        const int pages = port == 1 ? kPages : serialPages;
        std::vector<double> readCpu, readWall, writeCpu, writeWall;
        for (int run = 0; run < runs; ++run) {
            QByteArray read(pages * 32, '\0');
            double c0 = cpuMs(), w0 = wallMs();
            for (int p = 0; p < pages; ++p) {
                if (!readPage(port, state.data(), key, p, reinterpret_cast<uint8_t *>(read.data()) + p * 32)) {
                    std::fprintf(stderr, "bench_onewire: page %d could not be read on port %d\n", p, port);
                    return 1;
                }
            }
            readCpu.push_back((cpuMs() - c0) / pages);
            readWall.push_back((wallMs() - w0) / pages);
            if (read != content.left(pages * 32)) {
                std::fprintf(stderr, "bench_onewire: what was read on port %d is not the key's memory\n", port);
                return 1;
            }
            c0 = cpuMs();
            w0 = wallMs();
            for (int p = 0; p < pages; ++p) {
                if (!writePage(port, key, p, reinterpret_cast<const uint8_t *>(read.constData()) + p * 32)) {
                    std::fprintf(stderr, "bench_onewire: page %d could not be written on port %d\n", p, port);
                    return 1;
                }
            }
            writeCpu.push_back((cpuMs() - c0) / pages);
            writeWall.push_back((wallMs() - w0) / pages);
        }
        if (port == 1) {
            std::printf("%-28s %12.3f %12.3f %12s %12.3f %12.3f %12s\n", "simulated network (direct)", median(readCpu),
                        median(readWall), "-", median(writeCpu), median(writeWall), "-");
        } else {
            serialRead = median(readWall);
            serialWrite = median(writeWall);
            std::printf("%-28s %12.3f %12.3f %12.3f %12.3f %12.3f %12.3f\n", "emulated DS2480B (wire time)",
                        median(readCpu), serialRead, readFloor, median(writeCpu), serialWrite, writeFloor);
        }
    }
    // The driver's extended page read through the adapter, after a strong
    // access, a session per page.
    std::vector<double> extendedWall;
    for (int run = 0; run < runs; ++run) {
        QByteArray read(serialPages * 32, '\0');
        const double w0 = wallMs();
        for (int p = 0; p < serialPages; ++p) {
            if (!readPageExtended(2, state.data(), key, p, reinterpret_cast<uint8_t *>(read.data()) + p * 32)) {
                std::fprintf(stderr, "bench_onewire: page %d could not be read by the extended read\n", p);
                return 1;
            }
        }
        extendedWall.push_back((wallMs() - w0) / serialPages);
        if (read != content.left(serialPages * 32)) {
            std::fprintf(stderr, "bench_onewire: what the extended read gave is not the key's memory\n");
            return 1;
        }
    }
    std::printf("%-28s %12s %12.3f %12.3f   (extended page read after a strong access, two reads that agree)\n",
                "emulated DS2480B, extended", "", median(extendedWall), extendedFloor);
    std::printf("serial link against the wire's floor: read %.2f x, write %.2f x, extended read %.2f x; bytes lost by "
                "the chip: %lld\n",
                serialRead / readFloor, serialWrite / writeFloor, median(extendedWall) / extendedFloor,
                emulator.bytesLost());
    emulator.settle();
    const std::optional<DeviceImage> after = DeviceImage::load(QDir(network).filePath(image->fileName()));
    if (!after || after->memory != content) {
        std::fprintf(stderr, "bench_onewire: the key's file does not hold what was written back\n");
        return 1;
    }
    std::printf("targets: at most 0.300 ms of CPU per page read on the direct link; the serial link within 1.3 x the "
                "wire's floor per page\n");
    return 0;
}
