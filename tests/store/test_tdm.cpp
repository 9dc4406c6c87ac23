// The fuellings store against the embedded engine: the commit step and the
// recovery, the list's pending changes, locate, lazy fetching and the model.
#include "fbfixture.h"
#include "mainlist.h"
#include "tdm.h"

#include <QAbstractItemModelTester>
#include <QtTest>

namespace {

const QString kKey = QStringLiteral("STLICZYDLA;DATAGODZ;NRUZYTK;OZNURZ;NRURZ;RODZ_ZAPISU");

QVariantList key(qint64 hundredths, const QDateTime &when, const QString &user, const QString &oz,
                 const QString &nr, const QString &kind)
{
    return {QVariant::fromValue(Decimal2::fromHundredths(hundredths)), when, user, oz, nr, kind};
}

QDateTime at(int day, int hour, int minute)
{
    return QDateTime(QDate(2007, 6, day), QTime(hour, minute));
}

} // namespace

class TestTdm : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void insertedRowHasNoIdUntilReopen();
    void modifyNeverChangesKindAndSetsEvTime();
    void filterAndOrderSurviveCommit();
    void commitWithNothingPendingStillReopens();
    void textIsCutToColumnWidth();
    void bazaLabels();
    void uniqueViolationCommitsNothing();
    void missingValueIsRefusedByServer();
    void recoveryReturnsToRow();
    void locateSeesPendingRows();
    void cancelUpdatesRestoresStoredRows();
    void changeOfRowDeletedElsewhereFails();
    void fetchesLazily();
    void modelFollowsDataset();
    void failedFetchKeepsRowsReadAndReports();
    void openListHoldsNothingBack();

private:
    // Fills TANKOWANIA with count rows through isql (kind 'I', one a minute).
    void fillRows(int count);
    QVariant scalar(const QString &sql);

    std::unique_ptr<TestDatabase> m_db;
    std::unique_ptr<TDM> m_dm;
};

void TestTdm::initTestCase()
{
    QVERIFY2(embeddedEngineAvailable(), "run under scripts/with-test-services.sh (embedded Firebird engine)");
}

void TestTdm::init()
{
    m_db = std::make_unique<TestDatabase>(true);
    QVERIFY2(m_db->ok(), qPrintable(m_db->error()));
    m_dm = std::make_unique<TDM>();
    m_dm->DB.setDatabaseName(m_db->path());
    m_dm->DB.params() = TestDatabase::params();
    m_dm->DB.connect();
    m_dm->dstTankowania.open();
}

void TestTdm::cleanup()
{
    m_dm.reset();
    m_db.reset();
}

void TestTdm::fillRows(int count)
{
    QVERIFY(m_db->runIsql(QStringLiteral("delete from tankowania;\n"
                                         "set term ^;\n"
                                         "execute block as declare i integer = 0; begin\n"
                                         "  while (i < %1) do begin\n"
                                         "    insert into tankowania (stliczydla, datagodz, nruzytk, oznurz, nrurz, "
                                         "rodz_zapisu)\n"
                                         "    values (:i / 100.00, dateadd(minute, :i, timestamp '2010-01-01 00:00'), "
                                         "'01', 'ON', '1', 'I');\n"
                                         "    i = i + 1;\n"
                                         "  end\n"
                                         "end^\n"
                                         "set term ;^\n"
                                         "commit;\n")
                              .arg(count)));
}

QVariant TestTdm::scalar(const QString &sql)
{
    return m_db->scalar(sql);
}

// Sets the fields of a new row from a key and posts it.
static void postNewRow(fb::Dataset &ds, const QVariantList &k)
{
    ds.insert();
    const QStringList fields = kKey.split(QLatin1Char(';'));
    for (int i = 0; i < fields.size(); ++i)
        ds.setValue(fields[i], k[i]);
    ds.post();
}

void TestTdm::insertedRowHasNoIdUntilReopen()
{
    fb::Dataset &ds = m_dm->dstTankowania;
    const qint64 last = scalar(QStringLiteral("select gen_id(gen_tankowania, 0) from rdb$database")).toLongLong();
    const QVariantList a = key(4530, at(20, 8, 0), QStringLiteral("05"), QStringLiteral("ON"),
                               QStringLiteral("0000123"), QStringLiteral("I"));
    const QVariantList b = key(100, at(20, 9, 0), QStringLiteral("05"), QStringLiteral("ON"),
                               QStringLiteral("0000123"), QStringLiteral("*"));
    postNewRow(ds, a);
    QVERIFY(ds.isNull(QStringLiteral("ID")));
    QVERIFY(ds.isRowPending(ds.currentRow()));
    ds.insert();
    ds.setValue(QStringLiteral("ID"), 999);  // never sent: the server numbers the row
    const QStringList fields = kKey.split(QLatin1Char(';'));
    for (int i = 0; i < fields.size(); ++i)
        ds.setValue(fields[i], b[i]);
    ds.post();

    m_dm->ZapiszZmiany();
    QVERIFY(ds.isOpen());
    QCOMPARE(ds.currentRow(), 0);
    QVERIFY(!ds.updatesPending());
    QVERIFY(ds.locate(kKey, a));
    QCOMPARE(ds.value(QStringLiteral("ID")).toLongLong(), last + 1);
    QVERIFY(!ds.isRowPending(ds.currentRow()));
    QVERIFY(ds.locate(kKey, b));
    QCOMPARE(ds.value(QStringLiteral("ID")).toLongLong(), last + 2);
    QCOMPARE(scalar(QStringLiteral("select count(*) from tankowania where ev_time is null")).toLongLong(), 0LL);
}

void TestTdm::modifyNeverChangesKindAndSetsEvTime()
{
    fb::Dataset &ds = m_dm->dstTankowania;
    m_dm->trTankowania.commit();
    QVERIFY(!ds.isOpen());
    QVERIFY(m_db->runIsql(QStringLiteral("update tankowania set ev_time = '2000-01-01'; commit;")));
    ds.open();

    QVERIFY(ds.locate(kKey, key(4530, at(14, 14, 47), QStringLiteral("01"), QStringLiteral("ON"),
                                QStringLiteral("0000123"), QStringLiteral("I"))));
    const qint64 changed = ds.value(QStringLiteral("ID")).toLongLong();
    ds.edit();
    ds.setValue(QStringLiteral("RODZ_ZAPISU"), QStringLiteral("*"));
    ds.setValue(QStringLiteral("PRZEBIEG"), 120500);
    ds.post();
    QCOMPARE(ds.asString(QStringLiteral("RODZ_ZAPISU")), QStringLiteral("*"));  // in the list until the commit
    ds.next();
    const qint64 untouched = ds.value(QStringLiteral("ID")).toLongLong();
    ds.edit();  // saved with no value changed: still sent
    ds.post();
    m_dm->ZapiszZmiany();

    QCOMPARE(scalar(QStringLiteral("select rodz_zapisu from tankowania where id = %1").arg(changed)).toString(),
             QStringLiteral("I"));
    QCOMPARE(scalar(QStringLiteral("select przebieg from tankowania where id = %1").arg(changed)).toInt(), 120500);
    QCOMPARE(scalar(QStringLiteral("select count(*) from tankowania where ev_time > '2001-01-01'")).toLongLong(),
             2LL);
    QVERIFY(ds.locate(QStringLiteral("ID"), untouched));
    QCOMPARE(scalar(QStringLiteral("select count(*) from tankowania where id = %1 and ev_time > '2001-01-01'")
                        .arg(untouched))
                 .toLongLong(),
             1LL);
}

void TestTdm::filterAndOrderSurviveCommit()
{
    fb::Dataset &ds = m_dm->dstTankowania;
    ds.close();
    const QStringList lines{QStringLiteral("select * from tankowania"),
                            QStringLiteral("where id > 0 and nrurz = :nrurz and datagodz between :od and :do"),
                            QStringLiteral("order by stliczydla")};
    ds.setSelectLine(1, lines[1]);
    ds.setSelectLine(2, lines[2]);
    ds.setParam(QStringLiteral("nrurz"), QStringLiteral("0000123"));
    ds.setParam(QStringLiteral("od"), at(14, 0, 0));
    ds.setParam(QStringLiteral("do"), at(16, 23, 59));
    ds.open();
    QVERIFY_THROWS_EXCEPTION(fb::Error, ds.setSelectLine(2, QStringLiteral("order by id")));
    QCOMPARE(ds.rowCount(), 5);
    ds.setCurrentRow(3);
    ds.edit();
    ds.setValue(QStringLiteral("NRREJ"), QStringLiteral("PO 1"));
    ds.post();
    m_dm->ZapiszZmiany();

    QCOMPARE(ds.selectSql(), lines);
    QCOMPARE(ds.currentRow(), 0);
    QList<qint64> readings;
    for (ds.first(); !ds.eof(); ds.next()) {
        QCOMPARE(ds.asString(QStringLiteral("NRURZ")), QStringLiteral("0000123"));
        readings << ds.asDecimal(QStringLiteral("STLICZYDLA")).hundredths;
    }
    QCOMPARE(readings, (QList<qint64>{-1250, 1250, 2000, 4530, 6000}));
}

void TestTdm::commitWithNothingPendingStillReopens()
{
    fb::Dataset &ds = m_dm->dstTankowania;
    QVERIFY(m_dm->trTankowania.isActive());
    QVERIFY(m_db->runIsql(QStringLiteral(
        "insert into tankowania (stliczydla, datagodz, nruzytk, oznurz, nrurz, rodz_zapisu) "
        "values (1, '2001-01-01 00:00', '09', 'X', 'Y', 'I'); commit;")));
    QCOMPARE(ds.rowCount(), 7);  // the rows read stay as they were read
    ds.setCurrentRow(4);
    m_dm->ZapiszZmiany();
    QVERIFY(m_dm->trTankowania.isActive());
    QCOMPARE(ds.rowCount(), 8);
    QCOMPARE(ds.currentRow(), 0);
    QCOMPARE(ds.asString(QStringLiteral("NRUZYTK")), QStringLiteral("09"));
}

void TestTdm::textIsCutToColumnWidth()
{
    fb::Dataset &ds = m_dm->dstTankowania;
    postNewRow(ds, key(1, at(21, 10, 0), QStringLiteral("1"), QStringLiteral("ABCDEFGHI"), QStringLiteral("12345678"),
                       QStringLiteral("*")));
    QCOMPARE(ds.asString(QStringLiteral("OZNURZ")), QStringLiteral("ABCDEF"));
    QCOMPARE(ds.asString(QStringLiteral("NRURZ")), QStringLiteral("1234567"));
    ds.edit();
    ds.setValue(QStringLiteral("NRREJ"), QStringLiteral("ŁÓDŹ 123456"));
    ds.post();
    QCOMPARE(ds.asString(QStringLiteral("NRREJ")), QStringLiteral("ŁÓDŹ 12345"));
    m_dm->ZapiszZmiany();
    QCOMPARE(scalar(QStringLiteral("select oznurz || '|' || nrurz || '|' || nrrej || '|' || nruzytk "
                                   "from tankowania where datagodz = '2007-06-21 10:00'"))
                 .toString(),
             QStringLiteral("ABCDEF|1234567|ŁÓDŹ 12345|1 "));
}

void TestTdm::bazaLabels()
{
    m_dm->dstBaza.open();
    QCOMPARE(m_dm->dstBaza.asString(QStringLiteral("INFO1LABEL")), QStringLiteral("Nr rej. pojazdu"));
    QCOMPARE(m_dm->dstBaza.asString(QStringLiteral("INFO2LABEL")), QStringLiteral("Operator / Kierowca"));
    QVERIFY(m_dm->trBaza.isActive());
    m_dm->dstBaza.close();
    m_dm->trBaza.commit();

    // The main window's read ends the transaction once the label is read.
    QCOMPARE(mainlist::bazaLabel(*m_dm, QStringLiteral("INFO2LABEL")), QStringLiteral("Operator / Kierowca"));
    QVERIFY(!m_dm->trBaza.isActive());
    QVERIFY(!m_dm->dstBaza.isOpen());

    TestDatabase empty;
    QVERIFY2(empty.ok(), qPrintable(empty.error()));
    TDM dm;
    empty.connect(dm.DB);
    dm.dstBaza.open();
    QVERIFY(dm.dstBaza.isEmpty());
    QCOMPARE(dm.dstBaza.asString(QStringLiteral("INFO1LABEL")), QString());
    QCOMPARE(dm.dstBaza.asString(QStringLiteral("INFO2LABEL")), QString());
}

void TestTdm::uniqueViolationCommitsNothing()
{
    fb::Dataset &ds = m_dm->dstTankowania;
    postNewRow(ds, key(777, at(22, 10, 0), QStringLiteral("01"), QStringLiteral("ON"), QStringLiteral("0000123"),
                       QStringLiteral("I")));
    // Repeats a stored row.
    postNewRow(ds, key(4530, at(14, 14, 47), QStringLiteral("01"), QStringLiteral("ON"), QStringLiteral("0000123"),
                       QStringLiteral("I")));
    try {
        m_dm->ZapiszZmiany();
        QFAIL("the repeated row was stored");
    } catch (const fb::Error &e) {
        QVERIFY(e.isServerError());
        QCOMPARE(e.code(), qint64(335544665));
    }
    QVERIFY(ds.updatesPending());
    QVERIFY(m_dm->trTankowania.isActive());
    m_dm->WycofajZmiany();
    QVERIFY(!ds.updatesPending());
    QCOMPARE(ds.rowCount(), 7);
    QCOMPARE(ds.currentRow(), 0);
    QCOMPARE(scalar(QStringLiteral("select count(*) from tankowania")).toLongLong(), 7LL);
}

void TestTdm::missingValueIsRefusedByServer()
{
    fb::Dataset &ds = m_dm->dstTankowania;
    ds.insert();
    ds.setValue(QStringLiteral("STLICZYDLA"), QStringLiteral("12,5"));
    ds.setValue(QStringLiteral("DATAGODZ"), at(23, 10, 0));
    ds.setValue(QStringLiteral("RODZ_ZAPISU"), QStringLiteral("*"));
    ds.post();
    QCOMPARE(ds.asDecimal(QStringLiteral("STLICZYDLA")), Decimal2::fromHundredths(1250));
    try {
        m_dm->ZapiszZmiany();
        QFAIL("a row without its dispenser was stored");
    } catch (const fb::Error &e) {
        QVERIFY(e.isServerError());
        QVERIFY(e.code() != 0 && e.code() != 335544665);
    }
    m_dm->WycofajZmiany();
    QCOMPARE(scalar(QStringLiteral("select count(*) from tankowania")).toLongLong(), 7LL);
    // A value the column cannot take is refused before anything is sent.
    ds.insert();
    try {
        ds.setValue(QStringLiteral("PRZEBIEG"), QStringLiteral("12km"));
        QFAIL("converted");
    } catch (const fb::Error &e) {
        QVERIFY(!e.isServerError());
    }
    ds.cancel();
    QCOMPARE(ds.rowCount(), 7);
}

void TestTdm::recoveryReturnsToRow()
{
    fb::Dataset &ds = m_dm->dstTankowania;
    ds.setCurrentRow(2);
    const int id = ds.asInteger(QStringLiteral("ID"));
    const QString stored = ds.asString(QStringLiteral("STLICZYDLA"));
    ds.edit();
    // Makes it a repeat of the first stored row.
    ds.setValue(QStringLiteral("STLICZYDLA"), QVariant::fromValue(Decimal2::fromHundredths(4530)));
    ds.setValue(QStringLiteral("DATAGODZ"), at(14, 14, 47));
    ds.setValue(QStringLiteral("NRUZYTK"), QStringLiteral("01"));
    ds.post();
    QVERIFY_THROWS_EXCEPTION(fb::Error, m_dm->ZapiszZmiany());
    m_dm->WycofajZmiany(id);
    QCOMPARE(ds.asInteger(QStringLiteral("ID")), id);
    QCOMPARE(ds.asString(QStringLiteral("STLICZYDLA")), stored);
}

void TestTdm::locateSeesPendingRows()
{
    fb::Dataset &ds = m_dm->dstTankowania;
    const QVariantList pending = key(1250, at(15, 7, 12), QStringLiteral("01"), QStringLiteral("ON"),
                                     QStringLiteral("0000123"), QStringLiteral("*"));
    postNewRow(ds, pending);
    ds.setCurrentRow(5);
    QVERIFY(ds.locate(kKey, pending));
    QVERIFY(ds.isNull(QStringLiteral("ID")));
    QCOMPARE(ds.asString(QStringLiteral("RODZ_ZAPISU")), QStringLiteral("*"));

    ds.setCurrentRow(5);
    const int id = ds.asInteger(QStringLiteral("ID"));
    // Equal in everything but the kind, the user number's blanks, the case.
    QVERIFY(!ds.locate(kKey, key(1250, at(15, 7, 12), QStringLiteral("01"), QStringLiteral("ON"),
                                 QStringLiteral("0000123"), QStringLiteral("X"))));
    QVERIFY(!ds.locate(kKey, key(4530, at(14, 14, 47), QStringLiteral("1"), QStringLiteral("ON"),
                                 QStringLiteral("0000123"), QStringLiteral("I"))));
    QVERIFY(!ds.locate(kKey, key(4530, at(14, 14, 47), QStringLiteral("01"), QStringLiteral("on"),
                                 QStringLiteral("0000123"), QStringLiteral("I"))));
    QCOMPARE(ds.currentRow(), 5);
    QCOMPARE(ds.asInteger(QStringLiteral("ID")), id);
    QVERIFY(ds.locate(kKey, key(4530, at(14, 14, 47), QStringLiteral("01"), QStringLiteral("ON"),
                                QStringLiteral("0000123"), QStringLiteral("I"))));
    QCOMPARE(ds.asString(QStringLiteral("NRREJ")), QStringLiteral("WA 12345  "));
    // A deleted row is no longer found.
    ds.deleteRow();
    QVERIFY(!ds.locate(kKey, key(4530, at(14, 14, 47), QStringLiteral("01"), QStringLiteral("ON"),
                                 QStringLiteral("0000123"), QStringLiteral("I"))));
}

void TestTdm::cancelUpdatesRestoresStoredRows()
{
    fb::Dataset &ds = m_dm->dstTankowania;
    QList<int> ids;
    for (ds.first(); !ds.eof(); ds.next())
        ids << ds.asInteger(QStringLiteral("ID"));
    ds.first();
    const int mileage = ds.asInteger(QStringLiteral("PRZEBIEG"));
    ds.edit();
    ds.setValue(QStringLiteral("PRZEBIEG"), mileage + 1);
    ds.post();
    ds.next();
    ds.deleteRow();
    postNewRow(ds, key(1, at(24, 1, 0), QStringLiteral("01"), QStringLiteral("A"), QStringLiteral("B"),
                       QStringLiteral("*")));
    ds.edit();  // left open: cancelled first
    ds.setValue(QStringLiteral("NRREJ"), QStringLiteral("X"));
    QCOMPARE(ds.rowCount(), 7);

    ds.cancelUpdates();
    QVERIFY(!ds.updatesPending());
    QCOMPARE(ds.state(), fb::Dataset::State::Browse);
    QList<int> after;
    for (ds.first(); !ds.eof(); ds.next())
        after << ds.asInteger(QStringLiteral("ID"));
    QCOMPARE(after, ids);
    ds.first();
    QCOMPARE(ds.asInteger(QStringLiteral("PRZEBIEG")), mileage);
    m_dm->ZapiszZmiany();
    QCOMPARE(ds.rowCount(), 7);
}

void TestTdm::changeOfRowDeletedElsewhereFails()
{
    fb::Dataset &ds = m_dm->dstTankowania;
    const int id = ds.asInteger(QStringLiteral("ID"));
    QVERIFY(m_db->runIsql(QStringLiteral("delete from tankowania where id = %1; commit;").arg(id)));
    ds.edit();
    ds.setValue(QStringLiteral("PRZEBIEG"), 1);
    ds.post();
    try {
        m_dm->ZapiszZmiany();
        QFAIL("changed a row deleted elsewhere");
    } catch (const fb::Error &) {
        // Read committed: the change finds no row to change.
    }
    QCOMPARE(scalar(QStringLiteral("select count(*) from tankowania where przebieg = 1")).toLongLong(), 0LL);
    m_dm->WycofajZmiany(id);
    QCOMPARE(ds.rowCount(), 6);
    QVERIFY(!ds.locate(QStringLiteral("ID"), id));
}

void TestTdm::fetchesLazily()
{
    fb::Dataset &ds = m_dm->dstTankowania;
    m_dm->trTankowania.commit();
    fillRows(2500);
    ds.open();
    QCOMPARE(ds.rowCount(), 1000);
    QVERIFY(ds.canFetchMore());
    ds.setCurrentRow(999);
    ds.next();
    QCOMPARE(ds.currentRow(), 1000);
    QCOMPARE(ds.rowCount(), 2000);
    QVERIFY(!ds.eof());
    // The last row lies in the third block.
    QVERIFY(ds.locate(QStringLiteral("STLICZYDLA"), QVariant::fromValue(Decimal2::fromHundredths(2499))));
    QCOMPARE(ds.currentRow(), 2499);
    QVERIFY(!ds.canFetchMore());
    ds.next();
    QVERIFY(ds.eof());
    QCOMPARE(ds.currentRow(), 2499);
    QCOMPARE(ds.recordCount(), 2500);

    // A search that finds nothing reads the rest, and leaves the row.
    m_dm->ZapiszZmiany();
    ds.setCurrentRow(10);
    QVERIFY(!ds.locate(QStringLiteral("NRUZYTK"), QStringLiteral("02")));
    QCOMPARE(ds.rowCount(), 2500);
    QCOMPARE(ds.currentRow(), 10);
}

void TestTdm::modelFollowsDataset()
{
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::Polish, QLocale::Poland));
    TankowaniaModel &model = m_dm->dsTankowania;
    fb::Dataset &ds = m_dm->dstTankowania;
    auto tester = std::make_unique<QAbstractItemModelTester>(&model,
                                                             QAbstractItemModelTester::FailureReportingMode::QtTest);

    QCOMPARE(model.columnCount(), 10);
    QCOMPARE(model.rowCount(), 7);
    const QStringList headers{QStringLiteral("ID"),
                              QStringLiteral("Wsk. liczydła"),
                              QStringLiteral("Data i godz."),
                              QStringLiteral("Nr użytk."),
                              QStringLiteral("Przebieg"),
                              QStringLiteral("Nr rej. pojazdu"),
                              QStringLiteral("Operator / Kierowca"),
                              QStringLiteral("Ozn. dystr."),
                              QStringLiteral("Nr dystr."),
                              QStringLiteral("RODZ_ZAPISU")};
    for (int c = 0; c < headers.size(); ++c)
        QCOMPARE(model.headerData(c, Qt::Horizontal).toString(), headers[c]);
    QCOMPARE(model.index(0, 1).data().toString(), QStringLiteral("45,30"));
    QCOMPARE(model.index(0, 2).data().toString(), QStringLiteral("2007-06-14 14:47"));
    QCOMPARE(model.index(0, 1).data(Qt::EditRole).value<Decimal2>(), Decimal2::fromHundredths(4530));
    QCOMPARE(model.index(0, 4).data().toString(), QStringLiteral("120450"));
    QCOMPARE(model.index(6, 5).data().toString(), QString());  // NULL
    QCOMPARE(model.index(3, 3).data(TankowaniaModel::RecordKindRole).toString(), QStringLiteral("K"));
    QCOMPARE(model.index(0, 0).data(TankowaniaModel::IdRole).toInt(), 1);

    QSignalSpy current(&model, &TankowaniaModel::currentRowChanged);
    model.setCurrentRow(3);
    QCOMPARE(ds.currentRow(), 3);
    QCOMPARE(current.count(), 1);

    // Pending changes show at once.
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    ds.insert();
    QCOMPARE(model.rowCount(), 8);
    QCOMPARE(model.currentRow(), 3);
    ds.setValue(QStringLiteral("STLICZYDLA"), QStringLiteral("-0,5"));
    QVERIFY(changed.count() >= 1);
    QCOMPARE(model.index(3, 1).data().toString(), QStringLiteral("-0,50"));
    ds.cancel();
    QCOMPARE(model.rowCount(), 7);
    ds.edit();
    ds.setValue(QStringLiteral("NRREJ"), QStringLiteral("NEW"));
    QCOMPARE(model.index(3, 5).data().toString(), QStringLiteral("NEW"));
    ds.deleteRow();
    QCOMPARE(model.rowCount(), 6);
    ds.cancelUpdates();
    QCOMPARE(model.rowCount(), 7);
    QCOMPARE(model.index(3, 5).data().toString(), QStringLiteral("WA 12345  "));
    ds.close();
    QCOMPARE(model.rowCount(), 0);
    tester.reset();  // it fetches everything itself

    // Rows come a block at a time as the view asks for them.
    m_dm->trTankowania.commit();
    fillRows(2100);
    ds.open();
    QCOMPARE(model.rowCount(), 1000);
    QVERIFY(model.canFetchMore(QModelIndex()));
    model.fetchMore(QModelIndex());
    model.fetchMore(QModelIndex());
    QCOMPARE(model.rowCount(), 2100);
    QVERIFY(!model.canFetchMore(QModelIndex()));
    QLocale::setDefault(saved);
}

// A row the server cannot deliver (here a division by zero in the 1501st row)
// ends the reading: the rows read before it stay in the list, the model
// reports the error, and the view is told of exactly the rows that came.
void TestTdm::failedFetchKeepsRowsReadAndReports()
{
    TankowaniaModel &model = m_dm->dsTankowania;
    fb::Dataset &ds = m_dm->dstTankowania;
    m_dm->trTankowania.commit();
    fillRows(2500);
    ds.setSelectLine(0, QStringLiteral("select t.*, 1 / (t.stliczydla * 100 - 1500) as x from tankowania t"));
    ds.setSelectLine(2, QStringLiteral("order by stliczydla"));
    ds.open();
    QCOMPARE(model.rowCount(), 1000);
    QSignalSpy failed(&model, &TankowaniaModel::fetchFailed);
    // The tester asks for more rows itself.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.fetchMore(QModelIndex());
    QCOMPARE(failed.count(), 1);
    QCOMPARE(model.rowCount(), 1500);
    QCOMPARE(model.index(1499, 1).data(Qt::EditRole).value<Decimal2>(), Decimal2::fromHundredths(1499));
    QVERIFY(!model.canFetchMore(QModelIndex()));
    QVERIFY(ds.isOpen());
}

namespace {

// The transaction counters of the database header, as MON$DATABASE shows them
// to a connection of its own.
struct Counters
{
    qint64 oldestActive = 0;
    qint64 oldestSnapshot = 0;
    qint64 next = 0;
};

Counters counters(const TestDatabase &db)
{
    fb::Database c;
    db.connect(c);
    fb::Transaction tr(c);
    tr.params() = {QStringLiteral("read_committed"), QStringLiteral("read")};
    fb::Query q(c, tr);
    q.sql() << QStringLiteral("select mon$oldest_active, mon$oldest_snapshot, mon$next_transaction "
                              "from mon$database");
    q.open();
    const Counters result{q.value(0).toLongLong(), q.value(1).toLongLong(), q.value(2).toLongLong()};
    q.close();
    tr.commit();
    return result;
}

// Another workstation: count transactions that each change a row and commit.
void commitManyChanges(const TestDatabase &db, int count)
{
    fb::Database other;
    db.connect(other);
    fb::Transaction tr(other);
    for (int i = 0; i < count; ++i) {
        fb::Query q(other, tr);
        q.sql() << QStringLiteral("update tankowania set przebieg = :i where id = (select min(id) from tankowania)");
        q.setParam(QStringLiteral("i"), i);
        q.execSql();
        tr.commit();
    }
}

} // namespace

// The main window's list stays open for a whole working day while other
// workstations commit: it must not hold the server's oldest active
// transaction (nor the oldest snapshot, which bounds garbage collection)
// back. A snapshot transaction left open in the same way is the yardstick.
void TestTdm::openListHoldsNothingBack()
{
    constexpr int kChanges = 200;
    fb::Dataset &ds = m_dm->dstTankowania;
    ds.close();
    m_dm->trTankowania.commit();
    fillRows(1500);
    ds.open(); // the cursor stays open past the first 1000 rows
    QVERIFY(ds.canFetchMore());
    QVERIFY(m_dm->trTankowania.isActive());
    QCOMPARE(ds.rowCount(), 1000);
    const Counters before = counters(*m_db);

    commitManyChanges(*m_db, kChanges);
    const Counters after = counters(*m_db);
    qInfo("list open: before OAT %lld OST %lld next %lld; after %d commits elsewhere OAT %lld OST %lld next %lld",
          before.oldestActive, before.oldestSnapshot, before.next, kChanges, after.oldestActive,
          after.oldestSnapshot, after.next);
    QVERIFY(after.next >= before.next + kChanges);
    // Only the transaction counters' own gap of a few numbers: nothing
    // older than the last changes is kept.
    QVERIFY2(after.oldestActive > before.next, "the open list holds the oldest active transaction back");
    QVERIFY2(after.oldestSnapshot > before.next, "the open list holds the oldest snapshot back");
    QVERIFY(after.next - after.oldestActive < 10);
    // The list still reads on, and sees what the others committed.
    ds.fetchAll();
    QCOMPARE(ds.rowCount(), 1500);
    QVERIFY(m_dm->trTankowania.isActive());

    // The yardstick: a snapshot left open does hold both back.
    fb::Database held;
    m_db->connect(held);
    fb::Transaction snapshot(held);
    snapshot.params() = {QStringLiteral("concurrency"), QStringLiteral("read")};
    snapshot.start();
    const Counters heldBefore = counters(*m_db);
    commitManyChanges(*m_db, kChanges);
    const Counters heldAfter = counters(*m_db);
    qInfo("snapshot open: before OAT %lld OST %lld next %lld; after %d commits elsewhere OAT %lld OST %lld next %lld",
          heldBefore.oldestActive, heldBefore.oldestSnapshot, heldBefore.next, kChanges, heldAfter.oldestActive,
          heldAfter.oldestSnapshot, heldAfter.next);
    QVERIFY(heldAfter.oldestActive <= heldBefore.next);
    QVERIFY(heldAfter.next - heldAfter.oldestActive >= kChanges);
    snapshot.rollback();
}

QTEST_GUILESS_MAIN(TestTdm)
#include "test_tdm.moc"
