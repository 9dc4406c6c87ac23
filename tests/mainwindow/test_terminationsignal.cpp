// SIGTERM and SIGINT to a program connected to a database: the program's
// own handlers take them, also after the client library's first attach
// (which installs handlers of its own), the event loop ends, and the
// connection is still the program's to close: the library shut nothing down
// under it, not even while the signals come in the middle of its queries.
// A test program of its own: the signal handlers are process-wide.
#include <QtTest>

#include "fbfixture.h"
#include "fbstatement.h"
#include "terminationsignal.h"

#include <atomic>
#include <csignal>
#include <thread>

#include <unistd.h>

namespace {

void *handlerOf(int signal)
{
    struct sigaction current = {};
    sigaction(signal, nullptr, &current);
    return reinterpret_cast<void *>(current.sa_handler);
}

} // namespace

class TerminationSignalTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY2(embeddedEngineAvailable(), "run under scripts/with-test-services.sh (embedded Firebird engine)");
        QVERIFY(m_db.ok());
        // Before any call into the client library, as the program does.
        takeTerminationSignals();
        m_ours = handlerOf(SIGTERM);
        QVERIFY(m_ours != reinterpret_cast<void *>(SIG_DFL));
        QCOMPARE(handlerOf(SIGINT), m_ours);
        m_db.connect(m_connection);
        QVERIFY(m_connection.isConnected());
        quitOnTerminationSignal();
    }

    // The library's first attach put its own handlers in; the program's are
    // back after it.
    void theProgramKeepsTheSignals()
    {
        QCOMPARE(handlerOf(SIGTERM), m_ours);
        QCOMPARE(handlerOf(SIGINT), m_ours);
        // A second connection changes nothing.
        fb::Database second;
        m_db.connect(second);
        QCOMPARE(handlerOf(SIGTERM), m_ours);
        second.disconnect();
    }

    // Signals sent to the process (any thread may take them) while the main
    // thread works on the connection: every query goes through, nothing is
    // shut down, and the signal waits for the event loop.
    void signalsDuringQueries_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
    }
    void signalsDuringQueries()
    {
        QFETCH(int, signal);
        std::atomic<bool> done{false};
        std::atomic<int> sent{0};
        std::thread sender([&] {
            while (!done.load() && sent.load() < 200) {
                ::kill(::getpid(), signal);
                ++sent;
                ::usleep(2000);
            }
        });
        int queries = 0;
        QElapsedTimer clock;
        clock.start();
        try {
            while (sent.load() < 200 && clock.elapsed() < 30000) {
                fb::Transaction t(m_connection);
                t.start();
                fb::Statement q(m_connection, t);
                q.prepare(QStringLiteral("select count(*) from rdb$relations r1 cross join rdb$database"));
                q.execute();
                QVERIFY(q.fetch());
                t.commit();
                ++queries;
            }
        } catch (const std::exception &e) {
            done = true;
            sender.join();
            QFAIL(e.what());
        }
        done = true;
        sender.join();
        QVERIFY(queries > 0);
        QVERIFY(terminationRequested());
        QVERIFY(!fb::isEngineShutDown());
        QVERIFY(m_connection.isAlive());
        // The loop that runs now ends at once: the signals are waiting for it.
        QTimer::singleShot(30000, [] { QCoreApplication::exit(1); });
        QCOMPARE(QCoreApplication::exec(), 0);
    }

    // One signal while the loop runs, as the program idles in its window.
    void aSignalEndsTheEventLoop_data() { signalsDuringQueries_data(); }
    void aSignalEndsTheEventLoop()
    {
        QFETCH(int, signal);
        QTimer::singleShot(0, [signal] { std::raise(signal); });
        bool timedOut = false;
        QTimer::singleShot(30000, [&] {
            timedOut = true;
            QCoreApplication::exit(1);
        });
        QCOMPARE(QCoreApplication::exec(), 0);
        QVERIFY(!timedOut);
        // The program ends the engine itself, on the main thread.
        QVERIFY(m_connection.isAlive());
        QVERIFY(!fb::isEngineShutDown());
    }

    void cleanupTestCase()
    {
        fb::shutdownEngine();
        QVERIFY(!m_connection.isConnected());
    }

private:
    TestDatabase m_db;
    fb::Database m_connection;
    void *m_ours = nullptr;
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
