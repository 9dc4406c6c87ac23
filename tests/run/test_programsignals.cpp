// The register itself (the Tankora program, as a user starts it) on a table
// of 100,000 fuellings with its list open, ended by SIGTERM and SIGINT, many
// times over: as a desktop's logout or a shutdown ends it, and Ctrl+C in a
// terminal. Every run ends promptly, in order (exit status 0, as after the
// user's own quit), never by a crash. Also as an ordinary user while a
// banner page shows (as root the program starts no web engine).
//
// The database is on the test services' own Firebird server, as the
// register always connects through a server.
#include <QtTest>

#include "konfiguracja.h"

#include "../banners/httpserver.h"

#include <csignal>
#include <grp.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kRows = 100000;
#ifdef KOLMIRA_SANITIZED_BUILD
// Each start of the sanitized program takes several times as long.
constexpr int kRuns = 5;
constexpr int kBannerRuns = 2;
#else
constexpr int kRuns = 20;
// A banner page first shows on the rotation's first tick, 10 s after the
// start: fewer runs of these.
constexpr int kBannerRuns = 3;
#endif
constexpr uid_t kNobody = 65534;
// An end is prompt when it takes at most this, or at most as long as the
// program's start measured in the same run, whichever is longer: the start
// (the connection, the first rows of the list, the window) is the yardstick
// of how loaded the machine is.
constexpr qint64 kPromptFloorMs = 5000;

QString programPath()
{
    return qEnvironmentVariable("KOLMIRA_BUILD_DIR") + QStringLiteral("/bin/Tankora");
}

bool runTool(const QString &program, const QStringList &args, const QByteArray &input,
             const QProcessEnvironment &env, QString *output)
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForStarted(60000))
        return false;
    p.write(input);
    p.closeWriteChannel();
    const bool ok = p.waitForFinished(600000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    *output = QString::fromLocal8Bit(p.readAll());
    return ok;
}

// The fuellings: times spread over the years, several dispensers, users,
// vehicles and drivers.
QByteArray fillStatement(int rows)
{
    return QByteArrayLiteral("set term ^;\n"
                             "execute block as\n"
                             "  declare i integer = 0;\n"
                             "begin\n"
                             "  while (i < ")
        + QByteArray::number(rows)
        + QByteArrayLiteral(") do begin\n"
                            "    insert into tankowania (stliczydla, datagodz, nruzytk, przebieg, nrrej, operator,\n"
                            "                            oznurz, nrurz, rodz_zapisu, ev_time)\n"
                            "    values (mod(:i * 37, 12000) / 100.00,\n"
                            "            dateadd(minute, mod(:i * 7919, 5000000), timestamp '2005-01-01 06:00'),\n"
                            "            lpad(mod(:i, 40), 2, '0'), 10000 + mod(:i * 13, 300000),\n"
                            "            'WA ' || mod(:i, 500), 'Kier' || mod(:i, 200),\n"
                            "            iif(mod(:i, 3) = 0, 'PB95', 'ON'), lpad(mod(:i, 12), 7, '0'), 'I', 'now');\n"
                            "    i = i + 1;\n"
                            "  end\n"
                            "end^\n"
                            "set term ;^\n"
                            "commit;\n");
}

struct Run
{
    qint64 startMs = -1; // from the start to the main window
    qint64 endMs = -1;   // from the signal to the program's end
    bool crashed = false;
    bool bannerAsked = false; // a banner page was asked for before the signal
    int exitCode = -1;
    QString output;
};

} // namespace

class ProgramSignalsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        m_server = qEnvironmentVariable("KOLMIRA_FB_SERVER");
        const QString folder = qEnvironmentVariable("KOLMIRA_FB_SERVER_DB_DIR");
        m_password = qEnvironmentVariable("KOLMIRA_SYSDBA_PASSWORD");
        QVERIFY2(!m_server.isEmpty() && !folder.isEmpty() && !m_password.isEmpty(),
                 "run under scripts/with-test-services.sh (the Firebird server on loopback)");
        QVERIFY(QFile::exists(programPath()));
        QVERIFY(m_work.isValid());
        // The ordinary user's runs go through this folder to their own.
        QVERIFY(::chmod(QFile::encodeName(m_work.path()).constData(), 0755) == 0);

        // A database of this test's own on the server, filled through it.
        m_path = folder + QStringLiteral("/signals-%1.fdb").arg(QCoreApplication::applicationPid());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ISC_USER"), QStringLiteral("SYSDBA"));
        env.insert(QStringLiteral("ISC_PASSWORD"), m_password);
        QString output;
        QVERIFY2(runTool(QStringLiteral(KOLMIRA_SOURCE_DIR "/scripts/create-db.sh"),
                         {m_server + QLatin1Char(':') + m_path}, {}, env, &output),
                 qPrintable(output));
        QVERIFY2(runTool(QStringLiteral("isql-fb"), {QStringLiteral("-q"), QStringLiteral("-b"),
                                                       m_server + QLatin1Char(':') + m_path},
                         fillStatement(kRows), env, &output),
                 qPrintable(output));

        m_banners.set("/banery/", 200, "OK");
        m_banners.set("/banery/banery.info", 200, "3\r\n1.html\r\n2.html\r\n");
        for (const QByteArray page : {"1.html", "2.html", "3.html"})
            m_banners.set("/banery/" + page, 200, "<html><body><h1>Baner</h1></body></html>", "text/html");
    }

    void cleanupTestCase()
    {
        if (m_path.isEmpty())
            return;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ISC_USER"), QStringLiteral("SYSDBA"));
        env.insert(QStringLiteral("ISC_PASSWORD"), m_password);
        QString output;
        runTool(QStringLiteral("isql-fb"), {QStringLiteral("-q"), m_server + QLatin1Char(':') + m_path},
                "drop database;\n", env, &output);
    }

    void signalEndsTheProgram_data()
    {
        QTest::addColumn<int>("signal");
        QTest::addColumn<bool>("ordinaryUser");
        QTest::addColumn<int>("runs");
        QTest::newRow("SIGTERM") << int(SIGTERM) << false << kRuns;
        QTest::newRow("SIGINT") << int(SIGINT) << false << kRuns;
        QTest::newRow("SIGTERM, an ordinary user, a banner showing") << int(SIGTERM) << true << kBannerRuns;
        QTest::newRow("SIGINT, an ordinary user, a banner showing") << int(SIGINT) << true << kBannerRuns;
    }
    void signalEndsTheProgram()
    {
        QFETCH(int, signal);
        QFETCH(bool, ordinaryUser);
        QFETCH(int, runs);
        if (ordinaryUser && ::geteuid() != 0)
            QSKIP("the runs as another user need root to change to it");
        const QString home = prepareHome(ordinaryUser);
        QVERIFY(!home.isEmpty());
        qint64 worstEnd = 0;
        qint64 slowestStart = 0;
        for (int i = 0; i < runs; ++i) {
            const Run run = runOnce(home, signal, ordinaryUser);
            const QString what = QStringLiteral("run %1: start %2 ms, end %3 ms, exit code %4\n%5")
                                     .arg(i + 1)
                                     .arg(run.startMs)
                                     .arg(run.endMs)
                                     .arg(run.exitCode)
                                     .arg(run.output.right(6000));
            QVERIFY2(run.startMs >= 0, qPrintable(what));
            QVERIFY2(run.endMs >= 0, qPrintable(what));
            QVERIFY2(!run.crashed, qPrintable(what));
            if (ordinaryUser)
                QVERIFY2(run.bannerAsked, qPrintable(what));
            QVERIFY2(run.exitCode == 0, qPrintable(what));
            QVERIFY2(run.endMs <= std::max(kPromptFloorMs, run.startMs), qPrintable(what));
            worstEnd = std::max(worstEnd, run.endMs);
            slowestStart = std::max(slowestStart, run.startMs);
        }
        qInfo("%d runs: the slowest start %lld ms, the slowest end after the signal %lld ms", runs, slowestStart,
              worstEnd);
    }

private:
    // A home folder for the program's runs: konf.dat naming the test's
    // database with its password (the program moves it to the password
    // store where it has one) and, for the ordinary user, the banners'
    // address. Owned by the user who runs the program.
    QString prepareHome(bool ordinaryUser)
    {
        const QString home = m_work.filePath(ordinaryUser ? QStringLiteral("user") : QStringLiteral("root"));
        const QString config = home + QStringLiteral("/.config");
        if (!QDir().mkpath(config + QStringLiteral("/Kalvort/Kolmira")) || !QDir().mkpath(home + QStringLiteral("/runtime")))
            return {};
        if (!konfiguracja::write(config + QStringLiteral("/Kalvort/Kolmira/konf.dat"),
                                 {m_server, m_path, QStringLiteral("SYSDBA"), m_password}))
            return {};
        // A simulated 1-Wire port with a key on it, which the start checks.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ONEWIRE_KEY_TOOL"),
                   qEnvironmentVariable("KOLMIRA_BUILD_DIR") + QStringLiteral("/bin/onewire-key"));
        QString output;
        if (!runTool(QStringLiteral(KOLMIRA_SOURCE_DIR "/scripts/setup-simulated-port.sh"),
                     {home + QStringLiteral("/onewire/port1"), home + QStringLiteral("/onewire.conf")}, {}, env,
                     &output)) {
            qWarning("%s", qPrintable(output));
            return {};
        }
        if (ordinaryUser) {
            QSettings settings(config + QStringLiteral("/Kalvort/Kolmira.ini"), QSettings::IniFormat);
            settings.setValue(QStringLiteral("Web/BannerAddress"), m_banners.url("/banery/"));
            settings.sync();
            QProcess chown;
            chown.start(QStringLiteral("chown"), {QStringLiteral("-R"), QStringLiteral("%1:%1").arg(kNobody), home});
            if (!chown.waitForFinished(60000) || chown.exitCode() != 0)
                return {};
        }
        ::chmod(QFile::encodeName(home + QStringLiteral("/runtime")).constData(), 0700);
        return home;
    }

    Run runOnce(const QString &home, int signal, bool ordinaryUser)
    {
        Run run;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
        env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("kolmira.start.debug=true"));
        env.insert(QStringLiteral("KOLMIRA_ONEWIRE_CONFIG"), home + QStringLiteral("/onewire.conf"));
        if (ordinaryUser) {
            // The test services' engine folders are root's; the program
            // only talks to the server.
            env.remove(QStringLiteral("FIREBIRD"));
            env.insert(QStringLiteral("FIREBIRD_LOCK"), home + QStringLiteral("/firebird-lock"));
            // The root session's bus and keyring are not the user's.
            env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
            env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/runtime"));
            env.insert(QStringLiteral("TMPDIR"), home);
        }
        const qsizetype requestsBefore = m_banners.requests.size();
        QProcess program;
        program.setProcessEnvironment(env);
        program.setWorkingDirectory(home);
        program.setProcessChannelMode(QProcess::MergedChannels);
        if (ordinaryUser) {
            program.setChildProcessModifier([] {
                if (::setgroups(0, nullptr) != 0 || ::setresgid(kNobody, kNobody, kNobody) != 0
                    || ::setresuid(kNobody, kNobody, kNobody) != 0)
                    ::_exit(126);
                ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            });
        }
        QElapsedTimer clock;
        clock.start();
        program.start(programPath(), {});
        if (!program.waitForStarted(60000))
            return run;
        auto said = [&] {
            run.output += QString::fromLocal8Bit(program.readAll());
            return run.output;
        };
        // The main window is up, its list open.
        while (!said().contains(QStringLiteral("the main window is up")) && program.state() == QProcess::Running
               && clock.elapsed() < 120000) {
            program.waitForReadyRead(100);
        }
        if (program.state() != QProcess::Running || !run.output.contains(QStringLiteral("the main window is up"))) {
            program.kill();
            program.waitForFinished(10000);
            said();
            return run;
        }
        run.startMs = clock.elapsed();
        if (ordinaryUser) {
            // A banner page comes in and is shown.
            QElapsedTimer waited;
            waited.start();
            while (!shownAPage(requestsBefore) && program.state() == QProcess::Running && waited.elapsed() < 60000)
                QTest::qWait(20);
            run.bannerAsked = shownAPage(requestsBefore);
            QTest::qWait(500);
        } else {
            // The list's rows are laid out and painted.
            QTest::qWait(300);
        }
        if (program.state() != QProcess::Running) {
            said();
            return run;
        }
        clock.restart();
        ::kill(pid_t(program.processId()), signal);
        while (program.state() == QProcess::Running && clock.elapsed() < 60000) {
            // The loopback banner server answers on this thread.
            QTest::qWait(20);
        }
        if (program.state() == QProcess::Running) {
            program.kill();
            program.waitForFinished(10000);
            said();
            return run;
        }
        run.endMs = clock.elapsed();
        run.crashed = program.exitStatus() != QProcess::NormalExit;
        run.exitCode = program.exitCode();
        said();
        return run;
    }

    bool shownAPage(qsizetype from) const
    {
        for (qsizetype i = from; i < m_banners.requests.size(); ++i) {
            if (m_banners.requests[i].path.endsWith(".html"))
                return true;
        }
        return false;
    }

    QTemporaryDir m_work;
    QString m_server;
    QString m_path;
    QString m_password;
    TestHttpServer m_banners;
};

QTEST_GUILESS_MAIN(ProgramSignalsTest)
#include "test_programsignals.moc"
