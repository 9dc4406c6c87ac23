// "Filtruj dane" in the main window with its dialog, offscreen, over the
// embedded engine: what the dialog offers, what a choice does to the list,
// the texts and the order, and the failures.
#include <QtTest>

#include <QComboBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

#include "filtr.h"
#include "mainwindowfixture.h"
#include "modalscript.h"
#include "pralvex.h"
#include "ustawfiltr.h"

namespace {

const QString kMoreRows = QStringLiteral(
    "insert into tankowania (stliczydla, datagodz, nruzytk, przebieg, nrrej, operator, oznurz, nrurz, rodz_zapisu)"
    " values (10.00, '2007-06-18 23:59', '05', 1000, 'PO 1', 'O''Brien', 'ON', '0000789', 'I');\n"
    "insert into tankowania (stliczydla, datagodz, nruzytk, przebieg, nrrej, operator, oznurz, nrurz, rodz_zapisu)"
    " values (11.00, '2007-06-18 11:00', '05', 1100, '', 'Wszystek', 'ON', '0000789', 'I');\n"
    "commit;\n");

QStringList items(const QComboBox *c)
{
    QStringList values;
    for (int i = 0; i < c->count(); ++i)
        values << c->itemText(i);
    return values;
}

void choose(QComboBox *c, const QString &text)
{
    const int i = c->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    QVERIFY2(i >= 0, qPrintable(text));
    c->setCurrentIndex(i);
}

} // namespace

class FilterCommandTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY2(embeddedEngineAvailable(), "run under scripts/with-test-services.sh (embedded Firebird engine)");
    }

    // The dialog offers the whole table's values while a filter is in force
    // and its first entries are selected; "Anuluj" changes nothing.
    void dialogAndCancel()
    {
        MainWindow m(kMoreRows);
        filtr::zastosuj(m.dm, {QStringLiteral("0000456"), std::nullopt, std::nullopt,
                               filtr::poczatekOkresu(QDate(2007, 6, 1)), filtr::koniecOkresu(QDate(2007, 6, 30))});
        const QStringList where = m.list().selectSql();
        const Filtry texts = m.window.filtry();
        QCOMPARE(m.gridRows(), 2);

        ModalScript script{on<TfrmUstawFiltr>([&](TfrmUstawFiltr *d) {
            QCOMPARE(d->windowTitle(), QStringLiteral("Filtrowanie danych - ustawienia"));
            QCOMPARE(d->size(), QSize(316, 298));
            QCOMPARE(d->GroupBox1->title(), QStringLiteral("Data tankowania pomiędzy:"));
            QCOMPARE(d->GroupBox4->title(), QStringLiteral("Pokaż tylko tankowania dla operatora/kierowcy:"));
            QCOMPARE(items(d->cbNrDystr), (QStringList{QStringLiteral("Wszystkie"), QStringLiteral("0000123"),
                                                       QStringLiteral("0000456"), QStringLiteral("0000789")}));
            QCOMPARE(items(d->cbNrRej), (QStringList{QStringLiteral("Wszystkie"), QStringLiteral("GD 77001  "),
                                                     QStringLiteral("KR 4X771  "), QStringLiteral("PO 1      "),
                                                     QStringLiteral("WA 12345  ")}));
            QCOMPARE(d->cbOperator->itemText(0), QStringLiteral("Wszyscy"));
            QCOMPARE(d->cbOperator->count(), 6);
            for (QComboBox *c : {d->cbNrDystr, d->cbNrRej, d->cbOperator}) {
                QCOMPARE(c->currentIndex(), 0);
                QVERIFY(!c->isEditable());
            }
            QCOMPARE(d->dtpOD->date(), QDate(2007, 6, 14));
            QCOMPARE(d->dtpDO->date(), QDate(2007, 6, 18));
            choose(d->cbNrDystr, QStringLiteral("0000123"));
            d->BitBtn2->click();
        })};
        m.window.acFiltrujExecute();
        QVERIFY(script.done());
        QCOMPARE(m.list().selectSql(), where);
        QCOMPARE(m.window.filtry(), texts);
        QCOMPARE(m.gridRows(), 2);
    }

    // A choice: the texts and labels, the rows, the first row current; the
    // order chosen before and its mark stay; a value with an apostrophe and
    // a fuelling at 23:59 of the last day are like any other.
    void choiceApplied()
    {
        MainWindow m(kMoreRows);
        m.window.GridTitleClick(5); // PRZEBIEG
        m.window.Grid->selectRow(3);

        auto script = std::make_unique<ModalScript>(std::initializer_list<ModalScript::Step>{
            on<TfrmUstawFiltr>([&](TfrmUstawFiltr *d) {
            choose(d->cbOperator, QStringLiteral("O'Brien   "));
            d->dtpOD->setDate(QDate(2007, 6, 18));
            d->dtpDO->setDate(QDate(2007, 6, 18));
            d->BitBtn1->click();
        })});
        m.window.acFiltrujExecute();
        QVERIFY(script->done());
        script.reset();
        QCOMPARE(m.window.lbOkres->text(), QStringLiteral("2007-06-18  --  2007-06-18"));
        QCOMPARE(m.window.lbDystrybutor->text(), QStringLiteral("Wszystkie"));
        QCOMPARE(m.window.lbPojazd->text(), QStringLiteral("Wszystkie"));
        QCOMPARE(m.window.lbOperator->text(), QStringLiteral("O'Brien   "));
        QCOMPARE(m.gridColumn(5), QStringList{QStringLiteral("1000")});
        QCOMPARE(m.window.Grid->currentIndex().row(), 0);
        QCOMPARE(m.window.GridTitles->sortMark(), 5);
        QCOMPARE(m.list().selectSql().at(2), QStringLiteral("order by PRZEBIEG"));

        // The next choice: a driver whose name begins with "Wszy" is filtered
        // on like any other (only the list's own first entry means all).
        script = std::make_unique<ModalScript>(std::initializer_list<ModalScript::Step>{
            on<TfrmUstawFiltr>([&](TfrmUstawFiltr *d) {
            QCOMPARE(d->cbOperator->currentIndex(), 0);
            choose(d->cbNrDystr, QStringLiteral("0000789"));
            choose(d->cbOperator, QStringLiteral("Wszystek  "));
            d->BitBtn1->click();
        })});
        m.window.acFiltrujExecute();
        QVERIFY(script->done());
        script.reset();
        QCOMPARE(m.gridColumn(5), QStringList{QStringLiteral("1100")});
        QCOMPARE(m.window.lbOperator->text(), QStringLiteral("Wszystek  "));
        QCOMPARE(m.window.lbOkres->text(), QStringLiteral("2007-06-14  --  2007-06-18"));

        // A sort after it keeps its conditions.
        m.window.GridTitleClick(2);
        QCOMPARE(m.gridColumn(5), QStringList{QStringLiteral("1100")});

        // The first entry again: every driver's rows of the dispenser.
        ModalScript all{on<TfrmUstawFiltr>([&](TfrmUstawFiltr *d) {
            choose(d->cbNrDystr, QStringLiteral("0000789"));
            d->BitBtn1->click();
        })};
        m.window.acFiltrujExecute();
        QVERIFY(all.done());
        QCOMPARE(m.gridColumn(5), (QStringList{QStringLiteral("1000"), QStringLiteral("1100")}));
        QCOMPARE(m.window.lbOperator->text(), QStringLiteral("Wszyscy"));
    }

    void fromLaterThanTo()
    {
        MainWindow m;
        ModalScript script{on<TfrmUstawFiltr>([&](TfrmUstawFiltr *d) {
            d->dtpOD->setDate(QDate(2007, 6, 17));
            d->dtpDO->setDate(QDate(2007, 6, 14));
            d->BitBtn1->click();
        })};
        m.window.acFiltrujExecute();
        QCOMPARE(m.window.lbOkres->text(), QStringLiteral("2007-06-17  --  2007-06-14"));
        QCOMPARE(m.gridRows(), 0);
        QCOMPARE(m.window.currentId(), 0);
    }

    void emptyTable()
    {
        MainWindow m(QString(), false);
        ModalScript script{on<TfrmUstawFiltr>([&](TfrmUstawFiltr *d) {
            QCOMPARE(d->dtpOD->date(), QDate::currentDate());
            QCOMPARE(d->dtpDO->date(), QDate::currentDate());
            QCOMPARE(items(d->cbNrDystr), QStringList{QStringLiteral("Wszystkie")});
            QCOMPARE(items(d->cbNrRej), QStringList{QStringLiteral("Wszystkie")});
            QCOMPARE(items(d->cbOperator), QStringList{QStringLiteral("Wszyscy")});
            d->BitBtn1->click();
        })};
        m.window.acFiltrujExecute();
        QVERIFY(script.done());
        QCOMPARE(m.gridRows(), 0);
    }

    // The dialog cannot be filled: the error box, no dialog, nothing changed.
    void fillingFails()
    {
        MainWindow m;
        m.dm.DB.disconnect();
        SeenBox box;
        ModalScript script{pressOnBox(&box)};
        m.window.acFiltrujExecute();
        QVERIFY(script.done());
        QCOMPARE(script.seen(), 1);
        QCOMPARE(box.text, QStringLiteral("Nie można odczytać danych okna filtrowania.\n\n"
                                          "Brak połączenia z bazą danych."));
        QCOMPARE(m.window.lbDystrybutor->text(), QStringLiteral("Wszystkie"));
    }

    // The list cannot be opened again: the error box; the texts already show
    // the choice and the list stays closed.
    void reopeningFails()
    {
        MainWindow m;
        SeenBox box;
        ModalScript script{on<TfrmUstawFiltr>([&](TfrmUstawFiltr *d) {
                               d->cbNrRej->addItem(QStringLiteral("ABCDEFGHIJKLMNOP"));
                               choose(d->cbNrRej, QStringLiteral("ABCDEFGHIJKLMNOP"));
                               d->BitBtn1->click();
                           }),
                           pressOnBox(&box)};
        m.window.acFiltrujExecute();
        QVERIFY(script.done());
        QCOMPARE(box.title, programTitle());
        QCOMPARE(m.window.lbPojazd->text(), QStringLiteral("ABCDEFGHIJKLMNOP"));
        QVERIFY(!m.list().isOpen());
        QCOMPARE(m.gridRows(), 0);
    }
};

QTEST_MAIN(FilterCommandTest)
#include "test_filtercommand.moc"
