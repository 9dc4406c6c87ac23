#include "ds2480bemulator.h"

#include "ds2480b.h"
#include "simulated/simnetwork.h"

#include <QFile>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/eventfd.h>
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
    enum class Mode { Command, Data } mode = Mode::Command;
    bool timingByteDue = true; // after power-on the first byte calibrates
    bool escape = false;       // E3h seen in data mode
    bool searching = false;    // search accelerator on
    std::vector<uint8_t> searchBytes;
    uint8_t parameters[8] = {0, 0, 4, 4, 0, 0, 0, 0}; // power-on values
    bool pulseOpen = false;    // an endless strong pull-up waiting for F1h
    uint8_t pulseCommand = 0;

    void feed(uint8_t b, std::vector<uint8_t> &out, bool shorted, bool programVoltage);

    void closeTerminal()
    {
        if (master >= 0)
            ::close(master);
        if (slave >= 0)
            ::close(slave);
        master = slave = -1;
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
    d->thread = std::thread([this] { run(); });
    return true;
}

QString Ds2480bEmulator::devicePath() const
{
    return d->device;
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

// What the chip does with one byte from the host; its answers go to out.
void Ds2480bEmulator::Impl::feed(uint8_t b, std::vector<uint8_t> &out, bool shorted, bool programVoltage)
{
    Impl &s = *this;
    SimulatedNetwork &net = s.network;
    if (s.timingByteDue) {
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
            if (s.searching) {
                s.searchBytes.push_back(b);
                if (s.searchBytes.size() < 16)
                    return;
                uint8_t choose[8];
                uint8_t ignored[8];
                unpackSearch(s.searchBytes.data(), choose, ignored);
                s.searchBytes.clear();
                uint8_t rom[8] = {};
                uint8_t flags[8] = {};
                for (int n = 0; n < 64; ++n) {
                    const int first = net.touchBit(1);
                    const int second = net.touchBit(1);
                    int direction = first;
                    if (first == second) {
                        flags[n / 8] |= static_cast<uint8_t>(1u << (n % 8));
                        direction = first ? 1 : (choose[n / 8] >> (n % 8)) & 1;
                    }
                    if (direction)
                        rom[n / 8] |= static_cast<uint8_t>(1u << (n % 8));
                    net.touchBit(direction);
                }
                uint8_t answer[16];
                uint8_t packedRom[16];
                uint8_t packedFlags[16];
                packSearch(rom, packedRom);
                packSearch(flags, packedFlags);
                for (int i = 0; i < 16; ++i)
                    answer[i] = static_cast<uint8_t>(packedRom[i] | (packedFlags[i] >> 1));
                out.insert(out.end(), answer, answer + 16);
                return;
            }
            out.push_back(static_cast<uint8_t>(net.touchByte(b)));
            return;
        }
    }

    // Command mode.
    if (!(b & 0x80)) {
        if (!(b & 0x01))
            return; // no command
        const int parameter = (b >> 4) & 7;
        if (parameter == ReadParameter) {
            out.push_back(static_cast<uint8_t>(s.parameters[(b >> 1) & 7] << 1));
        } else {
            s.parameters[parameter] = (b >> 1) & 7;
            out.push_back(b & 0xFE);
        }
        return;
    }
    if (s.pulseOpen && b == kStopPulse) {
        s.pulseOpen = false;
        out.push_back(s.pulseCommand & 0xFC);
        return;
    }
    const int function = b & 0x60;
    const int speed = b & 0x0C;
    switch (function) {
    case kFunctionBit: {
        const int bus = net.touchBit((b & kBitOne) ? 1 : 0);
        out.push_back(static_cast<uint8_t>((b & 0xFC) | (bus ? 0x03 : 0x00)));
        return;
    }
    case kFunctionSearch:
        s.searching = b & kSearchOn;
        s.searchBytes.clear();
        return;
    case kFunctionReset: {
        uint8_t bus = kResetShorted;
        if (!shorted)
            bus = net.reset() == 1 ? kResetPresence : kResetNoPresence;
        out.push_back(static_cast<uint8_t>(0xC0 | (programVoltage ? kProgramVoltage : 0) | kChipId | bus));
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
        if (b & kBitOne) {
            if (programVoltage)
                net.programPulse();
            out.push_back(b & 0xFC);
            return;
        }
        const int code = s.parameters[StrongPullupTime];
        if (code >= 6) {
            s.pulseOpen = true;
            s.pulseCommand = b;
            return;
        }
        net.strongPullup(kPullupMs[code]);
        out.push_back(b & 0xFC);
        return;
    }
}

void Ds2480bEmulator::run()
{
    Impl &s = *d;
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
        for (ssize_t i = 0; i < n; ++i)
            s.feed(in[i], out, m_shorted, m_programVoltage);
        if (out.empty() || m_mute)
            return true;
        if (m_delayMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(m_delayMs.load()));
        if (m_garbage)
            for (uint8_t &b : out)
                b = static_cast<uint8_t>(~b);
        size_t at = 0;
        while (at < out.size() && s.master >= 0) {
            const ssize_t w = ::write(s.master, out.data() + at, out.size() - at);
            if (w > 0) {
                at += static_cast<size_t>(w);
            } else if (w < 0 && errno != EAGAIN && errno != EINTR) {
                break;
            } else {
                pollfd p{s.master, POLLOUT, 0};
                ::poll(&p, 1, 100);
            }
        }
        return true;
    };
    for (;;) {
        pollfd fds[2] = {{s.wake, POLLIN, 0}, {s.master, POLLIN, 0}};
        const int count = s.master >= 0 ? 2 : 1;
        if (::poll(fds, count, -1) < 0 && errno != EINTR)
            break;
        if (count == 2 && (fds[1].revents & POLLIN))
            while (serveInput()) {
            }
        if (fds[0].revents & POLLIN) {
            uint64_t n = 0;
            (void)!::read(s.wake, &n, sizeof n);
            while (serveInput()) {
            }
            std::vector<std::function<void()>> work;
            {
                std::lock_guard lock(s.mutex);
                if (s.stop)
                    break;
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
    }
    // Whoever still waits is let go.
    std::lock_guard lock(s.mutex);
    s.served = s.requested;
    s.done.notify_all();
}

} // namespace onewire::sim
