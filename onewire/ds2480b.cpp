#include "ds2480b.h"

#include "portlock.h"
#include "tmex.h"

#include <QFile>
#include <QLoggingCategory>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcDs2480b, "kolmira.onewire.ds2480b")

namespace onewire {

namespace ds2480b {

void packSearch(const uint8_t rom[8], uint8_t out[16])
{
    std::memset(out, 0, 16);
    for (int n = 0; n < 64; ++n)
        if ((rom[n / 8] >> (n % 8)) & 1)
            out[n / 4] |= static_cast<uint8_t>(1u << (2 * (n % 4) + 1));
}

void unpackSearch(const uint8_t in[16], uint8_t rom[8], uint8_t discrepancies[8])
{
    std::memset(rom, 0, 8);
    std::memset(discrepancies, 0, 8);
    for (int n = 0; n < 64; ++n) {
        const uint8_t b = in[n / 4];
        if ((b >> (2 * (n % 4) + 1)) & 1)
            rom[n / 8] |= static_cast<uint8_t>(1u << (n % 8));
        if ((b >> (2 * (n % 4))) & 1)
            discrepancies[n / 8] |= static_cast<uint8_t>(1u << (n % 8));
    }
}

} // namespace ds2480b

using namespace ds2480b;

namespace {

constexpr uint8_t kSpeed = kSpeedFlexible;
// Flexible speed as Maxim's application note 192 recommends for long lines:
// slew rate 1.37 V/us, write-1 low time 10 us, sample offset 8 us.
constexpr uint8_t kSlewCode = 3;
constexpr uint8_t kWrite1LowCode = 2;
constexpr uint8_t kSampleOffsetCode = 5;
// A byte's time on the line at 9600 bit/s, rounded up, in milliseconds.
constexpr int kByteMs = 2;

int64_t nowMs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void sleepMs(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

bool goneErrno(int e)
{
    return e == EIO || e == ENXIO || e == ENODEV || e == EBADF || e == EPIPE;
}

// A serial device's descriptor: on every way out the exclusive mark is
// taken off before it is closed (on a terminal whose other side stays open,
// a pseudo-terminal, the mark outlives the descriptor and would keep every
// user but root out), which also lets go the flock.
void closePort(int fd)
{
    if (fd < 0)
        return;
    ::ioctl(fd, TIOCNXCL);
    ::close(fd);
}

class SerialFd
{
public:
    explicit SerialFd(int fd) : m_fd(fd) {}
    ~SerialFd() { closePort(m_fd); }
    SerialFd(const SerialFd &) = delete;
    SerialFd &operator=(const SerialFd &) = delete;
    int fd() const { return m_fd; }
    int take() { return std::exchange(m_fd, -1); }

private:
    int m_fd;
};

std::atomic<int> g_detections{0};

} // namespace

// The links this process keeps open between sessions, by device path.
struct KeptLinks
{
    std::mutex mutex;
    std::map<QString, std::shared_ptr<Ds2480bLink>> byPath;

    static KeptLinks &instance()
    {
        static KeptLinks *kept = new KeptLinks; // lives as long as the process
        return *kept;
    }

    // A link of a session goes back; one whose device is gone is closed.
    void handBack(const std::shared_ptr<Ds2480bLink> &link)
    {
        std::lock_guard lock(mutex);
        link->release();
        if (link->m_gone) {
            const auto it = byPath.find(link->m_path);
            if (it != byPath.end() && it->second == link)
                byPath.erase(it);
        }
    }
};

// A session's hold on a kept link: forwards to it, and hands it back (the
// port let go, the descriptor and the adapter's state kept) when destroyed.
class Ds2480bSession : public Adapter
{
public:
    explicit Ds2480bSession(std::shared_ptr<Ds2480bLink> link) : m_link(std::move(link)) {}
    ~Ds2480bSession() override { KeptLinks::instance().handBack(m_link); }

    int reset() override { return m_link->reset(); }
    int touchBit(int bit) override { return m_link->touchBit(bit); }
    int touchByte(int byte) override { return m_link->touchByte(byte); }
    int touchBlock(uint8_t *bytes, int count) override { return m_link->touchBlock(bytes, count); }
    int searchPass(const std::array<uint8_t, 8> &choose, std::array<uint8_t, 8> &rom,
                   std::array<uint8_t, 8> &discrepancies) override
    {
        return m_link->searchPass(choose, rom, discrepancies);
    }
    int strongPullup(int ms) override { return m_link->strongPullup(ms); }
    int touchBytePullup(int byte, int ms) override { return m_link->touchBytePullup(byte, ms); }
    int programPulse() override { return m_link->programPulse(); }
    int setup() override { return m_link->setup(); }
    void endSession() override { m_link->endSession(); }
    QString description() const override { return m_link->description(); }

private:
    std::shared_ptr<Ds2480bLink> m_link;
};

PortOpening Ds2480bLink::open(const QString &path)
{
    KeptLinks &kept = KeptLinks::instance();
    std::lock_guard lock(kept.mutex);
    // Another port in use: the links kept for others are closed (their
    // adapters are detected again when a session comes back to them).
    for (auto it = kept.byPath.begin(); it != kept.byPath.end();) {
        if (it->first != path && !it->second->m_inSession)
            it = kept.byPath.erase(it);
        else
            ++it;
    }
    if (const auto it = kept.byPath.find(path); it != kept.byPath.end()) {
        const int taken = it->second->acquire();
        if (taken == 1)
            return PortOpening{1, std::make_unique<Ds2480bSession>(it->second)};
        if (taken == 0)
            return PortOpening{0, nullptr};
        kept.byPath.erase(it); // gone: the device is opened anew
    }

    const QByteArray name = QFile::encodeName(path);
    SerialFd fd(::open(name.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (fd.fd() < 0) {
        // TIOCEXCL held by another session gives EBUSY.
        return PortOpening{errno == EBUSY ? 0 : int32_t(TMEX_PORT_UNAVAILABLE), nullptr};
    }
    if (!::isatty(fd.fd()))
        return PortOpening{TMEX_PORT_UNAVAILABLE, nullptr};
    if (::flock(fd.fd(), LOCK_EX | LOCK_NB) != 0)
        return PortOpening{errno == EWOULDBLOCK ? 0 : int32_t(TMEX_PORT_UNAVAILABLE), nullptr};

    termios tio{};
    if (::tcgetattr(fd.fd(), &tio) != 0)
        return PortOpening{TMEX_PORT_UNAVAILABLE, nullptr};
    ::cfmakeraw(&tio);
    tio.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS | HUPCL);
    tio.c_cflag |= CS8 | CLOCAL | CREAD;
    tio.c_iflag &= ~(IXON | IXOFF | IXANY);
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    ::cfsetispeed(&tio, B9600);
    ::cfsetospeed(&tio, B9600);
    if (::tcsetattr(fd.fd(), TCSANOW, &tio) != 0)
        return PortOpening{TMEX_PORT_UNAVAILABLE, nullptr};
    // DTR and RTS high, and kept so (no HUPCL): adapters of this kind draw
    // their power from them. A pseudo-terminal has no modem lines.
    int lines = TIOCM_DTR | TIOCM_RTS;
    ::ioctl(fd.fd(), TIOCMBIS, &lines);
    // USB serial adapters otherwise hold answers back for up to 16 ms;
    // a port that does not know the flag, or refuses it, is used as it is.
    serial_struct serial{};
    if (::ioctl(fd.fd(), TIOCGSERIAL, &serial) == 0 && !(serial.flags & ASYNC_LOW_LATENCY)) {
        serial.flags |= ASYNC_LOW_LATENCY;
        ::ioctl(fd.fd(), TIOCSSERIAL, &serial);
    }
    // What came in before is stale. What went out (the last session's way
    // back to command mode) must reach the chip: output is never flushed.
    ::tcflush(fd.fd(), TCIFLUSH);
    // Others cannot open it now (root still can, and then meets the flock).
    ::ioctl(fd.fd(), TIOCEXCL);

    std::shared_ptr<Ds2480bLink> link(new Ds2480bLink(fd.take(), path));
    link->m_inSession = true;
    kept.byPath[path] = link;
    return PortOpening{1, std::make_unique<Ds2480bSession>(std::move(link))};
}

Ds2480bLink::Ds2480bLink(int fd, const QString &path) : m_fd(fd), m_path(path) {}

Ds2480bLink::~Ds2480bLink()
{
    closePort(m_fd);
}

int Ds2480bLink::detections()
{
    return g_detections.load();
}

bool Ds2480bLink::hungUp() const
{
    pollfd p{m_fd, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL));
}

int Ds2480bLink::acquire()
{
    if (m_inSession)
        return 0;
    if (m_gone || hungUp())
        return -1;
    if (::flock(m_fd, LOCK_EX | LOCK_NB) != 0)
        return errno == EWOULDBLOCK ? 0 : -1;
    ::ioctl(m_fd, TIOCEXCL);
    ::tcflush(m_fd, TCIFLUSH);
    m_inSession = true;
    return 1;
}

void Ds2480bLink::release()
{
    if (!m_inSession)
        return;
    m_inSession = false;
    ::ioctl(m_fd, TIOCNXCL);
    ::flock(m_fd, LOCK_UN);
}

QString Ds2480bLink::description() const
{
    return QStringLiteral("DS2480B on %1").arg(m_path);
}

void Ds2480bLink::failed(bool gone)
{
    m_ready = false;
    if (gone && !m_gone) {
        m_gone = true;
        qCWarning(lcDs2480b) << "the adapter on" << m_path << "is gone";
    }
}

bool Ds2480bLink::write(const uint8_t *bytes, int count, int timeoutMs)
{
    return transfer(const_cast<uint8_t *>(bytes), count, timeoutMs, true);
}

bool Ds2480bLink::read(uint8_t *bytes, int count, int timeoutMs)
{
    return transfer(bytes, count, timeoutMs, false);
}

bool Ds2480bLink::transfer(uint8_t *bytes, int count, int timeoutMs, bool out)
{
    const int64_t deadline = nowMs() + timeoutMs;
    const short ready = out ? POLLOUT : POLLIN;
    while (count > 0) {
        const ssize_t n = out ? ::write(m_fd, bytes, static_cast<size_t>(count))
                              : ::read(m_fd, bytes, static_cast<size_t>(count));
        if (n > 0) {
            bytes += n;
            count -= static_cast<int>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) {
            failed(goneErrno(errno));
            return false;
        }
        const int64_t left = deadline - nowMs();
        if (left <= 0) {
            failed(false);
            return false;
        }
        pollfd p{m_fd, ready, 0};
        if (::poll(&p, 1, static_cast<int>(left)) > 0 && !(p.revents & ready)
            && (p.revents & (POLLHUP | POLLERR | POLLNVAL))) {
            failed(true);
            return false;
        }
    }
    return true;
}

void Ds2480bLink::drain(int ms)
{
    uint8_t junk[64];
    for (;;) {
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, ms) <= 0 || !(p.revents & POLLIN))
            return;
        if (::read(m_fd, junk, sizeof junk) <= 0)
            return;
    }
}

bool Ds2480bLink::detect()
{
    if (m_gone)
        return false;
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (attempt > 0) {
            // Out of data mode, should the chip have missed the break.
            const uint8_t command = kCommandMode;
            if (!write(&command, 1, kAnswerTimeoutMs) && m_gone)
                return false;
            drain(10 * attempt);
        }
        // A break resets the chip; the timing byte (a reset command at 9600
        // bit/s) lets it measure the line's speed and is not answered.
        ::ioctl(m_fd, TIOCSBRK);
        sleepMs(2);
        ::ioctl(m_fd, TIOCCBRK);
        sleepMs(2);
        ::tcflush(m_fd, TCIFLUSH);
        const uint8_t timing = kCommand | kFunctionReset | kSpeedRegular;
        if (!write(&timing, 1, kAnswerTimeoutMs)) {
            if (m_gone)
                return false;
            continue;
        }
        // A chip that missed the break answers the timing byte as a reset.
        drain(4);
        m_mode = Mode::Command;
        const uint8_t probe[] = {
            configure(SlewRate, kSlewCode),
            configure(Write1LowTime, kWrite1LowCode),
            configure(SampleOffset, kSampleOffsetCode),
            readParameter(BaudRate),
            uint8_t(kCommand | kFunctionBit | kBitOne | kSpeedRegular),
        };
        uint8_t answer[5] = {};
        if (!write(probe, 5, kAnswerTimeoutMs) || !read(answer, 5, kAnswerTimeoutMs + 5 * kByteMs)) {
            if (m_gone)
                return false;
            continue;
        }
        const auto good = [&] {
            return answer[0] == (probe[0] & 0xFE) && answer[1] == (probe[1] & 0xFE) && answer[2] == (probe[2] & 0xFE)
                   && answer[3] == 0x00 /* 9600 bit/s */ && (answer[4] & 0xFC) == (probe[4] & 0xFC);
        };
        if (!good() && (answer[0] & 0xC0) == 0xC0) {
            // The answer to the timing byte came after the wait for it.
            std::memmove(answer, answer + 1, 4);
            if (!read(answer + 4, 1, kAnswerTimeoutMs + kByteMs) && m_gone)
                return false;
        }
        if (good()) {
            m_ready = true;
            m_chipId = -1;
            ++g_detections;
            return true;
        }
        qCDebug(lcDs2480b) << "unexpected answer to the detection on" << m_path
                           << QByteArray(reinterpret_cast<char *>(answer), 5).toHex(' ');
    }
    qCWarning(lcDs2480b) << "no DS2480B answers on" << m_path;
    m_ready = false;
    return false;
}

bool Ds2480bLink::ready()
{
    if (m_gone)
        return false;
    return m_ready || detect();
}

void Ds2480bLink::toCommand(Packet &p)
{
    if (m_mode == Mode::Data) {
        p.bytes.push_back(kCommandMode);
        m_mode = Mode::Command;
    }
}

void Ds2480bLink::toData(Packet &p)
{
    if (m_mode == Mode::Command) {
        p.bytes.push_back(kDataMode);
        m_mode = Mode::Data;
    }
}

void Ds2480bLink::dataByte(Packet &p, uint8_t byte)
{
    toData(p);
    p.bytes.push_back(byte);
    if (byte == kCommandMode)
        p.bytes.push_back(byte); // E3h in data mode is sent twice
    ++p.answers;
}

bool Ds2480bLink::transact(const Packet &p, uint8_t *answers, int extraMs)
{
    const int lineMs = kByteMs * static_cast<int>(p.bytes.size() + p.answers);
    if (!write(p.bytes.data(), static_cast<int>(p.bytes.size()), kAnswerTimeoutMs + lineMs))
        return false;
    return read(answers, p.answers, kAnswerTimeoutMs + lineMs + extraMs);
}

// One reset; unexplained set when the answer is not one this chip gives
// to a reset (another program left it in data mode, at another speed, or
// it was powered down and up).
int Ds2480bLink::resetOnce(bool *unexplained)
{
    *unexplained = false;
    if (!ready())
        return Failed;
    Packet p;
    toCommand(p);
    const uint8_t command = kCommand | kFunctionReset | kSpeed;
    p.bytes.push_back(command);
    p.answers = 1;
    uint8_t answer = 0;
    if (!transact(p, &answer, 5)) {
        *unexplained = !m_gone;
        return Failed;
    }
    // Bits 7-6 are set, bits 4-2 the chip's id, which differs between the
    // chip's versions but not between two resets of one chip.
    const int id = (answer >> 2) & 7;
    if ((answer & 0xC0) != 0xC0 || (m_chipId >= 0 && id != m_chipId)) {
        failed(false);
        *unexplained = true;
        return Failed;
    }
    m_chipId = id;
    m_programVoltage = answer & kProgramVoltage;
    switch (answer & 0x03) {
    case kResetShorted:
        return Shorted;
    case kResetPresence:
    case kResetAlarmPresence:
        return 1;
    default:
        return 0;
    }
}

int Ds2480bLink::reset()
{
    // The adapter is detected once; a reset it does not answer as it should
    // has it detected again, and the reset is tried once more.
    bool unexplained = false;
    const int r = resetOnce(&unexplained);
    if (!unexplained)
        return r;
    qCDebug(lcDs2480b) << "unexpected answer to a reset on" << m_path << "- detecting the adapter again";
    m_ready = false;
    return resetOnce(&unexplained);
}

int Ds2480bLink::touchBit(int bit)
{
    if (!ready())
        return Failed;
    Packet p;
    toCommand(p);
    const uint8_t command = kCommand | kFunctionBit | (bit & 1 ? kBitOne : 0) | kSpeed;
    p.bytes.push_back(command);
    p.answers = 1;
    uint8_t answer = 0;
    if (!transact(p, &answer))
        return Failed;
    if ((answer & 0xE0) != 0x80) {
        failed(false);
        return Failed;
    }
    return answer & 1;
}

int Ds2480bLink::touchByte(int byte)
{
    uint8_t b = static_cast<uint8_t>(byte);
    const int r = touchBlock(&b, 1);
    return r < 0 ? r : b;
}

int Ds2480bLink::touchBlock(uint8_t *bytes, int count)
{
    while (count > 0) {
        if (!ready())
            return Failed;
        const int part = std::min(count, 128);
        Packet p;
        for (int i = 0; i < part; ++i)
            dataByte(p, bytes[i]);
        if (!transact(p, bytes))
            return Failed;
        bytes += part;
        count -= part;
    }
    return 0;
}

int Ds2480bLink::searchPass(const std::array<uint8_t, 8> &choose, std::array<uint8_t, 8> &rom,
                            std::array<uint8_t, 8> &discrepancies)
{
    if (!ready())
        return Failed;
    Packet p;
    dataByte(p, 0xF0);
    toCommand(p);
    p.bytes.push_back(kCommand | kFunctionSearch | kSearchOn | kSpeed);
    uint8_t directions[16];
    packSearch(choose.data(), directions);
    for (uint8_t b : directions)
        dataByte(p, b);
    toCommand(p);
    p.bytes.push_back(kCommand | kFunctionSearch | kSpeed);
    uint8_t answers[17];
    if (!transact(p, answers))
        return Failed;
    unpackSearch(answers + 1, rom.data(), discrepancies.data());
    return 0;
}

namespace {

// The shortest SPUD code whose pull-up lasts ms, or the longest there is.
int pullupCode(int ms)
{
    int code = 0;
    while (code < 5 && kPullupMs[code] < ms)
        ++code;
    return code;
}

} // namespace

uint8_t Ds2480bLink::pullupTime(Packet &p, int code)
{
    toCommand(p);
    const uint8_t duration = configure(StrongPullupTime, static_cast<uint8_t>(code));
    p.bytes.push_back(duration);
    return duration;
}

int Ds2480bLink::strongPullup(int ms)
{
    if (ms <= 0)
        return 1;
    while (ms > 0) {
        if (!ready())
            return Failed;
        const int code = pullupCode(ms);
        Packet p;
        const uint8_t duration = pullupTime(p, code);
        const uint8_t pulse = kCommand | kFunctionPulse | kSpeedPulse;
        p.bytes.push_back(pulse);
        p.answers = 2; // the pulse's answer comes when it has ended
        uint8_t answers[2] = {};
        if (!transact(p, answers, kPullupMs[code]))
            return Failed;
        if (answers[0] != (duration & 0xFE) || (answers[1] & 0xFC) != (pulse & 0xFC)) {
            failed(false);
            return Failed;
        }
        ms -= kPullupMs[code];
    }
    return 1;
}

// The byte as eight Single Bit commands, the last with its strong pull-up
// flag: the chip starts the pull-up the moment that time slot is over (and
// sends the bit's answer meanwhile), and when the pull-up has ended it sends
// the answer of a pulse. Sent as a data byte and followed by a Pulse
// command, the line would stay on the weak pull-up while the byte's answer
// comes back and the commands go out, four characters or more.
int Ds2480bLink::touchBytePullup(int byte, int ms)
{
    if (ms <= 0)
        return touchByte(byte);
    if (!ready())
        return Failed;
    const int code = pullupCode(ms);
    Packet p;
    const uint8_t duration = pullupTime(p, code);
    for (int i = 0; i < 8; ++i) {
        uint8_t command = kCommand | kFunctionBit | ((byte >> i) & 1 ? kBitOne : 0) | kSpeed;
        if (i == 7)
            command |= kBitPullup;
        p.bytes.push_back(command);
    }
    p.answers = 10; // the duration, eight bits, the end of the pull-up
    uint8_t answers[10] = {};
    if (!transact(p, answers, kPullupMs[code]))
        return Failed;
    int result = 0;
    bool good = answers[0] == (duration & 0xFE) && (answers[9] & 0xFC) == kPullupEnded;
    for (int i = 0; i < 8; ++i) {
        good = good && (answers[1 + i] & 0xE0) == 0x80;
        result |= (answers[1 + i] & 1) << i;
    }
    if (!good) {
        failed(false);
        return Failed;
    }
    if (ms > kPullupMs[code] && strongPullup(ms - kPullupMs[code]) != 1)
        return Failed;
    return result;
}

int Ds2480bLink::programPulse()
{
    if (!ready())
        return Failed;
    if (!m_programVoltage)
        return 0;
    Packet p;
    toCommand(p);
    const uint8_t duration = configure(ProgramPulseTime, 4); // 512 us
    const uint8_t pulse = kCommand | kFunctionPulse | kBitOne | kSpeedPulse;
    p.bytes.push_back(duration);
    p.bytes.push_back(pulse);
    p.answers = 2;
    uint8_t answers[2] = {};
    if (!transact(p, answers, 1))
        return Failed;
    if (answers[0] != (duration & 0xFE) || (answers[1] & 0xFC) != (pulse & 0xFC)) {
        failed(false);
        return Failed;
    }
    return 1;
}

int Ds2480bLink::setup()
{
    m_ready = false;
    if (!detect())
        return 0;
    const int r = reset();
    if (r == Shorted)
        return 2;
    return r < 0 ? 0 : 1;
}

void Ds2480bLink::endSession()
{
    // The chip is left in command mode for whoever opens the port next.
    if (m_ready && !m_gone && m_mode == Mode::Data) {
        const uint8_t command = kCommandMode;
        write(&command, 1, kAnswerTimeoutMs);
        m_mode = Mode::Command;
    }
    ::tcdrain(m_fd);
}

} // namespace onewire
