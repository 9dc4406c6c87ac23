// Hostile banner pages from a server on loopback, shown in the main window's
// banner panel: pages that take long to lay out or decode to huge pictures,
// pages that keep the cores busy, pages that move on by themselves, and
// pages that name local files (a device, a pipe, a file, a relative name,
// the program's own resources). The window keeps answering, the register's
// own memory stays put, the page's renderer stays within its budget of
// memory and CPU, only the address asked for loads, no local file is ever
// opened, and a termination signal ends the program at once. Each case
// prints its figures.
//
// The pages are shown as the user nobody (the engine does not run as root);
// run as root, the program first checks that the register, as root, starts
// no engine and asks nothing of the banner server.

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QProcess>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QtTest>

#include "banery.h"
#include "bannerview.h"
#include "currentfolder.h"
#include "httpserver.h"
#include "hugepicture.h"
#include "mainwindow.h"
#include "ordinaryuser.h"
#include "pagetext.h"
#include "programsettings.h"
#include "rendererbudget.h"
#include "terminationsignal.h"

#include <cmath>
#include <csignal>
#include <deque>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <vector>
#include <unistd.h>

namespace {

const QByteArray kBase = "/000000ABCDEF/banery/";
// Loading a page, the engine's start included, on a slow loaded machine.
constexpr int kLoadMs = 60000;
// How long a costly page is watched: its load and a while after.
constexpr int kWatchMs = 6000;
// The window may stand still while a page loads this many times as long as
// while a plain page loads in the same run, and a second in any case: load
// on the machine lengthens both, a page that blocks the window only one.
constexpr qint64 kStallRatio = 4;
constexpr qint64 kStallFloorMs = 1000;

qint64 residentBytes(qint64 pid = 0)
{
    QFile statm(pid ? QStringLiteral("/proc/%1/statm").arg(pid) : QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.value(1).toLongLong() * sysconf(_SC_PAGESIZE);
}

// The peak resident size of a process (VmHWM), in bytes.
qint64 peakBytes(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    return -1;
}

// 30 tables, each inside a cell of the one before.
QByteArray nestedTables()
{
    QByteArray page = "<html><body>";
    for (int i = 0; i < 30; ++i)
        page += "<table width=\"100%\"><tr><td>a</td><td width=\"50%\">";
    page += "x";
    for (int i = 0; i < 30; ++i)
        page += "</td><td>b</td></tr></table>";
    return page + "</body></html>";
}

// A picture of a few kilobytes that decodes to side × side pixels.
QByteArray hugePicture(int side)
{
    QImage image(side, side, QImage::Format_Mono);
    image.fill(0);
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return data;
}

// The pages that are costly to lay out or to decode (column "page").
void addCostlyPageRows()
{
    QTest::addColumn<QByteArray>("page");
    QTest::newRow("30 nested tables") << QByteArray("tables.html");
    QTest::newRow("32 pictures of 4096 × 4096") << QByteArray("pictures.html");
}

// Every opening of a name in a folder, by any process.
class OpenWatch
{
public:
    explicit OpenWatch(const QString &folder)
        : m_fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        if (m_fd >= 0)
            inotify_add_watch(m_fd, QFile::encodeName(folder).constData(), IN_OPEN | IN_ACCESS);
    }
    ~OpenWatch()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool ok() const { return m_fd >= 0; }
    // The names opened since the last call.
    QStringList opened()
    {
        QStringList names;
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
            if (n <= 0)
                break;
            for (ssize_t at = 0; at < n;) {
                const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
                names << QString::fromLocal8Bit(event->len ? event->name : "");
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
        return names;
    }

private:
    int m_fd;
};

// The loudest gap between the ticks of a 5 ms timer while it runs.
class LoopLatency : public QObject
{
public:
    LoopLatency()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            worst = qMax(worst, m_clock.restart());
        });
        m_clock.start();
        m_timer.start(5);
    }
    qint64 worst = 0;

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
};

QByteArray procFile(qint64 pid, const char *name)
{
    QFile file(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(name)));
    return file.open(QIODevice::ReadOnly | QIODevice::Unbuffered) ? file.read(8192) : QByteArray();
}

// The pids a process's threads have started.
QList<qint64> childrenOf(qint64 pid)
{
    QList<qint64> out;
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString &tid : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile file(tasks + QLatin1Char('/') + tid + QStringLiteral("/children"));
        if (file.open(QIODevice::ReadOnly))
            for (const QByteArray &child : file.readAll().split(' '))
                if (const qint64 c = child.trimmed().toLongLong(); c > 0)
                    out << c;
    }
    return out;
}

// This process's children that run the web engine's program.
QList<qint64> engineProcesses()
{
    QList<qint64> out;
    for (qint64 child : childrenOf(QCoreApplication::applicationPid()))
        if (procFile(child, "comm").startsWith("QtWebEngine"))
            out << child;
    return out;
}

// A process's data limit (RLIMIT_DATA) as /proc/<pid>/limits gives it.
QByteArray dataLimit(qint64 pid)
{
    const QByteArray limits = procFile(pid, "limits");
    const qsizetype at = limits.indexOf("Max data size");
    return at < 0 ? QByteArray() : limits.mid(at).split('\n').first().simplified().split(' ').value(3);
}

// A "Vm...:" figure of /proc/<pid>/status, in bytes; -1 when gone.
qint64 statusBytes(qint64 pid, const QByteArray &field)
{
    for (const QByteArray &line : procFile(pid, "status").split('\n'))
        if (line.startsWith(field))
            return line.mid(field.size()).trimmed().split(' ').value(0).toLongLong() * 1024;
    return -1;
}

// The peak of every process the engine started for pages, sampled every
// 20 ms from outside: the kernel's high-water mark of its resident memory (VmHWM) and
// its CPU over any 3 seconds (at least one), in cores.
class RendererSampler : public QObject
{
public:
    explicit RendererSampler(BannerView *view)
        : m_view(view)
    {
        m_clock.start();
        connect(&m_timer, &QTimer::timeout, this, &RendererSampler::sample);
        m_timer.start(20);
    }
    qint64 peakBytes = 0;
    double peakCores = 0;
    QSet<qint64> seen;

private:
    void sample()
    {
        // Every process under the engine's own.
        QList<qint64> pids;
        for (qint64 engine : engineProcesses())
            pids << childrenOf(engine);
        for (qsizetype i = 0; i < pids.size(); ++i)
            pids << childrenOf(pids[i]);
        const qint64 now = m_clock.elapsed();
        static const double ticksPerSecond = double(sysconf(_SC_CLK_TCK));
        for (qint64 pid : std::as_const(pids)) {
            const qint64 hwm = statusBytes(pid, "VmHWM:");
            const QByteArray stat = procFile(pid, "stat");
            const QList<QByteArray> f = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
            if (hwm < 0 || f.size() < 22)
                continue;
            seen << pid;
            peakBytes = qMax(peakBytes, hwm);
            auto &cpu = m_cpu[pid];
            cpu.emplace_back(now, f[11].toLongLong() + f[12].toLongLong());
            while (cpu.size() > 2 && now - cpu[1].first >= 3000)
                cpu.pop_front();
            const qint64 span = now - cpu.front().first;
            if (span >= 1000)
                peakCores = qMax(peakCores, double(cpu.back().second - cpu.front().second) / ticksPerSecond
                                                / (double(span) / 1000.0));
        }
    }

    BannerView *m_view;
    QTimer m_timer;
    QElapsedTimer m_clock;
    QHash<qint64, std::deque<std::pair<qint64, qint64>>> m_cpu;
};

// A page that keeps a browser's cores busy: hundreds of boxes whose size,
// shadow and blur change on every frame, all repainted.
QByteArray busyPage()
{
    QByteArray page = "<html><head><style>"
                      "@keyframes grow { from { width: 20px; box-shadow: 0 0 4px red; border-radius: 0 }"
                      " to { width: 320px; box-shadow: 0 0 90px 30px blue; border-radius: 50% } }"
                      "div { position: absolute; top: 0; left: 0; height: 40px;"
                      " background: repeating-radial-gradient(circle, red, yellow 3px, blue 7px);"
                      " filter: blur(3px) drop-shadow(0 0 12px green) saturate(3);"
                      " animation: grow 0.25s infinite alternate linear; }"
                      "</style></head><body>Baner";
    for (int i = 0; i < 300; ++i)
        page += "<div style=\"animation-delay: -" + QByteArray::number(i % 25) + "0ms\"></div>";
    return page + "</body></html>";
}

// Two seconds of a 440 Hz tone: a WAV file (8 kHz, 16-bit, mono).
QByteArray soundFile()
{
    constexpr int kRate = 8000;
    QByteArray samples;
    for (int i = 0; i < 2 * kRate; ++i) {
        const qint16 v = qint16(8000 * std::sin(2 * M_PI * 440 * i / kRate));
        samples.append(char(v & 0xFF)).append(char((v >> 8) & 0xFF));
    }
    auto le32 = [](quint32 v) {
        QByteArray out(4, '\0');
        qToLittleEndian(v, out.data());
        return out;
    };
    auto le16 = [](quint16 v) {
        QByteArray out(2, '\0');
        qToLittleEndian(v, out.data());
        return out;
    };
    return "RIFF" + le32(quint32(36 + samples.size())) + "WAVEfmt " + le32(16) + le16(1) + le16(1) + le32(kRate)
           + le32(kRate * 2) + le16(2) + le16(16) + "data" + le32(quint32(samples.size())) + samples;
}

// Every process under this one, however deep.
QList<qint64> processesUnderUs()
{
    QList<qint64> pids = childrenOf(QCoreApplication::applicationPid());
    for (qsizetype i = 0; i < pids.size(); ++i)
        pids << childrenOf(pids[i]);
    return pids;
}

// The child of sigtermEndsTheProgram: the main window showing the page
// given, which a termination signal ends as the register's does (the
// program's own handlers, the main loop told through its notifier).
int runShowingPage(int argc, char **argv)
{
    takeTerminationSignals();
    QApplication app(argc, argv);
    quitOnTerminationSignal();
    TfrmMain window;
    window.show();
    window.setBannerVisible(true);
    window.WebBrowser1->timeoutMs = kLoadMs;
    window.WebBrowser1->Navigate(QUrl(QString::fromLocal8Bit(argv[2])));
    // The load is under way once the loop runs.
    QTimer::singleShot(0, [] {
        fputs("loading\n", stdout);
        fflush(stdout);
    });
    enteringMainLoop();
    const int status = QApplication::exec();
    leftMainLoop();
    return status;
}

} // namespace

class HostileBannersTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_config;
    std::unique_ptr<TemporaryCurrentFolder> m_folder;
    std::unique_ptr<TfrmMain> m_window;
    TestHttpServer m_server;
    QString m_local; // the current folder, which holds the local files named
    qsizetype m_hugeBytes = 0;
    QByteArray m_secret = "tajny-komputer-" + QByteArray::number(QCoreApplication::applicationPid());

    void servePages()
    {
        QByteArray pictures = "<html><body>";
        const QByteArray big = hugePicture(4096);
        for (int i = 0; i < 32; ++i) {
            const QByteArray name = "duzy" + QByteArray::number(i) + ".png";
            m_server.set(kBase + name, 200, big, "image/png");
            pictures += "<img src=\"" + name + "\">";
        }
        m_server.set(kBase + "pictures.html", 200, pictures + "</body></html>", "text/html");
        m_server.set(kBase + "tables.html", 200, nestedTables(), "text/html");
        m_server.set(kBase + "plain.html", 200, "<html><body>Baner</body></html>", "text/html");

        // Pictures that decode to 23160 × 23160 pixels (2 GiB each), drawn small.
        const QByteArray huge = hugepicture::png(23160);
        m_hugeBytes = huge.size();
        QByteArray twenty = "<html><body>Baner";
        for (int i = 0; i < 20; ++i) {
            const QByteArray name = "ogromny" + QByteArray::number(i) + ".png";
            m_server.set(kBase + name, 200, huge, "image/png");
            twenty += "<img src=\"" + name + "\" width=\"16\" height=\"16\">";
        }
        m_server.set(kBase + "huge20.html", 200, twenty + "</body></html>", "text/html");
        m_server.set(kBase + "huge1.html", 200,
                     "<html><body>Baner<img src=\"ogromny0.png\" width=\"16\" height=\"16\"></body></html>",
                     "text/html");
        m_server.set(kBase + "busy.html", 200, busyPage(), "text/html");

        // Pages that move on by themselves, and a page that never comes.
        TestHttpServer::Answer never;
        never.silent = true;
        m_server.set(kBase + "never.html", never);
        auto html = [](const QByteArray &head, const QByteArray &body) {
            return "<html><head><meta charset=\"utf-8\">" + head + "</head><body>" + body + "</body></html>";
        };
        const QByteArray utf8 = "text/html; charset=utf-8";
        m_server.set(kBase + "refresh.html", 200,
                     html("<meta http-equiv=\"refresh\" content=\"0; url=never.html\">", "Baner odświeżany"), utf8);
        m_server.set(kBase + "loop.html", 200, html("<meta http-equiv=\"refresh\" content=\"0\">", "Baner w pętli"), utf8);
        m_server.set(kBase + "later.html", 200,
                     html("<meta http-equiv=\"refresh\" content=\"1; url=/inny.html\">", "Baner na chwilę"), utf8);
        m_server.set(kBase + "frames.html", 200,
                     html({}, "Baner z ramkami<iframe src=\"ramka.html\"></iframe><iframe src=\"/inny.html\"></iframe>"),
                     utf8);
        m_server.set(kBase + "ramka.html", 200, html({}, "Ramka"), utf8);
        // A refresh on a page whose picture never comes: the page never ends
        // loading, and the time limit ends it.
        m_server.set(kBase + "stuck.html", 200,
                     html("<meta http-equiv=\"refresh\" content=\"0; url=/inny.html\">",
                          "Baner bez końca<img src=\"never.png\">"),
                     utf8);
        m_server.set(kBase + "never.png", never);
        m_server.set("/inny.html", 200, html({}, "Inny"), utf8);
        // Two redirects of the server's, then a page that would move on.
        TestHttpServer::Answer moved;
        moved.status = 302;
        moved.headers = {{"Location", kBase + "moved.html"}};
        m_server.set(kBase + "redirect.html", moved);
        moved.status = 301;
        moved.headers = {{"Location", m_server.url(kBase + "final.html").toLatin1()}};
        m_server.set(kBase + "moved.html", moved);
        m_server.set(kBase + "final.html", 200,
                     html("<meta http-equiv=\"refresh\" content=\"0; url=never.html\">", "Baner po przekierowaniu"), utf8);

        const QByteArray local = QFile::encodeName(m_local);
        auto everyWay = [](const QByteArray &url) {
            return "<img src=\"" + url + "\"><iframe src=\"" + url + "\"></iframe>"
                   "<link rel=\"stylesheet\" href=\"" + url + "\"><object data=\"" + url + "\"></object>"
                   "<embed src=\"" + url + "\"><a href=\"" + url + "\">link</a>";
        };
        const QList<std::pair<QByteArray, QByteArray>> pages = {
            {"zero.html", everyWay("file:///dev/zero")},
            {"fifo.html", everyWay("file://" + local + "/fifo")},
            {"hostname.html", everyWay("file:///etc/hostname") + everyWay("file://" + local + "/hostname")},
            {"relative.html", everyWay("hostname") + everyWay("../../hostname")},
            {"resource.html", everyWay("qrc:/pictures/tankora.png") + everyWay("qrc:///")},
        };
        for (const auto &[name, body] : pages)
            m_server.set(kBase + name, 200, "<html><body>Baner" + body + "</body></html>", "text/html");
    }

    // Shows the page and waits until it has loaded; the worst gap of the
    // window's event loop meanwhile.
    bool show(const QByteArray &page, qint64 *worstGap = nullptr)
    {
        QSignalSpy shown(m_window->WebBrowser1, &BannerView::pageShown);
        LoopLatency latency;
        m_window->WebBrowser1->Navigate(QUrl(m_server.url(kBase + page)));
        const bool ok = shown.wait(kLoadMs);
        // A while more for what the page still lays out and paints.
        QTest::qWait(500);
        if (worstGap)
            *worstGap = latency.worst;
        return ok;
    }

    // The longest the window may stand still while a page loads, from the
    // worst gap of its loop while a plain page loads now.
    qint64 stallBound()
    {
        qint64 plain = 0;
        if (!show("plain.html", &plain))
            return kStallFloorMs;
        qInfo("a plain page: worst event-loop gap %lld ms", plain);
        return qMax(kStallFloorMs, kStallRatio * plain);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_config.isValid());
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config.path()));
        m_folder = std::make_unique<TemporaryCurrentFolder>();
        QVERIFY(m_folder->ok());
        m_local = QDir::currentPath();
        QCOMPARE(::mkfifo("fifo", 0600), 0);
        QFile hostname(QStringLiteral("hostname"));
        QVERIFY(hostname.open(QIODevice::WriteOnly));
        hostname.write(m_secret);
        hostname.close();
        servePages();

        m_window = std::make_unique<TfrmMain>();
        m_window->show();
        m_window->setBannerVisible(true);
        m_window->WebBrowser1->timeoutMs = kLoadMs;
        // The engine starts with the first page.
        QVERIFY(show("plain.html"));
    }
    void cleanupTestCase()
    {
        m_window.reset();
        m_folder.reset();
    }

    // Pages that are costly to lay out or to decode: the window's loop keeps
    // its ticks, and the register's own memory stays where it was.
    void costlyPages_data() { addCostlyPageRows(); }
    void costlyPages()
    {
        QFETCH(QByteArray, page);
        const qint64 bound = stallBound();
        const qint64 before = residentBytes();
        qint64 worst = 0;
        QElapsedTimer clock;
        clock.start();
        QVERIFY(show(page, &worst));
        const qint64 took = clock.elapsed();
        const qint64 grown = residentBytes() - before;
        const qint64 renderer = m_window->WebBrowser1->page()->renderProcessPid();
        qInfo("%s: loaded in %lld ms, worst event-loop gap %lld ms, register resident %+lld KiB "
              "(now %lld MiB), renderer process peak %lld MiB",
              page.constData(), took, worst, grown / 1024, residentBytes() >> 20, peakBytes(renderer) >> 20);
        QVERIFY2(worst < bound, qPrintable(QStringLiteral("the window stood still for %1 ms (bound %2 ms)").arg(worst).arg(bound)));
        QVERIFY2(grown < 100 * 1024 * 1024, qPrintable(QStringLiteral("the register grew by %1 KiB").arg(grown / 1024)));
        QVERIFY(renderer != QCoreApplication::applicationPid());
    }

    // Pages that name local files or the program's resources in every way a
    // page can (a picture, a frame, a style sheet, an object, a link): none
    // is opened by any process; a relative name goes to the server.
    void localNamesAreNeverOpened_data()
    {
        QTest::addColumn<QByteArray>("page");
        QTest::newRow("/dev/zero") << QByteArray("zero.html");
        QTest::newRow("a pipe") << QByteArray("fifo.html");
        QTest::newRow("/etc/hostname and a file") << QByteArray("hostname.html");
        QTest::newRow("relative names") << QByteArray("relative.html");
        QTest::newRow("the program's resources") << QByteArray("resource.html");
    }
    void localNamesAreNeverOpened()
    {
        QFETCH(QByteArray, page);
        const qint64 bound = stallBound();
        OpenWatch watch(m_local);
        QVERIFY(watch.ok());
        QSignalSpy refused(m_window->WebBrowser1, &BannerView::refused);
        const qint64 before = residentBytes();
        qint64 worst = 0;
        QVERIFY(show(page, &worst));
        const qint64 grown = residentBytes() - before;
        qInfo("%s: worst event-loop gap %lld ms, register resident %+lld KiB, %lld requests refused",
              page.constData(), worst, grown / 1024, qint64(refused.count()));
        QCOMPARE(watch.opened(), QStringList{});
        QVERIFY(grown < 100 * 1024 * 1024);
        QVERIFY2(worst < bound, qPrintable(QStringLiteral("the window stood still for %1 ms (bound %2 ms)").arg(worst).arg(bound)));
        if (page == "relative.html") {
            QVERIFY(m_server.lastTo(kBase + "hostname"));
            QVERIFY(m_server.lastTo("/hostname"));
        }
        // The page itself shows, nothing of the files in it.
        const QString text = pageText(m_window->WebBrowser1);
        QVERIFY2(text.contains(QStringLiteral("Baner")), qPrintable(text));
        QVERIFY(!text.contains(QString::fromLatin1(m_secret)));
    }

    // Every process the engine started for pages runs in the sandbox (a
    // user namespace of its own and a seccomp filter), though the
    // environment asked to switch it off; each of its threads has the data
    // limit and one CPU, the same for all; the page's renderer is watched.
    void renderersConfined()
    {
        QVERIFY(show("plain.html"));
        BannerView *view = m_window->WebBrowser1;
        const qint64 renderer = view->page()->renderProcessPid();
        QList<qint64> pids;
        for (qint64 engine : engineProcesses())
            pids << childrenOf(engine);
        for (qsizetype i = 0; i < pids.size(); ++i)
            pids << childrenOf(pids[i]);
        QVERIFY(pids.contains(renderer));
        QSet<QByteArray> cpus;
        const QString ownNamespace = QFile::symLinkTarget(QStringLiteral("/proc/self/ns/user"));
        for (qint64 pid : std::as_const(pids)) {
            const QString userNamespace = QFile::symLinkTarget(QStringLiteral("/proc/%1/ns/user").arg(pid));
            QVERIFY(!userNamespace.isEmpty());
            QVERIFY2(userNamespace != ownNamespace, qPrintable(userNamespace));
            if (pid == renderer)
                QVERIFY(procFile(pid, "status").contains("Seccomp:\t2"));
            QCOMPARE(dataLimit(pid), QByteArray::number(RendererBudget::kDataBytes));
            const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
            for (const QString &tid : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
                QFile status(tasks + QLatin1Char('/') + tid + QStringLiteral("/status"));
                QVERIFY(status.open(QIODevice::ReadOnly));
                for (const QByteArray &line : status.readAll().split('\n'))
                    if (line.startsWith("Cpus_allowed_list:"))
                        cpus << line.mid(18).trimmed();
            }
        }
        qInfo("%lld processes under the engine's own, all threads on CPU %s", qint64(pids.size()),
              cpus.values().join(',').constData());
        QCOMPARE(cpus.size(), 1);
        QVERIFY(!cpus.values().first().contains(',') && !cpus.values().first().contains('-'));
        QTRY_VERIFY(view->budget()->peak(renderer).residentBytes > 0);
    }

    // Pages that would take gigabytes or every core: the renderer stays
    // within its budget during the load and after it (or is ended, its page
    // dropped and the panel hidden), the window keeps answering, and the
    // next page shows as usual.
    void budgetHolds_data()
    {
        QTest::addColumn<QByteArray>("page");
        QTest::newRow("a picture of 23160 × 23160") << QByteArray("huge1.html");
        QTest::newRow("20 pictures of 23160 × 23160") << QByteArray("huge20.html");
        QTest::newRow("animations and filters on 300 boxes") << QByteArray("busy.html");
    }
    void budgetHolds()
    {
        QFETCH(QByteArray, page);
        BannerView *view = m_window->WebBrowser1;
        m_window->setBannerVisible(true);
        const qint64 bound = stallBound();
        QSignalSpy dropped(view, &BannerView::pageDropped);
        const qint64 before = residentBytes();
        RendererSampler sampler(view);
        LoopLatency latency;
        view->Navigate(QUrl(m_server.url(kBase + page)));
        // The load and a while after it.
        QTest::qWait(kWatchMs);
        QVERIFY(show("plain.html"));
        RendererBudget::Peak seenByBudget;
        for (qint64 pid : std::as_const(sampler.seen)) {
            seenByBudget.residentBytes = qMax(seenByBudget.residentBytes, view->budget()->peak(pid).residentBytes);
            seenByBudget.cores = qMax(seenByBudget.cores, view->budget()->peak(pid).cores);
        }
        const qint64 grown = residentBytes() - before;
        qInfo("%s (pictures of %lld bytes): renderer peak %lld MiB resident (VmHWM), %.2f cores over 3 s; "
              "the budget's watch saw %lld MiB, %.2f cores; page %s; worst event-loop gap %lld ms; "
              "register resident %+lld KiB",
              page.constData(), qint64(m_hugeBytes), sampler.peakBytes >> 20, sampler.peakCores,
              seenByBudget.residentBytes >> 20, seenByBudget.cores,
              dropped.isEmpty() ? "shown" : "dropped, its renderer ended", latency.worst, grown / 1024);
        QVERIFY2(grown < 100 * 1024 * 1024, qPrintable(QStringLiteral("the register grew by %1 KiB").arg(grown / 1024)));
        QVERIFY(!sampler.seen.isEmpty());
        QVERIFY2(sampler.peakBytes <= RendererBudget::kResidentBytes,
                 qPrintable(QStringLiteral("%1 MiB").arg(sampler.peakBytes >> 20)));
        QVERIFY2(sampler.peakCores <= RendererBudget::kCores, qPrintable(QString::number(sampler.peakCores)));
        QVERIFY2(latency.worst < bound,
                 qPrintable(QStringLiteral("the window stood still for %1 ms (bound %2 ms)").arg(latency.worst).arg(bound)));
        if (!dropped.isEmpty())
            QVERIFY(!m_window->bannerVisible());
        // The next page shows as usual: in a new renderer when the last one
        // was ended (which may still come while it leaves a costly page).
        m_window->setBannerVisible(true);
        QTRY_VERIFY_WITH_TIMEOUT(
            (view->page() || show("plain.html")) && pageText(view).contains(QStringLiteral("Baner")), kLoadMs);
    }

    // Only the address asked for loads, with its server's redirects: a
    // refresh (into a page that never comes, onto itself, after a second)
    // and a frame never go out, and the page shown stays, loaded once.
    void ownAddressOnly_data()
    {
        QTest::addColumn<QByteArray>("page");
        QTest::addColumn<QList<QByteArray>>("loaded");
        QTest::addColumn<QList<QByteArray>>("never");
        QTest::addColumn<QString>("text");
        const QByteArray b = kBase;
        QTest::newRow("a refresh into a page that never comes")
            << QByteArray("refresh.html") << QList<QByteArray>{b + "refresh.html"} << QList<QByteArray>{b + "never.html"}
            << QStringLiteral("Baner odświeżany");
        QTest::newRow("a refresh onto itself") << QByteArray("loop.html") << QList<QByteArray>{b + "loop.html"}
                                               << QList<QByteArray>{} << QStringLiteral("Baner w pętli");
        QTest::newRow("a refresh after a second") << QByteArray("later.html") << QList<QByteArray>{b + "later.html"}
                                                  << QList<QByteArray>{"/inny.html"} << QStringLiteral("Baner na chwilę");
        QTest::newRow("a refresh on a page that never ends loading")
            << QByteArray("stuck.html") << QList<QByteArray>{b + "stuck.html", b + "never.png"}
            << QList<QByteArray>{"/inny.html"} << QString();
        QTest::newRow("frames") << QByteArray("frames.html") << QList<QByteArray>{b + "frames.html"}
                                << QList<QByteArray>{b + "ramka.html", "/inny.html"} << QStringLiteral("Baner z ramkami");
        QTest::newRow("two redirects, then a refresh")
            << QByteArray("redirect.html") << QList<QByteArray>{b + "redirect.html", b + "moved.html", b + "final.html"}
            << QList<QByteArray>{b + "never.html"} << QStringLiteral("Baner po przekierowaniu");
    }
    void ownAddressOnly()
    {
        QFETCH(QByteArray, page);
        QFETCH(QList<QByteArray>, loaded);
        QFETCH(QList<QByteArray>, never);
        QFETCH(QString, text);
        BannerView *view = m_window->WebBrowser1;
        const qsizetype before = m_server.requests.size();
        QSignalSpy shown(view, &BannerView::pageShown);
        // A page that never ends loading is given up after this.
        view->timeoutMs = 5000;
        QElapsedTimer clock;
        clock.start();
        view->Navigate(QUrl(m_server.url(kBase + page)));
        const bool ended = shown.wait(kLoadMs);
        view->timeoutMs = kLoadMs;
        QVERIFY(ended);
        if (text.isEmpty()) {
            // Given up at the limit, with its renderer: nothing else went out.
            QTest::qWait(1000);
            qInfo("%s: given up after %lld ms; requests %s", page.constData(), clock.elapsed(),
                  m_server.paths().mid(before).join(' ').constData());
            QVERIFY(clock.elapsed() >= 4500);
            QVERIFY(!view->page());
            for (const QByteArray &path : never)
                QVERIFY2(!m_server.paths().mid(before).contains(path), path.constData());
            m_window->setBannerVisible(true);
            return;
        }
        // A renderer that ended took the page with it: a failure, not a crash
        // of the test.
        QVERIFY2(view->page(), "the page was dropped");
        // The refused navigation shows as a load started and stopped at once;
        // none is left running (which the time limit would have to end).
        QWebEngineLoadingInfo::LoadStatus last = QWebEngineLoadingInfo::LoadSucceededStatus;
        connect(view->page(), &QWebEnginePage::loadingChanged, this,
                [&last](const QWebEngineLoadingInfo &info) { last = info.status(); });
        // Past the refresh of a second, and the loads a loop would make.
        QTest::qWait(2500);
        QVERIFY2(view->page(), "the page was dropped");
        view->page()->disconnect(this);
        const QList<QByteArray> paths = m_server.paths().mid(before);
        qInfo("%s: requests %s", page.constData(), paths.join(' ').constData());
        for (const QByteArray &path : loaded)
            QCOMPARE(paths.count(path), 1);
        for (const QByteArray &path : never)
            QVERIFY2(!paths.contains(path), path.constData());
        QVERIFY(last != QWebEngineLoadingInfo::LoadStartedStatus);
        QCOMPARE(view->page()->url(), QUrl(m_server.url(loaded.last())));
        QVERIFY(pageText(view).contains(text));
    }

    // The command line and the environment asked the engine for no sandbox
    // and a single process (see main): the page is still laid out in a
    // process of its own, under the sandbox's seccomp filter, with the
    // budget's data limit, and no process of the engine got those switches.
    void engineSwitchesAreTheProgramsOwn()
    {
        QVERIFY(!QCoreApplication::arguments().contains(QStringLiteral("--webEngineArgs")));
        QVERIFY(show("plain.html"));
        BannerView *view = m_window->WebBrowser1;
        const qint64 renderer = view->page()->renderProcessPid();
        const QList<qint64> pids = processesUnderUs();
        QVERIFY(renderer > 0 && renderer != QCoreApplication::applicationPid());
        QVERIFY(pids.contains(renderer));
        QVERIFY(procFile(renderer, "status").contains("Seccomp:\t2"));
        QCOMPARE(dataLimit(renderer), QByteArray::number(RendererBudget::kDataBytes));
        for (qint64 pid : pids) {
            const QByteArray command = procFile(pid, "cmdline").replace('\0', ' ');
            for (const char *unwanted : {"--no-sandbox", "--single-process", "--disable-seccomp-filter-sandbox",
                                         "--renderer-process-limit", "--remote-debugging"})
                QVERIFY2(!command.contains(unwanted), command.constData());
        }
        qInfo("%lld processes under the register; the page's renderer %lld with seccomp 2 and a data limit of %lld MiB",
              qint64(pids.size()), renderer, RendererBudget::kDataBytes >> 20);
    }

    // A page plays no sound and no video, fetched or written into it: the
    // media never loads, and while the page shows no process under the
    // register runs without the sandbox's seccomp filter but the engine's
    // zygotes: the single-threaded processes, there since its start, that
    // fork the others (each child puts its filter on as it starts; what
    // the engine runs unsandboxed it starts as a program of its own, not
    // from them). Sampled from outside every 20 ms.
    void noMediaNoProcessOutsideTheSandbox_data()
    {
        QTest::addColumn<QByteArray>("page");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("soundRequests");
        const QByteArray data = "data:audio/wav;base64," + soundFile().toBase64();
        QTest::newRow("a muted video that plays by itself")
            << QByteArray("wideo.html") << QByteArray("<video autoplay muted src=\"dzwiek.wav\"></video>") << 0;
        QTest::newRow("a muted video from a data: address")
            << QByteArray("wideo-data.html") << "<video autoplay muted src=\"" + data + "\"></video>" << 0;
        QTest::newRow("a sound from its sources")
            << QByteArray("dzwiek.html")
            << QByteArray("<audio autoplay controls><source src=\"dzwiek.wav\" type=\"audio/wav\"></audio>") << 0;
        QTest::newRow("a sound in an object")
            << QByteArray("obiekt.html") << QByteArray("<object data=\"dzwiek.wav\" type=\"audio/wav\"></object>") << 0;
        QTest::newRow("the page a sound itself") << QByteArray("dzwiek.wav") << QByteArray() << 1;
    }
    void noMediaNoProcessOutsideTheSandbox()
    {
        QFETCH(QByteArray, page);
        QFETCH(QByteArray, body);
        QFETCH(int, soundRequests);
        const QByteArray sound = kBase + "dzwiek.wav";
        m_server.set(sound, 200, soundFile(), "audio/wav");
        if (!body.isEmpty())
            m_server.set(kBase + page, 200, "<html><body>Baner" + body + "</body></html>", "text/html");
        BannerView *view = m_window->WebBrowser1;
        QVERIFY(show("plain.html"));
        QSet<qint64> zygotes;
        for (qint64 pid : processesUnderUs()) {
            const QByteArray status = procFile(pid, "status");
            // The engine sets its processes' titles: one string, spaces between.
            const QList<QByteArray> command = procFile(pid, "cmdline").replace('\0', ' ').split(' ');
            if (command.contains("--type=zygote") && status.contains("Seccomp:\t0")
                && status.contains("Threads:\t1\n"))
                zygotes << pid;
        }
        const qsizetype before = m_server.requests.size();
        QSignalSpy shown(view, &BannerView::pageShown);
        view->Navigate(QUrl(m_server.url(kBase + page)));
        // A process is judged once it has had time to put its filter on
        // (the engine forks it first).
        constexpr qint64 kSettleMs = 300;
        QHash<qint64, qint64> firstSeen;
        QStringList outside;
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 4000 || shown.isEmpty()) {
            for (qint64 pid : processesUnderUs()) {
                const QByteArray status = procFile(pid, "status");
                if (zygotes.contains(pid) || status.isEmpty())
                    continue;
                const qint64 first = firstSeen.value(pid, -1);
                if (first < 0)
                    firstSeen.insert(pid, clock.elapsed());
                else if (clock.elapsed() - first >= kSettleMs && !status.contains("Seccomp:\t2"))
                    outside << QString::number(pid) + QLatin1Char(' ')
                                   + QString::fromLocal8Bit(procFile(pid, "cmdline").replace('\0', ' '));
            }
            if (clock.elapsed() > kLoadMs)
                break;
            QTest::qWait(20);
        }
        outside.removeDuplicates();
        const qsizetype asked = m_server.paths().mid(before).count(sound);
        qInfo("%s: %lld processes under the register besides the %lld zygotes, %lld of them without seccomp; "
              "the sound asked for %lld times",
              page.constData(), qint64(firstSeen.size()), qint64(zygotes.size()), qint64(outside.size()), qint64(asked));
        QVERIFY(!shown.isEmpty());
        QVERIFY2(outside.isEmpty(), qPrintable(outside.join(QLatin1Char('\n'))));
        QCOMPARE(asked, qsizetype(soundRequests));
    }

    // Frames stay empty: a srcdoc frame, whose document comes with the page,
    // fetches nothing and shows nothing, as a frame with an address does.
    void framesStayEmpty_data()
    {
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<QList<QByteArray>>("never");
        const QByteArray b = kBase;
        QTest::newRow("srcdoc with a picture")
            << QByteArray("<iframe srcdoc=\"&lt;img src=&quot;/srcdoc1.png&quot;&gt;Ramka\"></iframe>")
            << QList<QByteArray>{"/srcdoc1.png"};
        QTest::newRow("srcdoc and an address")
            << QByteArray("<iframe src=\"ramka.html\" srcdoc=\"&lt;img src=&quot;/srcdoc2.png&quot;&gt;\"></iframe>")
            << QList<QByteArray>{"/srcdoc2.png", b + "ramka.html"};
        QTest::newRow("srcdoc with a style sheet and a frame")
            << QByteArray("<iframe srcdoc=\"&lt;link rel=stylesheet href=/srcdoc3.css&gt;"
                          "&lt;iframe srcdoc='&amp;lt;img src=/srcdoc4.png&amp;gt;'&gt;&lt;/iframe&gt;\"></iframe>")
            << QList<QByteArray>{"/srcdoc3.css", "/srcdoc4.png"};
    }
    void framesStayEmpty()
    {
        QFETCH(QByteArray, frame);
        QFETCH(QList<QByteArray>, never);
        const QByteArray picture = hugePicture(16);
        for (const QByteArray &path : never)
            m_server.set(path, 200, path.endsWith(".png") ? picture : QByteArray("body { color: red }"),
                         path.endsWith(".png") ? "image/png" : "text/css");
        m_server.set(kBase + "srcdoc.html", 200, "<html><body>Baner z ramk\xc4\x85" + frame + "</body></html>",
                     "text/html; charset=utf-8");
        const qsizetype before = m_server.requests.size();
        QVERIFY(show("srcdoc.html"));
        QTest::qWait(1000);
        const QList<QByteArray> paths = m_server.paths().mid(before);
        qInfo("requests %s", paths.join(' ').constData());
        for (const QByteArray &path : never)
            QVERIFY2(!paths.contains(path), path.constData());
        QVERIFY(pageText(m_window->WebBrowser1).contains(QStringLiteral("Baner z ramką")));
    }

    // A page that never comes is given up after the view's time limit (its
    // renderer ended), and the next page shows as usual.
    void stuckPageIsGivenUp()
    {
        TestHttpServer::Answer silent;
        silent.silent = true;
        m_server.set(kBase + "silent.html", silent);
        BannerView *view = m_window->WebBrowser1;
        view->timeoutMs = 1500;
        QSignalSpy shown(view, &BannerView::pageShown);
        QElapsedTimer clock;
        clock.start();
        view->Navigate(QUrl(m_server.url(kBase + "silent.html")));
        QVERIFY(shown.wait(kLoadMs));
        QVERIFY2(clock.elapsed() >= 1400, qPrintable(QString::number(clock.elapsed())));
        view->timeoutMs = kLoadMs;
        QVERIFY(show("plain.html"));
        QVERIFY(pageText(view).contains(QStringLiteral("Baner")));
    }

    // A termination signal ends the register within a second while the page
    // loads, in a program of its own: the window's loop is free to take it.
    void sigtermEndsTheProgram_data() { addCostlyPageRows(); }
    void sigtermEndsTheProgram()
    {
        QFETCH(QByteArray, page);
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--show-page"), m_server.url(kBase + page)});
        QVERIFY(child.waitForStarted());
        QByteArray said;
        QTRY_VERIFY_WITH_TIMEOUT((said += child.readAllStandardOutput()).contains("loading")
                                     || child.state() == QProcess::NotRunning,
                                 kLoadMs);
        QCOMPARE(child.state(), QProcess::Running);
        // While the page comes in and is laid out.
        QTest::qWait(300);
        QElapsedTimer clock;
        clock.start();
        ::kill(pid_t(child.processId()), SIGTERM);
        QTRY_VERIFY_WITH_TIMEOUT(child.state() == QProcess::NotRunning, 10000);
        const qint64 took = clock.elapsed();
        qInfo("%s: the program ended %lld ms after SIGTERM", page.constData(), took);
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
        QVERIFY2(took < 5000, qPrintable(QStringLiteral("%1 ms").arg(took)));
    }
};

// As root the register starts no engine and shows no banner, and the
// banner server hears nothing: not the probe, not the list's fetch, not a
// page the view is asked for.
class RootBannersTest : public QObject
{
    Q_OBJECT

private slots:
    void rootShowsNoBanner()
    {
        QTemporaryDir config;
        QVERIFY(config.isValid());
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
        TemporaryCurrentFolder folder;
        QVERIFY(folder.ok());
        TestHttpServer server;
        server.set(kBase, 200, "index");
        server.set(kBase + "banery.info", 200, "1\r\n");
        server.set(kBase + "1.html", 200, "<html><body>Baner</body></html>", "text/html");
        programsettings::open()->setValue(QLatin1String(programsettings::BannerAddressKey), server.url(kBase));

        TfrmMain window;
        QSignalSpy started(window.banery(), &Banery::started);
        window.show();
        QVERIFY(!started.isEmpty() || started.wait(10000));
        QCOMPARE(started.first().first().toBool(), false);
        QSignalSpy shown(window.WebBrowser1, &BannerView::pageShown);
        window.WebBrowser1->Navigate(QUrl(server.url(kBase + "1.html")));
        QVERIFY(shown.wait(10000));
        QTest::qWait(500);
        QCOMPARE(server.paths(), QList<QByteArray>{});
        QVERIFY(!window.bannerVisible());
        QVERIFY(!window.Timer1->isActive());
        QVERIFY(!window.WebBrowser1->page());
        QCOMPARE(childrenOf(QCoreApplication::applicationPid()), QList<qint64>{});
        QCOMPARE(TemporaryCurrentFolder::listEntries(), QStringList{});
    }
};

int main(int argc, char **argv)
{
    if (argc == 3 && qstrcmp(argv[1], "--show-page") == 0)
        return runShowingPage(argc, argv);
    // The command line asks the engine for no sandbox and a single process:
    // the program drops that before the application starts, as the
    // register's does.
    static char engineArgs[] = "--webEngineArgs", noSandbox[] = "--no-sandbox", singleProcess[] = "--single-process";
    std::vector<char *> args(argv, argv + argc);
    args.insert(args.end(), {engineArgs, noSandbox, singleProcess, nullptr});
    int count = int(args.size()) - 1;
    BannerView::dropEngineArguments(count, args.data());
    argc = count;
    argv = args.data();
    QApplication app(argc, argv);
    if (runsAsRoot()) {
        RootBannersTest root;
        const int asRoot = QTest::qExec(&root, QStringList{app.arguments().first()});
        const int asNobody = runAsNobody(app.arguments().mid(1));
        return asRoot != 0 ? asRoot : asNobody;
    }
    // The sandbox, the renderer's own process and the budget stay, though
    // the environment asks the engine to do without them.
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox --disable-seccomp-filter-sandbox --single-process "
                                          "--renderer-process-limit=1");
    HostileBannersTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_hostilebanners.moc"
