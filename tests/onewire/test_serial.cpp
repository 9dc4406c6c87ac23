// The serial link's own faults, through the DS2480B emulated on a
// pseudo-terminal: an adapter that does not answer, answers wrongly or
// slowly, is unplugged in the middle of a session, or finds the bus
// shorted; the escape rule of data mode; an adapter without 12 V; a
// process killed inside its session; the strong pull-up of an EEPROM copy.

#include "ds2480b.h"
#include "ports.h"
#include "simport.h"

#include <QElapsedTimer>
#include <QtTest>

#include <cerrno>

#include <csignal>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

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

// A child process as an ordinary user (as root it takes the user "nobody",
// and the terminal is handed to it) running body, which makes system calls
// only (the parent has other threads) and ends with _exit: its id, or -1.
template <class Body>
pid_t forkAsUser(const QByteArray &path, Body body)
{
    constexpr uid_t kNobody = 65534;
    const bool root = ::geteuid() == 0;
    if (root && ::chown(path.constData(), kNobody, static_cast<gid_t>(-1)) != 0)
        return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (root && (::setgroups(0, nullptr) != 0 || ::setresgid(kNobody, kNobody, kNobody) != 0
                     || ::setresuid(kNobody, kNobody, kNobody) != 0))
            ::_exit(3);
        body();
        ::_exit(3);
    }
    return pid;
}

// What another program does with the port: opens the device as an
// ordinary user would, then takes its flock. 0 it had the port; 1 the open
// was refused as busy (TIOCEXCL); 2 the flock was held; 3 something else
// failed.
int anotherProcessTakes(const QString &device)
{
    const QByteArray path = QFile::encodeName(device);
    const pid_t pid = forkAsUser(path, [&] {
        const int fd = ::open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            ::_exit(errno == EBUSY ? 1 : 3);
        ::_exit(::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 0 : 2);
    });
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return 3;
    return WEXITSTATUS(status);
}

// A child process that holds the port as a driver session does (an
// ordinary user's open, TIOCEXCL, flock) until it is killed: its id, once
// it holds the port, or -1.
pid_t aSessionHeldElsewhere(const QString &device)
{
    const QByteArray path = QFile::encodeName(device);
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0)
        return -1;
    const pid_t pid = forkAsUser(path, [&] {
        const int fd = ::open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0 || ::ioctl(fd, TIOCEXCL) != 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0)
            ::_exit(1);
        (void)!::write(ready[1], "h", 1);
        for (;;)
            ::pause();
    });
    ::close(ready[1]);
    char held = 0;
    const bool holds = pid > 0 && ::read(ready[0], &held, 1) == 1;
    ::close(ready[0]);
    if (pid > 0 && !holds)
        ::waitpid(pid, nullptr, 0);
    return holds ? pid : -1;
}

// Selects a DS1971 and writes data into its scratchpad (Write Scratchpad
// from address 0), inside session h.
void writeDs1971Scratchpad(int32_t h, StateBuffer &state, const RomId &key, const QByteArray &data)
{
    selectRom(h, state, key);
    QCOMPARE(TMAccess(h, state.data()), int16_t(1));
    QCOMPARE(exchange(h, QByteArray::fromHex("0F00") + data), QByteArray::fromHex("0F00") + data);
}

// The device opened raw at 9600 bit/s, as a program of its own would.
class RawPort
{
public:
    explicit RawPort(const QString &device)
        : fd(::open(QFile::encodeName(device).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC))
    {
        termios tio{};
        if (fd >= 0 && ::tcgetattr(fd, &tio) == 0) {
            ::cfmakeraw(&tio);
            tio.c_cflag &= ~HUPCL;
            ::cfsetspeed(&tio, B9600);
            ::tcsetattr(fd, TCSANOW, &tio);
        }
    }
    ~RawPort()
    {
        if (fd >= 0)
            ::close(fd);
    }
    void send(const QByteArray &bytes) { QCOMPARE(::write(fd, bytes.constData(), size_t(bytes.size())), ssize_t(bytes.size())); }
    // What arrives until the line has been quiet for quietMs.
    QByteArray receive(int quietMs = 150)
    {
        QByteArray out;
        char buffer[256];
        for (;;) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, quietMs) <= 0)
                return out;
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n <= 0)
                return out;
            out.append(buffer, n);
        }
    }
    // n bytes, or what came of them in a second.
    QByteArray receiveBytes(int n)
    {
        QByteArray out;
        QElapsedTimer t;
        t.start();
        while (out.size() < n && t.elapsed() < 1000) {
            pollfd p{fd, POLLIN, 0};
            char b = 0;
            if (::poll(&p, 1, 50) > 0 && ::read(fd, &b, 1) == 1)
                out += b;
        }
        return out;
    }
    int fd;
};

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

    // Another program left the chip in data mode between two sessions: the
    // reset's answer is not one the chip gives, so the adapter is detected
    // again and the session goes on.
    void theAdapterLeftInDataModeIsFoundAgain()
    {
        SimPort port(SimPort::Link::Serial);
        port.layAdapterChip();
        StateBuffer state;
        {
            Session s;
            QCOMPARE(TMFirst(s.handle, state.data()), int16_t(1));
        }
        const int detections = onewire::Ds2480bLink::detections();
        {
            RawPort other(port.emulator->devicePath());
            QVERIFY(other.fd >= 0);
            other.send(QByteArray::fromHex("E1CC"));
            QCOMPARE(other.receive(), QByteArray::fromHex("CC"));
        }
        Session s;
        QCOMPARE(TMFirst(s.handle, state.data()), int16_t(1));
        QCOMPARE(onewire::Ds2480bLink::detections(), detections + 1);
    }

    // The line as the driver sets it up, and keeps it between sessions:
    // raw 9600 bit/s 8N1 and no hang-up on close (DTR and RTS, which power
    // the adapter, stay up; a pseudo-terminal has no modem lines to show).
    void theLineIsSetUpAndKept()
    {
        SimPort port(SimPort::Link::Serial);
        port.layAdapterChip();
        for (int n = 0; n < 2; ++n) {
            Session s;
            QVERIFY(s.handle > 0);
            QCOMPARE(TMTouchReset(s.handle), int16_t(1));
            const auto line = port.emulator->lineSettings();
            QVERIFY(!line.hangUpOnClose);
            QVERIFY(line.raw);
            QCOMPARE(line.baud, 9600u);
            QVERIFY(line.eightNoParityOneStop);
        }
        QVERIFY(!port.emulator->lineSettings().hangUpOnClose);
    }

    // Sessions one after another detect the adapter once; after an answer
    // that did not come, the next operation detects it again.
    void theAdapterIsDetectedOnceAcrossSessions()
    {
        SimPort port(SimPort::Link::Serial);
        const RomId key = port.lay(0x0C, 0x56, [](DeviceImage &i) { i.memory = pattern(8192, 4); });
        StateBuffer state;
        const int before = onewire::Ds2480bLink::detections();
        for (int page = 0; page < 5; ++page) {
            Session s;
            QVERIFY(s.handle > 0);
            selectRom(s.handle, state, key);
            QByteArray data;
            QCOMPARE(readPage(s.handle, state, int16_t(page), &data), int16_t(32));
            QCOMPARE(data, pattern(8192, 4).mid(page * 32, 32));
        }
        QCOMPARE(onewire::Ds2480bLink::detections(), before + 1);

        port.emulator->setMute(true);
        {
            Session s;
            QCOMPARE(TMTouchByte(s.handle, 0xFF), int16_t(TMEX_BUS_ERROR));
        }
        port.emulator->setMute(false);
        const int afterError = onewire::Ds2480bLink::detections();
        for (int n = 0; n < 3; ++n) {
            Session s;
            QCOMPARE(TMTouchReset(s.handle), int16_t(1));
        }
        QCOMPARE(onewire::Ds2480bLink::detections(), afterError + 1);
    }

    // Other processes find the port as before: held during a session (an
    // ordinary user's open is refused as busy, root's meets the flock),
    // free between sessions although this process keeps it open.
    void otherProcessesGetThePortBetweenSessions()
    {
        SimPort port(SimPort::Link::Serial);
        port.layAdapterChip();
        const QString device = port.emulator->devicePath();
        for (int n = 0; n < 2; ++n) {
            Session s;
            QVERIFY(s.handle > 0);
            QCOMPARE(TMTouchReset(s.handle), int16_t(1));
            QCOMPARE(anotherProcessTakes(device), 1);
            TMEndSession(s.handle);
            s.handle = 0;
            QCOMPARE(anotherProcessTakes(device), 0);
        }
        // A session of this process is refused while another holds the port.
        RawPort other(device);
        QVERIFY(other.fd >= 0);
        QCOMPARE(::flock(other.fd, LOCK_EX | LOCK_NB), 0);
        QCOMPARE(TMExtendedStartSession(SimPort::kPort, SimPort::kType, nullptr), int32_t(0));
        ::flock(other.fd, LOCK_UN);
        Session s;
        QVERIFY(s.handle > 0);
        QCOMPARE(TMTouchReset(s.handle), int16_t(1));
    }

    // A driver process killed inside its session leaves the port as a real
    // port is left at its last close: free for the next ordinary user.
    void aSessionKilledInsideLeavesThePortFree()
    {
        SimPort port(SimPort::Link::Serial);
        port.layAdapterChip();
        const QString device = port.emulator->devicePath();
        for (int n = 0; n < 2; ++n) {
            const pid_t holder = aSessionHeldElsewhere(device);
            QVERIFY(holder > 0);
            QCOMPARE(anotherProcessTakes(device), 1); // held, exclusively
            QCOMPARE(::kill(holder, SIGKILL), 0);
            QCOMPARE(::waitpid(holder, nullptr, 0), holder);
            port.emulator->settle(); // the emulator has seen the last close
            QCOMPARE(anotherProcessTakes(device), 0);
        }
        // While a session of this process keeps the device open between
        // sessions, a holder killed is not the last close; the session's own
        // end lets the port go, as before.
        {
            Session s;
            QCOMPARE(TMTouchReset(s.handle), int16_t(1));
        }
        const pid_t holder = aSessionHeldElsewhere(device);
        QVERIFY(holder > 0);
        ::kill(holder, SIGKILL);
        ::waitpid(holder, nullptr, 0);
        port.emulator->settle();
        Session s;
        QVERIFY(s.handle > 0);
        QCOMPARE(TMTouchReset(s.handle), int16_t(1));
        TMEndSession(s.handle);
        s.handle = 0;
        QCOMPARE(anotherProcessTakes(device), 0);
    }

    // ------------------------------------------------ the emulator's timing

    // A DS1971's copy (55h, key A5h) needs the strong pull-up from the end
    // of the key's last time slot. The emulated chip reports the time
    // between them, in the wire's time: none through the driver (the last
    // bit sent by the Single Bit command with its pull-up flag) or with the
    // chip's pull-up armed for data bytes; four characters or more when the
    // key goes as a data byte and the Pulse command only after its answer.
    void aCopysStrongPullupStartsWithItsLastSlot_data()
    {
        QTest::addColumn<QString>("way");
        QTest::addColumn<long>("leastUs");
        QTest::addColumn<long>("mostUs");
        const long character = 1042; // 10 bits at 9600 bit/s
        QTest::newRow("the driver") << QStringLiteral("driver") << 0L << 0L;
        QTest::newRow("armed for data bytes") << QStringLiteral("armed") << 0L << 0L;
        QTest::newRow("a data block, then the Pulse command")
            << QStringLiteral("pulse after") << 4 * character - 4 << 1'000'000L;
    }
    void aCopysStrongPullupStartsWithItsLastSlot()
    {
        QFETCH(QString, way);
        QFETCH(long, leastUs);
        QFETCH(long, mostUs);
        SimPort port(SimPort::Link::Serial, true);
        const RomId key = port.lay(0x14, 0x59);
        const QByteArray data = pattern(32, 7);
        QByteArray match = QByteArray::fromHex("55");
        for (uint8_t b : key.bytes)
            match += static_cast<char>(b);
        StateBuffer state;
        {
            Session s;
            writeDs1971Scratchpad(s.handle, state, key, data);
            QCOMPARE(TMAccess(s.handle, state.data()), int16_t(1));
            if (way == QLatin1String("driver"))
                QCOMPARE(exchange(s.handle, QByteArray::fromHex("55A5")), QByteArray::fromHex("55A5"));
        }
        if (way == QLatin1String("pulse after")) {
            // The link's own calls, as the copy was once made.
            onewire::PortOpening opening = onewire::openPort(port.emulator->devicePath());
            QCOMPARE(opening.result, 1);
            onewire::Adapter &link = *opening.adapter;
            QCOMPARE(link.reset(), 1);
            QByteArray bytes = match + QByteArray::fromHex("55A5");
            QCOMPARE(link.touchBlock(reinterpret_cast<uint8_t *>(bytes.data()), int(bytes.size())), 0);
            QCOMPARE(link.strongPullup(10), 1);
            link.endSession();
        } else if (way == QLatin1String("armed")) {
            // SPUD 16.4 ms, a pulse that arms the pull-up for data bytes;
            // reset, Match ROM, 55h A5h in data mode; a pulse that disarms.
            RawPort host(port.emulator->devicePath());
            host.send(QByteArray::fromHex("31EF"));
            QCOMPARE(host.receive(), QByteArray::fromHex("30EC"));
            host.send(QByteArray::fromHex("C1"));
            QCOMPARE(host.receiveBytes(1).size(), 1);
            // Each byte keeps the chip busy for its pull-up: the next goes
            // once its answer is in, or the chip's buffer would overflow.
            host.send(QByteArray::fromHex("E1"));
            for (char b : match + QByteArray::fromHex("55A5")) {
                host.send(QByteArray(1, b));
                QCOMPARE(host.receiveBytes(1), QByteArray(1, b));
            }
            host.send(QByteArray::fromHex("E3ED"));
            QCOMPARE(host.receiveBytes(1), QByteArray::fromHex("EC"));
        }
        QCOMPARE(port.image(key).memory, data);
        const QList<long> gaps = port.emulator->copyPullupGapsUs();
        QCOMPARE(gaps.size(), 1);
        QVERIFY2(gaps.front() >= leastUs && gaps.front() <= mostUs, qPrintable(QString::number(gaps.front())));
        QCOMPARE(port.emulator->bytesLost(), 0LL);
    }

    // A DS1971's copy that ends a session (the driver's pull-up after the
    // key A5h, then nothing more on the bus) is in the key file once the
    // pull-up has lasted tPROG, though the emulator stops right after.
    void aCopyThatEndsASessionIsInItsKeyFile_data()
    {
        QTest::addColumn<bool>("wire");
        QTest::addColumn<bool>("raw"); // the lock's key as the chip's last activity
        QTest::newRow("the driver") << false << false;
        QTest::newRow("the driver, wire timing") << true << false;
        QTest::newRow("the last bit with its pull-up, wire timing") << true << true;
    }
    void aCopyThatEndsASessionIsInItsKeyFile()
    {
        QFETCH(bool, wire);
        QFETCH(bool, raw);
        SimPort port(SimPort::Link::Serial, wire);
        const RomId key = port.lay(0x14, 0x5A);
        const QByteArray data = pattern(32, 9);
        const QByteArray reg = pattern(8, 10);
        StateBuffer state;
        {
            Session s;
            writeDs1971Scratchpad(s.handle, state, key, data);
            QCOMPARE(TMAccess(s.handle, state.data()), int16_t(1));
            QCOMPARE(exchange(s.handle, QByteArray::fromHex("9900") + reg), QByteArray::fromHex("9900") + reg);
            QCOMPARE(TMAccess(s.handle, state.data()), int16_t(1));
            QCOMPARE(exchange(s.handle, QByteArray::fromHex("55A5")), QByteArray::fromHex("55A5"));
            QCOMPARE(TMAccess(s.handle, state.data()), int16_t(1));
            if (!raw)
                QCOMPARE(exchange(s.handle, QByteArray::fromHex("5AA5")), QByteArray::fromHex("5AA5"));
        }
        if (raw) {
            // SPUD 16.4 ms; reset; Match ROM and 5Ah in data mode, a byte
            // at a time; A5h as eight Single Bit commands, the last with
            // its pull-up; then nothing.
            RawPort host(port.emulator->devicePath());
            host.send(QByteArray::fromHex("31"));
            QCOMPARE(host.receiveBytes(1), QByteArray::fromHex("30"));
            host.send(QByteArray::fromHex("C5"));
            QCOMPARE(host.receiveBytes(1).size(), 1);
            host.send(QByteArray::fromHex("E1"));
            QByteArray match = QByteArray::fromHex("55");
            for (uint8_t b : key.bytes)
                match += static_cast<char>(b);
            for (char b : match + QByteArray::fromHex("5A")) {
                host.send(QByteArray(1, b));
                QCOMPARE(host.receiveBytes(1), QByteArray(1, b));
            }
            host.send(QByteArray::fromHex("E3"));
            const QByteArray bits = QByteArray::fromHex("9585958585958597");
            for (char b : bits.left(7)) {
                host.send(QByteArray(1, b));
                QCOMPARE(host.receiveBytes(1).size(), 1);
            }
            host.send(bits.right(1));
            QCOMPARE(host.receiveBytes(2), QByteArray::fromHex("97EC"));
        }
        // Held tPROG, both are in the file, whatever comes next: here the
        // emulator stops without settling.
        const auto inFile = [&] {
            const std::optional<DeviceImage> image = DeviceImage::load(port.path(key));
            QVERIFY(image);
            QCOMPARE(image->memory, data);
            QVERIFY(image->registerLocked);
            QCOMPARE(image->reg, reg);
        };
        inFile();
        port.emulator.reset();
        inFile();
    }

    // After power-on the first byte only sets the chip's timing: no reset
    // on the bus, no answer. The next reset command is answered.
    void theTimingByteIsNoReset()
    {
        SimPort port(SimPort::Link::Serial, true);
        port.layAdapterChip();
        RawPort host(port.emulator->devicePath());
        host.send(QByteArray::fromHex("C1"));
        QCOMPARE(host.receive(), QByteArray());
        QCOMPARE(port.emulator->busResets(), 0LL);
        host.send(QByteArray::fromHex("0F")); // read the baud rate: 9600
        QCOMPARE(host.receive(), QByteArray::fromHex("00"));
        host.send(QByteArray::fromHex("C1"));
        const QByteArray answer = host.receive();
        QCOMPARE(answer.size(), 1);
        QCOMPARE(uint8_t(answer[0]) & 0xC3, 0xC1); // presence
        QCOMPARE(port.emulator->busResets(), 1LL);
    }

    // Characters take their time at 9600 bit/s; bytes sent while the chip
    // is busy on the bus (a 16 ms strong pull-up) beyond its one-byte
    // buffer are lost.
    void aByteSentTooFastIsLost()
    {
        SimPort port(SimPort::Link::Serial, true);
        RawPort host(port.emulator->devicePath());
        host.send(QByteArray::fromHex("C1")); // timing byte
        QElapsedTimer t;
        t.start();
        host.send(QByteArray(10, '\x0F'));
        QCOMPARE(host.receive(), QByteArray(10, '\0'));
        // Ten characters each way, 1.04 ms each.
        QVERIFY2(t.elapsed() >= 10, qPrintable(QString::number(t.elapsed())));
        QCOMPARE(port.emulator->bytesLost(), 0LL);
        // Strong pull-up of 16.4 ms (code 0), then three bytes at once: the
        // first waits in the buffer, the next two are lost.
        host.send(QByteArray::fromHex("31ED0F0F0F"));
        QCOMPARE(host.receive(), QByteArray::fromHex("30EC00"));
        QCOMPARE(port.emulator->bytesLost(), 2LL);
    }

    // The driver through the emulator in the wire's time: reading, writing
    // with the scratchpad, EPROM programming; no byte lost.
    void theDriverKeepsTheWiresPace()
    {
        SimPort port(SimPort::Link::Serial, true);
        const RomId ram = port.lay(0x0C, 0x57, [](DeviceImage &i) { i.memory = pattern(8192, 6); });
        const RomId eprom = port.lay(0x09, 0x58);
        StateBuffer state;
        {
            Session s;
            QCOMPARE(TMSetup(s.handle), int16_t(1));
            selectRom(s.handle, state, ram);
            QByteArray data;
            QCOMPARE(readPage(s.handle, state, 7, &data), int16_t(32));
            QCOMPARE(data, pattern(8192, 6).mid(7 * 32, 32));
            QCOMPARE(TMStrongAccess(s.handle, state.data()), int16_t(1));
            const QByteArray fresh = pattern(32, 9);
            QCOMPARE(exchange(s.handle, QByteArray::fromHex("0F4000") + fresh), QByteArray::fromHex("0F4000") + fresh);
            QCOMPARE(TMStrongAccess(s.handle, state.data()), int16_t(1));
            QCOMPARE(exchange(s.handle, QByteArray::fromHex("5540001F") + ones(1)), QByteArray::fromHex("5540001F00"));
            selectRom(s.handle, state, eprom);
            QCOMPARE(TMProgramByte(s.handle, state.data(), 0x12, 3, 0, nullptr, 0), int16_t(1));
        }
        QCOMPARE(port.image(ram).memory.mid(0x40, 32), pattern(32, 9));
        QCOMPARE(port.image(eprom).memory.at(3), '\x12');
        QCOMPARE(port.emulator->bytesLost(), 0LL);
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
