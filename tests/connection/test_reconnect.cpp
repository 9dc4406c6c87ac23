// A connection that the server drops under a running list: the loopback
// server of this test alone (scripts/firebird-instance.sh) is stopped and
// started while the data module's list stays open, and the next command
// attaches again instead of failing until the program restarts.
#include <QtTest>

#include "importdanych.h"
#include "mainlist.h"
#include "tdm.h"

#include "../import/dumpbuilder.h"

namespace {

// A private Firebird server in a folder of its own, removed at the end.
class Instance
{
public:
    Instance()
    {
        if (!m_parent.isValid())
            return;
        // As root the server runs as the firebird user, which must pass
        // through the folder.
        QFile::setPermissions(m_parent.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                   | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther
                                                   | QFile::ExeOther);
        m_dir = m_parent.filePath(QStringLiteral("instance"));
    }
    ~Instance()
    {
        if (!m_dir.isEmpty())
            script({QStringLiteral("remove"), m_dir});
    }

    bool start() { return script({QStringLiteral("start"), m_dir}) && readEnvironment(); }
    bool stop() { return script({QStringLiteral("stop"), m_dir}); }

    QString server;
    QString folder;
    QString password;
    QString output;

private:
    bool script(const QStringList &args)
    {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(QStringLiteral(KOLMIRA_SOURCE_DIR "/scripts/firebird-instance.sh"), args);
        const bool ok = p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
        output = QString::fromLocal8Bit(p.readAll());
        return ok;
    }
    bool readEnvironment()
    {
        QProcess p;
        p.start(QStringLiteral("bash"),
                {QStringLiteral("-c"), QStringLiteral(". \"$1/instance.env\" && printf '%s\\n' "
                                                      "\"$KOLMIRA_FB_SERVER\" \"$KOLMIRA_FB_SERVER_DB_DIR\" "
                                                      "\"$KOLMIRA_SYSDBA_PASSWORD\""),
                 QStringLiteral("instance-env"), m_dir});
        if (!p.waitForFinished(30000) || p.exitCode() != 0)
            return false;
        const QStringList lines = QString::fromLocal8Bit(p.readAllStandardOutput()).split(QLatin1Char('\n'));
        if (lines.size() < 3)
            return false;
        server = lines[0];
        folder = lines[1];
        password = lines[2];
        return !server.isEmpty();
    }

    QTemporaryDir m_parent;
    QString m_dir;
};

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

    std::unique_ptr<Instance> m_instance;
    std::unique_ptr<TDM> m_dm;
    QTemporaryDir m_files;
};

void ReconnectTest::initTestCase()
{
    QVERIFY(m_files.isValid());
    m_instance = std::make_unique<Instance>();
    QVERIFY2(m_instance->start(), qPrintable(m_instance->output));
    const QString database = m_instance->folder + QStringLiteral("/reconnect.fdb");
    QProcess create;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KOLMIRA_SYSDBA_PASSWORD"), m_instance->password);
    create.setProcessEnvironment(env);
    create.setProcessChannelMode(QProcess::MergedChannels);
    create.start(QStringLiteral(KOLMIRA_SOURCE_DIR "/scripts/create-db.sh"),
                 {m_instance->server + QLatin1Char(':') + database, QStringLiteral("--sample")});
    QVERIFY(create.waitForFinished(120000));
    QVERIFY2(create.exitCode() == 0, create.readAll().constData());

    m_dm = std::make_unique<TDM>();
    m_dm->DB.setDatabaseName(m_instance->server + QLatin1Char(':') + database);
    m_dm->DB.setParams({QStringLiteral("user_name=SYSDBA"), QStringLiteral("password=") + m_instance->password,
                        QStringLiteral("lc_ctype=WIN1250")});
    m_dm->DB.connect();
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
