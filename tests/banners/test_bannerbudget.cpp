// The banner page's memory budget seen from outside the register, and the
// watch that holds processes, not ids.
//
// - Pages that decode to gigabytes of pictures, shown by a register of its
//   own (a child process): this program samples the system's shared memory
//   (Shmem) and the page's renderers' resident memory, and counts the
//   shared memory objects the register's engine holds, and prints them.
//   Their sums stay within the budget; the page is dropped.
// - A reused id: a register in a private user, pid and mount namespace
//   (what an ordinary user may make), where a helper chooses ids through
//   ns_last_pid. The page's renderer ends (killed from outside), a process
//   of 600 MiB takes its id: the watch leaves it alone. The next page's
//   renderer, over its budget, is ended by the watch; and the one after it,
//   given the id the watch ended, is ended too.
//
// Pages are shown as the user nobody (the engine does not run as root).

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QSet>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QWebEnginePage>
#include <QtTest>

#include "bannerview.h"
#include "httpserver.h"
#include "hugepicture.h"
#include "ordinaryuser.h"
#include "rendererbudget.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const QByteArray kBase = "/000000ABCDEF/banery/";
constexpr int kLoadMs = 60000;
// How long a page's memory is sampled: its load and a while after.
constexpr int kSampleMs = 8000;

QByteArray procFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly | QIODevice::Unbuffered) ? file.readAll() : QByteArray();
}

// A "Name: <kB>" figure of a /proc file, in bytes.
qint64 kbField(const QByteArray &text, const QByteArray &name)
{
    const qsizetype at = text.indexOf("\n" + name);
    if (at < 0)
        return 0;
    return text.mid(at + name.size() + 1).trimmed().split(' ').value(0).toLongLong() * 1024;
}

qint64 systemShmem()
{
    return kbField("\n" + procFile(QStringLiteral("/proc/meminfo")), "Shmem:");
}

QList<qint64> childrenOf(qint64 pid)
{
    QList<qint64> out;
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString &tid : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        for (const QByteArray &c : procFile(tasks + QLatin1Char('/') + tid + QStringLiteral("/children")).split(' '))
            if (c.trimmed().toLongLong() > 0)
                out << c.trimmed().toLongLong();
    return out;
}

// The processes a register's engine started for pages: everything under
// its children that run the engine's program.
QList<qint64> pageProcesses(qint64 registerPid)
{
    QList<qint64> out;
    for (qint64 child : childrenOf(registerPid))
        if (procFile(QStringLiteral("/proc/%1/comm").arg(child)).startsWith("QtWebEngine"))
            out << childrenOf(child);
    for (qsizetype i = 0; i < out.size(); ++i)
        out << childrenOf(out[i]);
    return out;
}

// Every engine process on the machine that is not one of these.
bool otherEngineRuns(const QSet<qint64> &ours)
{
    for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs))
        if (pid.toLongLong() > 0 && !ours.contains(pid.toLongLong())
            && procFile(QStringLiteral("/proc/%1/comm").arg(pid)).startsWith("QtWebEngine"))
            return true;
    return false;
}

// The allocated bytes of the shared memory objects the processes hold open
// (of the register, only its engine's files), each once.
qint64 sharedHeld(const QList<qint64> &pids, qint64 registerPid)
{
    QHash<std::pair<quint64, quint64>, qint64> objects;
    auto add = [&objects](qint64 pid, bool engineOnly) {
        DIR *dir = ::opendir(QStringLiteral("/proc/%1/fd").arg(pid).toLocal8Bit().constData());
        if (!dir)
            return;
        while (const dirent *entry = ::readdir(dir)) {
            char target[512];
            const ssize_t n = ::readlinkat(::dirfd(dir), entry->d_name, target, sizeof target - 1);
            if (n <= 0)
                continue;
            const QByteArray link(target, n);
            const bool shared = link.startsWith("/dev/shm/") || link.contains("memfd:") || link.endsWith(" (deleted)");
            struct stat st {};
            if (shared && (!engineOnly || link.contains("/.org.chromium."))
                && ::fstatat(::dirfd(dir), entry->d_name, &st, 0) == 0 && S_ISREG(st.st_mode))
                objects[{quint64(st.st_dev), quint64(st.st_ino)}] = qint64(st.st_blocks) * 512;
        }
        ::closedir(dir);
    };
    for (qint64 pid : pids)
        add(pid, false);
    add(registerPid, true);
    qint64 sum = 0;
    for (qint64 bytes : std::as_const(objects))
        sum += bytes;
    return sum;
}

// A page of count pictures that decode to side × side pixels each, drawn small.
QByteArray picturesPage(TestHttpServer &server, const QByteArray &name, int count, int side)
{
    const QByteArray picture = hugepicture::png(quint32(side));
    QByteArray page = "<html><body>Baner";
    for (int i = 0; i < count; ++i) {
        const QByteArray file = name + QByteArray::number(i) + ".png";
        server.set(kBase + file, 200, picture, "image/png");
        page += "<img src=\"" + file + "\" width=\"16\" height=\"16\">";
    }
    server.set(kBase + name + ".html", 200, page + "</body></html>", "text/html");
    return name + ".html";
}

// --show <url> <ms>: a banner view showing the page for ms, what happens
// to it on standard output.
int runShowing(int argc, char **argv)
{
    QApplication app(argc, argv);
    BannerView view;
    view.timeoutMs = kLoadMs;
    view.resize(400, 60);
    view.show();
    QObject::connect(&view, &BannerView::pageShown, [] { std::puts("shown"); std::fflush(stdout); });
    QObject::connect(&view, &BannerView::pageDropped, [] { std::puts("dropped"); std::fflush(stdout); });
    QObject::connect(view.budget(), &RendererBudget::ended, [](qint64, const QString &why) {
        std::printf("ended: %s\n", qPrintable(why));
        std::fflush(stdout);
    });
    view.Navigate(QUrl(QString::fromLocal8Bit(argv[2])));
    QTimer::singleShot(std::atoi(argv[3]), &app, &QCoreApplication::quit);
    return QApplication::exec();
}

// A line from fd, without its end; empty at the end of the stream.
std::string readLine(int fd)
{
    std::string line;
    char c;
    while (::read(fd, &c, 1) == 1 && c != '\n')
        line += c;
    return line;
}

// Waits, the event loop running, until standard input has a line.
void waitForInput()
{
    (void)QTest::qWaitFor(
        [] {
            pollfd in{STDIN_FILENO, POLLIN, 0};
            return ::poll(&in, 1, 0) > 0;
        },
        kLoadMs);
}

void say(const char *format, long long value)
{
    std::printf(format, value);
    std::fflush(stdout);
}

// --reuse-register <page> <costly page>: the register inside the
// namespaces. Tells its helper (on standard input and output) its page's
// renderer, waits while the helper gives the renderer's id to another
// process, then shows the costly page and tells whether the watch ended
// its renderer.
int runReuseRegister(int argc, char **argv)
{
    QApplication app(argc, argv);
    BannerView view;
    view.timeoutMs = kLoadMs;
    view.show();
    QSignalSpy shown(&view, &BannerView::pageShown);
    QSignalSpy ended(view.budget(), &RendererBudget::ended);
    view.Navigate(QUrl(QString::fromLocal8Bit(argv[2])));
    if (!shown.wait(kLoadMs) || !view.page())
        return 3;
    // The watch has found the renderer.
    const qint64 renderer = view.page()->renderProcessPid();
    if (!QTest::qWaitFor([&] { return view.budget()->peak(renderer).residentBytes > 0; }, 10000))
        return 4;
    say("renderer %lld\n", renderer);
    // The helper ends it and starts a process of its own with its id; the
    // engine meanwhile hears of the renderer's end (and reaps it).
    waitForInput();
    if (readLine(STDIN_FILENO) != "reused")
        return 5;
    // Many of the watch's reads, its slowest included.
    QTest::qWait(3000);
    say("ended by the watch %lld\n", ended.count());
    shown.clear();
    view.Navigate(QUrl(QString::fromLocal8Bit(argv[3])));
    if (!QTest::qWaitFor([&] { return !ended.isEmpty(); }, kLoadMs))
        return 6;
    const qint64 next = ended.first().first().toLongLong();
    std::printf("why: %s\n", qPrintable(ended.first().at(1).toString()));
    say("next renderer ended by the watch %lld\n", next);
    // Once that id is free again the helper makes it the next one given:
    // the page once more, its renderer likely under the same id.
    waitForInput();
    if (readLine(STDIN_FILENO) != "again")
        return 7;
    ended.clear();
    view.Navigate(QUrl(QString::fromLocal8Bit(argv[3])));
    if (!QTest::qWaitFor([&] { return !ended.isEmpty(); }, kLoadMs))
        return 8;
    const qint64 again = ended.first().first().toLongLong();
    say(again == next ? "the same id again, ended by the watch %lld\n" : "another id, ended by the watch %lld\n", again);
    return 0;
}

// --reuse-helper <page> <costly page>: the first process of the private
// pid namespace (it keeps the user namespace's capabilities, which let it
// choose ids); the register runs as its child without them.
int runReuseHelper(int, char **argv)
{
    int toRegister[2], fromRegister[2];
    if (::pipe(toRegister) != 0 || ::pipe(fromRegister) != 0)
        return 10;
    const pid_t registerPid = ::fork();
    if (registerPid == 0) {
        ::dup2(toRegister[0], STDIN_FILENO);
        ::dup2(fromRegister[1], STDOUT_FILENO);
        ::close(toRegister[1]);
        ::close(fromRegister[0]);
        ::prctl(PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0, 0);
        ::execl("/proc/self/exe", argv[0], "--reuse-register", argv[2], argv[3], nullptr);
        ::_exit(127);
    }
    ::close(toRegister[0]);
    ::close(fromRegister[1]);
    auto tell = [&](const char *line) { (void)!::write(toRegister[1], line, std::strlen(line)); };
    int status = 0;
    auto finish = [&](int code) {
        ::close(toRegister[1]);
        ::waitpid(registerPid, &status, 0);
        say("register status %lld\n", WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
        return code;
    };

    long long renderer = 0;
    if (std::sscanf(readLine(fromRegister[0]).c_str(), "renderer %lld", &renderer) != 1)
        return finish(11);
    say("renderer %lld\n", renderer);
    // The renderer ends (as by itself), and once its id is free, a process
    // of this one's, 600 MiB resident, takes it.
    ::kill(pid_t(renderer), SIGKILL);
    const QString proc = QStringLiteral("/proc/%1").arg(renderer);
    QElapsedTimer clock;
    clock.start();
    while (QFileInfo::exists(proc) && clock.elapsed() < 10000)
        ::usleep(200);
    int stranger = -1;
    int ready[2];
    if (::pipe(ready) != 0)
        return finish(12);
    for (int attempt = 0; attempt < 20 && stranger != renderer; ++attempt) {
        if (stranger > 0) {
            ::kill(stranger, SIGKILL);
            ::waitpid(stranger, nullptr, 0);
        }
        const int last = ::open("/proc/sys/kernel/ns_last_pid", O_WRONLY | O_CLOEXEC);
        if (last < 0)
            return finish(13);
        const QByteArray before = QByteArray::number(renderer - 1);
        const bool chosen = ::write(last, before.constData(), size_t(before.size())) == before.size();
        ::close(last);
        if (!chosen)
            return finish(14);
        stranger = ::fork();
        if (stranger == 0) {
            ::close(toRegister[1]);
            ::close(fromRegister[0]);
            ::close(ready[0]);
            const size_t bytes = size_t(600) << 20;
            void *memory = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (memory != MAP_FAILED)
                std::memset(memory, 1, bytes);
            (void)!::write(ready[1], "r", 1);
            for (;;)
                ::pause();
        }
    }
    if (stranger != renderer) {
        say("the renderer's id was not free: the last process made got %lld\n", stranger);
        ::kill(stranger, SIGKILL);
        return finish(15); // the id was taken: the test sets the scene again
    }
    char c;
    (void)!::read(ready[0], &c, 1);
    say("reused %lld\n", stranger);
    tell("reused\n");
    for (std::string line; !(line = readLine(fromRegister[0])).empty();) {
        std::printf("register: %s\n", line.c_str());
        long long ended = 0;
        if (std::sscanf(line.c_str(), "next renderer ended by the watch %lld", &ended) != 1)
            continue;
        const QString endedProc = QStringLiteral("/proc/%1").arg(ended);
        clock.restart();
        while (QFileInfo::exists(endedProc) && clock.elapsed() < 10000)
            ::usleep(200);
        const int last = ::open("/proc/sys/kernel/ns_last_pid", O_WRONLY | O_CLOEXEC);
        const QByteArray before = QByteArray::number(ended - 1);
        if (last >= 0) {
            (void)!::write(last, before.constData(), size_t(before.size()));
            ::close(last);
        }
        tell("again\n");
    }
    const bool alive = ::waitpid(stranger, &status, WNOHANG) == 0;
    say(alive ? "the process with the reused id lives: %lld\n" : "the process with the reused id was ended: %lld\n",
        alive ? stranger : WTERMSIG(status));
    ::kill(stranger, SIGKILL);
    ::waitpid(stranger, nullptr, 0);
    return finish(alive ? 0 : 16);
}

} // namespace

class BannerBudgetTest : public QObject
{
    Q_OBJECT

private:
    TestHttpServer m_server;

    // Runs this program with args until it ends, the server answering
    // meanwhile; its standard output.
    QByteArray run(const QString &program, const QStringList &args, int *exitCode)
    {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(program, args);
        if (!child.waitForStarted())
            return {};
        (void)QTest::qWaitFor([&child] { return child.state() == QProcess::NotRunning; }, 3 * kLoadMs);
        *exitCode = child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
        return child.readAllStandardOutput();
    }

private slots:
    // Pages whose pictures decode to far more than the budget, in one
    // picture or in many: sampled every few milliseconds from outside the
    // register, the page's renderers' resident memory (without its shared
    // part, RssAnon + RssFile) plus the system's shared memory grown since
    // before stays within the budget, and so does the same plus the shared
    // memory objects the register's engine holds, counted each once. The
    // page is dropped.
    void sharedMemoryWithinBudget_data()
    {
        QTest::addColumn<QByteArray>("page");
        QTest::newRow("a picture of 23160 × 23160 (2 GiB)") << picturesPage(m_server, "ogromny", 1, 23160);
        QTest::newRow("20 pictures of 23160 × 23160") << picturesPage(m_server, "dwadziescia", 20, 23160);
        QTest::newRow("24 pictures of 8192 × 8192 (256 MiB each)") << picturesPage(m_server, "srednie", 24, 8192);
    }
    void sharedMemoryWithinBudget()
    {
        QFETCH(QByteArray, page);
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        const qint64 shmemBefore = systemShmem();
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--show"), m_server.url(kBase + page), QString::number(kSampleMs)});
        QVERIFY(child.waitForStarted());
        qint64 peakResident = 0, peakShmem = 0, peakHeld = 0, peakSystemSum = 0, peakHeldSum = 0, samples = 0;
        bool others = false;
        QSet<qint64> seen;
        QElapsedTimer clock;
        clock.start();
        while (child.state() != QProcess::NotRunning && clock.elapsed() < 3 * kLoadMs) {
            const QList<qint64> pids = pageProcesses(child.processId());
            qint64 resident = 0;
            for (qint64 pid : pids) {
                const QByteArray status = "\n" + procFile(QStringLiteral("/proc/%1/status").arg(pid));
                resident += kbField(status, "RssAnon:") + kbField(status, "RssFile:");
                seen << pid;
            }
            const qint64 shmem = systemShmem() - shmemBefore;
            const qint64 held = sharedHeld(pids, child.processId());
            peakResident = qMax(peakResident, resident);
            peakShmem = qMax(peakShmem, shmem);
            peakHeld = qMax(peakHeld, held);
            peakSystemSum = qMax(peakSystemSum, resident + shmem);
            peakHeldSum = qMax(peakHeldSum, resident + held);
            ++samples;
            if (samples % 50 == 1) {
                QSet<qint64> ours(pids.begin(), pids.end());
                for (qint64 c : childrenOf(child.processId()))
                    ours << c;
                others = others || otherEngineRuns(ours);
            }
            QTest::qWait(5);
        }
        const QByteArray said = child.readAllStandardOutput();
        qInfo("%s: %lld samples over %lld ms; peaks: renderers resident %lld MiB, system shared memory %+lld MiB, "
              "shared objects of the engine %lld MiB; renderers + system shared %lld MiB, renderers + objects %lld "
              "MiB (budget %lld MiB)%s; the register said: %s",
              page.constData(), samples, clock.elapsed(), peakResident >> 20, peakShmem >> 20, peakHeld >> 20,
              peakSystemSum >> 20, peakHeldSum >> 20, RendererBudget::kResidentBytes >> 20,
              others ? "; another engine ran on the machine meanwhile" : "",
              said.simplified().constData());
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QVERIFY(!seen.isEmpty());
        QVERIFY2(peakHeldSum <= RendererBudget::kResidentBytes, qPrintable(QString::number(peakHeldSum >> 20)));
        // The system's figure holds what every program on the machine does:
        // judged when no other engine ran meanwhile.
        if (!others)
            QVERIFY2(peakSystemSum <= RendererBudget::kResidentBytes, qPrintable(QString::number(peakSystemSum >> 20)));
        QVERIFY2(said.contains("dropped") && said.contains("ended: "), said.constData());
    }

    // A renderer's id taken by another process, in a private pid namespace
    // where the ids are chosen: the process is not ended, and the next
    // page's renderer is watched (ended over its budget).
    void reusedIdIsNotTheRenderer()
    {
        const QString unshare = QStandardPaths::findExecutable(QStringLiteral("unshare"));
        if (unshare.isEmpty())
            QSKIP("no unshare program");
        const QString plain = m_server.url(kBase + "zwykly.html");
        m_server.set(kBase + "zwykly.html", 200, "<html><body>Baner</body></html>", "text/html");
        const QString costly = m_server.url(kBase + picturesPage(m_server, "kolejny", 1, 23160));
        int code = -1;
        // An ordinary user may make these namespaces when the system lets
        // it: the check first.
        (void)run(unshare, {QStringLiteral("--user"), QStringLiteral("--pid"), QStringLiteral("--mount"),
                            QStringLiteral("--fork"), QStringLiteral("--mount-proc"), QStringLiteral("true")},
                  &code);
        if (code != 0)
            QSKIP("this system gives an ordinary user no private user, pid and mount namespace");
        // The ended renderer's id may be taken first by another process or
        // thread of the namespace (the engine's, on a busy machine): the
        // scene is then set again, and a run that never gets the id is
        // skipped, not judged.
        constexpr int kIdTaken = 15;
        QByteArray said;
        for (int attempt = 0; attempt < 3 && (attempt == 0 || code == kIdTaken); ++attempt) {
            said = run(unshare,
                       {QStringLiteral("--user"), QStringLiteral("--pid"), QStringLiteral("--mount"),
                        QStringLiteral("--fork"), QStringLiteral("--mount-proc"), QStringLiteral("--keep-caps"),
                        QStringLiteral("--map-user=%1").arg(::getuid()), QStringLiteral("--map-group=%1").arg(::getgid()),
                        QCoreApplication::applicationFilePath(), QStringLiteral("--reuse-helper"), plain, costly},
                       &code);
            qInfo("exit %d:\n%s", code, said.constData());
        }
        if (code == kIdTaken)
            QSKIP("the ended renderer's id was taken by another process of the namespace in every attempt");
        QCOMPARE(code, 0);
        QVERIFY(said.contains("the process with the reused id lives"));
        QVERIFY(said.contains("register: ended by the watch 0"));
        QVERIFY(said.contains("register: next renderer ended by the watch"));
        // The renderer after it, under the id the watch ended (or another,
        // when the engine took that id first), is ended too.
        QVERIFY(said.contains("register: the same id again, ended by the watch")
                || said.contains("register: another id, ended by the watch"));
        QVERIFY(said.contains("register status 0"));
    }
};

int main(int argc, char **argv)
{
    if (argc == 4 && qstrcmp(argv[1], "--show") == 0)
        return runShowing(argc, argv);
    if (argc == 4 && qstrcmp(argv[1], "--reuse-register") == 0)
        return runReuseRegister(argc, argv);
    if (argc == 4 && qstrcmp(argv[1], "--reuse-helper") == 0)
        return runReuseHelper(argc, argv);
    QApplication app(argc, argv);
    if (runsAsRoot())
        return runAsNobody(app.arguments().mid(1));
    BannerBudgetTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_bannerbudget.moc"
