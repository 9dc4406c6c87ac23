// The device search over the simulated network, the ROM numbers it reads,
// sessions and the port probe the register runs at start-up.

#include "crc.h"
#include "simulated/simnetwork.h"
#include "simport.h"
#include "sprawdzportklucza.h"

#include <QProcess>
#include <QtTest>

#include <algorithm>

using onewire::RomId;

namespace {

// The order the ROM search meets devices in: at each differing bit, counted
// from the least significant bit of the family code, the device with 0 first.
bool searchOrder(const RomId &a, const RomId &b)
{
    // Compares bits from bit 0 of byte 0 upward, so the family code's low bit decides first; for
    // example family 0x0C (bit 0 is 0) comes before 0x09 (bit 0 is 1). Returning false for equal
    // numbers keeps the comparison strict, as std::sort requires.
    for (int bit = 0; bit < 64; ++bit) {
        const int x = (a.bytes[bit / 8] >> (bit % 8)) & 1;
        const int y = (b.bytes[bit / 8] >> (bit % 8)) & 1;
        if (x != y)
            return x < y;
    }
    return false;
}

RomId readRom(int32_t h, StateBuffer &state)
{
    int16_t words[8] = {};
    RomId rom;
    // Any result other than 1 leaves the RomId default-constructed, so a failed read shows up as a
    // hex mismatch in the caller's comparison.
    if (TMRom(h, state.data(), words) != 1)
        return rom;
    // TMRom hands back one byte per 16-bit word, so each word is narrowed to its low byte.
    for (int i = 0; i < 8; ++i)
        rom.bytes[i] = static_cast<uint8_t>(words[i]);
    return rom;
}

} // namespace

class SearchTest : public QObject
{
    Q_OBJECT

private slots:
    void romNumbersCarryTheirCrc_data()
    {
        QTest::addColumn<int>("family");
        QTest::addColumn<qulonglong>("serial");
        // The rows include an all-ones serial, a zero serial and a family with its top bit set, so
        // the CRC is checked at the edges of the serial range.
        QTest::newRow("DS1996") << 0x0C << 0x0000'0001'2345ull;
        QTest::newRow("DS1982") << 0x09 << 0xFFFF'FFFF'FFFFull;
        QTest::newRow("adapter chip") << 0x81 << 0x0000'0A00'0001ull;
        QTest::newRow("zero serial") << 0x14 << 0ull;
    }
    void romNumbersCarryTheirCrc()
    {
        QFETCH(int, family);
        QFETCH(qulonglong, serial);
        const RomId rom = RomId::make(static_cast<uint8_t>(family), serial);
        QVERIFY(rom.crcValid());
        // The last byte is the CRC of the first seven, so a CRC-8 run over all eight bytes comes
        // out as zero.
        QCOMPARE(onewire::crc8(rom.bytes.data(), 8), uint8_t(0));
        // Both text forms must parse back to the same number, CRC byte included.
        QCOMPARE(RomId::fromStem(rom.stem()), std::optional<RomId>(rom));
        QCOMPARE(RomId::fromHex(rom.hex()), std::optional<RomId>(rom));
        RomId broken = rom;
        // A single flipped bit is always caught by a CRC-8, so this corrupted copy must fail the
        // check.
        broken.bytes[3] ^= 0x10;
        QVERIFY(!broken.crcValid());
    }

    void knownCrcOfAnAppNoteRom()
    {
        // Maxim application note 27's example: family 02, serial 1C B8 01 00 00 00, CRC A2.
        const RomId rom = RomId::make(0x02, 0x0000'0001'B81Cull);
        // The serial's low byte goes first, giving the bytes 1C B8 01 00 00 00 after family 02;
        // byte 7 holds the CRC.
        QCOMPARE(rom.bytes[7], uint8_t(0xA2));
    }

    void searchFindsEveryDeviceInRomOrderAcrossSessions()
    {
        SimPort port;
        QList<RomId> laid = {
            port.layAdapterChip(),
            port.lay(0x0C, 0x0000'0001'2345ull),
            port.lay(0x0C, 0x0000'0001'2344ull),
            port.lay(0x09, 0x0000'00AB'CDEFull),
            port.lay(0x14, 0x0000'0000'0777ull),
            port.lay(0x1D, 0x0000'1000'0000ull),
        };
        // Sorting the laid devices into search order gives the order the search must report them
        // in, the adapter's chip included.
        std::sort(laid.begin(), laid.end(), searchOrder);

        // The same buffer serves both passes, so the second pass also checks that TMNext starts
        // over after reporting the end.
        StateBuffer state; // the copier's: zero, never cleared
        for (int pass = 0; pass < 2; ++pass) {
            for (const RomId &expected : laid) {
                // Ending and starting sessions between steps shows the search position lives in
                // the state buffer, not in the session.
                Session s; // each step in a session of its own
                QVERIFY(s.handle > 0);
                QCOMPARE(TMNext(s.handle, state.data()), int16_t(1));
                const RomId found = readRom(s.handle, state);
                QCOMPARE(found.hex(), expected.hex());
                QVERIFY(found.crcValid());
            }
            Session s;
            // After the last device TMNext returns 0, and the next TMNext begins the following
            // pass.
            QCOMPARE(TMNext(s.handle, state.data()), int16_t(0)); // the pass ends
        }
    }

    void firstStartsANewPassWhateverTheBuffer()
    {
        SimPort port;
        const RomId a = port.lay(0x0C, 1);
        const RomId b = port.lay(0x0C, 2);
        // With two devices, the one that sorts first is the one TMFirst must report.
        const RomId first = searchOrder(a, b) ? a : b;
        StateBuffer state;
        Session s;
        QCOMPARE(TMNext(s.handle, state.data()), int16_t(1));
        // Two TMNext calls leave the buffer past the first device; TMFirst must still return to
        // it.
        QCOMPARE(TMNext(s.handle, state.data()), int16_t(1));
        QCOMPARE(TMFirst(s.handle, state.data()), int16_t(1));
        QCOMPARE(readRom(s.handle, state).hex(), first.hex());
    }

    void emptyBusEndsTheSearchAtOnce()
    {
        SimPort port;
        StateBuffer state;
        Session s;
        // No adapter chip is laid here, so no device answers the reset with a presence pulse.
        QCOMPARE(TMTouchReset(s.handle), int16_t(0));
        QCOMPARE(TMFirst(s.handle, state.data()), int16_t(0));
        QCOMPARE(TMNext(s.handle, state.data()), int16_t(0));
    }

    void aKeyLaidOrRemovedShowsAtTheNextSearch()
    {
        SimPort port;
        const RomId chip = port.layAdapterChip();
        StateBuffer state;
        {
            Session s;
            QCOMPARE(TMFirst(s.handle, state.data()), int16_t(1));
            // With only the adapter's chip on the bus, the search ends after one device.
            QCOMPARE(TMNext(s.handle, state.data()), int16_t(0));
        }
        const RomId key = port.lay(0x0C, 0x42);
        {
            Session s;
            QCOMPARE(TMFirst(s.handle, state.data()), int16_t(1));
            // The key laid between sessions is found by the next search without anything else
            // being reset.
            QCOMPARE(TMNext(s.handle, state.data()), int16_t(1));
            QCOMPARE(TMNext(s.handle, state.data()), int16_t(0));
        }
        port.remove(key);
        Session s;
        QCOMPARE(TMFirst(s.handle, state.data()), int16_t(1));
        // Once the key is removed, only the chip is left, so TMFirst reports it.
        QCOMPARE(readRom(s.handle, state).hex(), chip.hex());
        QCOMPARE(TMNext(s.handle, state.data()), int16_t(0));
    }

    void romSetsTheCurrentDevice()
    {
        SimPort port;
        const RomId key = port.lay(0x0C, 0x99);
        StateBuffer state;
        Session s;
        int16_t words[8] = {};
        // Nothing has been found or selected yet, so there is no current device to report.
        QCOMPARE(TMRom(s.handle, state.data(), words), int16_t(TMEX_NO_CURRENT_DEVICE));
        selectRom(s.handle, state, key);
        QCOMPARE(readRom(s.handle, state).hex(), key.hex());
        QCOMPARE(TMAccess(s.handle, state.data()), int16_t(1));
        QCOMPARE(TMStrongAccess(s.handle, state.data()), int16_t(1));
    }

    void strongAccessTellsAKeyWasRemoved()
    {
        SimPort port;
        port.layAdapterChip();
        const RomId key = port.lay(0x0C, 0x1234);
        StateBuffer state;
        {
            Session s;
            selectRom(s.handle, state, key);
            QCOMPARE(TMStrongAccess(s.handle, state.data()), int16_t(1));
        }
        // The buffer still names the removed key, so the next session's accesses go to a device
        // that is gone.
        port.remove(key);
        Session s;
        // The adapter's chip still answers the reset, so a plain access
        // cannot tell; the strong access can.
        QCOMPARE(TMAccess(s.handle, state.data()), int16_t(1));
        QCOMPARE(TMStrongAccess(s.handle, state.data()), int16_t(0));
        uint8_t page[40];
        // The page read also reports the missing device instead of returning data.
        QCOMPARE(TMExtendedReadPage(s.handle, state.data(), 0, page, 0), int16_t(TMEX_NO_DEVICE));
    }

    void probeOfAWorkingPortEndsWithZero()
    {
        SimPort port;
        port.layAdapterChip();
        port.lay(0x0C, 0x0000'0001'2345ull);
        port.lay(0x0B, 0x0000'0000'5555ull);
        // A working port probes to 0, and portWorks must accept that result.
        QCOMPARE(SprawdzPortKlucza(1), 0);
        QVERIFY(portWorks(SprawdzPortKlucza(1)));
    }

    void probeOfOtherPorts_data()
    {
        QTest::addColumn<int>("port");
        QTest::addColumn<int>("expected");
        QTest::newRow("no such port number") << 2 << int(TMEX_NO_PORT_NUMBER);
        QTest::newRow("folder missing") << 3 << int(TMEX_PORT_UNAVAILABLE);
        QTest::newRow("port -1") << -1 << int(TMEX_NO_PORT_NUMBER);
    }
    void probeOfOtherPorts()
    {
        QFETCH(int, port);
        QFETCH(int, expected);
        SimPort sim;
        portsettings::DriverConfig c = portsettings::DriverConfig::load(sim.config);
        // Port 3 is given a folder that does not exist, while port 2 is never configured at all,
        // so the two fail with different codes.
        c.setNetworkFolder(1, 3, sim.dir.filePath(QStringLiteral("missing")));
        QVERIFY(c.save(sim.config));
        QCOMPARE(SprawdzPortKlucza(port), expected);
    }

    void probeWithoutTheDriverConfiguration()
    {
        SimPort sim;
        // With the configuration file pointing nowhere, no port type is known.
        qputenv("KOLMIRA_ONEWIRE_CONFIG", sim.dir.filePath(QStringLiteral("none.conf")).toLocal8Bit());
        QCOMPARE(SprawdzPortKlucza(1), int(TMEX_NO_PORT_TYPE));
    }

    void aPortHasOneSessionAtATime()
    {
        SimPort port;
        const int32_t first = TMExtendedStartSession(1, 1, nullptr);
        QVERIFY(first > 0);
        // While the first session holds port 1, a second start is refused with 0.
        QCOMPARE(TMExtendedStartSession(1, 1, nullptr), 0);
        QCOMPARE(TMEndSession(first), int16_t(1));
        // An ended handle is invalid both for ending again and for any bus operation.
        QCOMPARE(TMEndSession(first), int16_t(TMEX_INVALID_SESSION));
        QCOMPARE(TMTouchReset(first), int16_t(TMEX_INVALID_SESSION));
        const int32_t second = TMExtendedStartSession(1, 1, nullptr);
        QVERIFY(second > 0);
        QVERIFY(second != first);
        TMEndSession(second);
    }

    void anotherProcessHoldingThePortKeepsItBusy()
    {
        SimPort port;
        // What a session holds: the network's lock file, or the serial device.
        const QString lock = port.serial() ? port.emulator->devicePath()
                                           : onewire::sim::SimulatedNetwork::lockFilePath(QDir(port.network).canonicalPath());
        QProcess holder;
        // One process that takes the lock and keeps it while it sleeps.
        holder.start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("exec 9>>\"$0\" && flock 9 && exec sleep 60"), lock});
        QVERIFY(holder.waitForStarted());
        int32_t h = -1;
        // Up to 200 tries of 20 ms give the holder about four seconds to take the lock; any
        // session that still starts before then is ended so it does not hold the port itself.
        for (int i = 0; i < 200 && h != 0; ++i) {
            h = TMExtendedStartSession(1, 1, nullptr);
            if (h > 0) {
                TMEndSession(h);
                QTest::qWait(20);
            }
        }
        QCOMPARE(h, 0);
        holder.kill();
        QVERIFY(holder.waitForFinished());
        // The lock goes with the holder's last descriptor; on a busy machine
        // that may come a moment after the process is reaped.
        for (int i = 0; i < 250 && h <= 0; ++i) {
            h = TMExtendedStartSession(1, 1, nullptr);
            if (h <= 0)
                QTest::qWait(20);
        }
        QVERIFY2(h > 0, qPrintable(QString::number(h)));
        TMEndSession(h);
    }

    void typeVersionFollowsTheConfiguration()
    {
        SimPort port;
        char buffer[TMEX_BUFFER_SIZE];
        QCOMPARE(TMGetTypeVersion(1, buffer), int16_t(1));
        QCOMPARE(QString::fromUtf8(buffer), QStringLiteral("COM DS9097U 4.00 05.03.2004 Simulated 1-Wire network"));
        // Type 0 is not configured, so the call fails and leaves an empty string in the buffer.
        QCOMPARE(TMGetTypeVersion(0, buffer), int16_t(TMEX_NO_PORT_TYPE));
        QCOMPARE(buffer[0], '\0');

        portsettings::DriverConfig c = portsettings::DriverConfig::load(port.config);
        c.setPortType(0, QString(300, u'x'));
        QVERIFY(c.save(port.config));
        QCOMPARE(TMGetTypeVersion(0, buffer), int16_t(1));
        // A 300-character type name is cut to fit the buffer: TMEX_BUFFER_SIZE minus one
        // characters plus the terminating zero.
        QCOMPARE(qstrlen(buffer), uint(TMEX_BUFFER_SIZE - 1));

        qputenv("KOLMIRA_ONEWIRE_CONFIG", port.dir.filePath(QStringLiteral("none.conf")).toLocal8Bit());
        // Without a configuration, every type from 0 to 15 reports failure or nothing.
        for (int16_t type = 0; type < 16; ++type)
            QVERIFY(TMGetTypeVersion(type, buffer) <= 0);
        QCOMPARE(TMExtendedStartSession(1, 1, nullptr), int32_t(TMEX_NO_PORT_TYPE));
        // The version string comes without any configuration, unlike the type versions and
        // sessions above.
        QCOMPARE(Get_Version(buffer), int16_t(1));
        QVERIFY(qstrlen(buffer) > 0);
    }
};

QTEST_GUILESS_MAIN(SearchTest)
#include "test_search.moc"
