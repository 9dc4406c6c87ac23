// The main window created as the program creates it, over the data module on
// a database in the embedded engine and the simulated 1-Wire port: column
// titles from baza, the list, the period and filter texts, sorting with a
// filter in force, and the grid's current row in step with the list's.
#include <QtTest>

#include <QLabel>
#include <QMessageBox>
#include <QTableView>

#include "datamoduleservices.h"
#include "fbfixture.h"
#include "keyportfixture.h"
#include "mainwindow.h"
#include "modal.h"
#include "portsettings.h"
#include "tankowaniagrid.h"
#include "tdm.h"

#include <memory>

namespace {

// The data module's services, connected to the test database instead of
// through konf.dat.
class TestServices : public DataModuleServices
{
public:
    TestServices(TDM &dm, const TestDatabase &db)
        : DataModuleServices(dm)
        , m_db(db)
    {
    }
    int PolaczZBaza() override
    {
        m_db.connect(dm().DB);
        return 0;
    }

private:
    const TestDatabase &m_db;
};

// A main window made and created over a database (the sample's unless told).
struct CreatedWindow
{
    explicit CreatedWindow(const QString &sql = QString(), bool sample = true)
        : db(sample)
    {
        if (!db.ok())
            qFatal("%s", qPrintable(db.error()));
        if (!sql.isEmpty() && !db.runIsql(sql))
            qFatal("isql failed: %s", qPrintable(sql));
        services = std::make_unique<TestServices>(dm, db);
        window = std::make_unique<TfrmMain>();
        window->FormCreate(*services);
    }
    QStringList column(int gridColumn) const
    {
        QStringList values;
        const QAbstractItemModel *m = window->Grid->model();
        for (int r = 0; r < m->rowCount(); ++r)
            values << m->index(r, gridColumn).data().toString().trimmed();
        return values;
    }
    qint64 datasetId() const { return dm.dstTankowania.value(QStringLiteral("ID")).toLongLong(); }

    KeyPorts ports{1};
    TestDatabase db;
    TDM dm;
    std::unique_ptr<TestServices> services;
    std::unique_ptr<TfrmMain> window;
};

} // namespace

class FormCreateTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY2(embeddedEngineAvailable(), "run under scripts/with-test-services.sh (embedded Firebird engine)");
    }

    void overTheSampleDatabase()
    {
        CreatedWindow c(QStringLiteral("update baza set INFO1LABEL = 'Rejestracja', INFO2LABEL = 'Kierowca ąęłż';"));
        TfrmMain &w = *c.window;
        QVERIFY(!w.endRequested());
        QCOMPARE(w.gridModel()->title(6), QStringLiteral("Rejestracja"));
        QCOMPARE(w.gridModel()->title(7), QStringLiteral("Kierowca ąęłż"));
        QCOMPARE(w.gridModel()->title(5), QStringLiteral("Przebieg pojazdu"));

        // Every row, in DATAGODZ order.
        const QStringList times = c.column(3);
        QCOMPARE(times.size(), 7);
        QStringList sorted = times;
        sorted.sort();
        QCOMPARE(times, sorted);
        QCOMPARE(times.first(), QStringLiteral("2007-06-14 14:47"));
        QCOMPARE(c.dm.dstTankowania.selectSql(),
                 (QStringList{QStringLiteral("select * from tankowania"), QStringLiteral("where id > 0"),
                              QStringLiteral("order by datagodz")}));

        QCOMPARE(w.filtry(), startFilter(QStringLiteral("2007-06-14  --  2007-06-17")));
        QCOMPARE(w.lbOkres->text(), QStringLiteral("2007-06-14  --  2007-06-17"));
        QCOMPARE(w.lbDystrybutor->text(), QStringLiteral("Wszystkie"));
        QCOMPARE(w.lbPojazd->text(), QStringLiteral("Wszystkie"));
        QCOMPARE(w.lbOperator->text(), QStringLiteral("Wszyscy"));
        QCOMPARE(w.GridTitles->sortMark(), 3);

        // The list's current row is the grid's: the first.
        QCOMPARE(c.dm.dstTankowania.currentRow(), 0);
        QCOMPARE(w.Grid->currentIndex().row(), 0);
        QCOMPARE(w.currentId(), c.datasetId());
        // The key port: nothing kept, port 1 found by the scan.
        QCOMPARE(portsettings::ReadRegDWord(QStringLiteral("PortNum"), 0), 1);
    }

    // No row in baza, or NULL labels: empty titles.
    void titlesFromBaza_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("title6");
        QTest::addColumn<QString>("title7");
        QTest::newRow("no row") << QStringLiteral("delete from baza;") << QString() << QString();
        QTest::newRow("NULL labels") << QStringLiteral("update baza set INFO1LABEL = null, INFO2LABEL = null;")
                                     << QString() << QString();
        QTest::newRow("one NULL") << QStringLiteral("update baza set INFO2LABEL = null;")
                                  << QStringLiteral("Nr rej. pojazdu") << QString();
        QTest::newRow("empty texts") << QStringLiteral("update baza set INFO1LABEL = '', INFO2LABEL = ' x ';")
                                     << QString() << QStringLiteral(" x ");
    }
    void titlesFromBaza()
    {
        QFETCH(QString, sql);
        QFETCH(QString, title6);
        QFETCH(QString, title7);
        CreatedWindow c(sql);
        QCOMPARE(c.window->gridModel()->title(6), title6);
        QCOMPARE(c.window->gridModel()->title(7), title7);
        QCOMPARE(c.window->Grid->model()->headerData(6, Qt::Horizontal).toString(), title6);
        QCOMPARE(c.column(0).size(), 7);
        QCOMPARE(c.window->lbOperator->text(), QStringLiteral("Wszyscy"));
    }

    // An empty table: today on both ends of the period; a title click still
    // changes the order and the mark.
    void emptyTable()
    {
        CreatedWindow c(QString(), false);
        TfrmMain &w = *c.window;
        const QString today = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
        QCOMPARE(w.filtry(), startFilter(today + QStringLiteral("  --  ") + today));
        QCOMPARE(w.Grid->model()->rowCount(), 0);
        QCOMPARE(w.currentId(), 0);
        QCOMPARE(w.gridModel()->title(6), QString());

        w.GridTitleClick(1);
        QCOMPARE(w.GridTitles->sortMark(), 1);
        QCOMPARE(c.dm.dstTankowania.selectSql().at(2), QStringLiteral("order by NRURZ collate PXW_PLK"));
        QVERIFY(c.dm.dstTankowania.isOpen());
        QCOMPARE(w.Grid->model()->rowCount(), 0);
    }

    // A title click with a filter in force: the where line stays with its
    // value, the order line changes, the current record stays current.
    void sortKeepsTheFilterAndTheRecord()
    {
        CreatedWindow c;
        TfrmMain &w = *c.window;
        fb::Dataset &list = c.dm.dstTankowania;
        list.close();
        list.setSelectLine(1, QStringLiteral("where OZNURZ = :oz"));
        list.setParam(QStringLiteral("oz"), QStringLiteral("ON"));
        list.open();
        QCOMPARE(c.column(0), QStringList(5, QStringLiteral("ON")));

        w.Grid->selectRow(3); // 2007-06-15 07:12, 12.50 (mileage 120690)
        const qint64 id = w.currentId();
        QCOMPARE(c.datasetId(), id);

        w.GridTitleClick(5); // PRZEBIEG
        QCOMPARE(list.selectSql().at(1), QStringLiteral("where OZNURZ = :oz"));
        QCOMPARE(list.selectSql().at(2), QStringLiteral("order by PRZEBIEG"));
        QCOMPARE(c.column(0), QStringList(5, QStringLiteral("ON")));
        QCOMPARE(c.column(5), (QStringList{QStringLiteral("98012"), QStringLiteral("98400"),
                                           QStringLiteral("120450"), QStringLiteral("120690"),
                                           QStringLiteral("120690")}));
        QCOMPARE(w.currentId(), id);
        QCOMPARE(c.datasetId(), id);
        QCOMPARE(w.Grid->currentIndex().row(), list.currentRow());
        QCOMPARE(w.GridTitles->sortMark(), 5);

        // The same title again gives the same order; the record stays.
        w.GridTitleClick(5);
        QCOMPARE(w.currentId(), id);
        w.GridTitleClick(6); // NRREJ
        QCOMPARE(list.selectSql().at(2), QStringLiteral("order by NRREJ collate PXW_PLK"));
        QCOMPARE(w.currentId(), id);
        QCOMPARE(c.column(6).at(list.currentRow()), QStringLiteral("WA 12345"));
    }

    // A record no longer in the list: the first row becomes current.
    void sortWhenTheRecordIsGone()
    {
        CreatedWindow c;
        TfrmMain &w = *c.window;
        w.Grid->selectRow(6);
        const qint64 id = w.currentId();
        QVERIFY(c.db.runIsql(QStringLiteral("delete from tankowania where id = %1;").arg(id)));
        w.GridTitleClick(4);
        QCOMPARE(c.column(0).size(), 6);
        QCOMPARE(c.dm.dstTankowania.currentRow(), 0);
        QCOMPARE(w.Grid->currentIndex().row(), 0);
    }

    // A failed reopening: the error box; the mark has moved and the list stays closed.
    void sortFails()
    {
        CreatedWindow c;
        TfrmMain &w = *c.window;
        QString text;
        ModalAnswer answer([&](QWidget *box) {
            text = qobject_cast<QMessageBox *>(box)->text();
            box->close();
        });
        c.dm.dstTankowania.close();
        c.dm.dstTankowania.setSelectLine(1, QStringLiteral("where NOSUCHCOLUMN > 0"));
        w.GridTitleClick(2);
        QVERIFY(answer.seen());
        QVERIFY(text.contains(QStringLiteral("NOSUCHCOLUMN"), Qt::CaseInsensitive));
        QCOMPARE(w.GridTitles->sortMark(), 2);
        QVERIFY(!c.dm.dstTankowania.isOpen());
        QCOMPARE(w.Grid->model()->rowCount(), 0);
    }

    // The grid's current row and the list's go together both ways.
    void currentRowInStep()
    {
        CreatedWindow c;
        TfrmMain &w = *c.window;
        fb::Dataset &list = c.dm.dstTankowania;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(w.windowHandle()));

        // The user's click moves the list.
        const QRect cell = w.Grid->visualRect(w.Grid->model()->index(4, 2));
        QTest::mouseClick(w.Grid->viewport(), Qt::LeftButton, {}, cell.center());
        QCOMPARE(list.currentRow(), 4);
        QCOMPARE(c.datasetId(), w.currentId());
        QTest::keyClick(w.Grid, Qt::Key_Down);
        QCOMPARE(list.currentRow(), 5);
        QCOMPARE(w.Grid->currentIndex().column(), 2);

        // The list's moves move the grid.
        const qint64 firstId = w.gridModel()->rowId(1);
        QVERIFY(list.locate(QStringLiteral("ID"), QVariant(qlonglong(firstId))));
        QCOMPARE(w.Grid->currentIndex().row(), 1);
        QCOMPARE(w.currentId(), firstId);
        QVERIFY(w.Grid->selectionModel()->isRowSelected(1, QModelIndex()));
        list.deleteRow();
        QCOMPARE(w.Grid->model()->rowCount(), 6);
        QCOMPARE(w.Grid->currentIndex().row(), list.currentRow());
        QCOMPARE(w.currentId(), c.datasetId());
        c.dm.WycofajZmiany(firstId);
        QCOMPARE(w.Grid->model()->rowCount(), 7);
        QCOMPARE(w.currentId(), firstId);
        c.dm.ZapiszZmiany();
        QCOMPARE(w.Grid->currentIndex().row(), 0);
        QCOMPARE(w.currentId(), c.datasetId());
    }
};

QTEST_MAIN(FormCreateTest)
#include "test_formcreate.moc"
