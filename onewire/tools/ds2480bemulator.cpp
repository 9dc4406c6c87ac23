#include "ds2480bemulator.h"

#include "ds2480b.h"
#include "simulated/simnetwork.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace onewire::sim {

using namespace onewire::ds2480b;

struct Ds2480bEmulator::Impl
{
    explicit Impl(const QString &folder) : network(folder) {}

    SimulatedNetwork network;
    int master = -1;
    int slave = -1; // held, so that the terminal stays whether the host has it open or not
    int wake = -1;
    QString device;
    std::thread thread;
    bool stop = false;

    std::mutex mutex;
    std::condition_variable done;
    std::vector<std::function<void()>> requests;
    long long requested = 0;
    long long served = 0;

    // The chip.
    using Clock = std::chrono::steady_clock;
    // An answer, and when it leaves: the bus time (us) into the activity of
    // the byte that made it.
    struct Answer
    {
        uint8_t byte;
        long atUs;
    };
    enum class Mode { Command, Data } mode = Mode::Command;
    bool timingByteDue = true; // after power-on the first byte calibrates
    bool escape = false;       // E3h seen in data mode
    bool searching = false;    // search accelerator on
    uint8_t parameters[8] = {0, 0, 4, 4, 0, 0, 0, 0}; // power-on values
    bool armed = false;        // the strong pull-up after every data byte
    bool pulseOpen = false;    // an endless strong pull-up waiting for F1h
    uint8_t pulseCommand = 0;
    int speed = kSpeedRegular; // of the last communication command
    bool timed = false;
    long busUs = 0;            // the bus time of the byte fed last
    long long resets = 0;

    // EEPROM copies begun on the bus and the strong pull-up they wait for:
    // when the last time slot of the copy that waits ended, and for each
    // copy the time from then to its pull-up (us), -1 when the bus was used
    // again first.
    Clock::time_point feedStart;
    std::optional<Clock::time_point> copyEnded;
    QList<long> pullupGapsUs;

    // What the chip does with one byte from the host, its bus activity
    // starting at start (the wire's time, or the time it is fed); its
    // answers go to out and the time it keeps the bus busy to busUs.
    void feed(uint8_t b, std::vector<Answer> &out, bool shorted, bool programVoltage, Clock::time_point start);
    void give(std::vector<Answer> &out, uint8_t b) const { out.push_back(Answer{b, busUs}); }
    // Before the bus is used for slots, a reset or a program pulse: a copy
    // still waiting gets no pull-up.
    void busUsed()
    {
        if (copyEnded)
            pullupGapsUs << -1;
        copyEnded.reset();
    }
    // After time slots ending at busUs: a copy they began waits from then.
    void slotsDone(bool wasProgramming)
    {
        if (!wasProgramming && network.programming())
            copyEnded = feedStart + std::chrono::microseconds(busUs);
    }
    // The strong pull-up starts at busUs.
    void pullupStarts()
    {
        if (!copyEnded)
            return;
        const auto gap = feedStart + std::chrono::microseconds(busUs) - *copyEnded;
        pullupGapsUs << long(std::chrono::duration_cast<std::chrono::microseconds>(gap).count());
        copyEnded.reset();
    }
    // The strong pull-up of the SPUD set, from busUs on: the wire's time
    // passes as the chip keeps busy, or (fast) the network is given it.
    void pullup()
    {
        static constexpr long kPullupUs[] = {16'400, 65'500, 131'000, 262'000, 524'000, 1'048'000};
        const int code = std::min<int>(parameters[StrongPullupTime], 5);
        pullupStarts();
        if (timed) {
            held = HeldPullup{feedStart + std::chrono::microseconds(busUs), kPullupUs[code], 0};
            busUs += kPullupUs[code];
        } else {
            network.strongPullup(kPullupMs[code]);
        }
    }

    // A strong pull-up in the wire's time (timed): when it starts, how long
    // it lasts (us), and how much of it the network has been given. The
    // network gets its time as the wire's time passes, so that programming
    // takes effect (and is in its key file) when it has had its time on the
    // pull-up, whatever comes after it.
    struct HeldPullup
    {
        Clock::time_point start;
        long us = 0;
        long given = 0;
    };
    std::optional<HeldPullup> held;

    // Gives the network the pull-up's time up to until; when more of it is
    // due, the time the network must be given it next (when programming
    // under way has had its time, or the pull-up ends), else max.
    Clock::time_point holdPullup(Clock::time_point until)
    {
        if (!held)
            return Clock::time_point::max();
        const long upTo = until >= held->start + std::chrono::microseconds(held->us)
                              ? held->us
                              : std::max<long>(0, long(std::chrono::duration_cast<std::chrono::microseconds>(
                                                      until - held->start).count()));
        if (upTo > held->given) {
            network.pullupHeld(std::chrono::microseconds(upTo - held->given));
            held->given = upTo;
        }
        if (held->given >= held->us) {
            held.reset();
            return Clock::time_point::max();
        }
        long next = held->us;
        if (const auto left = network.programmingLeft())
            next = std::min<long>(next, held->given + long(std::max<long long>(left->count(), 1)));
        return held->start + std::chrono::microseconds(next);
    }
    // Time slots from the datasheet's waveforms: regular speed 60 us,
    // flexible speed from the write-1 low time and the sample offset
    // (write-0 recovery) set, overdrive 10 us.
    long slotUs(int bit) const
    {
        if (speed == 0x08)
            return 10;
        if (speed == kSpeedFlexible)
            return bit ? (8 + parameters[Write1LowTime]) + (3 + parameters[SampleOffset]) + 49
                       : 57 + (3 + parameters[SampleOffset]);
        return 60;
    }
    long byteUs(uint8_t b) const
    {
        long us = 0;
        for (int i = 0; i < 8; ++i)
            us += slotUs((b >> i) & 1);
        return us;
    }
    // Reset low time and reset high time (presence detect).
    long resetUs() const { return speed == 0x08 ? 64 + 74 : 512 + 584; }
    // A character's time on the line: start bit, 8 data bits, stop bit.
    std::chrono::microseconds charTime() const
    {
        static constexpr long kBaud[] = {9600, 19200, 57600, 115200};
        return std::chrono::microseconds((10'000'000L + kBaud[parameters[BaudRate] & 3] - 1) / kBaud[parameters[BaudRate] & 3]);
    }

    // Sends answers to the host.
    void answer(const std::vector<uint8_t> &bytes)
    {
        size_t at = 0;
        while (at < bytes.size() && master >= 0) {
            const ssize_t w = ::write(master, bytes.data() + at, bytes.size() - at);
            if (w > 0) {
                at += static_cast<size_t>(w);
            } else if (w < 0 && errno != EAGAIN && errno != EINTR) {
                break;
            } else {
                pollfd p{master, POLLOUT, 0};
                ::poll(&p, 1, 100);
            }
        }
    }

    // The exclusive mark (TIOCEXCL) as a serial port keeps it: a real
    // port's terminal goes at its last close and the mark with it, but a
    // pseudo-terminal's stays while its master is open, and with it the
    // mark of a program that died holding it, which would keep out every
    // user but root. The opens and closes of the device by others are
    // watched (a close is seen when the last descriptor of an open goes, as
    // when its process is killed); at the last the mark is taken off.
    int watch = -1;
    int othersOpen = 0;

    void watchOpens()
    {
        watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (watch >= 0 && ::inotify_add_watch(watch, QFile::encodeName(device).constData(), IN_OPEN | IN_CLOSE) < 0) {
            ::close(watch);
            watch = -1;
        }
    }

    void opensAndCloses()
    {
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(watch, buffer, sizeof buffer);
            if (n <= 0)
                return;
            for (ssize_t at = 0; at < n;) {
                const auto *e = reinterpret_cast<const inotify_event *>(buffer + at);
                at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
                if (e->mask & IN_OPEN)
                    ++othersOpen;
                if (e->mask & IN_CLOSE) {
                    othersOpen = std::max(0, othersOpen - 1);
                    if (othersOpen == 0 && slave >= 0)
                        ::ioctl(slave, TIOCNXCL);
                }
            }
        }
    }

    void closeTerminal()
    {
        if (watch >= 0)
            ::close(watch);
        if (master >= 0)
            ::close(master);
        if (slave >= 0)
            ::close(slave);
        master = slave = watch = -1;
    }
};

Ds2480bEmulator::Ds2480bEmulator(const QString &networkFolder) : d(std::make_unique<Impl>(networkFolder)) {}

Ds2480bEmulator::~Ds2480bEmulator()
{
    if (d->thread.joinable()) {
        {
            std::lock_guard lock(d->mutex);
            d->stop = true;
        }
        const uint64_t one = 1;
        (void)!::write(d->wake, &one, sizeof one);
        d->thread.join();
    }
    d->closeTerminal();
    if (d->wake >= 0)
        ::close(d->wake);
}

bool Ds2480bEmulator::start(QString *error)
{
    const auto fail = [&](const char *what) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromLocal8Bit(std::strerror(errno)));
        d->closeTerminal();
        return false;
    };
    d->master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (d->master < 0)
        return fail("posix_openpt");
    if (::grantpt(d->master) != 0 || ::unlockpt(d->master) != 0)
        return fail("grantpt");
    char name[128];
    if (::ptsname_r(d->master, name, sizeof name) != 0)
        return fail("ptsname");
    d->device = QFile::decodeName(name);
    d->slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (d->slave < 0)
        return fail("open the terminal");
    termios tio{};
    ::tcgetattr(d->slave, &tio);
    ::cfmakeraw(&tio);
    ::tcsetattr(d->slave, TCSANOW, &tio);
    ::fcntl(d->master, F_SETFL, ::fcntl(d->master, F_GETFL) | O_NONBLOCK);
    d->wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (d->wake < 0)
        return fail("eventfd");
    d->watchOpens(); // without it (no inotify), a mark left behind stays

    d->thread = std::thread([this] { run(); });
    return true;
}

QString Ds2480bEmulator::devicePath() const
{
    return d->device;
}

Ds2480bEmulator::LineSettings Ds2480bEmulator::lineSettings() const
{
    LineSettings out;
    termios tio{};
    if (d->slave < 0 || ::tcgetattr(d->slave, &tio) != 0)
        return out;
    out.hangUpOnClose = tio.c_cflag & HUPCL;
    out.raw = !(tio.c_lflag & (ECHO | ICANON | ISIG | IEXTEN)) && !(tio.c_iflag & (IXON | IXOFF | ICRNL | INLCR))
              && !(tio.c_oflag & OPOST);
    static const std::pair<speed_t, unsigned> kSpeeds[] = {{B9600, 9600}, {B19200, 19200}, {B38400, 38400},
                                                           {B57600, 57600}, {B115200, 115200}};
    for (const auto &[code, baud] : kSpeeds)
        if (::cfgetospeed(&tio) == code)
            out.baud = baud;
    out.eightNoParityOneStop = (tio.c_cflag & CSIZE) == CS8 && !(tio.c_cflag & (PARENB | CSTOPB));
    return out;
}

void Ds2480bEmulator::call(const std::function<void()> &work)
{
    if (!d->thread.joinable()) {
        work();
        return;
    }
    std::unique_lock lock(d->mutex);
    d->requests.push_back(work);
    const long long ticket = ++d->requested;
    const uint64_t one = 1;
    (void)!::write(d->wake, &one, sizeof one);
    d->done.wait(lock, [&] { return d->served >= ticket; });
}

void Ds2480bEmulator::settle()
{
    call([this] { d->network.settle(); });
}

QList<long> Ds2480bEmulator::copyPullupGapsUs()
{
    QList<long> out;
    call([&] { out = d->pullupGapsUs; });
    return out;
}

QList<RomId> Ds2480bEmulator::devicesOnBus()
{
    QList<RomId> out;
    call([&] { out = d->network.devicesOnBus(); });
    return out;
}

void Ds2480bEmulator::closeTerminal()
{
    call([this] { d->closeTerminal(); });
}

void Ds2480bEmulator::Impl::feed(uint8_t b, std::vector<Answer> &out, bool shorted, bool programVoltage,
                                 Clock::time_point start)
{
    Impl &s = *this;
    SimulatedNetwork &net = s.network;
    // A pull-up before this byte has ended in the wire's time.
    s.holdPullup(Clock::time_point::max());
    s.busUs = 0;
    s.feedStart = start;
    if (s.timingByteDue) {
        // After power-on the first byte only calibrates the chip's timing:
        // no bus activity, no answer.
        s.timingByteDue = false;
        return;
    }
    if (s.mode == Mode::Data) {
        if (s.escape) {
            s.escape = false;
            if (b != kCommandMode) {
                s.mode = Mode::Command; // and b is a command
            }
        } else if (b == kCommandMode) {
            s.escape = true;
            return;
        }
        if (s.mode == Mode::Data) {
            s.busUsed();
            const bool wasProgramming = net.programming();
            if (s.searching) {
                // Search accelerator: each byte carries the directions of
                // four ROM bits (bits 1, 3, 5, 7); for each, two read slots
                // and the direction written; the answer gives the direction
                // taken and the discrepancy flag (bits 0, 2, 4, 6).
                uint8_t answer = 0;
                for (int k = 0; k < 4; ++k) {
                    const int first = net.touchBit(1);
                    const int second = net.touchBit(1);
                    int direction = first;
                    if (first == second) {
                        answer |= static_cast<uint8_t>(1u << (2 * k));
                        direction = first ? 1 : (b >> (2 * k + 1)) & 1;
                    }
                    if (direction)
                        answer |= static_cast<uint8_t>(1u << (2 * k + 1));
                    net.touchBit(direction);
                    s.busUs += 2 * s.slotUs(1) + s.slotUs(direction);
                }
                s.slotsDone(wasProgramming);
                s.give(out, answer);
                return;
            }
            s.busUs = s.byteUs(b);
            const uint8_t read = static_cast<uint8_t>(net.touchByte(b));
            s.slotsDone(wasProgramming);
            // Armed, every byte is followed by a pause of the set duration
            // on the strong pull-up, part of the byte's activity (an endless
            // one cannot be ended in data mode and is not given).
            if (s.armed && s.parameters[StrongPullupTime] < 6)
                s.pullup();
            s.give(out, read);
            return;
        }
    }

    // Command mode.
    if (!(b & 0x80)) {
        if (!(b & 0x01))
            return; // no command
        const int parameter = (b >> 4) & 7;
        if (parameter == ReadParameter) {
            s.give(out, static_cast<uint8_t>(s.parameters[(b >> 1) & 7] << 1));
        } else {
            s.parameters[parameter] = (b >> 1) & 7;
            s.give(out, b & 0xFE);
        }
        return;
    }
    if (s.pulseOpen && b == kStopPulse) {
        s.pulseOpen = false;
        s.give(out, s.pulseCommand & 0xFC);
        return;
    }
    const int function = b & 0x60;
    const int speed = b & 0x0C;
    switch (function) {
    case kFunctionBit: {
        s.speed = speed;
        s.busUsed();
        const bool wasProgramming = net.programming();
        const int bus = net.touchBit((b & kBitOne) ? 1 : 0);
        s.busUs = s.slotUs((b & kBitOne) ? 1 : 0);
        s.slotsDone(wasProgramming);
        // The bit's answer leaves as the slot ends, with the strong pull-up
        // (its flag set) starting at that moment; when the pull-up ends
        // the chip sends a pulse's answer.
        s.give(out, static_cast<uint8_t>((b & 0xFC) | (bus ? 0x03 : 0x00)));
        if (b & kBitPullup) {
            if (s.parameters[StrongPullupTime] >= 6) {
                s.pullupStarts();
                s.pulseOpen = true;
                s.pulseCommand = kCommand | kFunctionPulse | kSpeedPulse;
                return;
            }
            s.pullup();
            s.give(out, kPullupEnded);
        }
        return;
    }
    case kFunctionSearch:
        s.speed = speed;
        s.searching = b & kSearchOn;
        return;
    case kFunctionReset: {
        s.speed = speed;
        s.busUsed();
        uint8_t bus = kResetShorted;
        ++s.resets;
        if (!shorted)
            bus = net.reset() == 1 ? kResetPresence : kResetNoPresence;
        s.busUs = s.resetUs();
        s.give(out, static_cast<uint8_t>(0xC0 | (programVoltage ? kProgramVoltage : 0) | kChipId | bus));
        return;
    }
    default: // kFunctionPulse
        if (speed != kSpeedPulse) {
            if (b == kDataMode) {
                s.mode = Mode::Data;
                s.escape = false;
            }
            return; // E3h (already in command mode), F1h without a pulse, others: nothing
        }
        // Every Pulse command arms (or disarms) the strong pull-up after
        // data bytes, and gives its own pulse.
        s.armed = b & kPulseArm;
        if (b & kBitOne) {
            // The 12 V program pulse; a chip without 12 V gives none but
            // answers all the same.
            s.busUsed();
            const int code = s.parameters[ProgramPulseTime];
            if (code >= 7) {
                s.pulseOpen = true;
                s.pulseCommand = b;
                return;
            }
            if (programVoltage)
                net.programPulse();
            s.busUs = 32L << code;
            s.give(out, b & 0xFC);
            return;
        }
        if (s.parameters[StrongPullupTime] >= 6) {
            s.pullupStarts();
            s.pulseOpen = true;
            s.pulseCommand = b;
            return;
        }
        // 16.4, 65.5, 131, 262, 524, 1048 ms.
        s.pullup();
        s.give(out, b & 0xFC);
        return;
    }
}

void Ds2480bEmulator::serveRequests()
{
    Impl &s = *d;
    std::vector<std::function<void()>> work;
    {
        std::lock_guard lock(s.mutex);
        work.swap(s.requests);
    }
    for (const auto &w : work)
        w();
    {
        std::lock_guard lock(s.mutex);
        s.served += static_cast<long long>(work.size());
    }
    s.done.notify_all();
}

void Ds2480bEmulator::run()
{
    Impl &s = *d;
    s.timed = m_timing == Timing::Wire;
    if (s.timed) {
        runTimed();
    } else {
        std::vector<Impl::Answer> answers;
        std::vector<uint8_t> out;
        uint8_t in[4096];
        const auto serveInput = [&]() -> bool {
            if (s.master < 0)
                return false;
            const ssize_t n = ::read(s.master, in, sizeof in);
            if (n <= 0)
                return false;
            m_received += n;
            out.clear();
            for (ssize_t i = 0; i < n; ++i) {
                answers.clear();
                s.feed(in[i], answers, m_shorted, m_programVoltage, Impl::Clock::now());
                m_resets = s.resets;
                for (const Impl::Answer &a : answers)
                    out.push_back(a.byte);
            }
            if (out.empty() || m_mute)
                return true;
            if (m_delayMs > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(m_delayMs.load()));
            if (m_garbage)
                for (uint8_t &b : out)
                    b = static_cast<uint8_t>(~b);
            s.answer(out);
            return true;
        };
        for (;;) {
            pollfd fds[3] = {{s.wake, POLLIN, 0}, {s.watch, POLLIN, 0}, {s.master, POLLIN, 0}};
            const int count = s.master >= 0 ? 3 : 1;
            if (::poll(fds, count, -1) < 0 && errno != EINTR)
                break;
            if (count == 3 && (fds[1].revents & POLLIN))
                s.opensAndCloses();
            if (count == 3 && (fds[2].revents & POLLIN))
                while (serveInput()) {
                }
            if (fds[0].revents & POLLIN) {
                uint64_t n = 0;
                (void)!::read(s.wake, &n, sizeof n);
                while (serveInput()) {
                }
                {
                    std::lock_guard lock(s.mutex);
                    if (s.stop)
                        break;
                }
                serveRequests();
            }
        }
    }
    // Whoever still waits is let go.
    std::lock_guard lock(s.mutex);
    s.served = s.requested;
    s.done.notify_all();
}

// The chip in the wire's time. A byte the host writes goes out on its
// serial line after the ones before it, a character's time each, and
// reaches the chip at the end of its stop bit. The chip turns one byte at a
// time into bus activity and holds one more in its receive buffer; a byte
// that arrives while both are taken is lost. Each answer leaves when the
// bus activity of its byte has ended and reaches the host a character's
// time later, after the answers before it.
void Ds2480bEmulator::runTimed()
{
    using Clock = std::chrono::steady_clock;
    using Event = std::pair<Clock::time_point, uint8_t>;
    Impl &s = *d;
    std::deque<Event> inbound;  // bytes and the time they reach the chip
    std::deque<Event> outbound; // answers and the time they reach the host
    Clock::time_point hostLineFree{};
    Clock::time_point chipLineFree{};
    Clock::time_point busyUntil{};
    bool buffered = false;
    uint8_t bufferedByte = 0;
    std::vector<Impl::Answer> out;

    const auto execute = [&](uint8_t b, Clock::time_point start) {
        out.clear();
        s.feed(b, out, m_shorted, m_programVoltage, start);
        m_resets = s.resets;
        busyUntil = start + std::chrono::microseconds(s.busUs);
        if (m_mute)
            return;
        for (const Impl::Answer &a : out) {
            chipLineFree = std::max(chipLineFree, start + std::chrono::microseconds(a.atUs)) + s.charTime();
            const uint8_t sent = m_garbage ? static_cast<uint8_t>(~a.byte) : a.byte;
            outbound.emplace_back(chipLineFree + std::chrono::milliseconds(m_delayMs.load()), sent);
        }
    };
    // Every byte known is taken in the order the wire gives; a byte waiting
    // in the buffer starts when the bus is free, which is known once a later
    // byte has come or the time has passed.
    const auto step = [&](Clock::time_point now) {
        while (!inbound.empty() || buffered) {
            const Clock::time_point arrival = inbound.empty() ? Clock::time_point::max() : inbound.front().first;
            const Clock::time_point known = inbound.empty() ? now : std::max(arrival, now);
            if (buffered && busyUntil <= known) {
                buffered = false;
                execute(bufferedByte, busyUntil);
                continue;
            }
            if (inbound.empty())
                return;
            const uint8_t b = inbound.front().second;
            inbound.pop_front();
            if (arrival >= busyUntil && !buffered) {
                execute(b, arrival);
            } else if (!buffered) {
                buffered = true;
                bufferedByte = b;
            } else {
                ++m_lost;
            }
        }
    };
    const auto deliver = [&](Clock::time_point now) {
        std::vector<uint8_t> due;
        while (!outbound.empty() && outbound.front().first <= now) {
            due.push_back(outbound.front().second);
            outbound.pop_front();
        }
        s.answer(due);
    };
    const auto receive = [&](Clock::time_point now) {
        uint8_t in[4096];
        while (s.master >= 0) {
            const ssize_t n = ::read(s.master, in, sizeof in);
            if (n <= 0)
                return;
            m_received += n;
            for (ssize_t i = 0; i < n; ++i) {
                hostLineFree = std::max(hostLineFree, now) + s.charTime();
                inbound.emplace_back(hostLineFree, in[i]);
            }
        }
    };

    bool requestsDue = false;
    for (;;) {
        Clock::time_point now = Clock::now();
        // What the chip does with the bytes is worked out as they come in
        // (in the order and at the times the wire gives them, which decide
        // what is lost); only the answers wait for their time, so that the
        // host is woken once per answer.
        step(now);
        deliver(now);
        const Clock::time_point pullupDue = s.holdPullup(now);
        // Requests wait until what the host sent before them is answered.
        if (requestsDue && inbound.empty() && !buffered && outbound.empty()) {
            requestsDue = false;
            serveRequests();
        }
        Clock::time_point next = pullupDue;
        if (!inbound.empty())
            next = std::min(next, inbound.front().first);
        if (buffered)
            next = std::min(next, busyUntil);
        if (!outbound.empty())
            next = std::min(next, outbound.front().first);
        timespec timeout{};
        timespec *wait = nullptr;
        if (next != Clock::time_point::max()) {
            const auto left = std::max<Clock::duration>(next - now, Clock::duration::zero());
            const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
            timeout.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
            timeout.tv_nsec = static_cast<long>(ns % 1'000'000'000);
            wait = &timeout;
        }
        pollfd fds[3] = {{s.wake, POLLIN, 0}, {s.watch, POLLIN, 0}, {s.master, POLLIN, 0}};
        const int count = s.master >= 0 ? 3 : 1;
        if (::ppoll(fds, count, wait, nullptr) < 0 && errno != EINTR)
            break;
        now = Clock::now();
        if (count == 3 && (fds[1].revents & POLLIN))
            s.opensAndCloses();
        if (count == 3 && (fds[2].revents & POLLIN))
            receive(now);
        if (fds[0].revents & POLLIN) {
            uint64_t n = 0;
            (void)!::read(s.wake, &n, sizeof n);
            receive(now);
            bool stopping = false;
            {
                std::lock_guard lock(s.mutex);
                stopping = s.stop;
            }
            if (stopping) {
                s.holdPullup(now); // what the wire's time gave it so far
                break;
            }
            requestsDue = true;
            // A terminal closed meanwhile has nothing more to answer.
            if (s.master < 0) {
                inbound.clear();
                outbound.clear();
                buffered = false;
            }
        }
    }
}

} // namespace onewire::sim
