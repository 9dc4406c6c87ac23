// The banners' network work against a small HTTP server on loopback: the
// connection probe, the fetch of "banery.info" into the cache folder and its
// continuation, the status probe of a page, the draw and the rotation.

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "banery.h"
#include "closedport.h"
#include "currentfolder.h"
#include "httpserver.h"

#include <sys/stat.h>
#include <unistd.h>

namespace {

const QByteArray kBase = "/000000ABCDEF/banery/";
const QByteArray kList = kBase + "banery.info";
constexpr int kTimeoutMs = 1000;

QByteArray readFile(const QString &name)
{
    QFile f(name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void writeFile(const QString &name, const QByteArray &data)
{
    QVERIFY(QDir().mkpath(QFileInfo(name).absolutePath()));
    QFile f(name);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(data), data.size());
}

// Everything under a folder, links not followed: each entry's path, owner and
// kind, with a file's content and a link's target.
QStringList snapshot(const QString &root)
{
    QStringList out;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        QString line = info.filePath().mid(root.size()) + QLatin1Char(' ') + QString::number(info.ownerId());
        if (info.isSymLink())
            line += QStringLiteral(" -> ") + info.symLinkTarget();
        else if (info.isFile())
            line += QLatin1Char(' ') + QString::fromLatin1(readFile(info.filePath()).toHex());
        out << line;
    }
    out.sort();
    return out;
}

mode_t modeOf(const QString &path)
{
    struct stat st = {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode : 0;
}

} // namespace

class BaneryTest : public QObject
{
    Q_OBJECT

private:
    // Each test in a folder of its own, the current folder.
    std::unique_ptr<TemporaryCurrentFolder> m_folder;

    void configure(Banery &b, const TestHttpServer &server)
    {
        b.AdresBanerow = server.url(kBase);
        b.agentName = QStringLiteral("Tankora");
        b.timeoutMs = kTimeoutMs;
    }

    static int fetch(Banery &b)
    {
        int result = 1;
        b.GetFileFromServer(QStringLiteral("banery.info"), [&](int r) { result = r; });
        if (!QTest::qWaitFor([&] { return result != 1; }, 20 * kTimeoutMs))
            return 1;
        return result;
    }

    static bool started(Banery &b, bool *rotating)
    {
        QSignalSpy spy(&b, &Banery::started);
        b.start();
        if (!spy.wait(20 * kTimeoutMs))
            return false;
        *rotating = spy.first().first().toBool();
        return true;
    }

    static int answerOf(Banery &b, const QString &url)
    {
        int answer = -1;
        b.SprawdzAdres(url, [&](bool ok) { answer = ok; });
        if (!QTest::qWaitFor([&] { return answer != -1; }, 20 * kTimeoutMs))
            return -1;
        return answer;
    }

    static QStringList folder() { return TemporaryCurrentFolder::listEntries(); }
    static QString listFile() { return TemporaryCurrentFolder::listPath(); }

private slots:
    void init()
    {
        m_folder = std::make_unique<TemporaryCurrentFolder>();
        QVERIFY(m_folder->ok());
    }
    void cleanup()
    {
        // Nothing goes to the current folder.
        QCOMPARE(TemporaryCurrentFolder::entries(), QStringList{});
        m_folder.reset();
    }

    // The first run creates the list with the server's content, asking as
    // the probe does ("KALVORT", any type), and reads the number of pages.
    void firstRunCreatesTheList()
    {
        TestHttpServer server;
        server.set(kBase, 403, "<html>Forbidden</html>", "text/html");
        server.set(kList, 200, "3\r\n1.html\r\n2.html\r\n");
        Banery b;
        configure(b, server);
        QSignalSpy rotation(&b, &Banery::rotationStarted);
        bool rotating = false;
        QVERIFY(started(b, &rotating));
        QVERIFY(rotating);
        QCOMPARE(rotation.count(), 1);
        QVERIFY(b.Polaczono);
        QCOMPARE(readFile(listFile()), QByteArray("3\r\n1.html\r\n2.html\r\n"));
        QCOMPARE(folder(), QStringList{QStringLiteral("banery.info")});
        QCOMPARE(b.LiczbaBanerow, 3);
        QCOMPARE(b.ListaBanerow, (QStringList{QStringLiteral("3"), QStringLiteral("1.html"), QStringLiteral("2.html")}));
        // The list's two folders are made the user's alone.
        QCOMPARE(modeOf(m_folder->cachePath() + QStringLiteral("/Kalvort")), mode_t(S_IFDIR | 0700));
        QCOMPARE(modeOf(Banery::listFolder()), mode_t(S_IFDIR | 0700));

        QCOMPARE(server.paths(), (QList<QByteArray>{kBase, kList}));
        for (const auto &request : server.requests) {
            QCOMPARE(request.method, QByteArray("GET"));
            QCOMPARE(request.headers.value("user-agent"), QByteArray("KALVORT"));
            QCOMPARE(request.headers.value("accept"), QByteArray("*/*"));
            QVERIFY(!request.headers.contains("range"));
        }
    }

    // A later run continues the local copy from its length: a server file no
    // longer than the copy adds nothing, a longer one only its tail, whether
    // the server honours the range or sends the whole file.
    void laterRunContinues_data()
    {
        QTest::addColumn<QByteArray>("local");
        QTest::addColumn<QByteArray>("remote");
        QTest::addColumn<bool>("ranges");
        QTest::addColumn<QByteArray>("after");
        QTest::addColumn<int>("pages");
        for (bool ranges : {true, false}) {
            const char *how = ranges ? "range" : "whole file";
            QTest::addRow("same file, %s", how) << QByteArray("3\r\n") << QByteArray("3\r\n") << ranges
                                                << QByteArray("3\r\n") << 3;
            QTest::addRow("as long, other number, %s", how) << QByteArray("3\r\n") << QByteArray("7\r\n") << ranges
                                                            << QByteArray("3\r\n") << 3;
            QTest::addRow("shorter, %s", how) << QByteArray("2\r\nabc\r\n") << QByteArray("5\r\n") << ranges
                                              << QByteArray("2\r\nabc\r\n") << 2;
            QTest::addRow("longer, %s", how) << QByteArray("3\r\n") << QByteArray("3\r\n4.html\r\n") << ranges
                                             << QByteArray("3\r\n4.html\r\n") << 3;
            QTest::addRow("broken copy continued, %s", how)
                << QByteArray("1") << QByteArray("12\r\nx\r\n") << ranges << QByteArray("12\r\nx\r\n") << 12;
        }
    }
    void laterRunContinues()
    {
        QFETCH(QByteArray, local);
        QFETCH(QByteArray, remote);
        QFETCH(bool, ranges);
        QFETCH(QByteArray, after);
        QFETCH(int, pages);
        writeFile(listFile(), local);
        TestHttpServer server;
        server.set(kBase, 200, "index");
        TestHttpServer::Answer list;
        list.body = remote;
        list.ranges = ranges;
        server.set(kList, list);
        Banery b;
        configure(b, server);
        bool rotating = false;
        QVERIFY(started(b, &rotating));
        QVERIFY(rotating);
        QCOMPARE(readFile(listFile()), after);
        QCOMPARE(folder(), QStringList{QStringLiteral("banery.info")});
        QCOMPARE(b.LiczbaBanerow, pages);
        const auto *request = server.lastTo(kList);
        QVERIFY(request);
        QCOMPARE(request->headers.value("range"), "bytes=" + QByteArray::number(local.size()) + '-');
    }

    // An answer that is not the list, or not all of it, leaves the local
    // copy as it was (or absent) and no temporary file behind.
    void badAnswersLeaveTheListAlone_data()
    {
        QTest::addColumn<TestHttpServer::Answer>("answer");
        QTest::addColumn<int>("result");
        TestHttpServer::Answer a;
        a.body = "<html><body>Error</body></html>";
        a.status = 404;
        QTest::newRow("404") << a << int(Banery::FetchFailed);
        a.status = 500;
        QTest::newRow("500") << a << int(Banery::FetchFailed);
        a.status = 401;
        QTest::newRow("401") << a << int(Banery::FetchFailed);
        a = {};
        a.body = "9\r\nmore\r\n";
        a.contentLength = false;
        QTest::newRow("no Content-Length") << a << int(Banery::FetchFailed);
        a = {};
        a.body = "9\r\nmore lines of the banner list\r\n";
        a.brokenOff = true;
        QTest::newRow("broken off") << a << int(Banery::FetchFailed);
        a = {};
        a.body = "3\r\n";
        a.ranges = false;
        a.status = 206;
        a.headers = {{"Content-Range", "bytes 1-3/4"}};
        QTest::newRow("206 from elsewhere") << a << int(Banery::FetchFailed);
        a.headers = {};
        QTest::newRow("206 without its range") << a << int(Banery::FetchFailed);
        a = {};
        a.silent = true;
        QTest::newRow("no answer") << a << int(Banery::FetchNoAnswer);
    }
    void badAnswersLeaveTheListAlone()
    {
        QFETCH(TestHttpServer::Answer, answer);
        QFETCH(int, result);
        TestHttpServer server;
        server.set(kList, answer);
        Banery b;
        configure(b, server);

        // First run: no file is created.
        QCOMPARE(fetch(b), result);
        QCOMPARE(folder(), QStringList{});

        // Later run: the copy stays as it was.
        writeFile(listFile(), "3\r\n");
        QCOMPARE(fetch(b), result);
        QCOMPARE(readFile(listFile()), QByteArray("3\r\n"));
        QCOMPARE(folder(), QStringList{QStringLiteral("banery.info")});
    }

    // Nothing listens: no answer, no file.
    void fetchWithoutServer()
    {
        ClosedPort closed;
        Banery b;
        b.AdresBanerow = QStringLiteral("http://127.0.0.1:%1/000000ABCDEF/banery/").arg(closed.port());
        b.timeoutMs = kTimeoutMs;
        QCOMPARE(fetch(b), int(Banery::FetchNoAnswer));
        QCOMPARE(folder(), QStringList{});
    }

    // The banners stay off, with no file written, when the server cannot be
    // reached, takes the connection and never answers, or no address is set.
    void offlineStart_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("nothing listens") << QStringLiteral("closed");
        QTest::newRow("never answers") << QStringLiteral("silent");
        QTest::newRow("no address") << QStringLiteral("none");
        QTest::newRow("not a web address") << QStringLiteral("file");
    }
    void offlineStart()
    {
        QFETCH(QString, how);
        ClosedPort closed;
        TestHttpServer server;
        TestHttpServer::Answer silent;
        silent.silent = true;
        server.set(kBase, silent);
        server.set(kList, 200, "3\r\n");
        Banery b;
        configure(b, server);
        if (how == QLatin1String("closed"))
            b.AdresBanerow = QStringLiteral("http://127.0.0.1:%1/000000ABCDEF/banery/").arg(closed.port());
        else if (how == QLatin1String("none"))
            b.AdresBanerow.clear();
        else if (how == QLatin1String("file"))
            b.AdresBanerow = QDir::current().absolutePath() + QLatin1Char('/');
        QElapsedTimer clock;
        clock.start();
        bool rotating = true;
        QVERIFY(started(b, &rotating));
        QVERIFY(!rotating);
        QVERIFY(!b.Polaczono);
        QCOMPARE(b.LiczbaBanerow, 0);
        QVERIFY(clock.elapsed() < 20 * kTimeoutMs);
        QCOMPARE(folder(), QStringList{});
        QVERIFY(!server.lastTo(kList));
    }

    // A list that cannot be read, or whose first line is no whole number,
    // leaves the banners off (and is not an error).
    void unreadableList_data()
    {
        QTest::addColumn<QByteArray>("remote");
        QTest::addColumn<bool>("folderInTheWay");
        QTest::newRow("empty") << QByteArray() << false;
        QTest::newRow("not a number") << QByteArray("trzy\r\n1.html\r\n") << false;
        QTest::newRow("number and text") << QByteArray("3 strony\r\n") << false;
        QTest::newRow("blank first line") << QByteArray("\r\n3\r\n") << false;
        QTest::newRow("a folder of that name") << QByteArray("3\r\n") << true;
    }
    void unreadableList()
    {
        QFETCH(QByteArray, remote);
        QFETCH(bool, folderInTheWay);
        if (folderInTheWay)
            QVERIFY(QDir().mkpath(listFile()));
        TestHttpServer server;
        server.set(kBase, 200, "index");
        server.set(kList, 200, remote);
        Banery b;
        configure(b, server);
        bool rotating = true;
        QVERIFY(started(b, &rotating));
        QVERIFY(!rotating);
        QCOMPARE(b.LiczbaBanerow, 0);
    }

    // The list's folder is Kalvort/Kolmira in the user's cache folder: that
    // of XDG_CACHE_HOME when it is an absolute path, else ~/.cache.
    void listFolder_data()
    {
        QTest::addColumn<QByteArray>("cacheHome");
        QTest::addColumn<QString>("expected"); // "~" for the home folder
        QTest::newRow("set") << QByteArray("/var/tmp/pamiec") << QStringLiteral("/var/tmp/pamiec/Kalvort/Kolmira");
        QTest::newRow("unset") << QByteArray() << QStringLiteral("~/.cache/Kalvort/Kolmira");
        QTest::newRow("relative") << QByteArray("pamiec") << QStringLiteral("~/.cache/Kalvort/Kolmira");
    }
    void listFolder()
    {
        QFETCH(QByteArray, cacheHome);
        QFETCH(QString, expected);
        QTemporaryDir home;
        const QByteArray oldHome = qgetenv("HOME");
        qputenv("HOME", QFile::encodeName(home.path()));
        if (cacheHome.isEmpty())
            qunsetenv("XDG_CACHE_HOME");
        else
            qputenv("XDG_CACHE_HOME", cacheHome);
        const QString folder = Banery::listFolder();
        qputenv("HOME", oldHome);
        QCOMPARE(folder, expected.replace(QLatin1Char('~'), home.path()));
    }

    // Whatever is planted under the list's name that is not a plain file (a
    // link to another file, a link to nothing, a pipe) is neither followed
    // nor opened for good: the banners stay off, the start ends, the link's
    // target is left as it was and nothing is created through the link.
    void plantedNamesAreNotFollowed_data()
    {
        QTest::addColumn<QString>("planted");
        QTest::newRow("link to a file") << QStringLiteral("link");
        QTest::newRow("link to nothing") << QStringLiteral("dangling");
        QTest::newRow("pipe") << QStringLiteral("fifo");
    }
    void plantedNamesAreNotFollowed()
    {
        QFETCH(QString, planted);
        QTemporaryDir other;
        const QString target = other.filePath(QStringLiteral(".bash_aliases"));
        if (planted == QLatin1String("link"))
            writeFile(target, "alias ls='ls -l'\n");
        QVERIFY(QDir().mkpath(Banery::listFolder()));
        if (planted == QLatin1String("fifo"))
            QCOMPARE(::mkfifo(QFile::encodeName(listFile()).constData(), 0600), 0);
        else
            QVERIFY(QFile::link(target, listFile()));

        TestHttpServer server;
        server.set(kBase, 200, "index");
        server.set(kList, 200, "3\r\n");
        Banery b;
        configure(b, server);
        bool rotating = true;
        QVERIFY(started(b, &rotating));
        QVERIFY(!rotating);
        QCOMPARE(b.LiczbaBanerow, 0);
        QCOMPARE(folder(), QStringList{QStringLiteral("banery.info")});
        if (planted == QLatin1String("fifo")) {
            QVERIFY(QFileInfo(listFile()).isFile() == false);
        } else {
            QVERIFY(QFileInfo(listFile()).isSymLink());
            QCOMPARE(readFile(target), planted == QLatin1String("link") ? QByteArray("alias ls='ls -l'\n")
                                                                           : QByteArray("<missing>"));
        }
    }

    // The copy never grows past the cap. A copy that cannot be continued
    // within it (or is past it already) is replaced by the whole list
    // fetched anew, and removed when that too is past the cap; the banners
    // are off for that run.
    void sizeIsCapped_data()
    {
        QTest::addColumn<QByteArray>("local");
        QTest::addColumn<qsizetype>("remoteSize");
        QTest::addColumn<bool>("ranges");
        QTest::addColumn<bool>("taken");
        QTest::addColumn<QList<bool>>("ranged"); // whether each request for the list asked for a range
        const qsizetype cap = Banery::kMaxListBytes;
        const QByteArray nearlyFull = "3\r\n" + QByteArray(cap - 10, 'x');
        const QByteArray pastTheCap = "3\r\n" + QByteArray(cap, 'x');
        QTest::newRow("first run, at the cap") << QByteArray() << cap << true << true << QList<bool>{false};
        QTest::newRow("first run, past the cap") << QByteArray() << cap + 1 << true << false << QList<bool>{false};
        QTest::newRow("tail within the cap") << nearlyFull << cap << true << true << QList<bool>{true};
        QTest::newRow("tail past the cap: fetched whole, removed")
            << nearlyFull << cap + 1 << true << false << QList<bool>{true, false};
        QTest::newRow("whole file past the cap: removed") << nearlyFull << cap + 1 << false << false << QList<bool>{true};
        QTest::newRow("copy past the cap: replaced") << pastTheCap << qsizetype(10) << true << true << QList<bool>{false};
        QTest::newRow("copy and list past the cap: removed")
            << pastTheCap << cap + 10 << true << false << QList<bool>{false};
    }
    void sizeIsCapped()
    {
        QFETCH(QByteArray, local);
        QFETCH(qsizetype, remoteSize);
        QFETCH(bool, ranges);
        QFETCH(bool, taken);
        QFETCH(QList<bool>, ranged);
        if (!local.isEmpty())
            writeFile(listFile(), local);
        TestHttpServer server;
        server.set(kBase, 200, "index");
        TestHttpServer::Answer remote;
        remote.body = "3\r\n" + QByteArray(remoteSize - 3, 'x');
        remote.ranges = ranges;
        server.set(kList, remote);
        Banery b;
        configure(b, server);
        bool rotating = !taken;
        QVERIFY(started(b, &rotating));
        QCOMPARE(rotating, taken);
        if (taken) {
            QCOMPARE(readFile(listFile()), remote.body);
            QCOMPARE(folder(), QStringList{QStringLiteral("banery.info")});
        } else {
            QCOMPARE(folder(), QStringList{});
        }
        QList<bool> asked;
        for (const auto &request : server.requests)
            if (request.path == kList)
                asked << request.headers.contains("range");
        QCOMPARE(asked, ranged);
    }

    // A server (or anyone on the way) that grows the list to the cap, here
    // with no pages in it, cannot keep the banners off: once it grows the
    // list past the cap the copy goes, and the next run that gets a sound
    // list takes it whole and rotates through its pages.
    void listGrownToTheCap()
    {
        const qsizetype cap = Banery::kMaxListBytes;
        const QByteArray hostile = "0\r\n" + QByteArray(cap, 'x');
        TestHttpServer server;
        server.set(kBase, 200, "index");
        Banery b;
        configure(b, server);
        bool rotating = false;
        for (qsizetype size : {qsizetype(1000), cap}) {
            server.set(kList, 200, hostile.left(size));
            QVERIFY(started(b, &rotating));
            QVERIFY(rotating);
            QCOMPARE(b.LiczbaBanerow, 0);
            QCOMPARE(readFile(listFile()).size(), size);
        }

        server.set(kList, 200, hostile + "more");
        rotating = true;
        QVERIFY(started(b, &rotating));
        QVERIFY(!rotating);
        QCOMPARE(folder(), QStringList{});

        const QByteArray sound = "2\r\n1.html\r\n2.html\r\n";
        server.set(kList, 200, sound);
        QVERIFY(started(b, &rotating));
        QVERIFY(rotating);
        QCOMPARE(b.LiczbaBanerow, 2);
        QCOMPARE(readFile(listFile()), sound);
        QVERIFY(!server.lastTo(kList)->headers.contains("range"));

        // Continued as before from then on.
        server.set(kList, 200, sound + "3.html\r\n");
        QVERIFY(started(b, &rotating));
        QVERIFY(rotating);
        QCOMPARE(server.lastTo(kList)->headers.value("range"), "bytes=" + QByteArray::number(sound.size()) + '-');
        QCOMPARE(readFile(listFile()), sound + "3.html\r\n");
    }

    // A start that got something else than a list (a captive portal's page,
    // an error text sent with 200) does not turn the banners off for later
    // starts: a copy whose first line is no page count is not continued but
    // fetched whole in its place, and the next start that gets a sound list
    // rotates; from then on the list is continued as before.
    void unsoundCopyIsReplaced_data()
    {
        QTest::addColumn<QByteArray>("garbage");
        QTest::newRow("x") << QByteArray("x");
        QTest::newRow("a captive portal's page")
            << QByteArray("<html><head><title>Logowanie</title></head><body>Zaloguj się</body></html>\r\n");
        QTest::newRow("blank first line") << QByteArray("\r\n3\r\n");
        QTest::newRow("number and text") << QByteArray("3 strony\r\n");
        QTest::newRow("longer than the list") << QByteArray("Brak dostępu\r\n").repeated(100);
    }
    void unsoundCopyIsReplaced()
    {
        QFETCH(QByteArray, garbage);
        TestHttpServer server;
        server.set(kBase, 200, "index");
        server.set(kList, 200, garbage);
        Banery b;
        configure(b, server);
        bool rotating = true;
        QVERIFY(started(b, &rotating));
        QVERIFY(!rotating);
        QCOMPARE(readFile(listFile()), garbage);

        const QByteArray sound = "3\r\n";
        server.set(kList, 200, sound);
        QVERIFY(started(b, &rotating));
        QVERIFY(rotating);
        QCOMPARE(b.LiczbaBanerow, 3);
        QCOMPARE(readFile(listFile()), sound);
        QVERIFY(!server.lastTo(kList)->headers.contains("range"));
        QCOMPARE(folder(), QStringList{QStringLiteral("banery.info")});

        server.set(kList, 200, sound + "4.html\r\n");
        QVERIFY(started(b, &rotating));
        QVERIFY(rotating);
        QCOMPARE(server.lastTo(kList)->headers.value("range"), "bytes=" + QByteArray::number(sound.size()) + '-');
        QCOMPARE(readFile(listFile()), sound + "4.html\r\n");
    }

    // The list's folders are not followed through a link, and neither is
    // used when it is not a folder or not the user's: nothing there (nor
    // where a link points) is read or written. The list is fetched whole,
    // kept in memory for the run, and the banners rotate as with no copy.
    void refusedFolders_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("link at Kalvort") << QStringLiteral("link Kalvort");
        QTest::newRow("link at Kalvort/Kolmira") << QStringLiteral("link Kolmira");
        QTest::newRow("Kalvort of another user") << QStringLiteral("owner Kalvort");
        QTest::newRow("Kalvort/Kolmira of another user") << QStringLiteral("owner Kolmira");
        QTest::newRow("a file at Kalvort") << QStringLiteral("file Kalvort");
    }
    void refusedFolders()
    {
        QFETCH(QString, how);
        const QString cache = m_folder->cachePath();
        const QString vendor = cache + QStringLiteral("/Kalvort");
        QTemporaryDir elsewhere;
        QVERIFY(elsewhere.isValid());
        const QString target = elsewhere.path();
        if (how == QLatin1String("link Kalvort")) {
            writeFile(target + QStringLiteral("/Kolmira/banery.info"), "9\r\n");
            QVERIFY(QFile::link(target, vendor));
        } else if (how == QLatin1String("link Kolmira")) {
            writeFile(target + QStringLiteral("/banery.info"), "9\r\n");
            QVERIFY(QDir().mkpath(vendor));
            QVERIFY(QFile::link(target, Banery::listFolder()));
        } else if (how.startsWith(QLatin1String("owner"))) {
            // Root owns whatever it makes: the folder is given to nobody.
            if (::geteuid() != 0)
                QSKIP("needs root to give a folder to another user");
            writeFile(listFile(), "9\r\n");
            const QString path = how.endsWith(QLatin1String("Kalvort")) ? vendor : Banery::listFolder();
            QCOMPARE(::chown(QFile::encodeName(path).constData(), 65534, 65534), 0);
        } else {
            writeFile(vendor, "x");
        }
        const QStringList cacheBefore = snapshot(cache);
        const QStringList targetBefore = snapshot(target);

        TestHttpServer server;
        server.set(kBase, 200, "index");
        server.set(kList, 200, "3\r\n1.html\r\n");
        Banery b;
        configure(b, server);
        for (int run = 0; run < 2; ++run) {
            bool rotating = false;
            QVERIFY(started(b, &rotating));
            QVERIFY(rotating);
            QCOMPARE(b.LiczbaBanerow, 3);
            QVERIFY(!server.lastTo(kList)->headers.contains("range"));
            QCOMPARE(snapshot(cache), cacheBefore);
            QCOMPARE(snapshot(target), targetBefore);
        }
    }

    // The first line with blanks around the number, and a list of LF lines.
    void listLines()
    {
        TestHttpServer server;
        server.set(kBase, 200, "index");
        server.set(kList, 200, " 4 \n1.html\n\n2.html");
        Banery b;
        configure(b, server);
        bool rotating = false;
        QVERIFY(started(b, &rotating));
        QVERIFY(rotating);
        QCOMPARE(b.LiczbaBanerow, 4);
        QCOMPARE(b.ListaBanerow, (QStringList{QStringLiteral(" 4 "), QStringLiteral("1.html"), QString(),
                                              QStringLiteral("2.html")}));
    }

    // A page counts when it answers 200 or 401, after any redirection; the
    // probe names the program as its agent.
    void sprawdzAdres_data()
    {
        QTest::addColumn<TestHttpServer::Answer>("answer");
        QTest::addColumn<bool>("shown");
        TestHttpServer::Answer a;
        a.body = "<html>banner</html>";
        QTest::newRow("200") << a << true;
        a.status = 401;
        QTest::newRow("401") << a << true;
        a.headers = {{"WWW-Authenticate", "Basic realm=\"banery\""}};
        QTest::newRow("401 asking for a password") << a << true;
        a.headers = {};
        a.status = 403;
        QTest::newRow("403") << a << false;
        a.status = 404;
        QTest::newRow("404") << a << false;
        a.status = 500;
        QTest::newRow("500") << a << false;
        a.status = 301;
        a.headers = {{"Location", "/000000ABCDEF/banery/moved.html"}};
        QTest::newRow("moved to a page that answers") << a << true;
        a = {};
        a.silent = true;
        QTest::newRow("never answers") << a << false;
    }
    void sprawdzAdres()
    {
        QFETCH(TestHttpServer::Answer, answer);
        QFETCH(bool, shown);
        TestHttpServer server;
        server.set(kBase + "1.html", answer);
        server.set(kBase + "moved.html", 200, "<html>moved</html>");
        Banery b;
        configure(b, server);
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(answerOf(b, b.adresStrony(1)), int(shown));
        QVERIFY(clock.elapsed() < 20 * kTimeoutMs);
        const auto *request = server.lastTo(kBase + "1.html");
        QVERIFY(request);
        QCOMPARE(request->headers.value("user-agent"), QByteArray("Tankora"));
    }

    void sprawdzAdresWithoutServer()
    {
        ClosedPort closed;
        Banery b;
        b.timeoutMs = kTimeoutMs;
        QCOMPARE(answerOf(b, QStringLiteral("http://127.0.0.1:%1/1.html").arg(closed.port())), 0);
    }

    // The draw over 0 to LiczbaBanerow, 0 taken as 1.
    void draws_data()
    {
        QTest::addColumn<int>("liczba");
        QTest::addColumn<QList<double>>("shares"); // of pages 1, 2, ...
        QTest::newRow("1") << 1 << QList<double>{1.0};
        QTest::newRow("3") << 3 << QList<double>{0.5, 0.25, 0.25};
        QTest::newRow("4") << 4 << QList<double>{0.4, 0.2, 0.2, 0.2};
    }
    void draws()
    {
        QFETCH(int, liczba);
        QFETCH(QList<double>, shares);
        QRandomGenerator random(20240611);
        constexpr int kDraws = 40000;
        QList<int> counts(liczba + 1, 0);
        for (int i = 0; i < kDraws; ++i) {
            const int n = Banery::LosujNumerBanera(liczba, random);
            QVERIFY2(n >= 1 && n <= liczba, qPrintable(QString::number(n)));
            ++counts[n];
        }
        for (int page = 1; page <= liczba; ++page)
            QVERIFY2(qAbs(double(counts[page]) / kDraws - shares[page - 1]) < 0.015,
                     qPrintable(QStringLiteral("page %1: %2").arg(page).arg(counts[page])));
    }

    void drawsWithoutPages()
    {
        QRandomGenerator random(7);
        for (int liczba : {0, -1, -100})
            QCOMPARE(Banery::LosujNumerBanera(liczba, random), 0);
        // The largest count a first line may hold is drawn without overflow.
        for (int i = 0; i < 100; ++i) {
            const int n = Banery::LosujNumerBanera(std::numeric_limits<int>::max(), random);
            QVERIFY(n >= 1);
        }
    }

    // A draw and a show alternate; the show asks the server and reports the
    // page or hides the panel, with BanerGotowy off while it waits.
    void rotation_data()
    {
        addPageStatusRows();
    }
    void rotation()
    {
        QFETCH(int, status);
        QFETCH(bool, shown);
        TestHttpServer server;
        server.set(kBase + "1.html", status, "<html>page</html>", "text/html");
        Banery b;
        configure(b, server);
        b.LiczbaBanerow = 1;
        QSignalSpy show(&b, &Banery::showBanner);
        QSignalSpy hide(&b, &Banery::hideBanner);

        b.PokazBaner();
        QCOMPARE(b.StanBanera, 2);
        QCOMPARE(b.NumerBanera, 1);
        QVERIFY(b.BanerGotowy);
        QVERIFY(server.requests.isEmpty());

        b.PokazBaner();
        QVERIFY(!b.BanerGotowy);
        QCOMPARE(b.StanBanera, 0);
        QTRY_VERIFY_WITH_TIMEOUT(b.BanerGotowy, 10 * kTimeoutMs);
        QCOMPARE(show.count(), shown ? 1 : 0);
        QCOMPARE(hide.count(), shown ? 0 : 1);
        if (shown)
            QCOMPARE(show.first().first().toUrl(), QUrl(server.url(kBase + "1.html")));
        QCOMPARE(server.paths(), QList<QByteArray>{kBase + "1.html"});
    }

    // Without pages every draw gives 0 and the rotation stays in the draw.
    void rotationWithoutPages()
    {
        TestHttpServer server;
        Banery b;
        configure(b, server);
        for (int i = 0; i < 5; ++i) {
            b.PokazBaner();
            QCOMPARE(b.StanBanera, 0);
            QCOMPARE(b.NumerBanera, 0);
            QVERIFY(b.BanerGotowy);
        }
        QTest::qWait(50);
        QVERIFY(server.requests.isEmpty());
    }
};

QTEST_GUILESS_MAIN(BaneryTest)
#include "test_banery.moc"
