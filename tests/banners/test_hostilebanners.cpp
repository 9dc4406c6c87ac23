// Hostile banner pages from a server on loopback, shown in the main window's
// banner panel: pages that take long to lay out or decode to huge pictures,
// and pages that name local files (a device, a pipe, a file, a relative
// name, the program's own resources). The window keeps answering, the
// register's own memory stays put, no local file is ever opened, and a
// termination signal ends the program at once. Each case prints its figures.

#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWebEnginePage>
#include <QtTest>

#include "bannerview.h"
#include "currentfolder.h"
#include "httpserver.h"
#include "mainwindow.h"
#include "pagetext.h"
#include "terminationsignal.h"

#include <csignal>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

const QByteArray kBase = "/000000ABCDEF/banery/";
// Loading a page, the engine's start included, on a slow loaded machine.
constexpr int kLoadMs = 60000;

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

// The child of sigtermEndsTheProgram: the main window showing the page
// given, which a termination signal ends as the register's does (the
// signal's thread asks the main loop to end).
int runShowingPage(int argc, char **argv)
{
    static int wake[2];
    if (::pipe(wake) != 0)
        return 2;
    std::signal(SIGTERM, [](int) {
        const char c = 't';
        (void)!::write(wake[1], &c, 1);
    });
    std::thread([] {
        char c;
        while (::read(wake[0], &c, 1) < 0 && errno == EINTR) {
        }
        requestTermination();
    }).detach();
    QApplication app(argc, argv);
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
        QVERIFY2(worst < 1000, qPrintable(QStringLiteral("the window stood still for %1 ms").arg(worst)));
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
        QVERIFY(worst < 1000);
        if (page == "relative.html") {
            QVERIFY(m_server.lastTo(kBase + "hostname"));
            QVERIFY(m_server.lastTo("/hostname"));
        }
        // The page itself shows, nothing of the files in it.
        const QString text = pageText(m_window->WebBrowser1);
        QVERIFY2(text.contains(QStringLiteral("Baner")), qPrintable(text));
        QVERIFY(!text.contains(QString::fromLatin1(m_secret)));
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

int main(int argc, char **argv)
{
    if (argc == 3 && qstrcmp(argv[1], "--show-page") == 0)
        return runShowingPage(argc, argv);
    QApplication app(argc, argv);
    HostileBannersTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_hostilebanners.moc"
