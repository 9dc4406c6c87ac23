// The import of a key dump against the embedded engine: what is stored, what
// is passed over, and the messages, their order and the waiting window for
// every failure.
#include "dumpbuilder.h"
#include "dumpreader.h"
#include "importdanych.h"
#include "latewriter.h"
#include "storefixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

using dumpbuilder::Fuelling;

namespace {

// The messages as the import gives them: "plain:<text>", "error:<text>",
// "dberror:<text>" for the error box of a failure whose cause is the
// database, and "hide" for hiding the waiting window.
struct ScriptedMessages : ImportMessages
{
    QStringList events;
    void plainMessage(const QString &text) override { events << QStringLiteral("plain:") + text; }
    void errorBox(const QString &text) override { events << QStringLiteral("error:") + text; }
    void databaseErrorBox(const QString &text) override { events << QStringLiteral("dberror:") + text; }
    void hideWaitingWindow() override { events << QStringLiteral("hide"); }
};

// The events as expected: an error box's text is its message, then after a
// blank line its cause, which holds every one of causes.
bool sameEvents(const QStringList &actual, const QStringList &expected, const QStringList &causes = {})
{
    if (actual.size() != expected.size())
        return false;
    for (qsizetype i = 0; i < actual.size(); ++i) {
        const bool box = expected[i].startsWith(QLatin1String("error:")) || expected[i].startsWith(QLatin1String("dberror:"));
        if (!box) {
            if (actual[i] != expected[i])
                return false;
            continue;
        }
        if (!actual[i].startsWith(expected[i] + QStringLiteral("\n\n")))
            return false;
        for (const QString &cause : causes)
            if (!actual[i].contains(cause))
                return false;
    }
    return true;
}

QString plain(const QString &text)
{
    return QStringLiteral("plain:") + text;
}

QString error(const QString &text)
{
    return QStringLiteral("error:") + text;
}

const QString kHide = QStringLiteral("hide");

// Designation and number of the sample database's "ON" dispenser.
const QByteArray kOn("ON");
const QByteArray kNumber("0000123");

Fuelling fuelling(qint64 hundredths, int day, int hour, int minute, const QByteArray &user = "07")
{
    Fuelling f;
    f.hundredths = hundredths;
    f.day = day;
    f.hour = hour;
    f.minute = minute;
    f.user = user;
    f.mileage = 12345;
    f.registration = "WA12345";
    f.driver = "KIEROWCA1";
    return f;
}

const Fuelling kF1 = fuelling(1234, 1, 12, 0);
const Fuelling kF2 = [] {
    Fuelling f = fuelling(5000, 2, 8, 30, "1A");
    f.mileage = 999999;
    f.registration = "KR 4X771";
    f.driver = "\xA3\xEA" "cka"; // "Łęcka" in Windows-1250
    return f;
}();
const Fuelling kF3 = fuelling(999999, 3, 23, 59); // 9999.99

// The sample database's stored fuelling of kind "I": 45.30 on 2007-06-14 14:47, user 01.
const Fuelling kStored = [] {
    Fuelling f = fuelling(4530, 14, 14, 47, "01");
    f.year = 2007;
    f.month = 6;
    return f;
}();

QString sqlKey(const Fuelling &f)
{
    return QStringLiteral("stliczydla = %1 and datagodz = '%2-%3-%4 %5:%6' and nruzytk = '%7'")
        .arg(double(f.hundredths) / 100.0, 0, 'f', 2)
        .arg(f.year)
        .arg(f.month, 2, 10, QLatin1Char('0'))
        .arg(f.day, 2, 10, QLatin1Char('0'))
        .arg(f.hour, 2, 10, QLatin1Char('0'))
        .arg(f.minute, 2, 10, QLatin1Char('0'))
        .arg(QString::fromLatin1(f.user));
}

} // namespace

class TestImportDanych : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void rowsAreStoredAsTheKeyGivesThem();
    void sameDumpTwiceAddsNothing_data();
    void sameDumpTwiceAddsNothing();
    void twoEqualRecordsInOneDumpAddOne();
    void recordEqualToAnotherKindIsInserted_data();
    void recordEqualToAnotherKindIsInserted();
    void dumpWithoutRecords();
    void linesAfterTheLastAnnouncedAreNotRead();
    void storedRecordOutsideTheFilterIsPassedOver();
    void failureStoresNothing_data();
    void failureStoresNothing();
    void notAPlainFileIsRefusedAtOnce_data();
    void notAPlainFileIsRefusedAtOnce();
    void commitFailureStoresNothing_data();
    void commitFailureStoresNothing();
    void rowsStayCountedWhenTheListCannotBeOpenedAgain();
    void listFailureWhileReadingIsTheDatabases();
    void rowCommittedElsewhereBeforeTheImportIsPassedOver();
    void twoWorkstationsImportTheSameDump();
    void otherWorkstationsUncommittedRowIsWaitedFor_data();
    void otherWorkstationsUncommittedRowIsWaitedFor();

private:
    // Writes the dump and imports it.
    // Gives the path of the dump.
    QString import(const QByteArray &content);
    void importPath(const QString &path);
    // A value read through a connection of its own (what is committed).
    QVariant scalar(const QString &sql);
    qint64 rows(const QString &where = QString());
    // Runs SQL through isql (another attachment), then starts the list's
    // transaction anew so that the list sees what it committed.
    void storeBehindTheList(const QString &sql, bool listSeesIt);

    OpenStore m_store;
    TestDatabase *m_db = nullptr;
    TDM *m_dm = nullptr;
    std::unique_ptr<QTemporaryDir> m_files;
    ImportState m_state;
    ScriptedMessages m_messages;
    std::unique_ptr<ImportDanych> m_import;
    int m_fileNumber = 0;
};

void TestImportDanych::initTestCase()
{
    QVERIFY2(embeddedEngineAvailable(), "run under scripts/with-test-services.sh (embedded Firebird engine)");
}

void TestImportDanych::init()
{
    m_store.open();
    if (QTest::currentTestFailed())
        return;
    m_db = m_store.db.get();
    m_dm = m_store.dm.get();
    m_files = std::make_unique<QTemporaryDir>();
    QVERIFY(m_files->isValid());
    m_state = ImportState();
    m_messages.events.clear();
    m_import = std::make_unique<ImportDanych>(*m_dm, m_state, m_messages);
}

void TestImportDanych::cleanup()
{
    m_import.reset();
    m_store.close();
    m_files.reset();
}

QString TestImportDanych::import(const QByteArray &content)
{
    const QString path = m_files->filePath(QStringLiteral("dump%1.tkf").arg(++m_fileNumber));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        qFatal("cannot write %s", qPrintable(path));
    file.close();
    importPath(path);
    return path;
}

void TestImportDanych::importPath(const QString &path)
{
    m_messages.events.clear();
    m_state.PlikKlucza = path;
    m_state.IloscDodanych = -1;
    m_import->ImportujDane();
}

QVariant TestImportDanych::scalar(const QString &sql)
{
    return m_db->scalar(sql);
}

qint64 TestImportDanych::rows(const QString &where)
{
    return scalar(QStringLiteral("select count(*) from tankowania") +
                  (where.isEmpty() ? QString() : QStringLiteral(" where ") + where))
        .toLongLong();
}

void TestImportDanych::storeBehindTheList(const QString &sql, bool listSeesIt)
{
    QString output;
    QVERIFY2(m_db->runIsql(sql, &output), qPrintable(output));
    if (listSeesIt)
        m_dm->ZapiszZmiany();
}

void TestImportDanych::rowsAreStoredAsTheKeyGivesThem()
{
    const qint64 before = rows();
    import(dumpbuilder::dump(kOn, kNumber, {kF1, kF2}));
    QCOMPARE(m_messages.events, QStringList());
    QCOMPARE(m_state.IloscDodanych, 2);
    QCOMPARE(m_state.OZNURZ, QStringLiteral("ON").leftJustified(6, QChar(0)));
    QCOMPARE(m_state.NRURZ, QStringLiteral("0000123"));
    QCOMPARE(m_state.LiczbaZapisow, 2);
    QCOMPARE(rows(), before + 2);

    const QString f2 = sqlKey(kF2);
    QCOMPARE(scalar(QStringLiteral("select przebieg from tankowania where ") + f2).toInt(), 999999);
    QCOMPARE(scalar(QStringLiteral("select nrrej from tankowania where ") + f2).toString(),
             QStringLiteral("KR 4X771  "));
    QCOMPARE(scalar(QStringLiteral("select operator from tankowania where ") + f2).toString(),
             QStringLiteral("Łęcka     "));
    QCOMPARE(scalar(QStringLiteral("select oznurz || '|' || nrurz || '|' || rodz_zapisu from tankowania where ") +
                    f2)
                 .toString(),
             QStringLiteral("ON|0000123|I"));
    QVERIFY(!scalar(QStringLiteral("select ev_time from tankowania where ") + f2).isNull());

    // One commit, then the list is open again and shows the rows with their numbers.
    fb::Dataset &list = m_dm->dstTankowania;
    QVERIFY(list.isOpen());
    QVERIFY(!list.updatesPending());
    QVERIFY(list.locate(QStringLiteral("STLICZYDLA;NRUZYTK"),
                        QVariantList{QVariant::fromValue(Decimal2::fromHundredths(1234)), QStringLiteral("07")}));
    QVERIFY(!list.isNull(QStringLiteral("ID")));
    QCOMPARE(list.asString(QStringLiteral("NRREJ")), QStringLiteral("WA12345   "));
}

void TestImportDanych::sameDumpTwiceAddsNothing_data()
{
    QTest::addColumn<QByteArray>("designation");
    QTest::addColumn<QByteArray>("number");
    QTest::addColumn<QString>("storedDesignation");
    QTest::addColumn<QString>("storedNumber");

    QTest::newRow("designation and number") << kOn << kNumber << QStringLiteral("ON") << QStringLiteral("0000123");
    // The designation is stored and searched for up to its first NUL; a number
    // of zero bytes only is empty.
    QTest::newRow("NUL inside the designation, no number")
        << QByteArray("A\0BC", 4) << QByteArray() << QStringLiteral("A") << QString();
}

void TestImportDanych::sameDumpTwiceAddsNothing()
{
    QFETCH(QByteArray, designation);
    QFETCH(QByteArray, number);
    QFETCH(QString, storedDesignation);
    QFETCH(QString, storedNumber);

    const qint64 before = rows();
    const QByteArray dump = dumpbuilder::dump(designation, number, {kF1, kF2, kF3});
    import(dump);
    QCOMPARE(m_messages.events, QStringList());
    QCOMPARE(m_state.IloscDodanych, 3);
    const QString where = QStringLiteral("oznurz = '%1' and nrurz = '%2' and ").arg(storedDesignation, storedNumber);
    QCOMPARE(rows(where + sqlKey(kF3)), 1);
    QCOMPARE(scalar(QStringLiteral("select char_length(oznurz) from tankowania where ") + where + sqlKey(kF1)).toInt(),
             storedDesignation.size());

    import(dump);
    QCOMPARE(m_messages.events, QStringList());
    QCOMPARE(m_state.IloscDodanych, 0);
    QCOMPARE(rows(), before + 3);
}

void TestImportDanych::twoEqualRecordsInOneDumpAddOne()
{
    const qint64 before = rows();
    Fuelling again = kF1;
    // Mileage, registration and driver are no part of the key.
    again.mileage = 1;
    again.registration = "OTHER";
    import(dumpbuilder::dump(kOn, kNumber, {kF1, kF2, again}));
    QCOMPARE(m_messages.events, QStringList());
    QCOMPARE(m_state.IloscDodanych, 2);
    QCOMPARE(rows(), before + 2);
    QCOMPARE(scalar(QStringLiteral("select przebieg from tankowania where ") + sqlKey(kF1)).toInt(), 12345);
}

void TestImportDanych::recordEqualToAnotherKindIsInserted_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("correction K") << QStringLiteral("K");
    QTest::newRow("user's row *") << QStringLiteral("*");
}

void TestImportDanych::recordEqualToAnotherKindIsInserted()
{
    QFETCH(QString, kind);
    storeBehindTheList(QStringLiteral("insert into tankowania (stliczydla, datagodz, nruzytk, oznurz, nrurz, "
                                      "rodz_zapisu) values (12.34, '2024-03-01 12:00', '07', 'ON', '0000123', '%1');"
                                      " commit;")
                           .arg(kind),
                       true);
    import(dumpbuilder::dump(kOn, kNumber, {kF1}));
    QCOMPARE(m_messages.events, QStringList());
    QCOMPARE(m_state.IloscDodanych, 1);
    QCOMPARE(rows(sqlKey(kF1) + QStringLiteral(" and rodz_zapisu = 'I'")), 1);
    QCOMPARE(rows(sqlKey(kF1)), 2);
}

void TestImportDanych::dumpWithoutRecords()
{
    const qint64 before = rows();
    const quint64 run = m_dm->trTankowania.generation();
    import(dumpbuilder::dump(kOn, kNumber, {}));
    QCOMPARE(m_messages.events, QStringList());
    QCOMPARE(m_state.IloscDodanych, 0);
    QCOMPARE(rows(), before);
    // The commit step still ran and opened the list again.
    QVERIFY(m_dm->dstTankowania.isOpen());
    QVERIFY(m_dm->trTankowania.generation() > run);
}

void TestImportDanych::linesAfterTheLastAnnouncedAreNotRead()
{
    QByteArray dump = dumpbuilder::dump(kOn, kNumber, {kF1, kF2});
    dump += "Page 003=not a record at all\r\n";
    dump += dumpbuilder::recordLine(4, kF3) + "\r\n";
    import(dump);
    QCOMPARE(m_messages.events, QStringList());
    QCOMPARE(m_state.IloscDodanych, 2);
    QCOMPARE(rows(sqlKey(kF3)), 0);
}

void TestImportDanych::storedRecordOutsideTheFilterIsPassedOver()
{
    fb::Dataset &list = m_dm->dstTankowania;
    list.close();
    const QString filter = QStringLiteral("where oznurz = 'PB95'");
    list.setSelectLine(1, filter);
    list.open();
    const qint64 before = rows();

    import(dumpbuilder::dump(kOn, kNumber, {kStored, kF1}));
    QCOMPARE(m_messages.events, QStringList());
    QCOMPARE(m_state.IloscDodanych, 1);
    QCOMPARE(rows(), before + 1);
    QCOMPARE(rows(sqlKey(kStored)), 1);
    QVERIFY(list.isOpen());
    QCOMPARE(list.selectSql().at(1), filter);
}

void TestImportDanych::failureStoresNothing_data()
{
    // "file"; "endless": the content, then zero bytes (no line end) to 16 GB,
    // a sparse file; "/dev/zero"; "missing"; "folder".
    QTest::addColumn<QString>("target");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<QString>("cause"); // what the message says is wrong, after the dump's path

    const QStringList headerFailure{error(importtexts::kBladNaglowka), kHide};
    const QStringList recordFailure{kHide, error(importtexts::kBladStron)};
    const QByteArray records = dumpbuilder::recordLine(1, kF1) + "\r\n";

    QByteArray refusal(32, '\0');
    refusal[1] = '\xFF';
    refusal[2] = '\xFF';
    refusal[8] = 1;
    QTest::newRow("refusal mark") << "file" << dumpbuilder::pageLine(0, refusal) + "\r\n" + records
                                  << QStringList{plain(importtexts::kNiepoprawnyPlik)} << QString();
    QTest::newRow("missing file") << "missing" << QByteArray() << headerFailure << "”: nie ma takiego pliku.";
    QTest::newRow("folder") << "folder" << QByteArray() << headerFailure << "”: to folder, nie plik.";
    QTest::newRow("empty file") << "file" << QByteArray() << headerFailure << "” jest pusty.";
    QTest::newRow("header fails to decode")
        << "file" << QByteArray("APPLICATION REGISTER=00 01 02 03 04 05 06 07 \r\n") + records << headerFailure
        << "”, wiersz 1 (nagłówek klucza): bajt 2 (oznaczenie dystrybutora) „IS” nie jest liczbą szesnastkową.";
    // A line longer than any the copier reloads is not read on, whatever it
    // starts with.
    const QString tooLong = QStringLiteral("”, wiersz 1 (nagłówek klucza): wiersz jest dłuższy niż jakikolwiek");
    const QByteArray header = dumpbuilder::headerLine(kOn, 1, kNumber);
    QTest::newRow("header line past the longest") << "file" << header + QByteArray(kMaxDumpLineLength, ' ')
                                                   << headerFailure << tooLong;
    QTest::newRow("refusal mark on a line past the longest")
        << "file" << dumpbuilder::pageLine(0, refusal) + QByteArray(kMaxDumpLineLength, ' ') << headerFailure
        << tooLong;
    QTest::newRow("no line end in 16 GB") << "endless" << QByteArray() << headerFailure << tooLong;
    QTest::newRow("header without end, then no line end in 16 GB") << "endless" << header << headerFailure
                                                                    << tooLong;
    QTest::newRow("/dev/zero") << "/dev/zero" << QByteArray() << headerFailure << "”: to nie jest zwykły plik.";

    QTest::newRow("more records announced than lines")
        << "file" << dumpbuilder::dump(kOn, kNumber, {kF1, kF2}, 3) << recordFailure
        << "” kończy się przed wierszem 4, a jego nagłówek zapowiada zapisów: 3 (wiersze 2–4).";
    QList<Fuelling> six{kF1, kF2, kF3, fuelling(100, 4, 1, 1), fuelling(200, 5, 2, 2), fuelling(300, 6, 3, 3)};
    six[4].month = 13;
    QTest::newRow("fifth record with month 13") << "file" << dumpbuilder::dump(kOn, kNumber, six) << recordFailure
                                                << "”, wiersz 6 (zapis 5 z 6): data tankowania 05.13.2024 nie istnieje.";
    // The key of the walk-through: one day that no calendar has among four
    // sound records.
    QList<Fuelling> five{kF1, kF2, fuelling(100, 4, 1, 1), fuelling(200, 5, 2, 2), kF3};
    five[2].month = 2;
    five[2].day = 31;
    QTest::newRow("31 February among sound records")
        << "file" << dumpbuilder::dump(kOn, kNumber, five) << recordFailure
        << "”, wiersz 4 (zapis 3 z 5): data tankowania 31.02.2024 nie istnieje.";
    QList<Fuelling> late{kF1, kF2};
    late[1].hour = 24;
    QTest::newRow("hour 24") << "file" << dumpbuilder::dump(kOn, kNumber, late) << recordFailure
                             << "”, wiersz 3 (zapis 2 z 2): godzina tankowania 24:30 nie istnieje.";
    QByteArray letter = dumpbuilder::dump(kOn, kNumber, {kF1, kF2});
    letter.replace(dumpbuilder::recordLine(2, kF2), dumpbuilder::recordLine(2, kF2).replace("Page 002=00 50 ", "Page 002=00 5O "));
    QTest::newRow("letter in the reading") << "file" << letter << recordFailure
                                           << "”, wiersz 3 (zapis 2 z 2): bajt 1 (wskazanie liczydła) „5O” nie jest "
                                              "liczbą dziesiętną.";
    QByteArray cut = dumpbuilder::dump(kOn, kNumber, {kF1, kF2, kF3});
    cut.replace(dumpbuilder::recordLine(3, kF3), dumpbuilder::recordLine(3, kF3).left(60));
    QTest::newRow("last record cut short") << "file" << cut << recordFailure
                                           << "”, wiersz 4 (zapis 3 z 3): brak bajtu 17 (nr rejestracyjny): wiersz "
                                              "jest za krótki.";
    const QString recordTooLong = QStringLiteral("”, wiersz 2 (zapis 1 z 1): wiersz jest dłuższy niż jakikolwiek");
    QTest::newRow("record line past the longest")
        << "file" << header + "\r\n" + dumpbuilder::recordLine(1, kF1) + QByteArray(kMaxDumpLineLength, ' ')
        << recordFailure << recordTooLong;
    QTest::newRow("record with no line end in 16 GB") << "endless" << header + "\r\n" << recordFailure
                                                      << recordTooLong;
}

void TestImportDanych::failureStoresNothing()
{
    QFETCH(QString, target);
    QFETCH(QByteArray, content);
    QFETCH(QStringList, events);
    QFETCH(QString, cause);

    const qint64 before = rows();
    QString path;
    if (target == QLatin1String("file")) {
        path = import(content);
    } else if (target == QLatin1String("endless")) {
        path = m_files->filePath(QStringLiteral("endless.tkf"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(content), content.size());
        QVERIFY(file.resize(qint64(16) << 30));
        file.close();
        importPath(path);
    } else if (target.startsWith(u'/')) {
        path = target;
        importPath(target);
    } else if (target == QLatin1String("missing")) {
        path = m_files->filePath(QStringLiteral("typed-name.tkf"));
        importPath(path);
    } else {
        QVERIFY(QDir(m_files->path()).mkdir(QStringLiteral("folder.tkf")));
        path = m_files->filePath(QStringLiteral("folder.tkf"));
        importPath(path);
    }
    // The message, then the dump by its path and what is wrong with it, and
    // that nothing of it was imported; no word of the database.
    const QStringList causes = cause.isEmpty()
        ? QStringList()
        : QStringList{QStringLiteral("„") + QDir::toNativeSeparators(path) + cause,
                      QStringLiteral("\n") + importtexts::kNicNieZaimportowano};
    QVERIFY2(sameEvents(m_messages.events, events, causes), qPrintable(m_messages.events.join(u'|')));
    QCOMPARE(m_state.IloscDodanych, 0);
    QCOMPARE(rows(), before);
    // The list is left open, with nothing pending.
    QVERIFY(m_dm->dstTankowania.isOpen());
    QVERIFY(!m_dm->dstTankowania.updatesPending());
    QCOMPARE(m_dm->dstTankowania.rowCount(), int(before));
}

void TestImportDanych::notAPlainFileIsRefusedAtOnce_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("recordStep"); // the file changed after the header step read it
    for (const char *kind : {"pipe without a writer", "link to a pipe", "folder", "device"}) {
        QTest::addRow("%s", kind) << QString::fromLatin1(kind) << false;
        QTest::addRow("%s, record step", kind) << QString::fromLatin1(kind) << true;
    }
}

// Nothing but a regular file is read: a pipe with no writer does not hold
// the open (the window would wait for good), a folder or a device is not
// read as far as it goes; the reading failure of the step, nothing stored,
// within a second.
void TestImportDanych::notAPlainFileIsRefusedAtOnce()
{
    QFETCH(QString, kind);
    QFETCH(bool, recordStep);

    QString path = m_files->filePath(QStringLiteral("target.tkf"));
    const QByteArray name = QFile::encodeName(path);
    if (kind == QLatin1String("device")) {
        path = QStringLiteral("/dev/zero");
    } else if (kind == QLatin1String("folder")) {
        QVERIFY(QDir().mkdir(path));
    } else {
        const QByteArray fifo = QFile::encodeName(m_files->filePath(QStringLiteral("fifo")));
        QCOMPARE(::mkfifo(fifo.constData(), 0600), 0);
        if (kind == QLatin1String("pipe without a writer"))
            QCOMPARE(::rename(fifo.constData(), name.constData()), 0);
        else
            QCOMPARE(::symlink(fifo.constData(), name.constData()), 0);
    }
    const LateWriter rescue(path, std::chrono::seconds(3));
    const qint64 before = rows();
    m_messages.events.clear();
    QElapsedTimer timer;
    timer.start();
    if (recordStep) {
        m_state.PlikKlucza = path;
        m_state.OZNURZ = QString::fromLatin1(kOn).leftJustified(6, QChar(0));
        m_state.NRURZ = QString::fromLatin1(kNumber);
        m_state.IloscDodanych = 0;
        m_import->OdczytajStrony(1, path);
    } else {
        importPath(path);
    }
    const qint64 elapsed = timer.elapsed();
    QVERIFY2(elapsed < 1000, qPrintable(QStringLiteral("%1 ms").arg(elapsed)));
    const QStringList expected = recordStep ? QStringList{kHide, error(importtexts::kBladStron)}
                                            : QStringList{error(importtexts::kBladNaglowka), kHide};
    const QString why = kind == QLatin1String("folder") ? QStringLiteral("to folder, nie plik")
                                                        : QStringLiteral("to nie jest zwykły plik");
    QVERIFY2(sameEvents(m_messages.events, expected,
                        {QStringLiteral("Nie można otworzyć zrzutu klucza „%1”: %2.").arg(path, why)}),
             qPrintable(m_messages.events.join(u'|')));
    QCOMPARE(m_state.IloscDodanych, 0);
    if (recordStep)
        m_dm->ZapiszZmiany(); // the import's commit step, with nothing pending
    QCOMPARE(rows(), before);
    QVERIFY(!m_dm->dstTankowania.updatesPending());
}

void TestImportDanych::commitFailureStoresNothing_data()
{
    QTest::addColumn<QString>("cause");
    QTest::addColumn<QString>("message");

    // A unique key on other columns than the record's key refuses a row
    // that the table does not hold: the whole import is refused.
    QTest::newRow("unique key") << "unique" << importtexts::kDanePowtarzajaSie;
    QTest::newRow("other server error") << "trigger" << importtexts::kBladZapisu;
    QTest::newRow("failure that is no server error") << "client" << importtexts::kBladZapisu;
}

void TestImportDanych::commitFailureStoresNothing()
{
    QFETCH(QString, cause);
    QFETCH(QString, message);

    if (cause == QLatin1String("unique")) {
        // kF2 has the mileage 999999.
        storeBehindTheList(QStringLiteral("alter table tankowania add extra integer; commit;\n"
                                          "alter table tankowania add constraint uq_extra unique (extra); commit;\n"
                                          "set term ^;\n"
                                          "create trigger t_extra for tankowania before insert as begin\n"
                                          "  if (new.przebieg = 999999) then new.extra = 0;\n"
                                          "end^\n"
                                          "set term ;^\n"
                                          "commit;\n"
                                          "insert into tankowania (stliczydla, datagodz, nruzytk, oznurz, nrurz, "
                                          "rodz_zapisu, przebieg) values (1.00, '2001-01-01 08:30', '1A', 'ON', "
                                          "'0000123', 'I', 999999); commit;"),
                           false);
    } else if (cause == QLatin1String("trigger")) {
        storeBehindTheList(QStringLiteral("create exception e_refused 'refused';\n"
                                          "set term ^;\n"
                                          "create trigger t_refuse for tankowania before insert as begin\n"
                                          "  if (new.przebieg = 999999) then exception e_refused;\n"
                                          "end^\n"
                                          "set term ;^\n"
                                          "commit;"),
                           true);
    } else {
        // A statement whose parameter names no field of the list: the data
        // layer refuses the row before the server sees it.
        m_dm->dstTankowania.setInsertSql(
            QStringLiteral("insert into tankowania (STLICZYDLA, DATAGODZ, NRUZYTK, OZNURZ, NRURZ, RODZ_ZAPISU) "
                           "values (:STLICZYDLA, :DATAGODZ, :NRUZYTK, :OZNURZ, :NRURZ, :NO_SUCH_FIELD)"));
    }
    const qint64 before = rows();

    const QString path = import(dumpbuilder::dump(kOn, kNumber, {kF1, kF2, kF3}));
    // The database refused the rows, it is not out of reach: the cause names
    // the dump and gives the refusal.
    QVERIFY2(sameEvents(m_messages.events, {error(message), kHide},
                        {QStringLiteral("Baza danych nie zapisała tankowań ze zrzutu klucza „%1”.").arg(path),
                         cause == QLatin1String("unique") ? QStringLiteral("UQ_EXTRA")
                         : cause == QLatin1String("trigger") ? QStringLiteral("E_REFUSED")
                                                              : QStringLiteral("NO_SUCH_FIELD"),
                         importtexts::kNicNieZaimportowano}),
             qPrintable(m_messages.events.join(u'|')));
    QCOMPARE(m_state.IloscDodanych, 0);
    QCOMPARE(rows(), before);
    QCOMPARE(rows(sqlKey(kF1)), 0);
    QCOMPARE(rows(sqlKey(kF3)), 0);
    // Rolled back and open again, in a new snapshot.
    fb::Dataset &list = m_dm->dstTankowania;
    QVERIFY(list.isOpen());
    QVERIFY(!list.updatesPending());
    QCOMPARE(list.recordCount(), int(before));
}

void TestImportDanych::rowsStayCountedWhenTheListCannotBeOpenedAgain()
{
    // A filter that stops working once another program puts a row into FLAG.
    storeBehindTheList(QStringLiteral("create table flag (x integer); commit;"), true);
    fb::Dataset &list = m_dm->dstTankowania;
    list.close();
    list.setSelectLine(1, QStringLiteral("where id > 0 and 1 / (1 - (select count(*) from flag)) = 1"));
    list.open();
    storeBehindTheList(QStringLiteral("insert into flag values (1); commit;"), false);
    const qint64 before = rows();

    import(dumpbuilder::dump(kOn, kNumber, {kF1, kF2}));
    // The commit went through; only the list could not follow.
    QCOMPARE(m_state.IloscDodanych, 2);
    QCOMPARE(rows(), before + 2);
    QCOMPARE(m_messages.events.size(), 2);
    QVERIFY2(m_messages.events[0].startsWith(QLatin1String("error:")), qPrintable(m_messages.events[0]));
    QVERIFY2(m_messages.events[0].contains(QLatin1String("divide by zero")), qPrintable(m_messages.events[0]));
    QCOMPARE(m_messages.events[1], kHide);
    QVERIFY(!list.isOpen());
}

// The record step cannot open the list: the cause is the database, not the
// dump, and the error box says so (the one that adds, after a key copy, the
// command that imports the dump later).
void TestImportDanych::listFailureWhileReadingIsTheDatabases()
{
    storeBehindTheList(QStringLiteral("create table flag (x integer); commit;"), true);
    fb::Dataset &list = m_dm->dstTankowania;
    list.close();
    list.setSelectLine(1, QStringLiteral("where id > 0 and 1 / (1 - (select count(*) from flag)) = 1"));
    storeBehindTheList(QStringLiteral("insert into flag values (1); commit;"), false);
    const qint64 before = rows();

    const QString path = import(dumpbuilder::dump(kOn, kNumber, {kF1, kF2}));
    QCOMPARE(m_state.IloscDodanych, 0);
    QCOMPARE(rows(), before);
    QVERIFY(m_messages.events.size() >= 2);
    QVERIFY2(sameEvents(m_messages.events.mid(0, 2), {kHide, QStringLiteral("dberror:") + importtexts::kBladStron},
                        {QStringLiteral("Baza danych zawiodła podczas odczytu zrzutu klucza „%1”.").arg(path),
                         QStringLiteral("divide by zero"), importtexts::kNicNieZaimportowano}),
             qPrintable(m_messages.events.join(u'|')));
}

void TestImportDanych::rowCommittedElsewhereBeforeTheImportIsPassedOver()
{
    // The list has been open a long time when another workstation stores
    // kF1; the import's search sees it.
    QVERIFY(m_dm->trTankowania.isActive());
    storeBehindTheList(QStringLiteral("insert into tankowania (stliczydla, datagodz, nruzytk, oznurz, nrurz, "
                                      "rodz_zapisu) values (12.34, '2024-03-01 12:00', '07', 'ON', '0000123', 'I');"
                                      " commit;"),
                       false);
    import(dumpbuilder::dump(kOn, kNumber, {kF1, kF2}));
    QCOMPARE(m_messages.events, QStringList());
    QCOMPARE(m_state.IloscDodanych, 1);
    QCOMPARE(rows(sqlKey(kF1)), 1);
    QCOMPARE(rows(sqlKey(kF2)), 1);
}

// Workstation B imports the same dump and commits while workstation A is in
// the middle of its import, between its search and its commit: A's rows
// that B stored are passed over, and neither refuses its import.
void TestImportDanych::twoWorkstationsImportTheSameDump()
{
    TDM other;
    m_db->connect(other.DB);
    other.dstTankowania.open();
    ImportState otherState;
    ScriptedMessages otherMessages;
    ImportDanych otherImport(other, otherState, otherMessages);
    const QByteArray dump = dumpbuilder::dump(kOn, kNumber, {kF1, kF2, kF3});
    const QString otherFile = m_files->filePath(QStringLiteral("other.tkf"));
    {
        QFile f(otherFile);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(dump);
    }
    otherState.PlikKlucza = otherFile;
    const qint64 before = rows();

    // B runs once A has put its first row among the list's pending changes.
    bool otherRan = false;
    const QMetaObject::Connection once =
        connect(&m_dm->dstTankowania, &fb::Dataset::rowsInserted, this, [&] {
            if (otherRan)
                return;
            otherRan = true;
            otherImport.ImportujDane();
        });
    import(dump);
    disconnect(once);

    QVERIFY(otherRan);
    QCOMPARE(otherMessages.events, QStringList());
    QCOMPARE(m_messages.events, QStringList());
    QCOMPARE(otherState.IloscDodanych, 3);
    QCOMPARE(m_state.IloscDodanych, 0);
    QCOMPARE(rows(), before + 3);
    for (const Fuelling &f : {kF1, kF2, kF3})
        QCOMPARE(rows(sqlKey(f)), 1);
    // A's list shows the stored rows, not its own passed-over one twice.
    QCOMPARE(m_dm->dstTankowania.recordCount(), int(before + 3));
    QVERIFY(!m_dm->dstTankowania.updatesPending());
}

void TestImportDanych::otherWorkstationsUncommittedRowIsWaitedFor_data()
{
    QTest::addColumn<bool>("otherCommits");
    QTest::newRow("the other commits") << true;
    QTest::newRow("the other rolls back") << false;
}

// Workstation B has inserted kF1 and not yet committed when A's commit step
// inserts it too: A waits for B instead of failing on the lock, then passes
// kF1 over (B committed) or stores it (B rolled back).
void TestImportDanych::otherWorkstationsUncommittedRowIsWaitedFor()
{
    QFETCH(bool, otherCommits);
    const qint64 before = rows();
    std::promise<void> inserted;
    std::atomic<bool> otherFailed{false};
    std::thread other([&] {
        try {
            fb::Database db;
            m_db->connect(db);
            fb::Transaction tr(db);
            tr.params() = {QStringLiteral("read_committed"), QStringLiteral("rec_version"), QStringLiteral("nowait")};
            fb::Query q(db, tr);
            q.sql() << QStringLiteral("insert into tankowania (stliczydla, datagodz, nruzytk, oznurz, nrurz, "
                                      "rodz_zapisu) values (12.34, '2024-03-01 12:00', '07', 'ON', '0000123', 'I')");
            q.execSql();
            inserted.set_value();
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            if (otherCommits)
                tr.commit();
            else
                tr.rollback();
        } catch (...) {
            otherFailed = true;
            inserted.set_value();
        }
    });
    inserted.get_future().wait();
    QElapsedTimer waited;
    waited.start();
    import(dumpbuilder::dump(kOn, kNumber, {kF1, kF2}));
    const qint64 ms = waited.elapsed();
    other.join();
    QVERIFY(!otherFailed);

    QCOMPARE(m_messages.events, QStringList());
    QCOMPARE(m_state.IloscDodanych, otherCommits ? 1 : 2);
    QCOMPARE(rows(sqlKey(kF1)), 1);
    QCOMPARE(rows(sqlKey(kF2)), 1);
    QCOMPARE(rows(), before + 2);
    QVERIFY2(ms >= 1000, qPrintable(QStringLiteral("did not wait: %1 ms").arg(ms)));
}

QTEST_GUILESS_MAIN(TestImportDanych)
#include "test_importdanych.moc"
