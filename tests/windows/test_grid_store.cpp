// The main window's grid over the fuellings store's own model, on a sample
// database in the embedded engine.
#include <QtTest>

#include <QMessageBox>
#include <QPushButton>
#include <QTableView>

#include "fbfixture.h"
#include "mainwindow.h"
#include "tankowaniagrid.h"
#include "tdm.h"

class GridStoreTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY2(embeddedEngineAvailable(), "run under scripts/with-test-services.sh (embedded Firebird engine)");
    }

    void gridShowsTheStoresList()
    {
        TestDatabase db(true);
        QVERIFY2(db.ok(), qPrintable(db.error()));
        TDM dm;
        db.connect(dm.DB);
        dm.dstTankowania.open();

        TfrmMain w;
        w.setListModel(&dm.dsTankowania);
        const QAbstractItemModel *m = w.Grid->model();
        QVERIFY(m->rowCount() > 0);
        // The first row in DATAGODZ order, field by field in the grid's order.
        const QStringList first = {QStringLiteral("ON"),       QStringLiteral("0000123"),
                                   QLocale().toString(45.30, 'f', 2), QStringLiteral("2007-06-14 14:47"),
                                   QStringLiteral("01"),       QStringLiteral("120450"),
                                   QStringLiteral("WA 12345"), QStringLiteral("Kowalski")};
        for (int c = 0; c < 8; ++c)
            QCOMPARE(m->index(0, c).data().toString().trimmed(), first[c]); // CHAR columns come padded

        // Each row's colour follows its kind; IDs are those of the table.
        QSet<QString> kinds;
        for (int r = 0; r < m->rowCount(); ++r) {
            const QString kind = w.gridModel()->recordKind(r);
            kinds << kind;
            QCOMPARE(m->index(r, 0).data(Qt::BackgroundRole).value<QColor>(), recordKindColour(kind));
            QVERIFY(w.gridModel()->rowId(r) > 0);
        }
        QCOMPARE(kinds, (QSet<QString>{QStringLiteral("I"), QStringLiteral("K"), QStringLiteral("*")}));
        w.Grid->selectRow(1);
        QCOMPARE(w.currentId(), w.gridModel()->rowId(1));
    }

    // The list fails to read its second block (a division by zero in the
    // 1501st row) as the grid asks for it: the error box tells the user, and
    // the grid keeps the rows that came.
    void failedReadIsShown()
    {
        TestDatabase db(true);
        QVERIFY2(db.ok(), qPrintable(db.error()));
        QVERIFY(db.runIsql(QStringLiteral("set term ^;\n"
                                          "execute block as declare i integer = 0; begin\n"
                                          "  while (i < 2500) do begin\n"
                                          "    insert into tankowania (stliczydla, datagodz, nruzytk, oznurz, nrurz, "
                                          "rodz_zapisu) values (1000 + :i / 100.00, "
                                          "dateadd(minute, :i, timestamp '2010-01-01 00:00'), '01', 'ON', '1', 'I');\n"
                                          "    i = i + 1;\n"
                                          "  end\n"
                                          "end^\n"
                                          "set term ;^\n"
                                          "commit;\n")));
        TDM dm;
        db.connect(dm.DB);
        dm.dstTankowania.setSelectLine(
            0, QStringLiteral("select t.*, 1 / (t.stliczydla * 100 - 101500) as x from tankowania t"));
        dm.dstTankowania.setSelectLine(1, QStringLiteral("where t.stliczydla >= 1000"));
        dm.dstTankowania.setSelectLine(2, QStringLiteral("order by stliczydla"));
        dm.dstTankowania.open();

        TfrmMain w;
        w.setListModel(&dm.dsTankowania);
        QStringList shown;
        QTimer closer;
        connect(&closer, &QTimer::timeout, this, [&] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                shown << box->text();
                box->button(QMessageBox::Ok)->click();
            }
        });
        closer.start(10);
        dm.dsTankowania.fetchMore(QModelIndex());
        QVERIFY(shown.isEmpty()); // not inside the view's request
        QTRY_COMPARE(shown.size(), 1);
        QVERIFY(!shown.first().isEmpty());
        QCOMPARE(w.Grid->model()->rowCount(), 1500);
    }
};

QTEST_MAIN(GridStoreTest)
#include "test_grid_store.moc"
