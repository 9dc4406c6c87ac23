// "Odczyt danych z klucza" from end to end: the register loads the key-copier
// library, the copier checks the port, reads a dispenser key on the simulated
// port, saves and reloads the dump and writes the key back with its record
// count cleared; the register imports the dump. Real timer ticks, real
// windows offscreen, the embedded engine.
#include "keyreadingfixture.h"
#include "../import/dumpbuilder.h"
#include "../reports/windowreports.h"

#include "copierglobals.h"
#include "datamoduleservices.h"
#include "importcommand.h"
#include "keyreadingcommand.h"

#include <QLabel>
#include <QLibrary>
#include <QtTest>

#include <unistd.h>

namespace {

const QString kCopyDone = QStringLiteral("Kopiowanie zakończone");

QString countMessage(int n)
{
    return QStringLiteral("Ilość dodanych zapisów: %1.").arg(n);
}

// The pages of a key as a dump writes them: page 0 and the records.
QByteArray dumpOf(const onewire::DeviceImage &image, int pages)
{
    QByteArray text;
    for (int p = 0; p < pages; ++p) {
        text += QStringLiteral("Page %1=").arg(p, 3, 10, QLatin1Char('0')).toLatin1();
        for (int i = 0; i < 32; ++i)
            text += QByteArray::number(uint8_t(image.memory.at(p * 32 + i)), 16).rightJustified(2, '0').toUpper() + ' ';
        text += "\r\n";
    }
    return text;
}

// The data module's services over the fixture's store, already connected.
class ConnectedServices : public DataModuleServices
{
public:
    using DataModuleServices::DataModuleServices;
    int PolaczZBaza() override { return 0; }
    void checkKeyPort() override {}
};

} // namespace

class TestKeyReading : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void wholeCopy();
    void copyMovesThePeriod();
    void keyWithAnImpossibleDate();
    void closingBeforeADump();
    void keyWithoutMemory();
    void anotherKeyIsNeverWritten();
    void keyTakenAwayDuringTheWriteBack();
    void countChangedInTheDumpBeforeTheReload();
    void keyBackFromItsDispenserWithARecordMore();
    void epromDestinationWithData();
    void readingGivenUpAfterTwelveEqualErrors();
    void secondCallInOneLoadReturnsAtOnce();
    void dumpFolderOfTheRegister_data();
    void dumpFolderOfTheRegister();
    void installedRegisterCopies();
    void slotTwoPostedUnchanged_data();
    void slotTwoPostedUnchanged();
    void escapeDoesNotEndTheRun();
    void libraryMissingOrWithoutEntry_data();
    void libraryMissingOrWithoutEntry();

private:
    qint64 rowsOf(const QString &number) const;

    KeyReadingFixture m_fx;
};

void TestKeyReading::initTestCase()
{
    QVERIFY2(embeddedEngineAvailable(), "run under scripts/with-test-services.sh (embedded Firebird engine)");
    QVERIFY2(QFileInfo(keyTool()).isExecutable(), qPrintable(keyTool()));
}

void TestKeyReading::init()
{
    m_fx.open();
}

void TestKeyReading::cleanup()
{
    m_fx.close();
}

qint64 TestKeyReading::rowsOf(const QString &number) const
{
    return m_fx.store.db
        ->scalar(QStringLiteral("select count(*) from tankowania where NRURZ = '%1' and RODZ_ZAPISU = 'I'").arg(number))
        .toLongLong();
}

void TestKeyReading::wholeCopy()
{
    const int n = 20;
    const QString key = m_fx.layKey(QStringLiteral("DS1996"), QStringLiteral("0000012345AB"));
    QVERIFY(!key.isEmpty());
    QVERIFY(m_fx.fillDispenser(key, n));
    const onewire::DeviceImage before = loadImage(key);
    const qint64 rowsBefore = rowsOf(QStringLiteral("0012345"));

    {
        CopierDriver driver;
        m_fx.main->acOdczytKluczaExecute();
        QCOMPARE(driver.readingsStarted, 1);
        QCOMPARE(driver.boxes, QStringList({kCopyDone, countMessage(n)}));
    }
    QCOMPARE(m_fx.main->importCommand()->state.IloscDodanych, n);
    // The dump: in the folder of slot 18, the pages as read, count included.
    const QStringList dumps = m_fx.dumpFiles();
    QCOMPARE(dumps.size(), 1);
    QVERIFY(dumps.first().startsWith(QStringLiteral("0012345-")));
    QCOMPARE(m_fx.main->importCommand()->state.PlikKlucza, m_fx.dumps + QLatin1Char('/') + dumps.first());
    QFile dump(m_fx.dumps + QLatin1Char('/') + dumps.first());
    QVERIFY(dump.open(QIODevice::ReadOnly));
    QCOMPARE(dump.readAll(), dumpOf(before, n + 1));
    // The key: byte 8 of page 0 cleared, every other byte as it was.
    onewire::DeviceImage expected = before;
    expected.memory[8] = 0;
    QCOMPARE(loadImage(key).memory, expected.memory);
    // The records, once each, as imported.
    QCOMPARE(rowsOf(QStringLiteral("0012345")) - rowsBefore, qint64(n));
    // Message 1025 reaches the main window after the call, with 0 and the
    // number of slot 2.
    QTRY_COMPARE(m_fx.probe->messages.size(), 1);
    QCOMPARE(m_fx.probe->messages.first().first, qint64(0));
    QVERIFY(m_fx.probe->messages.first().second != 0);

    // The same records on the key again: a second copy stores none of them.
    QVERIFY(m_fx.fillDispenser(key, n));
    CopierDriver again;
    m_fx.main->acOdczytKluczaExecute();
    QCOMPARE(again.boxes, QStringList({kCopyDone, countMessage(0)}));
    QCOMPARE(rowsOf(QStringLiteral("0012345")) - rowsBefore, qint64(n));
    QTRY_COMPARE(m_fx.probe->messages.size(), 2);
}

// The import after a copy of a key whose fuellings are later than every
// stored one moves the period's end: in the label and in both reports.
void TestKeyReading::copyMovesThePeriod()
{
    TDM &dm = *m_fx.store.dm;
    ConnectedServices services(dm);
    m_fx.main->setDataModule(dm);
    m_fx.main->FormCreate(services);
    QCOMPARE(m_fx.main->lbOkres->text(), QStringLiteral("2007-06-14  --  2007-06-17"));

    const QString key = m_fx.layKey(QStringLiteral("DS1996"), QStringLiteral("0000012345AC"));
    QVERIFY(!key.isEmpty());
    QVERIFY(runKeyTool({QStringLiteral("fill-dispenser"), key, QStringLiteral("--records"), QStringLiteral("3"),
                        QStringLiteral("--start"), QStringLiteral("2026-12-10T06:00")}));
    {
        CopierDriver driver;
        m_fx.main->acOdczytKluczaExecute();
        QCOMPARE(driver.boxes, QStringList({kCopyDone, countMessage(3)}));
    }
    const QDate newest = m_fx.store.db->scalar(QStringLiteral("select max(datagodz) from tankowania")).toDate();
    QVERIFY(newest >= QDate(2026, 12, 10));
    const QString period = QStringLiteral("2007-06-14  --  ") + newest.toString(QStringLiteral("yyyy-MM-dd"));
    QCOMPARE(m_fx.main->lbOkres->text(), period);
    QVERIFY(windowreports::html(*m_fx.main).contains(windowreports::htmlPeriod(period)));
    if (!QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
        QVERIFY(windowreports::printed(*m_fx.main).contains(windowreports::printedPeriod(period)));
}

// A key holding one record dated 31 February among four sound ones: the
// copy saves the dump and clears the key; the import stores nothing and
// says which dump, which line and what is wrong, and where the fuellings are
// now, with no word of the database, which is up. Importing the file later
// says the same.
void TestKeyReading::keyWithAnImpossibleDate()
{
    const QString key = m_fx.layKey(QStringLiteral("DS1996"), QStringLiteral("0000012345AD"));
    QVERIFY(!key.isEmpty());
    QList<dumpbuilder::Fuelling> records(5);
    for (int i = 0; i < records.size(); ++i) {
        records[i].hundredths = 1000 + i;
        records[i].day = 10 + i;
    }
    records[2].day = 31;
    records[2].month = 2;
    const QString source = m_fx.dumps + QStringLiteral("/../impossible-date.txt");
    {
        QFile file(source);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(dumpbuilder::dump("ON", "0012345", records));
    }
    QVERIFY(runKeyTool({QStringLiteral("fill-dump"), key, source}));
    const qint64 rowsBefore = rowsOf(QStringLiteral("0012345"));

    QString error;
    {
        CopierDriver driver;
        m_fx.main->acOdczytKluczaExecute();
        QCOMPARE(driver.boxes.size(), 3);
        QCOMPARE(driver.boxes.at(0), kCopyDone);
        QCOMPARE(driver.boxes.at(2), countMessage(0));
        error = driver.boxes.at(1);
    }
    QCOMPARE(loadImage(key).memory.at(8), char(0));
    QCOMPARE(rowsOf(QStringLiteral("0012345")), rowsBefore);
    const QStringList dumps = m_fx.dumpFiles();
    QCOMPARE(dumps.size(), 1);
    const QString dump = QDir::toNativeSeparators(m_fx.dumps + QLatin1Char('/') + dumps.first());
    const QString cause = QStringLiteral("Zrzut klucza „%1”, wiersz 4 (zapis 3 z 5): data tankowania 31.02.2024 "
                                         "nie istnieje.\n")
                              .arg(dump)
                          + importtexts::kNicNieZaimportowano;
    QCOMPARE(error, QStringLiteral("Wystąpił błąd podczas odczytu danych\n\n") + cause + QStringLiteral("\n\n")
                        + importtexts::gdzieZapisy(dump));
    QVERIFY(!error.contains(QStringLiteral("baza danych będzie dostępna")));

    m_fx.main->importCommand()->setFileChooser([&](QWidget *) { return std::optional<QString>(dump); });
    CopierDriver later;
    m_fx.main->acCzytajPlikExecute();
    QCOMPARE(later.boxes,
             (QStringList{QStringLiteral("Wystąpił błąd podczas odczytu danych\n\n") + cause, countMessage(0)}));
    QCOMPARE(rowsOf(QStringLiteral("0012345")), rowsBefore);
}

void TestKeyReading::closingBeforeADump()
{
    const QString key = m_fx.layKey(QStringLiteral("DS1996"), QStringLiteral("0000012345AB"));
    QVERIFY(m_fx.fillDispenser(key, 3));
    const onewire::DeviceImage before = loadImage(key);
    CopierDriver driver;
    driver.startReading = false;
    QString gauge;
    driver.onWindow = [&gauge](TTkGenForm &window) {
        // The hidden label that sizes the page view; a deep copy, as its text
        // may live in the library, which the host unloads after the call.
        const QString text = window.WLabel->text();
        gauge = QString(text.constData(), text.size());
        if (window.StatusBar->currentMessage().contains(QLatin1Char('<')))
            window.MenuExit->trigger();
    };
    m_fx.main->acOdczytKluczaExecute();

    QVERIFY(driver.boxes.isEmpty());
    QCOMPARE(gauge, QStringLiteral("AA"));
    QVERIFY(m_fx.main->importCommand()->state.PlikKlucza.isEmpty());
    QVERIFY(m_fx.dumpFiles().isEmpty());
    QCOMPARE(loadImage(key).memory, before.memory);
    QTRY_COMPARE(m_fx.probe->messages.size(), 1);
}

void TestKeyReading::keyWithoutMemory()
{
    // A DS1990A holds only its ROM number: refused each time the search
    // meets it, and never read.
    QVERIFY(!m_fx.layKey(QStringLiteral("DS1990A"), QStringLiteral("000001234567")).isEmpty());
    CopierDriver driver;
    driver.onWindow = [&driver](TTkGenForm &window) {
        if (driver.boxes.size() >= 2)
            window.MenuExit->trigger();
    };
    m_fx.main->acOdczytKluczaExecute();

    const QString refused = QStringLiteral(
        "BŁĄD, ten typ klucza nie zawiera dostępnej pamięci lub program nie obsługuje tego typu kluczy.");
    QVERIFY(driver.boxes.size() >= 2);
    for (const QString &box : driver.boxes)
        QCOMPARE(box, refused);
    QVERIFY(m_fx.dumpFiles().isEmpty());
    QVERIFY(m_fx.main->importCommand()->state.PlikKlucza.isEmpty());
}

void TestKeyReading::anotherKeyIsNeverWritten()
{
    const QString first = m_fx.layKey(QStringLiteral("DS1996"), QStringLiteral("000001111111"));
    const QString second = m_fx.layKey(QStringLiteral("DS1996"), QStringLiteral("000002222222"));
    QVERIFY(m_fx.fillDispenser(first, 4, QStringLiteral("0000001"), 1));
    QVERIFY(m_fx.fillDispenser(second, 4, QStringLiteral("0000002"), 2));
    const onewire::DeviceImage firstBefore = loadImage(first);
    const onewire::DeviceImage secondBefore = loadImage(second);

    CopierDriver driver;
    m_fx.main->acOdczytKluczaExecute();
    QCOMPARE(driver.boxes, QStringList({kCopyDone, countMessage(4)}));

    // Whichever key was read is the one written back; the other is as it was.
    const onewire::DeviceImage firstAfter = loadImage(first);
    const onewire::DeviceImage secondAfter = loadImage(second);
    const bool firstRead = firstAfter.memory != firstBefore.memory;
    const onewire::DeviceImage &readBefore = firstRead ? firstBefore : secondBefore;
    const onewire::DeviceImage &readAfter = firstRead ? firstAfter : secondAfter;
    const onewire::DeviceImage &otherBefore = firstRead ? secondBefore : firstBefore;
    const onewire::DeviceImage &otherAfter = firstRead ? secondAfter : firstAfter;
    QCOMPARE(otherAfter.memory, otherBefore.memory);
    QByteArray expected = readBefore.memory;
    expected[8] = 0;
    QCOMPARE(readAfter.memory, expected);
    QCOMPARE(rowsOf(firstRead ? QStringLiteral("0000001") : QStringLiteral("0000002")), qint64(4));
}

void TestKeyReading::keyTakenAwayDuringTheWriteBack()
{
    const int n = 12;
    const QString key = m_fx.layKey(QStringLiteral("DS1996"), QStringLiteral("0000012345AB"));
    QVERIFY(m_fx.fillDispenser(key, n));
    const onewire::DeviceImage before = loadImage(key);

    // The key leaves the port when the write-back reaches its fifth record,
    // and comes back after "No Device" has shown for a while.
    QByteArray kept;
    int noDeviceTicks = 0;
    bool noDeviceSeen = false;
    CopierDriver driver;
    driver.onWindow = [&](TTkGenForm &window) {
        if (kept.isEmpty() && window.core.IdleState == 7 && window.core.WriteIndex == 5) {
            QFile file(key);
            QVERIFY(file.open(QIODevice::ReadOnly));
            kept = file.readAll();
            file.close();
            QVERIFY(QFile::remove(key));
        } else if (!kept.isEmpty() && !QFile::exists(key) && window.NoDeviceLabel->isVisibleTo(&window)) {
            noDeviceSeen = true;
            if (++noDeviceTicks == 5) {
                // Put back as it was taken away.
                QFile file(key);
                QVERIFY(file.open(QIODevice::WriteOnly));
                file.write(kept);
            }
        }
    };
    m_fx.main->acOdczytKluczaExecute();

    QVERIFY(noDeviceSeen);
    QCOMPARE(driver.boxes, QStringList({kCopyDone, countMessage(n)}));
    QByteArray expected = before.memory;
    expected[8] = 0;
    QCOMPARE(loadImage(key).memory, expected);
}

void TestKeyReading::countChangedInTheDumpBeforeTheReload()
{
    const int n = 5;
    const QString key = m_fx.layKey(QStringLiteral("DS1996"), QStringLiteral("0000012345AB"));
    QVERIFY(m_fx.fillDispenser(key, n));
    const onewire::DeviceImage before = loadImage(key);

    // Between the save and the reload the dump's record count becomes 00.
    bool changed = false;
    CopierDriver driver;
    driver.onWindow = [&](TTkGenForm &window) {
        if (!changed && window.core.IdleState == 102) {
            QFile dump(window.core.DumpPath);
            QVERIFY(dump.open(QIODevice::ReadWrite));
            QByteArray text = dump.readAll();
            QCOMPARE(text.mid(9 + 3 * 8, 3), QByteArray("05 "));
            text.replace(9 + 3 * 8, 2, "00");
            QVERIFY(dump.seek(0));
            QCOMPARE(dump.write(text), text.size());
            changed = true;
        }
        if (!driver.boxes.isEmpty())
            window.MenuExit->trigger();
    };
    m_fx.main->acOdczytKluczaExecute();

    QVERIFY(changed);
    QCOMPARE(driver.boxes.size(), 2);
    QVERIFY2(driver.boxes.first().endsWith(QStringLiteral("klucz nie zostanie zapisany.")),
             qPrintable(driver.boxes.first()));
    QVERIFY(!driver.boxes.contains(kCopyDone));
    // The key keeps its records for the next copy.
    QCOMPARE(loadImage(key).memory, before.memory);
}

void TestKeyReading::keyBackFromItsDispenserWithARecordMore()
{
    const int n = 5;
    const QString key = m_fx.layKey(QStringLiteral("DS1996"), QStringLiteral("0000012345AB"));
    QVERIFY(m_fx.fillDispenser(key, n));
    const qint64 rowsBefore = rowsOf(QStringLiteral("0012345"));

    // Taken off the port at the end-of-reading beep, to the dispenser, which
    // adds a record, and back on the port.
    QVERIFY(QDir(m_fx.home->path()).mkpath(QStringLiteral("dispenser")));
    const QString away = m_fx.home->filePath(QStringLiteral("dispenser/") + QFileInfo(key).fileName());
    bool backWithARecordMore = false;
    QStringList boxes;
    {
        CopierDriver driver;
        driver.onWindow = [&](TTkGenForm &window) {
            if (!backWithARecordMore && window.core.IdleState == 101) {
                backWithARecordMore = true;
                QVERIFY(QFile::rename(key, away));
                QVERIFY(m_fx.fillDispenser(away, n + 1));
                QVERIFY(QFile::rename(away, key));
            }
            if (!driver.boxes.isEmpty())
                window.MenuExit->trigger();
        };
        m_fx.main->acOdczytKluczaExecute();
        boxes = driver.boxes;
    }
    QVERIFY(backWithARecordMore);
    const onewire::DeviceImage withARecordMore = loadImage(key);

    QCOMPARE(boxes.size(), 2);
    QVERIFY2(boxes.first().contains(QStringLiteral("odczytaj klucz ponownie")), qPrintable(boxes.first()));
    QVERIFY(!boxes.contains(kCopyDone));
    // The dump read before is imported; the key keeps all its records.
    QCOMPARE(boxes.last(), countMessage(n));
    QCOMPARE(uint8_t(withARecordMore.memory[8]), uint8_t(n + 1));

    // The next copy takes the new record too.
    CopierDriver again;
    m_fx.main->acOdczytKluczaExecute();
    QCOMPARE(again.boxes, QStringList({kCopyDone, countMessage(1)}));
    QCOMPARE(rowsOf(QStringLiteral("0012345")) - rowsBefore, qint64(n + 1));
    QCOMPARE(uint8_t(loadImage(key).memory[8]), uint8_t(0));
}

void TestKeyReading::epromDestinationWithData()
{
    // A DS1985 holds its records on add-only memory: read and saved, but its
    // pages are not blank, so the write-back refuses it each time it is found.
    const QString key = m_fx.layKey(QStringLiteral("DS1985"), QStringLiteral("000003333333"));
    QVERIFY(m_fx.fillDispenser(key, 3, QStringLiteral("0000003")));
    const onewire::DeviceImage before = loadImage(key);
    CopierDriver driver;
    const QString refused = QStringLiteral("BŁĄD, docelowe urządzenie nie akceptuje pustych stron");
    driver.onWindow = [&](TTkGenForm &window) {
        if (driver.boxes.count(refused) >= 2)
            window.MenuExit->trigger();
    };
    m_fx.main->acOdczytKluczaExecute();

    QVERIFY(driver.boxes.count(refused) >= 2);
    QVERIFY(!driver.boxes.contains(kCopyDone));
    // The dump was saved, so the register imports it.
    QCOMPARE(driver.boxes.last(), countMessage(3));
    QCOMPARE(m_fx.dumpFiles().size(), 1);
    QCOMPARE(loadImage(key).memory, before.memory);
    QCOMPARE(loadImage(key).status, before.status);
}

void TestKeyReading::readingGivenUpAfterTwelveEqualErrors()
{
    // A contact that flips bits for ever: every extended page read of the
    // EPROM key fails its CRC with the same driver error.
    const QString key = m_fx.layKey(QStringLiteral("DS1985"), QStringLiteral("000004444444"));
    QVERIFY(m_fx.fillDispenser(key, 3, QStringLiteral("0000004")));
    const onewire::RomId rom = loadImage(key).rom;
    onewire::sim::FaultFile faults = onewire::sim::FaultFile::load(m_fx.port->network);
    onewire::sim::DeviceFaults flaky;
    flaky.flipEvery = 5;
    faults.setDevice(rom, flaky);
    QVERIFY(faults.save(m_fx.port->network));

    const QString givenUp = QStringLiteral("Nie można odczytać tego urządzenia");
    int attempts = 0;
    QString buttonAfterGiveUp;
    CopierDriver driver;
    driver.onWindow = [&](TTkGenForm &window) {
        if (window.core.IdleState == 2)
            attempts = qMax(attempts, int(window.core.ErrorRepeat));
        if (window.core.IdleState == 4) {
            buttonAfterGiveUp = window.ReadButton->text();
            window.MenuExit->trigger();
        }
    };
    m_fx.main->acOdczytKluczaExecute();

    QCOMPARE(driver.boxes, QStringList({givenUp}));
    QCOMPARE(buttonAfterGiveUp, QStringLiteral("Przerwij odczyt"));
    QCOMPARE(attempts, 10);
    QVERIFY(m_fx.dumpFiles().isEmpty());
}

void TestKeyReading::secondCallInOneLoadReturnsAtOnce()
{
    const QString key = m_fx.layKey(QStringLiteral("DS1996"), QStringLiteral("0000012345AB"));
    QVERIFY(m_fx.fillDispenser(key, 2));

    QLibrary library(QStringLiteral("Tocklet"));
    QVERIFY2(library.load(), qPrintable(library.errorString()));
    auto entry = reinterpret_cast<TockletCopyGoFunction>(library.resolve(kTockletCopyEntry));
    QVERIFY(entry);
    auto call = [&](HostParamsList &params) {
        HostParamsList *list = &params;
        return entry(&list);
    };
    HostParamsList params = m_fx.hostParams(QStringLiteral("4294967295"));
    {
        CopierDriver driver;
        QCOMPARE(call(params), 0);
        QCOMPARE(driver.boxes, QStringList({kCopyDone}));
    }
    const QString written = params[kSlotDumpPath];
    QVERIFY(QFile::exists(written));

    // The copy ended the library's run: the next call in this load shows its
    // window only briefly, reads nothing and still posts its message.
    params[kSlotDumpPath] = QStringLiteral("untouched");
    QElapsedTimer clock;
    clock.start();
    CopierDriver driver;
    QCOMPARE(call(params), 0);
    QVERIFY(clock.elapsed() < 2000);
    QCOMPARE(driver.readingsStarted, 0);
    QCOMPARE(params[kSlotDumpPath], QStringLiteral("untouched"));
    QCOMPARE(m_fx.dumpFiles().size(), 1);
    QTRY_COMPARE(m_fx.probe->messages.size(), 2);
    for (const auto &message : m_fx.probe->messages)
        QCOMPARE(message, qMakePair(qint64(0), qint64(4294967295)));
    library.unload();
}

void TestKeyReading::dumpFolderOfTheRegister_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<bool>("programFolder");
    QTest::newRow("a folder the user can write") << "bin" << true;
    QTest::newRow("a read-only folder") << "readonly" << false;
    QTest::newRow("a folder that is not there") << "missing" << false;
}

// Slot 18: the program's folder when the user can write there, else the
// user's dump folder, made for the user alone.
void TestKeyReading::dumpFolderOfTheRegister()
{
    QFETCH(QString, program);
    QFETCH(bool, programFolder);
    QDir home(m_fx.home->path());
    QVERIFY(home.mkpath(QStringLiteral("bin")));
    QVERIFY(home.mkpath(QStringLiteral("readonly")));
    QVERIFY(QFile::setPermissions(home.filePath(QStringLiteral("readonly")),
                                  QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup));
    if (program == u"readonly" && ::geteuid() == 0)
        QSKIP("root writes in any folder");
    KeyReadingCommand *command = m_fx.main->keyReadingCommand();
    command->setDumpFolder(QString());
    command->setProgramFolder(home.filePath(program));

    const QString userFolder = home.filePath(QStringLiteral("data/Kalvort/Kolmira/dumps/"));
    QCOMPARE(KeyReadingCommand::userDumpFolder(), userFolder);
    const QString folder = command->dumpFolder();
    if (programFolder) {
        QCOMPARE(folder, home.filePath(program) + QLatin1Char('/'));
        QVERIFY(!QFileInfo::exists(userFolder));
    } else {
        QCOMPARE(folder, userFolder);
        QVERIFY(QFileInfo(userFolder).isDir());
        QCOMPARE(QFileInfo(userFolder).permissions() & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser),
                 QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
}

// A register installed where the user cannot write copies through the
// user's dump folder.
void TestKeyReading::installedRegisterCopies()
{
    const int n = 3;
    const QString key = m_fx.layKey(QStringLiteral("DS1996"), QStringLiteral("0000012345AB"));
    QVERIFY(m_fx.fillDispenser(key, n));
    KeyReadingCommand *command = m_fx.main->keyReadingCommand();
    command->setDumpFolder(QString());
    command->setProgramFolder(m_fx.home->filePath(QStringLiteral("usr/local/bin")));

    CopierDriver driver;
    m_fx.main->acOdczytKluczaExecute();
    QCOMPARE(driver.boxes, QStringList({kCopyDone, countMessage(n)}));
    const QString path = m_fx.main->importCommand()->state.PlikKlucza;
    QCOMPARE(QFileInfo(path).absolutePath() + QLatin1Char('/'), KeyReadingCommand::userDumpFolder());
    QVERIFY(QFile::exists(path));
    QCOMPARE(uint8_t(loadImage(key).memory[8]), uint8_t(0));
}

void TestKeyReading::slotTwoPostedUnchanged_data()
{
    QTest::addColumn<QString>("slot2");
    QTest::addColumn<bool>("posted");
    QTest::newRow("negative") << "-5" << true;
    QTest::newRow("least 32-bit") << "-2147483648" << true;
    QTest::newRow("least 64-bit") << "-9223372036854775808" << true;
    QTest::newRow("greatest 64-bit") << "9223372036854775807" << true;
    QTest::newRow("zero") << "0" << true;
    QTest::newRow("below 64 bits") << "-9223372036854775809" << false;
    QTest::newRow("beyond 64 bits") << "9223372036854775808" << false;
    QTest::newRow("plus sign") << "+5" << false;
    QTest::newRow("minus alone") << "-" << false;
    QTest::newRow("two minus signs") << "--5" << false;
    QTest::newRow("blank before") << " 5" << false;
    QTest::newRow("not a number") << "5x" << false;
    QTest::newRow("empty") << "" << false;
}

// Whatever number slot 2 holds, the message carries it unchanged; any other
// text posts nothing. The window closed at once, without a reading.
void TestKeyReading::slotTwoPostedUnchanged()
{
    QFETCH(QString, slot2);
    QFETCH(bool, posted);
    QLibrary library(QStringLiteral("Tocklet"));
    QVERIFY2(library.load(), qPrintable(library.errorString()));
    auto entry = reinterpret_cast<TockletCopyGoFunction>(library.resolve(kTockletCopyEntry));
    QVERIFY(entry);
    HostParamsList params = m_fx.hostParams(slot2);
    {
        CopierDriver driver;
        driver.startReading = false;
        driver.onWindow = [](TTkGenForm &window) { window.MenuExit->trigger(); };
        HostParamsList *list = &params;
        QCOMPARE(entry(&list), 0);
    }
    library.unload();
    if (posted) {
        QTRY_COMPARE(m_fx.probe->messages.size(), 1);
        QCOMPARE(m_fx.probe->messages.first(), qMakePair(qint64(0), slot2.toLongLong()));
    } else {
        QTest::qWait(50);
        QVERIFY(m_fx.probe->messages.isEmpty());
    }
}

// Escape leaves the copier window open, also in the middle of a write-back.
void TestKeyReading::escapeDoesNotEndTheRun()
{
    const int n = 6;
    const QString key = m_fx.layKey(QStringLiteral("DS1996"), QStringLiteral("0000012345AB"));
    QVERIFY(m_fx.fillDispenser(key, n));
    const onewire::DeviceImage before = loadImage(key);
    int escapes = 0;
    CopierDriver driver;
    driver.onWindow = [&](TTkGenForm &window) {
        if (window.core.IdleState == 7 && window.core.WriteIndex >= 2 && escapes < 3) {
            QTest::keyClick(&window, Qt::Key_Escape);
            QVERIFY(window.isVisible());
            ++escapes;
        }
    };
    m_fx.main->acOdczytKluczaExecute();

    QCOMPARE(escapes, 3);
    QCOMPARE(driver.boxes, QStringList({kCopyDone, countMessage(n)}));
    QByteArray expected = before.memory;
    expected[8] = 0;
    QCOMPARE(loadImage(key).memory, expected);
}

void TestKeyReading::libraryMissingOrWithoutEntry_data()
{
    QTest::addColumn<QString>("library");
    QTest::newRow("missing") << QStringLiteral("TockletMissing");
    QTest::newRow("without its entry") << QStringLiteral("TockletWithoutEntry");
}

void TestKeyReading::libraryMissingOrWithoutEntry()
{
    QFETCH(QString, library);
    const QString key = m_fx.layKey(QStringLiteral("DS1996"), QStringLiteral("0000012345AB"));
    QVERIFY(m_fx.fillDispenser(key, 2));
    const onewire::DeviceImage before = loadImage(key);
    const qint64 rows = m_fx.store.db->scalar(QStringLiteral("select count(*) from tankowania")).toLongLong();

    m_fx.main->keyReadingCommand()->setLibraryName(library);
    CopierDriver driver;
    m_fx.main->acOdczytKluczaExecute();

    QVERIFY(driver.boxes.isEmpty());
    QVERIFY(driver.window.isNull());
    QVERIFY(m_fx.main->importCommand()->state.PlikKlucza.isEmpty());
    QCOMPARE(m_fx.store.db->scalar(QStringLiteral("select count(*) from tankowania")).toLongLong(), rows);
    QCOMPARE(loadImage(key).memory, before.memory);
    QCoreApplication::processEvents();
    QVERIFY(m_fx.probe->messages.isEmpty());
}

QTEST_MAIN(TestKeyReading)
#include "test_keyreading.moc"
