// Programs that use the embedded engine end without a signal: one run many
// times over, and one that goes on while its Firebird root is made again,
// as every benchmark's preparation makes it (the engine's character set
// library in use by the running program).
#include <QtTest>

#include "fbfixture.h"

namespace {

const char *const kConf = "Providers = Remote,Engine12\nServerMode = SuperClassic\nUdfAccess = None\n";

// Makes (or makes again) a Firebird root in <root> with the project's script;
// with changeLibrary, then gives its character set library other bytes (one
// more at the end), renamed into place as a package update would.
bool makeRoot(const QString &root, bool changeLibrary, QString &output)
{
    const QString script = QStringLiteral(
        ". \"$1/scripts/firebird-root.sh\" && kolmira_fb_make_root \"$2\" &&"
        " kolmira_fb_put_file \"$2/firebird.conf\" || exit 1\n"
        "if [ \"$3\" = change ]; then\n"
        "  f=\"$2/intl/libfbintl.so\"; cat \"$f\" > \"$f.tmp\" && printf x >> \"$f.tmp\" && mv -f \"$f.tmp\" \"$f\"\n"
        "fi\n");
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("bash"), {QStringLiteral("-c"), script, QStringLiteral("bash"),
                                     QStringLiteral(KOLMIRA_SOURCE_DIR), root,
                                     changeLibrary ? QStringLiteral("change") : QStringLiteral("keep")});
    p.write(kConf);
    p.closeWriteChannel();
    const bool done = p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    output = QString::fromLocal8Bit(p.readAll());
    return done;
}

// How a run of the program ended, for a failure message.
QString ending(QProcess &p)
{
    return QStringLiteral("exit status %1, code %2, error output: %3")
        .arg(p.exitStatus() == QProcess::NormalExit ? QStringLiteral("normal") : QStringLiteral("crash"))
        .arg(p.exitCode())
        .arg(QString::fromLocal8Bit(p.readAllStandardError()));
}

bool endedWell(const QProcess &p)
{
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

} // namespace

class EngineExitTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY2(embeddedEngineAvailable(), "run under scripts/with-test-services.sh (embedded Firebird engine)");
    }

    void endsWithoutASignal()
    {
        TestDatabase db(true);
        QVERIFY2(db.ok(), qPrintable(db.error()));
        for (int run = 1; run <= 12; ++run) {
            QProcess p;
            p.start(QStringLiteral(KOLMIRA_ENGINE_USER), {db.path()});
            QVERIFY2(p.waitForFinished(60000), qPrintable(QStringLiteral("run %1 did not end").arg(run)));
            QVERIFY2(endedWell(p), qPrintable(QStringLiteral("run %1: %2").arg(run).arg(ending(p))));
        }
    }

    void rootMadeAgainUnderARunningProgram_data()
    {
        QTest::addColumn<bool>("changed");
        QTest::newRow("the same files") << false;
        QTest::newRow("the character set library changed") << true;
    }

    void rootMadeAgainUnderARunningProgram()
    {
        QFETCH(bool, changed);
        TestDatabase db(true);
        QVERIFY2(db.ok(), qPrintable(db.error()));
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString root = folder.filePath(QStringLiteral("firebird"));
        const QString lock = folder.filePath(QStringLiteral("lock"));
        QVERIFY(QDir().mkpath(lock));
        QString output;
        QVERIFY2(makeRoot(root, changed, output), qPrintable(output));

        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("FIREBIRD"), root);
        env.insert(QStringLiteral("FIREBIRD_LOCK"), lock);
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(KOLMIRA_ENGINE_USER), {db.path(), QStringLiteral("--wait")});
        QDeadlineTimer deadline(60000);
        QByteArray said;
        while (!said.contains("attached") && p.state() != QProcess::NotRunning && !deadline.hasExpired()) {
            p.waitForReadyRead(1000);
            said += p.readAllStandardOutput();
        }
        QVERIFY2(said.contains("attached"), qPrintable(ending(p)));

        QVERIFY2(makeRoot(root, false, output), qPrintable(output));
        p.write("go on\n");
        p.closeWriteChannel();
        QVERIFY(p.waitForFinished(60000));
        QVERIFY2(endedWell(p), qPrintable(ending(p)));
    }

    // Last: the engine stays shut down for the rest of the process.
    void shutdownDetachesWhatIsAttachedAndRefusesMore()
    {
        TestDatabase db;
        QVERIFY2(db.ok(), qPrintable(db.error()));
        fb::Database attached;
        db.connect(attached);
        fb::Transaction tr(attached);
        tr.start();

        fb::shutdownEngine();
        QVERIFY(fb::isEngineShutDown());
        QVERIFY(!attached.isConnected());
        QVERIFY(!tr.isActive());
        fb::shutdownEngine(); // again: nothing to do

        fb::Database later;
        try {
            db.connect(later);
            QFAIL("attached after the engine was shut down");
        } catch (const fb::Error &e) {
            QVERIFY(!e.isServerError());
        }
        QVERIFY(!later.isConnected());
    }
};

QTEST_GUILESS_MAIN(EngineExitTest)
#include "test_engineexit.moc"
