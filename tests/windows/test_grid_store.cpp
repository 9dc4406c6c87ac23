// The main window's grid over the fuellings store's own model, on a sample
// database in the embedded engine.
#include <QtTest>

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
};

QTEST_MAIN(GridStoreTest)
#include "test_grid_store.moc"
