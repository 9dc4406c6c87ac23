// The serial link's own faults, through the DS2480B emulated on a
// pseudo-terminal: an adapter that does not answer, answers wrongly or
// slowly, is unplugged in the middle of a session, or finds the bus
// shorted; the escape rule of data mode; an adapter without 12 V.

#include "ds2480b.h"
#include "simport.h"

#include <QElapsedTimer>
#include <QtTest>

using onewire::DeviceImage;
using onewire::RomId;

namespace {

QByteArray pattern(int n, int seed)
{
    QByteArray out;
    for (int i = 0; i < n; ++i)
        out += static_cast<char>((seed * 29 + 11 * i) & 0xFF);
    return out;
}

int16_t readPage(int32_t h, StateBuffer &state, int16_t page, QByteArray *data = nullptr)
{
    uint8_t buffer[TMEX_PAGE_BUFFER_SIZE];
    const int16_t r = TMExtendedReadPage(h, state.data(), page, buffer, 0);
    if (data)
        *data = QByteArray(reinterpret_cast<char *>(buffer), 32);
    return r;
}

// What the link waits at most for one operation that finds no adapter:
// three detection attempts, each with its time-out.
constexpr int kGiveUpMs = 3 * (onewire::Ds2480bLink::kAnswerTimeoutMs + 200) + 1000;

} // namespace

class SerialTest : public QObject
{
    Q_OBJECT

private slots:
    void setupDetectsTheAdapterAndAShortedBus()
    {
        SimPort port(SimPort::Link::Serial);
        port.layAdapterChip();
        Session s;
        QVERIFY(s.handle > 0);
        QCOMPARE(TMSetup(s.handle), int16_t(1));
        QCOMPARE(TMTouchReset(s.handle), int16_t(1));
        port.emulator->setShorted(true);
        QCOMPARE(TMSetup(s.handle), int16_t(2));
        QCOMPARE(TMTouchReset(s.handle), int16_t(TMEX_BUS_ERROR));
        StateBuffer state;
        QCOMPARE(TMFirst(s.handle, state.data()), int16_t(TMEX_BUS_ERROR));
        port.emulator->setShorted(false);
        QCOMPARE(TMTouchReset(s.handle), int16_t(1));
    }

    void missingOrGarbledAnswersAreErrorsNotHangs_data()
    {
        QTest::addColumn<bool>("mute");
        QTest::newRow("no answer") << true;
        QTest::newRow("garbage") << false;
    }
    void missingOrGarbledAnswersAreErrorsNotHangs()
    {
        QFETCH(bool, mute);
        SimPort port(SimPort::Link::Serial);
        const RomId key = port.lay(0x0C, 0x51, [](DeviceImage &i) { i.memory = pattern(8192, 1); });
        StateBuffer state;
        Session s;
        selectRom(s.handle, state, key);
        QCOMPARE(readPage(s.handle, state, 3), int16_t(32));

        const auto fault = [&](bool on) { mute ? port.emulator->setMute(on) : port.emulator->setGarbage(on); };
        fault(true);
        QElapsedTimer t;
        t.start();
        QCOMPARE(readPage(s.handle, state, 4), int16_t(TMEX_BUS_ERROR));
        QCOMPARE(TMTouchByte(s.handle, 0xFF), int16_t(TMEX_BUS_ERROR));
        uint8_t block[4] = {1, 2, 3, 4};
        QCOMPARE(TMBlockStream(s.handle, block, 4), int16_t(0));
        QCOMPARE(TMSetup(s.handle), int16_t(0));
        QVERIFY2(t.elapsed() < 4 * kGiveUpMs, qPrintable(QString::number(t.elapsed())));

        // Answering again, the adapter is found again at the next operation.
        fault(false);
        QByteArray data;
        QCOMPARE(readPage(s.handle, state, 5, &data), int16_t(32));
        QCOMPARE(data, pattern(8192, 1).mid(5 * 32, 32));
    }

    void aSlowAdapterIsWaitedFor()
    {
        SimPort port(SimPort::Link::Serial);
        const RomId key = port.lay(0x1A, 0x52, [](DeviceImage &i) { i.memory = pattern(512, 2); });
        port.emulator->setAnswerDelayMs(60);
        StateBuffer state;
        Session s;
        selectRom(s.handle, state, key);
        QElapsedTimer t;
        t.start();
        QByteArray data;
        QCOMPARE(readPage(s.handle, state, 14, &data), int16_t(32));
        QCOMPARE(data, pattern(512, 2).mid(14 * 32, 32));
        QVERIFY(t.elapsed() >= 60);
    }

    // Unplugged in the middle of a session: every operation fails at once,
    // the session still ends, and the port is gone.
    void terminalClosedInTheMiddleOfASession()
    {
        SimPort port(SimPort::Link::Serial);
        const RomId key = port.lay(0x0C, 0x53);
        StateBuffer state;
        const int32_t h = TMExtendedStartSession(SimPort::kPort, SimPort::kType, nullptr);
        QVERIFY(h > 0);
        QCOMPARE(TMFirst(h, state.data()), int16_t(1));
        QCOMPARE(TMStrongAccess(h, state.data()), int16_t(1));
        QCOMPARE(TMTouchByte(h, 0xF0), int16_t(0xF0));
        port.emulator->closeTerminal();
        QElapsedTimer t;
        t.start();
        QCOMPARE(TMTouchByte(h, 0x00), int16_t(TMEX_BUS_ERROR));
        QCOMPARE(readPage(h, state, 0), int16_t(TMEX_BUS_ERROR));
        QCOMPARE(TMFirst(h, state.data()), int16_t(TMEX_BUS_ERROR));
        QCOMPARE(TMSetup(h), int16_t(0));
        QVERIFY2(t.elapsed() < kGiveUpMs, qPrintable(QString::number(t.elapsed())));
        QCOMPARE(TMEndSession(h), int16_t(1));
        const int32_t again = TMExtendedStartSession(SimPort::kPort, SimPort::kType, nullptr);
        if (again > 0) {
            // The terminal's node outlived it: the adapter still does not answer.
            QCOMPARE(TMTouchReset(again), int16_t(TMEX_BUS_ERROR));
            TMEndSession(again);
        } else {
            QCOMPARE(again, int32_t(TMEX_PORT_UNAVAILABLE));
        }
        Q_UNUSED(key);
    }

    // A process that ended without ending its session left the chip in
    // data mode: the next session finds it all the same.
    void theAdapterLeftInDataModeIsFoundAgain()
    {
        SimPort port(SimPort::Link::Serial);
        port.layAdapterChip();
        {
            onewire::PortOpening opening = onewire::Ds2480bLink::open(port.emulator->devicePath());
            QCOMPARE(opening.result, 1);
            QCOMPARE(opening.adapter->reset(), 1);
            QCOMPARE(opening.adapter->touchByte(0xCC), 0xCC);
            // Gone without endSession(): no way back to command mode.
        }
        Session s;
        StateBuffer state;
        QCOMPARE(TMFirst(s.handle, state.data()), int16_t(1));
    }

    // Data bytes equal to E3h (the command mode code) go through doubled.
    void dataBytesThatLookLikeCommands()
    {
        SimPort port(SimPort::Link::Serial);
        const RomId key = port.lay(0x0C, 0x54);
        QByteArray data = QByteArray::fromHex("E3E3E1F1E3C1E300") + pattern(24, 3);
        data[31] = '\xE3';
        StateBuffer state;
        Session s;
        selectRom(s.handle, state, key);
        QCOMPARE(TMStrongAccess(s.handle, state.data()), int16_t(1));
        QCOMPARE(exchange(s.handle, QByteArray::fromHex("0FE000") + data), QByteArray::fromHex("0FE000") + data);
        QCOMPARE(TMAccess(s.handle, state.data()), int16_t(1));
        QCOMPARE(exchange(s.handle, QByteArray::fromHex("AA") + ones(35)).mid(1),
                 QByteArray::fromHex("E0001F") + data);
        QCOMPARE(TMStrongAccess(s.handle, state.data()), int16_t(1));
        exchange(s.handle, QByteArray::fromHex("55E0001F"));
        QCOMPARE(TMTouchByte(s.handle, 0xE3), int16_t(0x00)); // the copy done: zeros
        TMEndSession(s.handle);
        s.handle = 0;
        QCOMPARE(port.image(key).memory.mid(0xE0, 32), data);
    }

    void noProgramVoltageNoEpromProgramming()
    {
        SimPort port(SimPort::Link::Serial);
        const RomId key = port.lay(0x09, 0x55);
        port.emulator->setProgramVoltage(false);
        StateBuffer state;
        Session s;
        selectRom(s.handle, state, key);
        QCOMPARE(TMProgramByte(s.handle, state.data(), 0x00, 5, 0, nullptr, 0), int16_t(TMEX_NOT_SUPPORTED));
        port.emulator->setProgramVoltage(true);
        QCOMPARE(TMProgramByte(s.handle, state.data(), 0x00, 5, 0, nullptr, 0), int16_t(1));
        TMEndSession(s.handle);
        s.handle = 0;
        QCOMPARE(port.image(key).memory.at(5), '\0');
    }

    void aPortThatIsNoTerminal()
    {
        SimPort port(SimPort::Link::Serial);
        const QString file = port.dir.filePath(QStringLiteral("not-a-tty"));
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        portsettings::DriverConfig c = portsettings::DriverConfig::load(port.config);
        c.setNetworkFolder(SimPort::kType, 2, file);
        QVERIFY(c.save(port.config));
        QCOMPARE(TMExtendedStartSession(2, SimPort::kType, nullptr), int32_t(TMEX_PORT_UNAVAILABLE));
    }
};

QTEST_GUILESS_MAIN(SerialTest)
#include "test_serial.moc"
