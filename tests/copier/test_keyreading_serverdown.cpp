// "Odczyt danych z klucza" while the database server is down: the loopback
// server of this test alone (scripts/firebird-instance.sh) is stopped while
// the copier window is up. The copy completes and clears the key; the import
// fails, and its error box says where the key's fuellings are now and which
// command imports them. Once the server is back, that command does.
#include "keyreadingfixture.h"

#include "../support/firebirdinstance.h"
#include "importcommand.h"

#include <QtTest>

namespace {

const QString kCopyDone = QStringLiteral("Kopiowanie zakończone");

QString countMessage(int n)
{
    return QStringLiteral("Ilość dodanych zapisów: %1.").arg(n);
}

} // namespace

class TestKeyReadingServerDown : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void copyWhileTheServerIsDown();

private:
    std::unique_ptr<FirebirdInstance> m_instance;
    std::unique_ptr<TDM> m_dm;
    KeyReadingFixture m_fx;
};

void TestKeyReadingServerDown::initTestCase()
{
    QVERIFY2(QFileInfo(keyTool()).isExecutable(), qPrintable(keyTool()));
    m_instance = std::make_unique<FirebirdInstance>();
    QVERIFY2(m_instance->start(), qPrintable(m_instance->output));
    const QString database = createInstanceDatabase(*m_instance, QStringLiteral("copy.fdb"), true);
    QVERIFY(!database.isEmpty());
    m_fx.openPort();
    QVERIFY(!QTest::currentTestFailed());
    m_dm = std::make_unique<TDM>();
    connectAsAdministrator(m_dm->DB, *m_instance, database);
    m_dm->dstTankowania.open();
    m_fx.openWindow(*m_dm);
}

void TestKeyReadingServerDown::cleanupTestCase()
{
    m_fx.close();
    m_dm.reset();
    m_instance.reset();
}

void TestKeyReadingServerDown::copyWhileTheServerIsDown()
{
    const int n = 5;
    const QString key = m_fx.layKey(QStringLiteral("DS1996"), QStringLiteral("0000012345AB"));
    QVERIFY(!key.isEmpty());
    QVERIFY(m_fx.fillDispenser(key, n));
    const int rowsBefore = m_dm->dstTankowania.recordCount();

    QString error;
    {
        CopierDriver driver;
        bool stopped = false;
        driver.onWindow = [&](TTkGenForm &) {
            if (!stopped) {
                stopped = true;
                QVERIFY2(m_instance->stop(), qPrintable(m_instance->output));
            }
        };
        m_fx.main->acOdczytKluczaExecute();
        QVERIFY(stopped);
        QCOMPARE(driver.readingsStarted, 1);
        QCOMPARE(driver.boxes.size(), 3);
        QCOMPARE(driver.boxes.at(0), kCopyDone);
        QCOMPARE(driver.boxes.at(2), countMessage(0));
        // The copier's box and the register's show their texts as text.
        QCOMPARE(driver.formats, QList<Qt::TextFormat>(3, Qt::PlainText));
        error = driver.boxes.at(1);
    }
    // The key was cleared all the same: its fuellings are in the dump alone.
    QCOMPARE(loadImage(key).memory.at(8), char(0));
    const QStringList dumps = m_fx.dumpFiles();
    QCOMPARE(dumps.size(), 1);
    const QString dump = m_fx.dumps + QLatin1Char('/') + dumps.first();
    // The import's own message, then the dump and the command.
    QVERIFY2(error.startsWith(QStringLiteral("Nie można nawiązać połączenia z serwerem bazy danych!")),
             qPrintable(error));
    QVERIFY2(error.endsWith(QStringLiteral("\n\n") + importtexts::zapisyWPliku(dump)), qPrintable(error));
    QVERIFY(error.contains(QLatin1Char('\n') + dump + QLatin1Char('\n')));
    QVERIFY(error.contains(QStringLiteral("\"Odczyt danych z pliku\"")));

    // The server is back: the command named imports the dump.
    QVERIFY2(m_instance->start(), qPrintable(m_instance->output));
    m_fx.main->importCommand()->setFileChooser([&](QWidget *) { return std::optional<QString>(dump); });
    {
        CopierDriver boxes;
        m_fx.main->acCzytajPlikExecute();
        QCOMPARE(boxes.boxes, QStringList{countMessage(n)});
        QCOMPARE(m_dm->dstTankowania.recordCount(), rowsBefore + n);
    }

    // A failed import from a file (not after a copy) gets no such note.
    QVERIFY2(m_instance->stop(), qPrintable(m_instance->output));
    {
        CopierDriver boxes;
        m_fx.main->acCzytajPlikExecute();
        QCOMPARE(boxes.boxes.size(), 2);
        QCOMPARE(boxes.boxes.at(0), QStringLiteral("Nie można nawiązać połączenia z serwerem bazy danych!"));
    }
    QVERIFY2(m_instance->start(), qPrintable(m_instance->output));
}

QTEST_MAIN(TestKeyReadingServerDown)
#include "test_keyreading_serverdown.moc"
