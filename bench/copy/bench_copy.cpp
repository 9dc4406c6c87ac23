// A whole copy of a full DS1996 (256 pages) on the simulated 1-Wire network,
// through the copier window and its 20 ms timer: port check, reading of every
// page, save, reload, write-back. Prints the copy's wall time beside the floor
// that the timer sets (ticks x 20 ms) and the CPU time that each tick takes.
//
// With --serial, the key is read through a DS2480B adapter emulated in the
// wire's time (9600 bit/s, the flexible-speed slots the driver sets) in front of that network.
//
//   bench_copy [--runs K] [--serial]

#include "copierglobals.h"
#include "copiermessages.h"
#include "simulated/deviceimage.h"
#include "driverconfig.h"
#include "portsettings.h"
#include "copierwindows.h"
#include "tkgenform.h"
#include "ds2480bemulator.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>
#include <vector>

namespace {

double threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// Boxes answered at once, counted.
class QuietMessages : public CopierMessages
{
public:
    void beep(CopierBeep) override {}
    CopierAnswer messageBox(const QString &text, CopierIcon, CopierButtons) override
    {
        texts << text;
        return CopierAnswer::Ok;
    }
    void showMessage(const QString &text) override { texts << text; }
    QStringList texts;
};

// Measures each tick of the copier window's timer: its CPU time, from the
// timer event to the end of the handler.
class TickMeter : public QObject
{
public:
    explicit TickMeter(QTimer *timer)
    {
        timer->installEventFilter(this);
        connect(timer, &QTimer::timeout, this, [this] { cpu.push_back(threadCpuMs() - m_start); }, Qt::DirectConnection);
    }
    std::vector<double> cpu;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Timer)
            m_start = threadCpuMs();
        return false;
    }

private:
    double m_start = 0;
};

struct Result
{
    double wallMs = 0;
    int ticks = 0;
    double meanTickCpuMs = 0;
    double maxTickCpuMs = 0;
    bool complete = false;
};

Result oneCopy(bool serial)
{
    QTemporaryDir dir;
    const QString network = dir.filePath(QStringLiteral("net"));
    QDir().mkpath(network);
    const QString config = dir.filePath(QStringLiteral("onewire.conf"));
    std::unique_ptr<onewire::sim::Ds2480bEmulator> emulator;
    if (serial) {
        emulator = std::make_unique<onewire::sim::Ds2480bEmulator>(network);
        emulator->setTiming(onewire::sim::Ds2480bEmulator::Timing::Wire);
        if (!emulator->start())
            return Result{};
    }
    portsettings::DriverConfig c;
    c.setPortType(1, QStringLiteral("COM DS9097U 4.00 05.03.2004 Simulated 1-Wire network"));
    c.setNetworkFolder(1, 1, serial ? emulator->devicePath() : network);
    c.save(config);
    qputenv("KOLMIRA_ONEWIRE_CONFIG", config.toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", dir.filePath(QStringLiteral("config")).toLocal8Bit());
    portsettings::WriteRegDWord(QStringLiteral("PortNum"), 1);
    portsettings::WriteRegDWord(QStringLiteral("PortType"), 1);

    // A full key: page 0 announces 255 record pages, every page holds data.
    const onewire::RomId rom = onewire::RomId::make(0x0C, 0x0000'0123'45ABull);
    onewire::DeviceImage image = *onewire::DeviceImage::blank(rom);
    for (int i = 0; i < image.memory.size(); ++i)
        image.memory[i] = char((i * 7 + 3) & 0xFF);
    image.memory[8] = char(255);
    for (int i = 9; i < 16; ++i)
        image.memory[i] = char('0' + i % 10);
    image.save(QDir(network).filePath(image.fileName()));

    resetCopierGlobals();
    QStringList params(30);
    params[18] = dir.path() + QLatin1Char('/');
    QStringList *list = &params;
    HostParams = &list;

    QuietMessages messages;
    Result result;
    {
        CopierWindows windows(messages);
        TTkGenForm &form = *windows.TkGenForm;
        TickMeter meter(form.IdleTimer);
        bool started = false;
        std::size_t firstTick = 0;
        QElapsedTimer clock;
        QObject::connect(form.IdleTimer, &QTimer::timeout, &form, [&] {
            // The user presses "Rozpocznij odczyt" once the port is checked.
            if (!started && form.core.IdleState == 0) {
                started = true;
                form.ReadButtonClick();
                firstTick = meter.cpu.size();
                clock.start();
            }
        });
        // A copy that stops short (a box, a state that never ends) is given up.
        QTimer watchdog;
        watchdog.setSingleShot(true);
        QObject::connect(&watchdog, &QTimer::timeout, &form, [&] {
            fprintf(stderr, "copy stopped in state %d (write index %d, %d records); boxes: %s\n", form.core.IdleState,
                    form.core.WriteIndex, form.core.Pages.count(), qPrintable(messages.texts.join(QLatin1String(" | "))));
            form.hide();
        });
        watchdog.start(qEnvironmentVariableIntValue("BENCH_COPY_LIMIT_MS") > 0 ? qEnvironmentVariableIntValue("BENCH_COPY_LIMIT_MS") : 180000);
        windows.run();
        result.wallMs = double(clock.nsecsElapsed()) / 1e6;
        // Ticks from the press of the read button to the end of the copy.
        const std::vector<double> ticks(meter.cpu.begin() + std::ptrdiff_t(std::min(firstTick, meter.cpu.size())),
                                        meter.cpu.end());
        result.ticks = int(ticks.size());
        double sum = 0;
        for (double t : ticks) {
            sum += t;
            result.maxTickCpuMs = std::max(result.maxTickCpuMs, t);
        }
        result.meanTickCpuMs = ticks.empty() ? 0 : sum / double(ticks.size());
        result.complete = messages.texts.contains(QStringLiteral("Kopiowanie zakończone"));
    }
    HostParams = nullptr;
    return result;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int runs = 3;
    bool serial = false;
    for (int i = 1; i < argc; ++i) {
        if (qstrcmp(argv[i], "--runs") == 0 && i + 1 < argc)
            runs = atoi(argv[i + 1]);
        else if (qstrcmp(argv[i], "--serial") == 0)
            serial = true;
    }

    printf("whole copy of a 256-page DS1996 %s, %d run(s)\n",
           serial ? "through the emulated DS2480B in the wire's time" : "on the simulated network", runs);
    printf("%-4s %7s %12s %12s %8s %16s %15s\n", "run", "ticks", "wall [ms]", "floor [ms]", "ratio", "tick CPU mean", "tick CPU max");
    bool ok = true;
    for (int r = 1; r <= runs; ++r) {
        const Result res = oneCopy(serial);
        const double floor = double(res.ticks) * 20.0;
        printf("%-4d %7d %12.0f %12.0f %8.3f %13.3f ms %12.3f ms%s\n", r, res.ticks, res.wallMs, floor,
               floor > 0 ? res.wallMs / floor : 0.0, res.meanTickCpuMs, res.maxTickCpuMs,
               res.complete ? "" : "  (copy not complete)");
        ok = ok && res.complete;
    }
    if (serial)
        printf("the serial link: the wire's time, not the timer, sets the pace of each tick's work\n");
    else
        printf("target: wall within 1.1 x the floor; a tick's CPU far below its 20 ms\n");
    return ok ? 0 : 1;
}
