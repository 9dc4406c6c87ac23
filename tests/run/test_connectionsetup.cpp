// kolmira-connection-setup against the real password store (the test
// services' private keyring): "konf.dat" and the stored password that let
// the register connect without its dialog, and what it leaves alone.
#include <QtTest>

#include "konfiguracja.h"
#include "passwordstore.h"

namespace {

QString setupTool()
{
    return qEnvironmentVariable("KOLMIRA_BUILD_DIR") + QStringLiteral("/bin/kolmira-connection-setup");
}

struct Run
{
    int code = -1;
    QString errors;
};

Run runSetup(const QString &folder, const QString &path, const QString &password)
{
    QProcess p;
    // The tool and this test look at the same user folder
    // (XDG_CONFIG_HOME, set by initTestCase).
    p.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
    p.start(setupTool(),
            {folder, QStringLiteral("localhost"), path, QStringLiteral("SYSDBA")});
    p.write(password.toUtf8() + '\n');
    p.closeWriteChannel();
    Run r;
    if (p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit)
        r.code = p.exitCode();
    r.errors = QString::fromLocal8Bit(p.readAllStandardError());
    return r;
}

QByteArray bytesOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class ConnectionSetupTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(m_folder.isValid());
        QVERIFY(m_config.isValid());
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config.path()));
        QCOMPARE(konfiguracja::userFolder(), m_config.filePath(QStringLiteral("Kalvort/Kolmira")));
    }

    void init()
    {
        // Entries of their own: other tests share the keyring.
        m_path = m_folder.filePath(QStringLiteral("%1/Kolmira.gdb").arg(QTest::currentTestFunction()));
        m_konf = konfiguracja::filePath(konfiguracja::userFolder());
        m_programKonf = konfiguracja::filePath(m_folder.path());
        QFile::remove(m_konf);
        QFile::remove(m_programKonf);
    }

    // A new machine: konf.dat in the user's folder names the database with
    // no password in it, the store holds the password; a second run changes
    // nothing. The program's folder is never written.
    void preparesOnce()
    {
        const QString password = QStringLiteral("Tajne hasło ąę");
        Run r = runSetup(m_folder.path(), m_path, password);
        QCOMPARE(r.code, 0);
        QVERIFY(!QFile::exists(m_programKonf));
        QCOMPARE(konfiguracja::read(m_konf),
                 std::optional<TKonfiguracja>(
                     TKonfiguracja{QStringLiteral("localhost"), m_path, QStringLiteral("SYSDBA"), QString()}));
        QVERIFY(!bytesOf(m_konf).contains("Tajne"));
        KeychainPasswordStore store;
        QCOMPARE(store.password(QStringLiteral("localhost"), m_path), std::optional<QString>(password));

        const QByteArray konf = bytesOf(m_konf);
        r = runSetup(m_folder.path(), m_path, QStringLiteral("another"));
        QCOMPARE(r.code, 0);
        QCOMPARE(bytesOf(m_konf), konf);
        QCOMPARE(store.password(QStringLiteral("localhost"), m_path), std::optional<QString>(password));
    }

    // The user's own konf.dat: another database, or a file that cannot be
    // read, is left as it is and nothing is stored for ours.
    void leavesTheUsersFile_data()
    {
        QTest::addColumn<QByteArray>("konf");
        QTest::addColumn<bool>("inProgramFolder"); // an installation's file the program falls back to
        const QByteArray another = konfiguracja::encode(
            {QStringLiteral("serwer"), QStringLiteral("/dane/Inna.gdb"), QStringLiteral("JAN"), QString()});
        QTest::newRow("another database") << another << false;
        QTest::newRow("damaged") << QByteArray(10, 'x') << false;
        QTest::newRow("another database beside the program") << another << true;
    }
    void leavesTheUsersFile()
    {
        QFETCH(QByteArray, konf);
        QFETCH(bool, inProgramFolder);
        const QString path = inProgramFolder ? m_programKonf : m_konf;
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(konf);
        f.close();
        const Run r = runSetup(m_folder.path(), m_path, QStringLiteral("secret"));
        QCOMPARE(r.code, 0);
        QVERIFY(r.errors.contains(QStringLiteral("left as it is")));
        QCOMPARE(bytesOf(path), konf);
        if (inProgramFolder)
            QVERIFY(!QFile::exists(m_konf));
        KeychainPasswordStore store;
        QCOMPARE(store.password(QStringLiteral("localhost"), m_path), std::nullopt);
    }

    // A konf.dat of ours without a stored password (a new keyring), here the
    // one an installation laid beside the program: the password is stored,
    // the file stays and no copy is made.
    void storesAMissingPassword()
    {
        QVERIFY(konfiguracja::write(m_programKonf,
                                    {QStringLiteral("localhost"), m_path, QStringLiteral("SYSDBA"), QString()}));
        const QByteArray konf = bytesOf(m_programKonf);
        QCOMPARE(runSetup(m_folder.path(), m_path, QStringLiteral("masterkey")).code, 0);
        QCOMPARE(bytesOf(m_programKonf), konf);
        QVERIFY(!QFile::exists(m_konf));
        KeychainPasswordStore store;
        QCOMPARE(store.password(QStringLiteral("localhost"), m_path), std::optional<QString>(QStringLiteral("masterkey")));
    }

    void wrongUsage()
    {
        QProcess p;
        p.start(setupTool(), {m_folder.path()});
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(p.exitCode(), 2);
        QVERIFY(!QFile::exists(m_konf));
    }

private:
    QTemporaryDir m_folder;
    QTemporaryDir m_config;
    QString m_path;
    QString m_konf;
    QString m_programKonf;
};

QTEST_GUILESS_MAIN(ConnectionSetupTest)
#include "test_connectionsetup.moc"
