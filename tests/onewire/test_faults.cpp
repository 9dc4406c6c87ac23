// Faults injected into a simulated network through its fault file.

#include "simport.h"

#include <QElapsedTimer>
#include <QtTest>

using onewire::DeviceImage;
using onewire::RomId;
using onewire::sim::DeviceFaults;
using onewire::sim::FaultFile;

namespace {

QByteArray pattern(int n)
{
    QByteArray out;
    for (int i = 0; i < n; ++i)
        out += static_cast<char>(0x30 + i);
    return out;
}

// The page as a plain Read Memory gives it, once.
QByteArray rawRead(const RomId &rom, int page)
{
    StateBuffer state;
    Session s;
    selectRom(s.handle, state, rom);
    if (TMAccess(s.handle, state.data()) != 1)
        return {};
    return exchange(s.handle, QByteArray::fromHex("F0") + QByteArray(1, char(page * 32)) + QByteArray(1, 0) + ones(32))
        .mid(3);
}

} // namespace

class FaultsTest : public QObject
{
    Q_OBJECT

private slots:
    void keyWithoutPresenceIsNotThere()
    {
        SimPort port;
        const RomId key = port.lay(0x0C, 1);
        FaultFile faults;
        DeviceFaults silent;
        silent.noPresence = true;
        faults.setDevice(key, silent);
        QVERIFY(faults.save(port.network));
        StateBuffer state;
        Session s;
        QCOMPARE(TMTouchReset(s.handle), int16_t(0));
        QCOMPARE(TMFirst(s.handle, state.data()), int16_t(0));
        selectRom(s.handle, state, key);
        QCOMPARE(TMAccess(s.handle, state.data()), int16_t(0));
        QCOMPARE(TMStrongAccess(s.handle, state.data()), int16_t(0));
        // With the adapter's chip on the bus the reset is answered, the key still not.
        port.layAdapterChip();
        QCOMPARE(TMTouchReset(s.handle), int16_t(1));
        QCOMPARE(TMStrongAccess(s.handle, state.data()), int16_t(0));
        // The key's memory is kept: without the fault it answers again.
        QVERIFY(FaultFile::clear(port.network));
        QCOMPARE(TMStrongAccess(s.handle, state.data()), int16_t(1));
    }

    void flakyContactFlipsBitsUntilItSettles()
    {
        SimPort port;
        const auto flipLimit = [&] {
            port.settle();
            return FaultFile::load(port.network).device(RomId::make(0x0C, 2)).flipLimit;
        };
        const RomId key = port.lay(0x0C, 2, [](DeviceImage &i) { i.memory = pattern(8192); });
        FaultFile faults;
        DeviceFaults flaky;
        flaky.flipEvery = 50;
        flaky.flipLimit = 8;
        faults.setDevice(key, flaky);
        QVERIFY(faults.save(port.network));

        const QByteArray first = rawRead(key, 0);
        QVERIFY(first != pattern(32));
        QCOMPARE(flipLimit(), 3); // 5 flips in 256 bits
        const QByteArray second = rawRead(key, 0);
        QVERIFY(second != first);
        // Repeated reads ride it out: the page read gives the true data.
        StateBuffer state;
        Session s;
        selectRom(s.handle, state, key);
        uint8_t page[40];
        QCOMPARE(TMExtendedReadPage(s.handle, state.data(), 1, page, 0), int16_t(32));
        QCOMPARE(QByteArray(reinterpret_cast<char *>(page), 32), pattern(64).mid(32));
        TMEndSession(s.handle);
        s.handle = 0;
        QCOMPARE(flipLimit(), 0);
        QCOMPARE(rawRead(key, 0), pattern(32));
    }

    void aContactThatNeverSettlesFailsTheCrc()
    {
        SimPort port;
        const RomId key = port.lay(0x0B, 3);
        FaultFile faults;
        DeviceFaults flaky;
        flaky.flipEvery = 7;
        faults.setDevice(key, flaky);
        QVERIFY(faults.save(port.network));
        StateBuffer state;
        Session s;
        selectRom(s.handle, state, key);
        uint8_t page[40];
        QCOMPARE(TMExtendedReadPage(s.handle, state.data(), 0, page, 0), int16_t(TMEX_CRC_ERROR));
        // Programming gets a bad echo and gives no program pulse.
        QCOMPARE(TMProgramByte(s.handle, state.data(), 0x00, 0, 0, nullptr, 0), int16_t(TMEX_CRC_ERROR));
        TMEndSession(s.handle);
        s.handle = 0;
        QCOMPARE(port.image(key).memory.at(0), '\xFF');
    }

    void keyTakenAwayAfterSomeBytesAndPutBack()
    {
        SimPort port;
        port.layAdapterChip();
        const RomId key = port.lay(0x0C, 4);
        FaultFile faults;
        DeviceFaults vanish;
        vanish.vanishAfterBytes = 3 + 10; // command, address and ten data bytes
        faults.setDevice(key, vanish);
        QVERIFY(faults.save(port.network));

        StateBuffer state;
        {
            Session s;
            selectRom(s.handle, state, key);
            QCOMPARE(TMStrongAccess(s.handle, state.data()), int16_t(1));
            // The eleventh data byte and all after it meet an empty bus.
            exchange(s.handle, QByteArray::fromHex("0F0000") + pattern(32));
            QCOMPARE(TMStrongAccess(s.handle, state.data()), int16_t(0));
            QCOMPARE(TMTouchReset(s.handle), int16_t(1)); // the adapter's chip still answers
        }
        port.settle();
        DeviceFaults after = FaultFile::load(port.network).device(key);
        QVERIFY(after.noPresence);
        QCOMPARE(after.vanishAfterBytes, -1);

        // Put back: the scratchpad holds the ten bytes that arrived.
        after.noPresence = false;
        FaultFile back = FaultFile::load(port.network);
        back.setDevice(key, after);
        QVERIFY(back.save(port.network));
        Session s;
        selectRom(s.handle, state, key);
        QCOMPARE(TMStrongAccess(s.handle, state.data()), int16_t(1));
        const QByteArray read = exchange(s.handle, QByteArray::fromHex("AA") + ones(3 + 11));
        QCOMPARE(read.mid(1, 3), QByteArray::fromHex("000009"));
        QCOMPARE(read.mid(4, 10), pattern(10));
        QCOMPARE(port.image(key).memory.left(32), QByteArray(32, '\0'));
    }

    void sessionStartsFailNTimes_data()
    {
        QTest::addColumn<int>("result");
        QTest::newRow("busy") << 0;
        QTest::newRow("error") << -203;
    }
    void sessionStartsFailNTimes()
    {
        QFETCH(int, result);
        SimPort port;
        SKIP_ON_SERIAL(port);
        FaultFile faults;
        faults.network.failSessionStarts = 10;
        faults.network.sessionStartResult = result;
        QVERIFY(faults.save(port.network));
        for (int i = 0; i < 10; ++i)
            QCOMPARE(TMExtendedStartSession(1, 1, nullptr), int32_t(result));
        const int32_t h = TMExtendedStartSession(1, 1, nullptr); // the eleventh
        QVERIFY(h > 0);
        TMEndSession(h);
        QCOMPARE(FaultFile::load(port.network).network.failSessionStarts, 0);
    }

    void setupGivesItsScriptedResults()
    {
        SimPort port;
        SKIP_ON_SERIAL(port);
        FaultFile faults;
        faults.network.setupResults = {0, 1, 1, 0};
        QVERIFY(faults.save(port.network));
        {
            Session s;
            QCOMPARE(TMSetup(s.handle), int16_t(0));
            QCOMPARE(TMSetup(s.handle), int16_t(1));
        }
        Session s;
        QCOMPARE(TMSetup(s.handle), int16_t(1));
        QCOMPARE(TMSetup(s.handle), int16_t(0));
        QCOMPARE(TMSetup(s.handle), int16_t(1)); // the script is used up
        QCOMPARE(TMSetup(-1), int16_t(TMEX_INVALID_SESSION));
    }

    void resetsTakeTheirTime()
    {
        SimPort port;
        port.layAdapterChip();
        FaultFile faults;
        faults.network.resetDelayMs = 181;
        faults.network.resetDelayCount = 2;
        QVERIFY(faults.save(port.network));
        Session s;
        for (int i = 0; i < 2; ++i) {
            QElapsedTimer t;
            t.start();
            QCOMPARE(TMTouchReset(s.handle), int16_t(1));
            QVERIFY(t.elapsed() >= 181);
        }
        port.settle();
        QCOMPARE(FaultFile::load(port.network).network.resetDelayCount, 0);
        QCOMPARE(TMTouchReset(s.handle), int16_t(1));
    }

    void unreadableFaultValuesAreLeftOut()
    {
        SimPort port;
        QFile file(FaultFile::path(port.network));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[network]\nfail-session-starts=many\nsetup-results=2 x 0\nreset-delay-ms=-5\n"
                   "[not-a-rom]\nno-presence=1\n\x01\x02garbage\n");
        file.close();
        const FaultFile f = FaultFile::load(port.network);
        QCOMPARE(f.network.failSessionStarts, 0);
        QCOMPARE(f.network.setupResults, (QList<int16_t>{2, 0}));
        QCOMPARE(f.network.resetDelayMs, 0);
        QVERIFY(f.devices.isEmpty());
        Session s;
        QVERIFY(s.handle > 0);
        QCOMPARE(TMSetup(s.handle), int16_t(port.serial() ? 1 : 2)); // the script is the simulated adapter's
    }
};

QTEST_GUILESS_MAIN(FaultsTest)
#include "test_faults.moc"
