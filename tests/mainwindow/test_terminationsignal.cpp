// SIGTERM to a program connected to a database: the client library closes
// the connections, and the program's event loop ends instead of running on
// without them. A test program of its own: the client library stays shut
// down afterwards.
#include <QtTest>

#include "fbfixture.h"
#include "terminationsignal.h"

#include <csignal>

class TerminationSignalTest : public QObject
{
    Q_OBJECT
private slots:
    void sigtermEndsTheEventLoop()
    {
        QVERIFY2(embeddedEngineAvailable(), "run under scripts/with-test-services.sh (embedded Firebird engine)");
        TestDatabase db;
        QVERIFY2(db.ok(), qPrintable(db.error()));
        fb::Database connection;
        db.connect(connection);
        quitOnTerminationSignal();

        QTimer::singleShot(0, [] { std::raise(SIGTERM); });
        bool timedOut = false;
        QTimer::singleShot(30000, [&] {
            timedOut = true;
            QCoreApplication::exit(1);
        });
        QCOMPARE(QCoreApplication::exec(), 0);
        QVERIFY(!timedOut);
    }
};

// Without the test library's crash handler, which would take the signal for a crash.
int main(int argc, char *argv[])
{
    // An engine lock folder of its own: the engine's shutdown must not wait
    // for the lock tables of other test programs running at the same time.
    QTemporaryDir lockFolder;
    if (lockFolder.isValid())
        qputenv("FIREBIRD_LOCK", QFile::encodeName(lockFolder.path()));
    QCoreApplication app(argc, argv);
    TerminationSignalTest test;
    QStringList args = app.arguments();
    args << QStringLiteral("-nocrashhandler");
    return QTest::qExec(&test, args);
}
#include "test_terminationsignal.moc"
