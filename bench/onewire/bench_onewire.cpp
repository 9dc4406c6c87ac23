// bench_onewire [--runs N] [--folder PATH]
//
// Reads and writes back every page of a DS1996 through the driver's C
// functions as the key copier does, a session per page, on the simulated
// network (port 1) and through the emulated DS2480B (port 2). Prints the CPU
// and wall time per page, the median of the runs.

#include "simulated/deviceimage.h"
#include "driverconfig.h"
#include "ds2480bemulator.h"
#include "tmex.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <algorithm>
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

// One page written back as the copier does on a RAM key: Write Scratchpad,
// Read Scratchpad to check it, Copy Scratchpad.
bool writePage(int16_t port, void *state, const RomId &rom, int page, const uint8_t *data)
{
    const int32_t h = openOnKey(port, state, rom);
    if (!h)
        return false;
    const uint8_t ta1 = static_cast<uint8_t>(page * 32);
    const uint8_t ta2 = static_cast<uint8_t>((page * 32) >> 8);
    uint8_t block[40] = {0x0F, ta1, ta2};
    std::copy(data, data + 32, block + 3);
    bool good = TMBlockStream(h, block, 35) == 35;
    good = good && TMAccess(h, state) == 1;
    std::fill(block, block + sizeof block, 0xFF);
    block[0] = 0xAA;
    good = good && TMBlockStream(h, block, 36) == 36 && block[1] == ta1 && block[2] == ta2 && block[3] == 0x1F
           && std::equal(data, data + 32, block + 4);
    good = good && TMStrongAccess(h, state) == 1;
    uint8_t copy[5] = {0x55, ta1, ta2, 0x1F, 0xFF};
    good = good && TMBlockStream(h, copy, 5) == 5 && copy[4] == 0x00;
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
    QString base;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args.at(i) == QLatin1String("--runs") && i + 1 < args.size())
            runs = std::max(1, args.at(++i).toInt());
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

    std::printf("DS1996, %d pages, a driver session per page, median of %d runs\n", kPages, runs);
    std::printf("%-28s %14s %14s %14s %14s\n", "link", "read CPU ms", "read wall ms", "write CPU ms", "write wall ms");
    std::printf("%-28s %14s %14s %14s %14s\n", "", "per page", "per page", "per page", "per page");
    QByteArray state(5124, '\0');
    for (int16_t port : {int16_t(1), int16_t(2)}) {
        std::vector<double> readCpu, readWall, writeCpu, writeWall;
        for (int run = 0; run < runs; ++run) {
            QByteArray read(kPages * 32, '\0');
            double c0 = cpuMs(), w0 = wallMs();
            for (int p = 0; p < kPages; ++p) {
                if (!readPage(port, state.data(), key, p, reinterpret_cast<uint8_t *>(read.data()) + p * 32)) {
                    std::fprintf(stderr, "bench_onewire: page %d could not be read on port %d\n", p, port);
                    return 1;
                }
            }
            readCpu.push_back((cpuMs() - c0) / kPages);
            readWall.push_back((wallMs() - w0) / kPages);
            if (read != content) {
                std::fprintf(stderr, "bench_onewire: what was read on port %d is not the key's memory\n", port);
                return 1;
            }
            c0 = cpuMs();
            w0 = wallMs();
            for (int p = 0; p < kPages; ++p) {
                if (!writePage(port, state.data(), key, p, reinterpret_cast<const uint8_t *>(read.constData()) + p * 32)) {
                    std::fprintf(stderr, "bench_onewire: page %d could not be written on port %d\n", p, port);
                    return 1;
                }
            }
            writeCpu.push_back((cpuMs() - c0) / kPages);
            writeWall.push_back((wallMs() - w0) / kPages);
        }
        std::printf("%-28s %14.3f %14.3f %14.3f %14.3f\n",
                    port == 1 ? "simulated network (direct)" : "emulated DS2480B (serial)", median(readCpu),
                    median(readWall), median(writeCpu), median(writeWall));
    }
    emulator.settle();
    const std::optional<DeviceImage> after = DeviceImage::load(QDir(network).filePath(image->fileName()));
    if (!after || after->memory != content) {
        std::fprintf(stderr, "bench_onewire: the key's file does not hold what was written back\n");
        return 1;
    }
    std::printf("target: at most 0.300 ms of CPU per page read on the direct link\n");
    return 0;
}
