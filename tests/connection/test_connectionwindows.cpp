#include <QtTest>

#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include "bazaparam.h"
#include "connectionwindows.h"
#include "fb.h"
#include "konfiguracja.h"
#include "passwordstore.h"
#include "pralvex.h"
#include "serverfixture.h"

// The start-up connection with its real windows: the parameter dialog filled
// in as a user would, and the failure's plain message box.
class ConnectionWindowsTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void dialogAnswersConnect();
    void failureShowsAPlainMessageBox();

private:
    ServerFixture m_fixture;
};

namespace {

struct Seen
{
    int dialogs = 0;
    QStringList boxes; // "title|icon|text"
};

// Answers every window that comes up: the dialog with the given folder, file
// and password (OK), a message box with its "OK".
class Answerer : public QObject
{
public:
    Answerer(const ServerFixture &f, QString file, QString password)
        : m_fixture(f), m_file(std::move(file)), m_password(std::move(password))
    {
        m_timer.setInterval(10);
        connect(&m_timer, &QTimer::timeout, this, &Answerer::tick);
        m_timer.start();
    }
    Seen seen;

private:
    void tick()
    {
        QWidget *modal = QApplication::activeModalWidget();
        if (auto *d = qobject_cast<TfrmBazaParam *>(modal)) {
            ++seen.dialogs;
            d->ledSerwer->setText(m_fixture.server);
            d->ledSciezka->setText(m_fixture.folder); // no separator at the end
            d->ledPlik->setText(m_file);
            d->ledPass->setText(m_password);
            d->BitBtn1->click();
        } else if (auto *box = qobject_cast<QMessageBox *>(modal)) {
            seen.boxes << QStringLiteral("%1|%2|%3").arg(box->windowTitle()).arg(int(box->icon())).arg(box->text());
            box->button(QMessageBox::Ok)->click();
        }
    }
    ServerFixture m_fixture;
    QString m_file;
    QString m_password;
    QTimer m_timer;
};

} // namespace

void ConnectionWindowsTest::initTestCase()
{
    if (const QString missing = ServerFixture::missingServices(); !missing.isEmpty())
        QFAIL(qPrintable(missing));
    m_fixture = ServerFixture::fromEnvironment();
    QVERIFY(m_fixture.createDatabase(QStringLiteral("okna.fdb")));
}

void ConnectionWindowsTest::dialogAnswersConnect()
{
    QTemporaryDir userDir;
    Answerer answerer(m_fixture, QFileInfo(m_fixture.path(QStringLiteral("okna.fdb"))).fileName(), m_fixture.password);
    ConnectionWindows windows;
    KeychainPasswordStore store;
    fb::Database db;
    QCOMPARE(PolaczZBaza(db, {{userDir.path(), QString()}, windows, store}), 0);
    QCOMPARE(answerer.seen.dialogs, 1);
    QCOMPARE(answerer.seen.boxes, QStringList());
    QCOMPARE(db.databaseName(), m_fixture.server + QLatin1Char(':') + m_fixture.path(QStringLiteral("okna.fdb")));
    QCOMPARE(konfiguracja::read(konfiguracja::filePath(userDir.path()))->User, QStringLiteral("SYSDBA"));
}

void ConnectionWindowsTest::failureShowsAPlainMessageBox()
{
    QTemporaryDir userDir;
    Answerer answerer(m_fixture, QFileInfo(m_fixture.path(QStringLiteral("okna.fdb"))).fileName(), QStringLiteral("nie-to-haslo"));
    ConnectionWindows windows;
    KeychainPasswordStore store;
    fb::Database db;
    QCOMPARE(PolaczZBaza(db, {{userDir.path(), QString()}, windows, store}), 1);
    QCOMPARE(answerer.seen.dialogs, 1);
    QCOMPARE(answerer.seen.boxes,
             QStringList{QStringLiteral("%1|%2|Nieprawidłowa nazwa użytkownika lub hasło bazy danych!")
                             .arg(programTitle())
                             .arg(int(QMessageBox::NoIcon))});
    QVERIFY(!QFileInfo::exists(konfiguracja::filePath(userDir.path())));
}

QTEST_MAIN(ConnectionWindowsTest)
#include "test_connectionwindows.moc"
