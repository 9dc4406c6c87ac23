#include <QtTest>

#include "fb.h"
#include "konfiguracja.h"
#include "passwordstore.h"
#include "polaczzbaza.h"
#include "serverfixture.h"
#include "../support/closedport.h"

#include <QUuid>

#include <deque>

// The connection at start-up against the Firebird server on loopback and the
// Secret Service of a private session bus, with the dialog and the messages
// scripted.
class PolaczZBazaTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void firstStartAsksConnectsAndKeepsTheParameters();
    void laterStartUsesTheFileAndTheStore();
    void programFolderFileIsReadAndNeverWritten_data();
    void programFolderFileIsReadAndNeverWritten();
    void emptyServerAsksForEverything();
    void olderFilePasswordMovesIntoTheStore();
    void passwordStoreThatCannotKeepItLosesNothing();
    void passwordStoreThatCannotKeepItStillConnects();
    void missingStoredPasswordAsks();
    void damagedFileAsks_data();
    void damagedFileAsks();
    void cancelledDialogTriesNothing();
    void failuresGiveTheirMessages_data();
    void failuresGiveTheirMessages();
    void longTextsAreCutToTheirFields();

private:
    QString serverPath(const QString &name) const { return m_fixture.path(name); }
    konfiguracja::Location location() const { return {m_userDir.path(), m_programDir.path()}; }

    ServerFixture m_fixture;
    ClosedPort m_closedPort;
    QString m_server;
    QString m_serverDir;
    QString m_password;
    QString m_database;
    QTemporaryDir m_programDir;
    QTemporaryDir m_userDir;
    // The password store's entries of one test function (set by init()):
    // each test starts with an empty store, also when it runs again in the
    // same keyring.
    QString m_service;
    QString m_konfPath;        // the user's
    QString m_programKonfPath; // beside the program
};

namespace {

// The dialog and the messages, scripted: each dialog takes the next answer
// (cancel when none is left); messages are collected.
class ScriptedUi : public ConnectionUi
{
public:
    std::deque<DatabaseParameters> answers;
    int dialogs = 0;
    QStringList messages;

    DatabaseParameters PodajParametryBazy() override
    {
        ++dialogs;
        if (answers.empty())
            return {};
        DatabaseParameters next = answers.front();
        answers.pop_front();
        return next;
    }
    void showMessage(const QString &text) override { messages << text; }
};

// A store that can read but never keep anything.
class FailingStore : public PasswordStore
{
public:
    std::optional<QString> password(const QString &, const QString &) override { return std::nullopt; }
    bool setPassword(const QString &, const QString &, const QString &, QString *error) override
    {
        if (error)
            *error = QStringLiteral("no store");
        return false;
    }
};

DatabaseParameters ok(const QString &server, const QString &path, const QString &user, const QString &password)
{
    return {1, server, path, user, password};
}

QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Dates the file back a long way; a rewrite would give it a new time.
QDateTime markOld(const QString &path)
{
    const QDateTime old(QDate(2001, 2, 3), QTime(4, 5, 6));
    QFile f(path);
    if (!f.open(QIODevice::ReadWrite) || !f.setFileTime(old, QFileDevice::FileModificationTime))
        qFatal("cannot date %s back", qPrintable(path));
    return old;
}

QDateTime modified(const QString &path)
{
    return QFileInfo(path).fileTime(QFileDevice::FileModificationTime);
}

void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

} // namespace

void PolaczZBazaTest::initTestCase()
{
    if (const QString missing = ServerFixture::missingServices(); !missing.isEmpty())
        QFAIL(qPrintable(missing));
    m_fixture = ServerFixture::fromEnvironment();
    const ServerFixture &fixture = m_fixture;
    m_server = fixture.server;
    m_serverDir = fixture.folder;
    m_password = fixture.password;
    m_database = serverPath(QStringLiteral("polacz.fdb"));
    QVERIFY(m_programDir.isValid());
    QVERIFY(m_userDir.isValid());
    m_konfPath = konfiguracja::filePath(m_userDir.path());
    m_programKonfPath = konfiguracja::filePath(m_programDir.path());

    QVERIFY(fixture.createDatabase(QStringLiteral("polacz.fdb")));
    // A file that the server can open but that is no database.
    writeBytes(serverPath(QStringLiteral("notadb.fdb")), QByteArray(16384, 'x'));
    QFile::setPermissions(serverPath(QStringLiteral("notadb.fdb")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::WriteGroup);
}

void PolaczZBazaTest::init()
{
    m_service = QStringLiteral("Kolmira-test-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    QFile::remove(m_konfPath);
    QFile::remove(m_programKonfPath);
}

void PolaczZBazaTest::firstStartAsksConnectsAndKeepsTheParameters()
{
    ScriptedUi ui;
    ui.answers.push_back(ok(m_server, m_database, QStringLiteral("SYSDBA"), m_password));
    KeychainPasswordStore store(m_service);
    fb::Database db;

    QCOMPARE(PolaczZBaza(db, {location(), ui, store}), 0);

    QCOMPARE(ui.dialogs, 1);
    QCOMPARE(ui.messages, QStringList());
    QVERIFY(db.isConnected());
    QCOMPARE(db.databaseName(), m_server + QLatin1Char(':') + m_database);
    QCOMPARE(fileBytes(m_konfPath), konfiguracja::encode({m_server, m_database, QStringLiteral("SYSDBA"), QString()}));
    QCOMPARE(store.password(m_server, m_database), std::optional<QString>(m_password));
}

void PolaczZBazaTest::laterStartUsesTheFileAndTheStore()
{
    const QString server = m_server;
    KeychainPasswordStore store(m_service);
    QVERIFY(store.setPassword(server, m_database, m_password));
    QVERIFY(konfiguracja::write(m_konfPath, {server, m_database, QStringLiteral("SYSDBA"), QString()}));
    const QByteArray before = fileBytes(m_konfPath);
    const QDateTime written = markOld(m_konfPath);

    ScriptedUi ui;
    fb::Database db;
    QCOMPARE(PolaczZBaza(db, {location(), ui, store}), 0);
    QCOMPARE(ui.dialogs, 0);
    QCOMPARE(ui.messages, QStringList());
    QVERIFY(db.isConnected());
    // Nothing changed: not written again.
    QCOMPARE(fileBytes(m_konfPath), before);
    QCOMPARE(modified(m_konfPath), written);
}

void PolaczZBazaTest::programFolderFileIsReadAndNeverWritten_data()
{
    QTest::addColumn<bool>("withPassword"); // a file of an older version
    QTest::newRow("as an installation laid it") << false;
    QTest::newRow("with an older version's password") << true;
}

void PolaczZBazaTest::programFolderFileIsReadAndNeverWritten()
{
    QFETCH(bool, withPassword);
    const QString server = m_server;
    const QString database = m_database;
    KeychainPasswordStore store(m_service);
    if (!withPassword)
        QVERIFY(store.setPassword(server, database, m_password));
    const TKonfiguracja installed{server, database, QStringLiteral("SYSDBA"),
                                  withPassword ? m_password : QString()};
    QVERIFY(konfiguracja::write(m_programKonfPath, installed));
    const QByteArray before = fileBytes(m_programKonfPath);
    const QDateTime written = markOld(m_programKonfPath);

    ScriptedUi ui;
    fb::Database db;
    QCOMPARE(PolaczZBaza(db, {location(), ui, store}), 0);
    QCOMPARE(ui.dialogs, 0);
    QCOMPARE(ui.messages, QStringList());
    QVERIFY(db.isConnected());
    // The program's folder is left as it is (it may be read-only).
    QCOMPARE(fileBytes(m_programKonfPath), before);
    QCOMPARE(modified(m_programKonfPath), written);
    if (withPassword) {
        // Changed (the password moved into the store): kept in the user's folder.
        QCOMPARE(konfiguracja::read(m_konfPath),
                 std::optional<TKonfiguracja>({server, database, QStringLiteral("SYSDBA"), QString()}));
        QCOMPARE(store.password(server, database), std::optional<QString>(m_password));
    } else {
        QVERIFY(!QFileInfo::exists(m_konfPath));
    }

    // The user's file comes first.
    QVERIFY(konfiguracja::write(m_konfPath, {QString(), QStringLiteral("/inna.fdb"), QString(), QString()}));
    ScriptedUi asked;
    fb::Database other;
    QCOMPARE(PolaczZBaza(other, {location(), asked, store}), 1);
    QCOMPARE(asked.dialogs, 1);
}

void PolaczZBazaTest::emptyServerAsksForEverything()
{
    QVERIFY(konfiguracja::write(m_konfPath, {QString(), QStringLiteral("/inna/baza.fdb"), QStringLiteral("INNY"),
                                             QStringLiteral("stare")}));
    ScriptedUi ui;
    ui.answers.push_back(ok(m_server, m_database, QStringLiteral("sysdba"), m_password));
    KeychainPasswordStore store(m_service);
    fb::Database db;
    QCOMPARE(PolaczZBaza(db, {location(), ui, store}), 0);
    QCOMPARE(ui.dialogs, 1);
    QCOMPARE(konfiguracja::read(m_konfPath),
             std::optional<TKonfiguracja>({m_server, m_database, QStringLiteral("sysdba"), QString()}));
}

void PolaczZBazaTest::olderFilePasswordMovesIntoTheStore()
{
    const QString server = m_server;
    KeychainPasswordStore store(m_service);
    QCOMPARE(store.password(server, m_database), std::nullopt);
    QVERIFY(konfiguracja::write(m_konfPath, {server, m_database, QStringLiteral("SYSDBA"), m_password}));
    QCOMPARE(konfiguracja::read(m_konfPath)->Pass, m_password);

    ScriptedUi ui;
    fb::Database db;
    QCOMPARE(PolaczZBaza(db, {location(), ui, store}), 0);
    QCOMPARE(ui.dialogs, 0);
    QVERIFY(db.isConnected());
    QCOMPARE(konfiguracja::read(m_konfPath),
             std::optional<TKonfiguracja>({server, m_database, QStringLiteral("SYSDBA"), QString()}));
    QCOMPARE(store.password(server, m_database), std::optional<QString>(m_password));
}

void PolaczZBazaTest::passwordStoreThatCannotKeepItLosesNothing()
{
    QVERIFY(konfiguracja::write(m_konfPath, {m_server, m_database, QStringLiteral("SYSDBA"), m_password}));
    const QByteArray before = fileBytes(m_konfPath);
    ScriptedUi ui;
    FailingStore store;
    fb::Database db;
    QCOMPARE(PolaczZBaza(db, {location(), ui, store}), 0);
    QVERIFY(ui.messages.isEmpty());
    QVERIFY(db.isConnected());
    // The file still holds the password that the store could not take.
    QCOMPARE(fileBytes(m_konfPath), before);
}

void PolaczZBazaTest::passwordStoreThatCannotKeepItStillConnects()
{
    // The dialog's password works for this run; the file keeps no password,
    // so the next start asks again.
    ScriptedUi ui;
    ui.answers.push_back(ok(m_server, m_database, QStringLiteral("SYSDBA"), m_password));
    FailingStore store;
    fb::Database db;
    QCOMPARE(PolaczZBaza(db, {location(), ui, store}), 0);
    QVERIFY(db.isConnected());
    QVERIFY(ui.messages.isEmpty());
    const std::optional<TKonfiguracja> onFile = konfiguracja::read(m_konfPath);
    QVERIFY(onFile);
    QCOMPARE(onFile->Serwer, m_server);
    QVERIFY(onFile->Pass.isEmpty());
}

void PolaczZBazaTest::missingStoredPasswordAsks()
{
    const QString path = serverPath(QStringLiteral("nieznana.fdb"));
    QVERIFY(konfiguracja::write(m_konfPath, {m_server, path, QStringLiteral("SYSDBA"), QString()}));
    const QByteArray before = fileBytes(m_konfPath);
    ScriptedUi ui; // cancels
    KeychainPasswordStore store(m_service);
    fb::Database db;
    QCOMPARE(PolaczZBaza(db, {location(), ui, store}), 1);
    QCOMPARE(ui.dialogs, 1);
    QCOMPARE(ui.messages, QStringList());
    QCOMPARE(fileBytes(m_konfPath), before);
}

void PolaczZBazaTest::damagedFileAsks_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("asFolder");

    const QByteArray good = konfiguracja::encode({QStringLiteral("localhost"), QStringLiteral("/dane/k.gdb"),
                                                  QStringLiteral("SYSDBA"), QStringLiteral("x")});
    QTest::newRow("10 bytes") << good.left(10) << false;
    QByteArray overLong = good;
    overLong[konfiguracja::SciezkaOffset] = char(201);
    QTest::newRow("path length 201") << overLong << false;
    QTest::newRow("cannot be opened") << QByteArray() << true;
}

void PolaczZBazaTest::damagedFileAsks()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, asFolder);
    QTemporaryDir userDir;
    const QString path = konfiguracja::filePath(userDir.path());
    if (asFolder)
        QVERIFY(QDir().mkdir(path));
    else
        writeBytes(path, bytes);

    // Cancelled: nothing is tried and the file stays as it was.
    {
        ScriptedUi ui;
        KeychainPasswordStore store(m_service);
        fb::Database db;
        QCOMPARE(PolaczZBaza(db, {{userDir.path(), m_programDir.path()}, ui, store}), 1);
        QCOMPARE(ui.dialogs, 1);
        QCOMPARE(ui.messages, QStringList());
        if (!asFolder)
            QCOMPARE(fileBytes(path), bytes);
    }
    // Answered: the damaged file is replaced; a folder in its place cannot
    // be, which is a failure to keep the parameters.
    ScriptedUi ui;
    ui.answers.push_back(ok(m_server, m_database, QStringLiteral("SYSDBA"), m_password));
    KeychainPasswordStore store(m_service);
    fb::Database db;
    const int result = PolaczZBaza(db, {{userDir.path(), m_programDir.path()}, ui, store});
    if (asFolder) {
        QCOMPARE(result, 1);
        QCOMPARE(ui.messages, QStringList{QStringLiteral("Brak połączenia z bazą danych!")});
        QVERIFY(!db.isConnected());
    } else {
        QCOMPARE(result, 0);
        QCOMPARE(ui.messages, QStringList());
        QCOMPARE(fileBytes(path).size(), konfiguracja::RecordSize);
    }
}

void PolaczZBazaTest::cancelledDialogTriesNothing()
{
    ScriptedUi ui;
    DatabaseParameters cancelled = ok(m_server, m_database, QStringLiteral("SYSDBA"), m_password);
    cancelled.modalResult = 2;
    ui.answers.push_back(cancelled);
    KeychainPasswordStore store(m_service);
    fb::Database db;
    QCOMPARE(PolaczZBaza(db, {location(), ui, store}), 1);
    QCOMPARE(ui.messages, QStringList());
    QVERIFY(!db.isConnected());
    QVERIFY(!QFileInfo::exists(m_konfPath));
}

void PolaczZBazaTest::failuresGiveTheirMessages_data()
{
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("userFolder"); // empty: the test's own
    QTest::addColumn<QStringList>("messages");

    const ServerFixture fixture = ServerFixture::fromEnvironment();
    const QString server = fixture.server;
    const QString database = fixture.path(QStringLiteral("polacz.fdb"));
    const QString password = fixture.password;

    QTest::newRow("wrong password (335544472)")
        << server << database << QStringLiteral("zle-") + password << QString()
        << QStringList{QStringLiteral("Nieprawidłowa nazwa użytkownika lub hasło bazy danych!")};
    QTest::newRow("missing database file (335544344)")
        << server << fixture.path(QStringLiteral("brak.fdb")) << password << QString()
        << QStringList{QStringLiteral("Błąd podczas otwierania pliku bazy danych!")};
    QTest::newRow("nothing listening (335544721)")
        << QStringLiteral("127.0.0.1/%1").arg(m_closedPort.port()) << database << password << QString()
        << QStringList{QStringLiteral("Nie można nawiązać połączenia z serwerem bazy danych!")};
    QTest::newRow("another server error: no message")
        << server << fixture.path(QStringLiteral("notadb.fdb")) << password << QString() << QStringList();
    QTest::newRow("konf.dat cannot be written")
        << server << database << password << QStringLiteral("konf.dat/under/a/file")
        << QStringList{QStringLiteral("Brak połączenia z bazą danych!")};
}

void PolaczZBazaTest::failuresGiveTheirMessages()
{
    QFETCH(QString, server);
    QFETCH(QString, path);
    QFETCH(QString, password);
    QFETCH(QString, userFolder);
    QFETCH(QStringList, messages);
    // A folder that cannot be made, even by root: its path runs through a file.
    const QString userDir = userFolder.isEmpty() ? m_userDir.path() : m_programDir.filePath(userFolder);
    if (!userFolder.isEmpty())
        writeBytes(m_programKonfPath, QByteArray());

    ScriptedUi ui;
    ui.answers.push_back(ok(server, path, QStringLiteral("SYSDBA"), password));
    KeychainPasswordStore store(m_service);
    fb::Database db;
    QCOMPARE(PolaczZBaza(db, {{userDir, QString()}, ui, store}), 1);
    QCOMPARE(ui.dialogs, 1);
    QCOMPARE(ui.messages, messages);
    QVERIFY(!db.isConnected());
    QVERIFY(!QFileInfo::exists(konfiguracja::filePath(userDir)));
}

void PolaczZBazaTest::longTextsAreCutToTheirFields()
{
    const QString server(120, QLatin1Char('s'));
    const QString path = QStringLiteral("/") + QString(229, QLatin1Char('p'));
    ScriptedUi ui;
    ui.answers.push_back(ok(server, path, QString(60, QLatin1Char('u')), QString(30, QLatin1Char('h'))));
    KeychainPasswordStore store(m_service);
    const auto record = CzytajKonfiguracje({location(), ui, store});
    QVERIFY(record);
    QCOMPARE(record->Serwer, server.left(100));
    QCOMPARE(record->Sciezka, path.left(200));
    QCOMPARE(record->User, QString(50, QLatin1Char('u')));
    QCOMPARE(record->Pass, QString(20, QLatin1Char('h')));

    // The connection is tried with the cut server name.
    ui.answers.push_back(ok(server, path, QStringLiteral("SYSDBA"), m_password));
    fb::Database db;
    QCOMPARE(PolaczZBaza(db, {location(), ui, store}), 1);
    QCOMPARE(db.databaseName(), server.left(100) + QLatin1Char(':') + path.left(200));
}

QTEST_GUILESS_MAIN(PolaczZBazaTest)
#include "test_polaczzbaza.moc"
