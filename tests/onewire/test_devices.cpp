// The emulated devices' memory function commands as their datasheets give
// them, driven bit by bit through the simulated network's link (or, over the
// serial link, through the DS2480B emulated in front of it).

#include "crc.h"
#include "ds2480b.h"
#include "simulated/simnetwork.h"
#include "simport.h"

#include <QtTest>

#include <thread>

using onewire::RomId;
using onewire::sim::SimulatedNetwork;

namespace {

// The link the tests drive: the simulated network itself, or a DS2480B
// link to the emulator in front of it.
class TestLink
{
public:
    explicit TestLink(const SimPort &port)
    {
        if (port.serial()) {
            emulator = port.emulator.get();
            onewire::PortOpening opening = onewire::Ds2480bLink::open(emulator->devicePath());
            if (opening.result != 1)
                qFatal("cannot open the emulated adapter: %d", opening.result);
            serial = std::move(opening.adapter);
            link = serial.get();
        } else {
            direct = std::make_unique<SimulatedNetwork>(port.network);
            link = direct.get();
        }
    }

    int reset() { return link->reset(); }
    int touchBit(int bit) { return link->touchBit(bit); }
    int touchByte(int byte) { return link->touchByte(byte); }
    int strongPullup(int ms) { return link->strongPullup(ms); }
    int programPulse() { return link->programPulse(); }
    void settle() { direct ? direct->settle() : emulator->settle(); }
    QList<RomId> devicesOnBus() { return direct ? direct->devicesOnBus() : emulator->devicesOnBus(); }

private:
    std::unique_ptr<SimulatedNetwork> direct;
    std::unique_ptr<onewire::Adapter> serial;
    onewire::sim::Ds2480bEmulator *emulator = nullptr;
    onewire::Link *link = nullptr;
};

// The master's side of the bus for these tests.
class Bus
{
public:
    explicit Bus(const SimPort &port) : net(port) {}

    // Reset and Match ROM.
    bool select(const RomId &rom)
    {
        if (net.reset() != 1)
            return false;
        net.touchByte(0x55);
        for (uint8_t b : rom.bytes)
            net.touchByte(b);
        return true;
    }
    QByteArray io(const QByteArray &bytes)
    {
        QByteArray out;
        for (char c : bytes)
            out += static_cast<char>(net.touchByte(static_cast<uint8_t>(c)));
        return out;
    }
    QByteArray read(int n) { return io(ones(n)); }

    TestLink net;
};

QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (int v : values)
        out += static_cast<char>(v);
    return out;
}

QByteArray pattern(int n, int seed)
{
    QByteArray out;
    for (int i = 0; i < n; ++i)
        out += static_cast<char>((seed + 7 * i) & 0xFF);
    return out;
}

uint16_t crc16Of(const QByteArray &data, uint16_t seed = 0)
{
    return onewire::crc16(reinterpret_cast<const uint8_t *>(data.constData()), data.size(), seed);
}

uint8_t crc8Of(const QByteArray &data)
{
    return onewire::crc8(reinterpret_cast<const uint8_t *>(data.constData()), data.size());
}

} // namespace

class DevicesTest : public QObject
{
    Q_OBJECT

private slots:
    // ---------------------------------------------------------- DS1992-DS1996

    void ramScratchpadWriteReadCopy_data()
    {
        QTest::addColumn<int>("family");
        QTest::addColumn<int>("memory");
        QTest::newRow("DS1992") << 0x08 << 128;
        QTest::newRow("DS1993") << 0x06 << 512;
        QTest::newRow("DS1995") << 0x0A << 2048;
        QTest::newRow("DS1996") << 0x0C << 8192;
    }
    void ramScratchpadWriteReadCopy()
    {
        QFETCH(int, family);
        QFETCH(int, memory);
        SimPort port;
        const RomId key = port.lay(static_cast<uint8_t>(family), 0x1234);
        Bus bus(port);
        const QByteArray two = bytes({0x5A, 0xC3});

        // The datasheet's example: two bytes to 0026h.
        QVERIFY(bus.select(key));
        bus.io(bytes({0x0F, 0x26, 0x00}) + two);
        QVERIFY(bus.select(key));
        QCOMPARE(bus.io(bytes({0xAA}) + ones(5)), bytes({0xAA, 0x26, 0x00, 0x07}) + two);
        QVERIFY(bus.select(key));
        QCOMPARE(bus.io(bytes({0x55, 0x26, 0x00, 0x07, 0xFF, 0xFF})).right(2), bytes({0x00, 0x00}));
        QVERIFY(bus.select(key));
        QCOMPARE(bus.io(bytes({0xF0, 0x26, 0x00}) + ones(2)).right(2), two);
        QCOMPARE(port.image(key).memory.mid(0x26, 2), two);
        // The authorisation accepted flag is now set...
        QVERIFY(bus.select(key));
        QCOMPARE(bus.io(bytes({0xAA}) + ones(3)).right(3), bytes({0x26, 0x00, 0x87}));
        // ...so the same pattern no longer matches E/S.
        QVERIFY(bus.select(key));
        QCOMPARE(bus.io(bytes({0x55, 0x26, 0x00, 0x07, 0xFF})).right(1), bytes({0xFF}));
        // Reading runs to the end of memory and then gives ones.
        QVERIFY(bus.select(key));
        const uint16_t last = static_cast<uint16_t>(memory - 1);
        QCOMPARE(bus.io(bytes({0xF0, last & 0xFF, last >> 8}) + ones(3)).right(2), bytes({0xFF, 0xFF}));
    }

    void ramRefusesACopyWithAWrongAuthorisation_data()
    {
        QTest::addColumn<QByteArray>("pattern");
        QTest::newRow("TA1 differs") << bytes({0x55, 0x20, 0x01, 0x1F});
        QTest::newRow("TA2 differs") << bytes({0x55, 0x00, 0x02, 0x1F});
        QTest::newRow("E/S differs") << bytes({0x55, 0x00, 0x01, 0x1E});
    }
    void ramRefusesACopyWithAWrongAuthorisation()
    {
        QFETCH(QByteArray, pattern);
        SimPort port;
        const RomId key = port.lay(0x0C, 7);
        Bus bus(port);
        QVERIFY(bus.select(key));
        bus.io(bytes({0x0F, 0x00, 0x01}) + ::pattern(32, 3));
        QVERIFY(bus.select(key));
        QCOMPARE(bus.io(pattern + ones(2)).right(2), bytes({0xFF, 0xFF}));
        QCOMPARE(port.image(key).memory.mid(0x100, 32), QByteArray(32, '\0'));
        QCOMPARE(port.image(key).es & 0x80, 0);
    }

    void ramStatusFlags()
    {
        SimPort port;
        const RomId key = port.lay(0x0C, 8);
        Bus bus(port);
        // 33 bytes from offset 0: the last one overflows.
        QVERIFY(bus.select(key));
        bus.io(bytes({0x0F, 0x00, 0x00}) + pattern(33, 1));
        QVERIFY(bus.select(key));
        QCOMPARE(bus.io(bytes({0xAA}) + ones(3)).right(1), bytes({0x5F}));
        // A reset in the middle of a data byte sets the partial byte flag.
        QVERIFY(bus.select(key));
        bus.io(bytes({0x0F, 0x04, 0x00, 0x11}));
        for (int i = 0; i < 4; ++i)
            bus.net.touchBit(1);
        QVERIFY(bus.select(key));
        QCOMPARE(bus.io(bytes({0xAA}) + ones(4)), bytes({0xAA, 0x04, 0x00, 0x24, 0x11}));
        // Reading memory takes the target address, which breaks the pattern.
        QVERIFY(bus.select(key));
        bus.io(bytes({0x0F, 0x40, 0x00, 0x01}));
        QVERIFY(bus.select(key));
        bus.io(bytes({0xF0, 0x00, 0x00, 0xFF}));
        QVERIFY(bus.select(key));
        QCOMPARE(bus.io(bytes({0x55, 0x40, 0x00, 0x00, 0xFF})).right(1), bytes({0xFF}));
    }

    // ---------------------------------------------------- DS1963L and DS2423

    void counterRamCopiesAndCounts_data()
    {
        QTest::addColumn<int>("family");
        QTest::addColumn<int>("copyCommand");
        QTest::addColumn<int>("countedPage");
        QTest::addColumn<int>("afterCounter");
        QTest::newRow("DS1963L copies with 55h") << 0x1A << 0x55 << 15 << 0x55; // tamper-detect bits
        QTest::newRow("DS2423 copies with 5Ah") << 0x1D << 0x5A << 12 << 0x00;
    }
    void counterRamCopiesAndCounts()
    {
        QFETCH(int, family);
        QFETCH(int, copyCommand);
        QFETCH(int, countedPage);
        QFETCH(int, afterCounter);
        SimPort port;
        const RomId key = port.lay(static_cast<uint8_t>(family), 0x77, [](onewire::DeviceImage &i) {
            i.counters = {5, 6, 7, 8};
        });
        Bus bus(port);
        const uint16_t address = static_cast<uint16_t>(countedPage * 32);
        const QByteArray data = pattern(32, 9);
        const QByteArray header = bytes({0x0F, address & 0xFF, address >> 8});

        // Writing to the end of the scratchpad brings the inverted CRC-16.
        QVERIFY(bus.select(key));
        const QByteArray echo = bus.io(header + data + ones(2)).right(2);
        QCOMPARE(crc16Of(header + data + echo), uint16_t(0xB001));

        // Reading the scratchpad back brings no CRC: ones follow the data.
        QVERIFY(bus.select(key));
        const QByteArray readBack = bus.io(bytes({0xAA}) + ones(3 + 32 + 2));
        QCOMPARE(readBack.mid(1, 3), bytes({address & 0xFF, address >> 8, 0x1F}));
        QCOMPARE(readBack.mid(4, 32), data);
        QCOMPARE(readBack.right(2), ones(2));

        // The other family's copy command is no command here.
        const int wrongCopy = copyCommand == 0x55 ? 0x5A : 0x55;
        QVERIFY(bus.select(key));
        QCOMPARE(bus.io(bytes({wrongCopy, address & 0xFF, address >> 8, 0x1F, 0xFF})).right(1), bytes({0xFF}));
        QCOMPARE(port.image(key).memory.mid(address, 32), QByteArray(32, '\0'));

        QVERIFY(bus.select(key));
        QCOMPARE(bus.io(bytes({copyCommand, address & 0xFF, address >> 8, 0x1F, 0xFF, 0xFF})).right(2),
                 bytes({0xAA, 0xAA}));
        const onewire::DeviceImage after = port.image(key);
        QCOMPARE(after.memory.mid(address, 32), data);
        QCOMPARE(after.counters[countedPage - 12], uint32_t(5 + (countedPage - 12)) + 1);

        // Read Memory + Counter: data to the end of the page, the counter,
        // 32 more bits (the DS1963L's tamper-detect bits, 55555555h; zeros
        // on the DS2423) and the inverted CRC-16 over all of it.
        QVERIFY(bus.select(key));
        const QByteArray cmd = bytes({0xA5, address & 0xFF, address >> 8});
        const QByteArray answer = bus.io(cmd + ones(42)).mid(3);
        QCOMPARE(answer.left(32), data);
        const uint32_t count = after.counters[countedPage - 12];
        QCOMPARE(answer.mid(32, 4), bytes({int(count & 0xFF), int((count >> 8) & 0xFF), 0, 0}));
        QCOMPARE(answer.mid(36, 4), QByteArray(4, char(afterCounter)));
        QCOMPARE(crc16Of(cmd + answer), uint16_t(0xB001));
    }

    void counterRamReadMemoryLoadsTheTargetAddress_data()
    {
        QTest::addColumn<int>("family");
        QTest::newRow("DS1963L") << 0x1A;
        QTest::newRow("DS2423") << 0x1D;
    }
    void counterRamReadMemoryLoadsTheTargetAddress()
    {
        QFETCH(int, family);
        SimPort port;
        const RomId key = port.lay(static_cast<uint8_t>(family), 0x79);
        Bus bus(port);
        QVERIFY(bus.select(key));
        bus.io(bytes({0x0F, 0x40, 0x00}) + pattern(32, 3) + ones(2));
        QVERIFY(bus.select(key));
        bus.io(bytes({0xF0, 0x25, 0x01}) + ones(2));
        QVERIFY(bus.select(key));
        QCOMPARE(bus.io(bytes({0xAA}) + ones(3)).mid(1), bytes({0x25, 0x01, 0x1F}));
        // The copy's authorisation must now name that address.
        QVERIFY(bus.select(key));
        QCOMPARE(bus.io(bytes({0x55, 0x40, 0x00, 0x1F, 0xFF})).right(1), bytes({0xFF}));
    }

    // The DS1963L's 512 bytes take address bits T8:T0: the seven bits above
    // them are set to 0 as they are shifted into the target address.
    void ds1963lMasksAddressBitsAboveItsMemory()
    {
        SimPort port;
        const QByteArray content = pattern(512, 21);
        const RomId key = port.lay(0x1A, 0x7A, [&](onewire::DeviceImage &i) { i.memory = content; });
        Bus bus(port);
        QVERIFY(bus.select(key));
        QCOMPARE(bus.io(bytes({0xF0, 0x20, 0xFE}) + ones(32)).mid(3), content.mid(0x20, 32));
        // Read Memory + Counter from 0E20h: page 1 with its CRC over the address as sent.
        QVERIFY(bus.select(key));
        const QByteArray cmd = bytes({0xA5, 0x20, 0x0E});
        const QByteArray answer = bus.io(cmd + ones(42)).mid(3);
        QCOMPARE(answer.left(32), content.mid(0x20, 32));
        QCOMPARE(crc16Of(cmd + answer), uint16_t(0xB001));
        // Write Scratchpad to 1180h: the scratchpad reads back TA 80 01.
        QVERIFY(bus.select(key));
        bus.io(bytes({0x0F, 0x80, 0x11}) + pattern(32, 5) + ones(2));
        QVERIFY(bus.select(key));
        QCOMPARE(bus.io(bytes({0xAA}) + ones(3)).mid(1), bytes({0x80, 0x01, 0x1F}));
        // A copy authorised with the address as sent is refused ...
        QVERIFY(bus.select(key));
        QCOMPARE(bus.io(bytes({0x55, 0x80, 0x11, 0x1F, 0xFF})).right(1), bytes({0xFF}));
        QCOMPARE(port.image(key).memory, content);
        // ... the one with the target address as the registers hold it lands at 0180h.
        QVERIFY(bus.select(key));
        QCOMPARE(bus.io(bytes({0x55, 0x80, 0x01, 0x1F, 0xFF})).right(1), bytes({0xAA}));
        QCOMPARE(port.image(key).memory.mid(0x180, 32), pattern(32, 5));
    }

    void ds2423ExternalCountersDoNotCountWrites()
    {
        SimPort port;
        const RomId key = port.lay(0x1D, 0x78, [](onewire::DeviceImage &i) { i.counters = {0, 0, 1000, 2000}; });
        Bus bus(port);
        QVERIFY(bus.select(key));
        bus.io(bytes({0x0F, 0xC0, 0x01}) + pattern(32, 1) + ones(2));
        QVERIFY(bus.select(key));
        QCOMPARE(bus.io(bytes({0x5A, 0xC0, 0x01, 0x1F, 0xFF})).right(1), bytes({0xAA}));
        QCOMPARE(port.image(key).counters[2], uint32_t(1000));
        // A page without a counter reads FF FF FF FF for it.
        QVERIFY(bus.select(key));
        QCOMPARE(bus.io(bytes({0xA5, 0x00, 0x00}) + ones(40)).mid(35, 4), ones(4));
    }

    // ------------------------------------------------------------- EPROM

    void ds1982ReadMemoryWithCrc8()
    {
        SimPort port;
        const QByteArray content = pattern(128, 5);
        const RomId key = port.lay(0x09, 0x31, [&](onewire::DeviceImage &i) { i.memory = content; });
        Bus bus(port);
        QVERIFY(bus.select(key));
        const QByteArray answer = bus.io(bytes({0xF0, 0x10, 0x00}) + ones(1 + 112 + 1)).mid(3);
        QCOMPARE(uint8_t(answer.at(0)), crc8Of(bytes({0xF0, 0x10, 0x00})));
        QCOMPARE(answer.mid(1, 112), content.mid(0x10));
        QCOMPARE(crc8Of(answer.mid(1)), uint8_t(0));
        // Read Data/Generate 8-bit CRC: a CRC after each page.
        QVERIFY(bus.select(key));
        const QByteArray pages = bus.io(bytes({0xC3, 0x20, 0x00}) + ones(1 + 33 + 33)).mid(4);
        QCOMPARE(pages.left(32), content.mid(32, 32));
        QCOMPARE(crc8Of(pages.left(33)), uint8_t(0));
        QCOMPARE(crc8Of(pages.mid(33, 33)), uint8_t(0));
    }

    void eprom1982ProgramsWithEchoPulseAndReadBack()
    {
        SimPort port;
        const RomId key = port.lay(0x09, 0x32);
        Bus bus(port);
        QVERIFY(bus.select(key));
        const QByteArray head = bytes({0x0F, 0x05, 0x00, 0x3C});
        QCOMPARE(uint8_t(bus.io(head + ones(1)).at(4)), crc8Of(head));
        QCOMPARE(bus.net.programPulse(), 1);
        QCOMPARE(bus.read(1), bytes({0x3C}));
        // The next byte follows with a CRC of the new address's low byte and the data.
        const QByteArray next = bus.io(bytes({0xA5, 0xFF}));
        QCOMPARE(uint8_t(next.at(1)), onewire::crc8Update(0x06, 0xA5));
        bus.net.programPulse();
        QCOMPARE(bus.read(1), bytes({0xA5}));
        // Bits once programmed to 0 stay 0.
        QVERIFY(bus.select(key));
        bus.io(bytes({0x0F, 0x05, 0x00, 0xF3, 0xFF}));
        bus.net.programPulse();
        QCOMPARE(bus.read(1), bytes({0x30}));
        QCOMPARE(port.image(key).memory.mid(5, 2), bytes({0x30, 0xA5}));
        // Without the program pulse nothing is programmed.
        QVERIFY(bus.select(key));
        bus.io(bytes({0x0F, 0x07, 0x00, 0x00, 0xFF}));
        bus.read(1);
        QCOMPARE(port.image(key).memory.at(7), '\xFF');
    }

    void eprom1982WriteProtectedPageKeepsItsData()
    {
        SimPort port;
        const RomId key = port.lay(0x09, 0x33);
        Bus bus(port);
        // Status byte 0 bit 1: page 1 write-protected.
        QVERIFY(bus.select(key));
        const QByteArray head = bytes({0x55, 0x00, 0x00, 0xFD});
        QCOMPARE(uint8_t(bus.io(head + ones(1)).at(4)), crc8Of(head));
        bus.net.programPulse();
        QCOMPARE(bus.read(1), bytes({0xFD}));
        QVERIFY(bus.select(key));
        bus.io(bytes({0x0F, 0x20, 0x00, 0x00, 0xFF}));
        bus.net.programPulse();
        QCOMPARE(bus.read(1), bytes({0xFF}));
        QVERIFY(bus.select(key));
        bus.io(bytes({0x0F, 0x40, 0x00, 0x00, 0xFF}));
        bus.net.programPulse();
        QCOMPARE(bus.read(1), bytes({0x00}));
        // Read Status shows it, with its CRC-8 after the address and at the end.
        QVERIFY(bus.select(key));
        const QByteArray status = bus.io(bytes({0xAA, 0x00, 0x00}) + ones(10)).mid(3);
        QCOMPARE(uint8_t(status.at(0)), crc8Of(bytes({0xAA, 0x00, 0x00})));
        QCOMPARE(status.at(1), '\xFD');
        QCOMPARE(crc8Of(status.mid(1)), uint8_t(0));
    }

    void eprom1985ExtendedReadAndRedirection()
    {
        SimPort port;
        const QByteArray content = pattern(2048, 11);
        const RomId key = port.lay(0x0B, 0x34, [&](onewire::DeviceImage &i) {
            i.memory = content;
            i.status[0x100 + 3] = static_cast<char>(~7); // page 3 redirected to page 7
        });
        Bus bus(port);
        QVERIFY(bus.select(key));
        const QByteArray cmd = bytes({0xA5, 0x60, 0x00});
        const QByteArray answer = bus.io(cmd + ones(3 + 34 + 3 + 34)).mid(3);
        QCOMPARE(answer.at(0), static_cast<char>(~7));
        QCOMPARE(crc16Of(cmd + answer.left(3)), uint16_t(0xB001));
        QCOMPARE(answer.mid(3, 32), content.mid(0x60, 32));
        QCOMPARE(crc16Of(answer.mid(3, 34)), uint16_t(0xB001));
        // The next page: its redirection byte with a CRC of that byte alone.
        QCOMPARE(answer.at(37), '\xFF');
        QCOMPARE(crc16Of(answer.mid(37, 3)), uint16_t(0xB001));
        QCOMPARE(crc16Of(answer.mid(40, 34)), uint16_t(0xB001));

        // Write Status with its CRC-16 echo; a protected redirection byte stays.
        QVERIFY(bus.select(key));
        const QByteArray protect = bytes({0x55, 0x20, 0x00, 0xFE}); // protect page 0's redirection byte
        QCOMPARE(crc16Of(protect + bus.io(protect + ones(2)).right(2)), uint16_t(0xB001));
        bus.net.programPulse();
        QCOMPARE(bus.read(1), bytes({0xFE}));
        QVERIFY(bus.select(key));
        bus.io(bytes({0x55, 0x00, 0x01, 0xF0, 0xFF, 0xFF}));
        bus.net.programPulse();
        QCOMPARE(bus.read(1), bytes({0xFF}));
        QCOMPARE(port.image(key).status.at(0x100), '\xFF');
    }

    void eprom1986ReadMemoryAndStatusPages()
    {
        SimPort port;
        const RomId key = port.lay(0x0F, 0x35);
        Bus bus(port);
        QVERIFY(bus.select(key));
        const QByteArray cmd = bytes({0xF0, 0xF0, 0x1F}); // last 16 bytes
        const QByteArray answer = bus.io(cmd + ones(16 + 2)).mid(3);
        QCOMPARE(answer.left(16), ones(16));
        QCOMPARE(crc16Of(cmd + answer), uint16_t(0xB001));
        QVERIFY(bus.select(key));
        const QByteArray status = bytes({0xAA, 0x44, 0x00});
        const QByteArray s = bus.io(status + ones(4 + 2 + 8 + 2)).mid(3);
        QCOMPARE(crc16Of(status + s.left(6)), uint16_t(0xB001));
        QCOMPARE(crc16Of(s.mid(6, 10)), uint16_t(0xB001));
    }

    // --------------------------------------------------------------- DS1971

    void ds1971ScratchpadCopyNeedsTheKeyAndItsTime()
    {
        SimPort port;
        const RomId key = port.lay(0x14, 0x36);
        Bus bus(port);
        const QByteArray data = pattern(32, 2);
        QVERIFY(bus.select(key));
        bus.io(bytes({0x0F, 0x00}) + data);
        QVERIFY(bus.select(key));
        QCOMPARE(bus.io(bytes({0xAA, 0x1E}) + ones(3)).mid(2), data.mid(30, 2) + data.left(1)); // wraps
        // A wrong validation key copies nothing.
        QVERIFY(bus.select(key));
        bus.io(bytes({0x55, 0xA4}));
        bus.net.settle();
        QCOMPARE(port.image(key).memory, ones(32));
        // A reset before tPROG is over loses the copy (the programming time
        // is made long here so that the reset surely comes first).
        onewire::sim::FaultFile faults;
        onewire::sim::DeviceFaults slow;
        slow.programMs = 60000;
        faults.setDevice(key, slow);
        QVERIFY(faults.save(port.network));
        QVERIFY(bus.select(key));
        bus.io(bytes({0x55, 0xA5}));
        QVERIFY(bus.select(key));
        bus.net.settle();
        QCOMPARE(port.image(key).memory, ones(32));
        QVERIFY(onewire::sim::FaultFile::clear(port.network));
        // Held high for tPROG, the copy takes.
        QVERIFY(bus.select(key));
        bus.io(bytes({0x0F, 0x00}) + data);
        QVERIFY(bus.select(key));
        bus.io(bytes({0x55, 0xA5}));
        bus.net.strongPullup(12);
        // In the key file once the pull-up has held it tPROG, before
        // anything else happens on the bus.
        QCOMPARE(onewire::DeviceImage::load(port.path(key))->memory, data);
        QVERIFY(bus.select(key));
        QCOMPARE(bus.io(bytes({0xF0, 0x00}) + ones(32)).mid(2), data);
        QCOMPARE(port.image(key).memory, data);
    }

    void ds1971ReadMemoryFillsTheScratchpad()
    {
        SimPort port;
        const QByteArray content = pattern(32, 40);
        const RomId key = port.lay(0x14, 0x37, [&](onewire::DeviceImage &i) { i.memory = content; });
        Bus bus(port);
        QVERIFY(bus.select(key));
        bus.io(bytes({0xF0}));
        QVERIFY(bus.select(key));
        QCOMPARE(bus.io(bytes({0xAA, 0x00}) + ones(32)).mid(2), content);
    }

    void ds1971ApplicationRegister()
    {
        SimPort port;
        const RomId key = port.lay(0x14, 0x38);
        Bus bus(port);
        const QByteArray reg = pattern(8, 90);
        QVERIFY(bus.select(key));
        QCOMPARE(bus.io(bytes({0x66, 0x00}) + ones(1)).right(1), bytes({0xFF}));
        QVERIFY(bus.select(key));
        bus.io(bytes({0x99, 0x00}) + reg);
        QVERIFY(bus.select(key));
        // The address byte 00 reads back as 00 on a sound bus.
        QCOMPARE(bus.io(bytes({0xC3, 0x00}) + ones(8)), bytes({0xC3, 0x00}) + reg);
        QVERIFY(bus.select(key));
        bus.io(bytes({0x5A, 0xA5}));
        bus.net.strongPullup(12);
        QVERIFY(bus.select(key));
        QCOMPARE(bus.io(bytes({0x66, 0x00}) + ones(1)).right(1), bytes({0xFC}));
        // Locked: writes are lost and reads come from the register.
        QVERIFY(bus.select(key));
        bus.io(bytes({0x99, 0x00}) + ones(8));
        QVERIFY(bus.select(key));
        QCOMPARE(bus.io(bytes({0xC3, 0x00}) + ones(8)).mid(2), reg);
        const onewire::DeviceImage image = port.image(key);
        QVERIFY(image.registerLocked);
        QCOMPARE(image.reg, reg);
        // A second lock changes nothing.
        QVERIFY(bus.select(key));
        bus.io(bytes({0x5A, 0xA5}));
        bus.net.settle();
        QCOMPARE(port.image(key).reg, reg);
    }

    // --------------------------------------------------------------- DS1973

    void ds1973ScratchpadAndCopy()
    {
        SimPort port;
        const RomId key = port.lay(0x23, 0x39);
        Bus bus(port);
        const QByteArray data = pattern(32, 60);
        QVERIFY(bus.select(key));
        bus.io(bytes({0x0F, 0x40, 0x01}) + data);
        QVERIFY(bus.select(key));
        QCOMPARE(bus.io(bytes({0xAA}) + ones(3 + 32)).mid(1), bytes({0x40, 0x01, 0x1F}) + data);
        QVERIFY(bus.select(key));
        bus.io(bytes({0x55, 0x40, 0x01, 0x1F}));
        std::this_thread::sleep_for(std::chrono::milliseconds(7));
        QCOMPARE(bus.read(2), bytes({0xAA, 0xAA}));
        QVERIFY(bus.select(key));
        QCOMPARE(bus.io(bytes({0xF0, 0x40, 0x01}) + ones(32)).mid(3), data);
    }

    // ---------------------------------------------------------- ROM layer

    void romCommandsOfOneDevice()
    {
        SimPort port;
        const RomId chip = port.layAdapterChip();
        Bus bus(port);
        QCOMPARE(bus.net.reset(), 1);
        QByteArray rom;
        for (uint8_t b : chip.bytes)
            rom += static_cast<char>(b);
        QCOMPARE(bus.io(bytes({0x33}) + ones(8)).mid(1), rom);
        // Match ROM with another number: the device keeps quiet.
        QCOMPARE(bus.net.reset(), 1);
        QCOMPARE(bus.net.devicesOnBus().size(), 1);
        bus.io(bytes({0x55}) + rom.left(7) + bytes({uint8_t(rom.at(7)) ^ 1}));
        QCOMPARE(bus.read(4), ones(4));
    }

    // The DS1990A answers Read ROM under its older code 0Fh too; other
    // devices know only 33h.
    void readRomCodes_data()
    {
        QTest::addColumn<int>("family");
        QTest::addColumn<int>("command");
        QTest::addColumn<bool>("answers");
        QTest::newRow("DS1990A 33h") << 0x01 << 0x33 << true;
        QTest::newRow("DS1990A 0Fh") << 0x01 << 0x0F << true;
        QTest::newRow("DS1996 0Fh") << 0x0C << 0x0F << false;
    }
    void readRomCodes()
    {
        QFETCH(int, family);
        QFETCH(int, command);
        QFETCH(bool, answers);
        SimPort port;
        const RomId key = port.lay(static_cast<uint8_t>(family), 0x5EED);
        Bus bus(port);
        QCOMPARE(bus.net.reset(), 1);
        QByteArray rom;
        for (uint8_t b : key.bytes)
            rom += static_cast<char>(b);
        QCOMPARE(bus.io(bytes({command}) + ones(8)).mid(1), answers ? rom : ones(8));
    }

    void wiredAndWhenTwoDevicesSend()
    {
        SimPort port;
        const RomId a = port.lay(0x0C, 0x0F0);
        const RomId b = port.lay(0x0C, 0x00F);
        Bus bus(port);
        QCOMPARE(bus.net.reset(), 1);
        const QByteArray both = bus.io(bytes({0x33}) + ones(8)).mid(1);
        for (int i = 0; i < 8; ++i)
            QCOMPARE(uint8_t(both.at(i)), uint8_t(a.bytes[i] & b.bytes[i]));
    }
};

QTEST_GUILESS_MAIN(DevicesTest)
#include "test_devices.moc"
