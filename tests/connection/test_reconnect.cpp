// A connection that the server drops under a running list: the loopback
// server of this test alone (scripts/firebird-instance.sh) is stopped and
// started while the data module's list stays open, and the next command
// attaches again instead of failing until the program restarts.
#include <QtTest>

#include "bladpolecenia.h"
#include "importdanych.h"
#include "mainlist.h"
#include "tdm.h"

#include "../import/dumpbuilder.h"
#include "../support/firebirdinstance.h"

namespace {

struct Messages : ImportMessages
{
    QStringList events;
    void plainMessage(const QString &text) override { events << QStringLiteral("plain:") + text; }
    void errorBox(const QString &text) override { events << QStringLiteral("error:") + text; }
    void hideWaitingWindow() override { events << QStringLiteral("hide"); }
};

} // namespace

class ReconnectTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void restartedServerUnderARunningList();
    void serverDownFailsOnceThenComesBack();

private:
    bool restartServer();
    int sortByRegistration();

    std::unique_ptr<FirebirdInstance> m_instance;
    std::unique_ptr<TDM> m_dm;
    QTemporaryDir m_files;
};

void ReconnectTest::initTestCase()
{
    QVERIFY(m_files.isValid());
    m_instance = std::make_unique<FirebirdInstance>();
    QVERIFY2(m_instance->start(), qPrintable(m_instance->output));
    const QString database = createInstanceDatabase(*m_instance, QStringLiteral("reconnect.fdb"), true);
    QVERIFY(!database.isEmpty());

    m_dm = std::make_unique<TDM>();
    connectAsAdministrator(m_dm->DB, *m_instance, database);
    m_dm->dstTankowania.open();
    QVERIFY(m_dm->dstTankowania.rowCount() > 0);
}

void ReconnectTest::cleanupTestCase()
{
    m_dm.reset();
    m_instance.reset();
}

bool ReconnectTest::restartServer()
{
    if (!m_instance->stop()) {
        qWarning("stop: %s", qPrintable(m_instance->output));
        return false;
    }
    if (!m_instance->start()) {
        qWarning("start: %s", qPrintable(m_instance->output));
        return false;
    }
    return true;
}

int ReconnectTest::sortByRegistration()
{
    return mainlist::sortBy(*m_dm, QStringLiteral("NRREJ"), 0);
}

// The server restarts while the list is open: the next commands (a sort, an
// import) work on a new attachment, and the list shows its rows again.
void ReconnectTest::restartedServerUnderARunningList()
{
    fb::Dataset &list = m_dm->dstTankowania;
    const int rows = list.rowCount();
    QVERIFY(restartServer());
    QVERIFY(!m_dm->DB.isAlive());

    QCOMPARE(sortByRegistration(), 0);
    QVERIFY(m_dm->DB.isAlive());
    QVERIFY(list.isOpen());
    QCOMPARE(list.rowCount(), rows);

    // Restarted again, under the import this time.
    QVERIFY(restartServer());
    dumpbuilder::Fuelling f;
    f.hundredths = 777;
    f.day = 5;
    const QString dump = m_files.filePath(QStringLiteral("after-restart.tkf"));
    {
        QFile file(dump);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(dumpbuilder::dump("ON", "0000123", {f}));
    }
    ImportState state;
    state.PlikKlucza = dump;
    Messages messages;
    ImportDanych(*m_dm, state, messages).ImportujDane();
    QCOMPARE(messages.events, QStringList());
    QCOMPARE(state.IloscDodanych, 1);
    QCOMPARE(list.recordCount(), rows + 1);
}

// A command while the server is down fails with a message; once it is back,
// the next command works: no dead end until the program restarts.
void ReconnectTest::serverDownFailsOnceThenComesBack()
{
    QVERIFY2(m_instance->stop(), qPrintable(m_instance->output));
    try {
        sortByRegistration();
        QFAIL("sorted with the server down");
    } catch (const fb::Error &e) {
        QVERIFY(e.isServerError());
        QVERIFY2(fb::Database::isConnectionLost(e), qPrintable(e.message()));
        // Its box: what failed and why in Polish, then the server's own text.
        const QString box = bladPolecenia(bledypolecen::kSortowanie, e);
        const QString what = bledypolecen::kSortowanie + QLatin1Char(' ');
        QVERIFY2(box.startsWith(what), qPrintable(box));
        const QString reason = box.section(QStringLiteral("\n\n"), 0, 0).mid(what.size());
        QVERIFY2(reason == QStringLiteral("Nie można nawiązać połączenia z serwerem bazy danych!")
                     || reason == QStringLiteral("Połączenie z serwerem bazy danych zostało przerwane!"),
                 qPrintable(box));
        QCOMPARE(box.section(QStringLiteral("\n\n"), 1), e.message());
    }
    ImportState state;
    state.PlikKlucza = m_files.filePath(QStringLiteral("not-read.tkf"));
    Messages messages;
    ImportDanych(*m_dm, state, messages).ImportujDane();
    QCOMPARE(messages.events, (QStringList{QStringLiteral("error:Nie można nawiązać połączenia z serwerem bazy danych!"),
                                           QStringLiteral("hide")}));
    QCOMPARE(state.IloscDodanych, 0);

    QVERIFY2(m_instance->start(), qPrintable(m_instance->output));
    QCOMPARE(sortByRegistration(), 0);
    QVERIFY(m_dm->dstTankowania.isOpen());
    QVERIFY(m_dm->dstTankowania.rowCount() > 0);
}

QTEST_GUILESS_MAIN(ReconnectTest)
#include "test_reconnect.moc"
