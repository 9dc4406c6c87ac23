// The register's own CPU while one small banner page rests in its banner
// view, against the same view with no page (the engine not started): each
// side a fresh process, measured over the same time once the page has
// shown and settled. The engine's own processes are not counted (they are
// the page's, held to its budget); the register's threads are, each named,
// with how often the busiest woke (its voluntary context switches).
//
//   bench_banner [--seconds S]                 both sides, S seconds each (60)
//   bench_banner --side none|page <seconds>    one side (used by the above)

#include "benchprocess.h"
#include "bannerview.h"
#include "httpserver.h"
#include "ordinaryuser.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace {

double processCpuMs()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0
           + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
}

struct Thread
{
    std::string name;
    double cpuMs = 0;
    long long wakes = 0;
};

// This process's threads by id: name, CPU and voluntary context switches.
std::map<long long, Thread> threads()
{
    std::map<long long, Thread> out;
    static const double msPerTick = 1000.0 / double(::sysconf(_SC_CLK_TCK));
    for (const QString &tid : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(QStringLiteral("/proc/self/task/%1/stat").arg(tid));
        QFile status(QStringLiteral("/proc/self/task/%1/status").arg(tid));
        if (!stat.open(QIODevice::ReadOnly) || !status.open(QIODevice::ReadOnly))
            continue;
        const QByteArray s = stat.readAll();
        const qsizetype open = s.indexOf('('), close = s.lastIndexOf(')');
        const QList<QByteArray> f = s.mid(close + 2).split(' ');
        Thread t;
        t.name = s.mid(open + 1, close - open - 1).toStdString();
        t.cpuMs = (f.value(11).toDouble() + f.value(12).toDouble()) * msPerTick;
        for (const QByteArray &line : status.readAll().split('\n'))
            if (line.startsWith("voluntary_ctxt_switches:"))
                t.wakes = line.mid(24).trimmed().toLongLong();
        out[tid.toLongLong()] = t;
    }
    return out;
}

// Runs the event loop for ms, as the register's does while it waits
// (QTest::qWait would wake every 10 ms itself).
void rest(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

int side(int argc, char **argv)
{
    QApplication app(argc, argv);
    const bool page = std::string(argv[2]) == "page";
    const int seconds = std::atoi(argv[3]);
    TestHttpServer server;
    server.set("/banery/1.html", 200, "<html><body><b>Baner</b> Kolmira</body></html>", "text/html");
    BannerView view;
    view.resize(468, 60);
    view.show();
    if (page) {
        QSignalSpy shown(&view, &BannerView::pageShown);
        view.Navigate(QUrl(server.url("/banery/1.html")));
        if (!shown.wait(60000) || !view.page())
            return 2;
    }
    // Settled: the load's own work is over.
    rest(3000);
    const auto before = threads();
    const double cpu0 = processCpuMs();
    QElapsedTimer clock;
    clock.start();
    rest(seconds * 1000);
    const double cpuMs = processCpuMs() - cpu0;
    const double minutes = double(clock.elapsed()) / 60000.0;
    const auto after = threads();
    std::vector<std::pair<double, std::string>> busiest;
    for (const auto &[tid, t] : after) {
        const auto was = before.find(tid);
        const double ms = t.cpuMs - (was != before.end() ? was->second.cpuMs : 0);
        const long long wakes = t.wakes - (was != before.end() ? was->second.wakes : 0);
        char line[160];
        std::snprintf(line, sizeof line, "%s %.0f ms/min, %.1f wakes/s", t.name.c_str(), ms / minutes,
                      double(wakes) / (minutes * 60));
        busiest.emplace_back(ms, line);
    }
    std::sort(busiest.rbegin(), busiest.rend());
    std::printf("%.1f\n", cpuMs / minutes);
    for (size_t i = 0; i < std::min<size_t>(3, busiest.size()); ++i)
        std::printf("  %s\n", busiest[i].second.c_str());
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 4 && std::string(argv[1]) == "--side")
        return side(argc, argv);
    QCoreApplication app(argc, argv);
    // The engine does not run as root.
    if (runsAsRoot())
        return runAsNobody(app.arguments().mid(1));
    int seconds = 60;
    const QStringList args = app.arguments();
    for (qsizetype i = 1; i + 1 < args.size(); ++i)
        if (args[i] == QLatin1String("--seconds"))
            seconds = args[i + 1].toInt();
    const std::string self = QCoreApplication::applicationFilePath().toStdString();
    std::printf("The register's CPU over %d s (ms a minute; the engine's own processes not counted):\n", seconds);
    for (const char *which : {"none", "page"}) {
        const benchprocess::RunResult r = benchprocess::runChild({self, "--side", which, std::to_string(seconds)}, true);
        std::printf("%-40s %s", std::string(which) == "none" ? "no banner (the engine not started):"
                                                              : "one small banner page resting:",
                    r.ok ? r.output.c_str() : "failed\n");
    }
    std::printf("target: a resting page at most about 100 ms a minute\n");
    return 0;
}
