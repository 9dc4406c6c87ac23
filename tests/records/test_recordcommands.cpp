// The main window's record commands with the record dialog and the boxes,
// offscreen, over the embedded engine: what each command asks and refuses,
// what the dialog shows and takes, what reaches the table, and which row is
// current in the grid after.
#include <QtTest>

#include <QClipboard>
#include <QComboBox>
#include <QDateEdit>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimeEdit>

#include "dbedit.h"
#include "edycjazapisu.h"
#include "mainwindowfixture.h"
#include "modalscript.h"
#include "recordediting.h"

using namespace recordediting;

namespace {

// Fills the required fields of a new row.
void fillRequired(TfrmEdycjaZapisu *d, const QString &reading = QStringLiteral("7"))
{
    d->DBEdit2->setText(reading);
    d->DBEdit3->setText(QStringLiteral("09"));
    d->dbcbOznDystr->setEditText(QStringLiteral("ON"));
    d->dbcbNrUrz->setEditText(QStringLiteral("0000123"));
}

QStringList items(const QComboBox *c)
{
    QStringList values;
    for (int i = 0; i < c->count(); ++i)
        values << c->itemText(i);
    return values;
}

} // namespace

class RecordCommandsTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY2(embeddedEngineAvailable(), "run under scripts/with-test-services.sh (embedded Firebird engine)");
    }

    // With an empty list "Popraw zapis", "Koryguj zapis do Zera" and "Usuń
    // zapis" do nothing at all.
    void emptyList()
    {
        MainWindow m(QString(), false);
        ModalScript script;
        m.window.acPoprawExecute();
        m.window.acKorektaExecute();
        m.window.acKasujDaneExecute();
        QTest::qWait(50);
        QCOMPARE(script.seen(), 0);
        QVERIFY(m.list().isOpen());
        QCOMPARE(m.tableCount(), 0);
    }

    // The dialog of a new row: its caption, lists from the whole table
    // (filtered out rows too, no blank values), now in the pickers, the new
    // row in the grid while it is open; the keys each edit takes; the
    // registration cut to 10; the row saved with kind "*" and seconds 0;
    // the first row current after.
    void addARecord()
    {
        MainWindow m(QStringLiteral("update tankowania set oznurz = '   ' where stliczydla = 60.00; commit;"));
        m.list().close();
        m.list().setSelectLine(1, QStringLiteral("where nrurz = '0000456'"));
        m.list().open();
        QCOMPARE(m.gridRows(), 2);
        m.window.Grid->selectRow(1);

        ModalScript script{on<TfrmEdycjaZapisu>([&](TfrmEdycjaZapisu *d) {
            QCOMPARE(d->windowTitle(), QStringLiteral("Dodaj nowy zapis"));
            QCOMPARE(d->size(), QSize(460, 352));
            QCOMPARE(items(d->dbcbOznDystr), (QStringList{QStringLiteral("ON"), QStringLiteral("PB95")}));
            QCOMPARE(items(d->dbcbNrUrz), (QStringList{QStringLiteral("0000123"), QStringLiteral("0000456")}));
            QCOMPARE(items(d->dbcbNrRej), (QStringList{QStringLiteral("GD 77001  "), QStringLiteral("KR 4X771  "),
                                                       QStringLiteral("WA 12345  ")}));
            QCOMPARE(d->dbcbOperator->count(), 3);
            QVERIFY(qAbs(QDateTime(d->dtpData->date(), d->dtpGodz->time()).secsTo(QDateTime::currentDateTime()))
                    < 120);
            for (QComboBox *c : {d->dbcbOznDystr, d->dbcbNrUrz, d->dbcbNrRej, d->dbcbOperator})
                QCOMPARE(c->currentText(), QString());
            QCOMPARE(m.gridRows(), 3);
            QCOMPARE(m.window.Grid->currentIndex().row(), 1);

            // The reading takes a decimal number's characters, the mileage a
            // whole number's; anything else is refused.
            QTest::keyClicks(d->DBEdit2, QStringLiteral("1x2") + QLocale().decimalPoint() + QStringLiteral("5e"));
            QCOMPARE(d->DBEdit2->text(), QStringLiteral("12") + QLocale().decimalPoint() + QStringLiteral("5"));
            QTest::keyClicks(d->DBEdit4, QStringLiteral("12.3a4567"));
            QCOMPARE(d->DBEdit4->text(), QStringLiteral("123456"));
            QTest::keyClicks(d->DBEdit2, QStringLiteral("7777"));
            QCOMPARE(d->DBEdit2->text().size(), 7);
            QTest::keyClicks(d->DBEdit2, QStringLiteral("\b\b\b"));
            QTest::keyClicks(d->DBEdit3, QStringLiteral("091"));
            QCOMPARE(d->DBEdit3->text(), QStringLiteral("09"));
            d->dbcbOznDystr->setCurrentIndex(1);
            d->dbcbNrUrz->setEditText(QStringLiteral("0000999"));
            d->dbcbNrRej->setEditText(QStringLiteral("WX 1234567890"));
            d->dtpData->setDate(QDate(2008, 2, 29));
            d->dtpGodz->setTime(QTime(23, 59));
            d->BitBtn1->click();
        })};
        m.window.acDodajExecute();
        QVERIFY(script.done());
        QCOMPARE(script.seen(), 1);
        QCOMPARE(m.db.scalar(QStringLiteral("select stliczydla || '|' || datagodz || '|' || nruzytk || '|' || "
                                            "przebieg || '|' || nrrej || '|' || oznurz || '|' || rodz_zapisu "
                                            "from tankowania where nrurz = '0000999'"))
                     .toString(),
                 QStringLiteral("12.50|2008-02-29 23:59:00.0000|09|123456|WX 1234567|PB95|*"));
        // The list with its filter, first row current.
        QCOMPARE(m.gridRows(), 2);
        QCOMPARE(m.window.Grid->currentIndex().row(), 0);
        QCOMPARE(m.list().currentRow(), 0);
    }

    // The reading's edit takes "," and "." as the decimal separator under any
    // locale, the system's C included: nothing typed is dropped.
    void readingSeparators_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("typed");
        for (const char *locale : {"C", "en_US", "pl_PL", "de_DE"})
            for (const char *typed : {"12,5", "12.5"})
                QTest::addRow("%s %s", locale, typed) << QString::fromLatin1(locale) << QString::fromLatin1(typed);
    }
    void readingSeparators()
    {
        QFETCH(QString, locale);
        QFETCH(QString, typed);
        const QLocale before;
        QLocale::setDefault(QLocale(locale));
        const auto restore = qScopeGuard([&] { QLocale::setDefault(before); });
        MainWindow m;
        ModalScript script{on<TfrmEdycjaZapisu>([&](TfrmEdycjaZapisu *d) {
            fillRequired(d, QString());
            d->dbcbNrUrz->setEditText(QStringLiteral("0000999"));
            QTest::keyClicks(d->DBEdit2, typed);
            QCOMPARE(d->DBEdit2->text(), typed);
            d->BitBtn1->click();
        })};
        m.window.acDodajExecute();
        QVERIFY(script.done());
        QCOMPARE(m.db.scalar(QStringLiteral("select stliczydla || '' from tankowania where nrurz = '0000999'"))
                     .toString(),
                 QStringLiteral("12.50"));
    }

    // The three edits keep their entry limits and their characters however
    // a text arrives: typed, pasted (by the edit's paste, by the paste keys),
    // dropped or committed by an input method. A text that would break them
    // is refused whole, with a beep (inputRejected), not cut.
    void entryLimitHoweverTheTextArrives_data()
    {
        QTest::addColumn<QString>("edit");
        QTest::addColumn<QString>("way");
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("inserted");
        QTest::addColumn<QString>("after");

        const QString fourteen = QStringLiteral("12345678901234");
        for (const char *way : {"paste", "paste keys", "drop", "input method"})
            QTest::addRow("reading, 14 digits, %s", way) << "DBEdit2" << way << QString() << fourteen << QString();
        QTest::newRow("reading, 14 digits typed") << "DBEdit2" << "keys" << QString() << fourteen << "1234567";
        QTest::newRow("reading, pasted to the limit") << "DBEdit2" << "paste" << "12" << "34567" << "1234567";
        QTest::newRow("reading, pasted past the limit") << "DBEdit2" << "paste" << "12" << "345678" << "12";
        QTest::newRow("reading, pasted letter") << "DBEdit2" << "paste" << "1" << "2a" << "1";
        QTest::newRow("reading, dropped decimal") << "DBEdit2" << "drop" << QString() << "7.5" << "7.5";
        QTest::newRow("user number, pasted 3") << "DBEdit3" << "paste" << QString() << "123" << QString();
        QTest::newRow("user number, dropped 2") << "DBEdit3" << "drop" << QString() << "1A" << "1A";
        QTest::newRow("mileage, pasted 7 digits") << "DBEdit4" << "paste" << QString() << "1234567" << QString();
        QTest::newRow("mileage, pasted decimal") << "DBEdit4" << "paste" << QString() << "12.5" << QString();
        QTest::newRow("mileage, input method 6 digits")
            << "DBEdit4" << "input method" << QString() << "999999" << "999999";
    }
    void entryLimitHoweverTheTextArrives()
    {
        QFETCH(QString, edit);
        QFETCH(QString, way);
        QFETCH(QString, before);
        QFETCH(QString, inserted);
        QFETCH(QString, after);

        // The rules are the edits' own: no row is needed.
        fb::Database db;
        fb::Transaction tr(db);
        fb::Dataset list(db, tr);
        TfrmEdycjaZapisu d(list);
        auto *field = d.findChild<TDBEdit *>(edit);
        QVERIFY(field);
        QTest::keyClicks(field, before);
        QCOMPARE(field->text(), before);
        QSignalSpy rejected(field, &QLineEdit::inputRejected);

        if (way == QLatin1String("keys")) {
            QTest::keyClicks(field, inserted);
        } else if (way == QLatin1String("paste")) {
            QGuiApplication::clipboard()->setText(inserted);
            field->paste();
        } else if (way == QLatin1String("paste keys")) {
            QGuiApplication::clipboard()->setText(inserted);
            QTest::keySequence(field, QKeySequence::Paste);
        } else if (way == QLatin1String("drop")) {
            QMimeData text;
            text.setText(inserted);
            const QPoint at = field->rect().center();
            QDragEnterEvent enter(at, Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(field, &enter);
            QDragMoveEvent move(at, Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(field, &move);
            QDropEvent drop(QPointF(at), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(field, &drop);
        } else {
            QInputMethodEvent commit;
            commit.setCommitString(inserted);
            QApplication::sendEvent(field, &commit);
        }
        QCOMPARE(field->text(), after);
        QCOMPARE(rejected.isEmpty(), after == before + inserted);
    }

    // A value that the table's column cannot hold, however it reached the
    // dialog, is refused before the save with the error box naming its
    // field; the dialog stays open and nothing is stored. The largest values
    // each column holds are saved.
    void valueTheTableCannotHold_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("label"); // empty: the value is saved

        const QString reading = QStringLiteral("Wskazanie liczydła");
        for (const char *v : {"12345678901234", "10000000", "-10000000", "9999999.991", "1,234", "12-3"})
            QTest::addRow("reading %s", v) << "DBEdit2" << v << reading;
        QTest::newRow("reading 9999999.99") << "DBEdit2" << "9999999.99" << QString();
        QTest::newRow("reading -9999999,99") << "DBEdit2" << "-9999999,99" << QString();
        const QString mileage = QStringLiteral("Przebieg");
        for (const char *v : {"2147483648", "-2147483649", "99999999999999999999", "12.5"})
            QTest::addRow("mileage %s", v) << "DBEdit4" << v << mileage;
        QTest::newRow("mileage 2147483647") << "DBEdit4" << "2147483647" << QString();
        // Texts are cut to their columns; one that Windows-1250 cannot hold
        // is refused.
        const struct
        {
            const char *control;
            const char *label;
        } texts[] = {{"DBEdit3", "Nr. uzytkownika"},
                     {"dbcbOznDystr", "Ozn. dystr."},
                     {"dbcbNrUrz", "Nr dystr."},
                     {"dbcbOperator", "Kierowca / Operator"},
                     {"dbcbNrRej", "Nr. rejestracyjny"}};
        for (const auto &t : texts)
            QTest::addRow("%s Ж", t.control) << t.control << QStringLiteral("Ж") << QString::fromUtf8(t.label);
    }
    void valueTheTableCannotHold()
    {
        QFETCH(QString, control);
        QFETCH(QString, value);
        QFETCH(QString, label);

        MainWindow m;
        const auto setValue = [&](TfrmEdycjaZapisu *d) {
            fillRequired(d);
            QWidget *w = d->findChild<QWidget *>(control);
            if (auto *combo = qobject_cast<QComboBox *>(w))
                combo->setEditText(value);
            else
                static_cast<QLineEdit *>(w)->setText(value);
            d->BitBtn1->click();
        };
        SeenBox refusal;
        bool stillOpen = false, focusBack = false;
        ModalScript script = label.isEmpty() ? ModalScript{on<TfrmEdycjaZapisu>(setValue)}
                                             : ModalScript{on<TfrmEdycjaZapisu>(setValue), pressOnBox(&refusal),
                                                           on<TfrmEdycjaZapisu>([&](TfrmEdycjaZapisu *d) {
                                                               stillOpen = d->isVisible();
                                                               const QWidget *f = d->focusWidget();
                                                               focusBack = f && (f->objectName() == control
                                                                                 || f->parentWidget()->objectName()
                                                                                        == control);
                                                               d->BitBtn2->click();
                                                           })};
        m.window.acDodajExecute();
        QVERIFY(script.done());
        QVERIFY(script.unexpected().isEmpty());
        if (label.isEmpty()) {
            QCOMPARE(m.tableCount(), 8);
            return;
        }
        QVERIFY(stillOpen);
        QCOMPARE(refusal.title, QStringLiteral("Error"));
        QVERIFY2(refusal.text.contains(QStringLiteral("„") + label + QStringLiteral("”")), qPrintable(refusal.text));
        QVERIFY(focusBack);
        QCOMPARE(m.tableCount(), 7);
        QVERIFY(!m.list().updatesPending());
    }

    // "Anuluj" adds nothing and the list shows what it showed before.
    void addCancelled()
    {
        MainWindow m;
        m.window.Grid->selectRow(2);
        const QStringList before = m.gridColumn(2);
        ModalScript script{on<TfrmEdycjaZapisu>([&](TfrmEdycjaZapisu *d) {
            fillRequired(d);
            d->dbcbNrRej->setFocus();
            d->DBEdit4->setFocus(); // leaving a control writes it into the new row
            QCOMPARE(m.gridRows(), 8);
            d->BitBtn2->click();
        })};
        m.window.acDodajExecute();
        QVERIFY(script.done());
        QCOMPARE(m.gridColumn(2), before);
        QCOMPARE(m.tableCount(), 7);
        QVERIFY(!m.list().updatesPending());
    }

    // Text Windows-1250 cannot hold: the box names the field, the dialog
    // stays open with what was typed; once changed, the row saves. No "?"
    // ever reaches the table.
    void textTheDatabaseCannotHold()
    {
        MainWindow m;
        SeenBox refusal;
        ModalScript script{on<TfrmEdycjaZapisu>([&](TfrmEdycjaZapisu *d) {
                               fillRequired(d);
                               d->dbcbOperator->setEditText(QStringLiteral("Jan 🚚"));
                               d->BitBtn1->click();
                           }),
                           pressOnBox(&refusal),
                           on<TfrmEdycjaZapisu>([&](TfrmEdycjaZapisu *d) {
                               QVERIFY(d->isVisible());
                               QCOMPARE(d->dbcbOperator->currentText(), QStringLiteral("Jan 🚚"));
                               d->dbcbOperator->setEditText(QStringLiteral("Jan Żuk"));
                               d->BitBtn1->click();
                           })};
        m.window.acDodajExecute();
        QVERIFY(script.done());
        QCOMPARE(refusal.title, QStringLiteral("Error"));
        QVERIFY2(refusal.text.contains(QStringLiteral("„Kierowca / Operator”")), qPrintable(refusal.text));
        QVERIFY2(refusal.text.contains(QStringLiteral("„🚚”")), qPrintable(refusal.text));
        QCOMPARE(m.db.scalar(QStringLiteral("select operator from tankowania where nruzytk = '09'")).toString(),
                 QStringLiteral("Jan Żuk   "));
        QCOMPARE(m.tableCount(QStringLiteral("operator containing '?'")), 0);
    }

    // Leaving a control with such text refuses it at once, naming the
    // field, and the focus goes back to it; nothing reaches the row.
    void leavingAControlWithSuchText()
    {
        MainWindow m;
        SeenBox refusal;
        bool focusBack = false, rowUntouched = false;
        ModalScript script{on<TfrmEdycjaZapisu>([&](TfrmEdycjaZapisu *d) {
                               d->dbcbNrRej->setFocus();
                               d->dbcbNrRej->setEditText(QStringLiteral("WA Жук"));
                               d->DBEdit4->setFocus();
                           }),
                           pressOnBox(&refusal),
                           on<TfrmEdycjaZapisu>([&](TfrmEdycjaZapisu *d) {
                               focusBack = d->focusWidget() == d->dbcbNrRej;
                               rowUntouched = m.list().isNull(QStringLiteral("NRREJ"));
                               d->BitBtn2->click();
                           })};
        m.window.acDodajExecute();
        QVERIFY(script.done());
        QVERIFY(focusBack);
        QVERIFY(rowUntouched);
        QVERIFY(script.unexpected().isEmpty());
        QVERIFY2(refusal.text.contains(QStringLiteral("„Nr. rejestracyjny”")), qPrintable(refusal.text));
        QVERIFY(refusal.text.contains(QStringLiteral("„Ж”")));
        QCOMPARE(m.tableCount(), 7);
    }

    // A reading that is no number (the keys take its characters in any
    // order) is refused when written into the row; the dialog stays open.
    void readingThatIsNoNumber()
    {
        MainWindow m;
        SeenBox refusal;
        ModalScript script{on<TfrmEdycjaZapisu>([&](TfrmEdycjaZapisu *d) {
                               fillRequired(d);
                               QTest::keyClicks(d->DBEdit2, QStringLiteral("-2"));
                               d->BitBtn1->click();
                           }),
                           pressOnBox(&refusal),
                           on<TfrmEdycjaZapisu>([&](TfrmEdycjaZapisu *d) {
                               d->DBEdit2->setText(QStringLiteral("-72"));
                               d->BitBtn1->click();
                           })};
        m.window.acDodajExecute();
        QVERIFY(script.done());
        QCOMPARE(refusal.title, QStringLiteral("Error"));
        QVERIFY2(refusal.text.contains(QStringLiteral("7-2")), qPrintable(refusal.text));
        QCOMPARE(m.db.scalar(QStringLiteral("select stliczydla from tankowania where nruzytk = '09'"))
                     .value<Decimal2>(),
                 Decimal2::fromHundredths(-7200));
    }

    // The three failure texts' server cases, each leaving nothing behind.
    void addFails_data()
    {
        QTest::addColumn<QString>("reading");
        QTest::addColumn<QString>("message");
        // A repeat of the sample's "*" row of 8.25; and a row with nothing in it.
        QTest::newRow("a repeat") << QStringLiteral("8.25") << kDanePowtarzajaSie;
        QTest::newRow("nothing filled") << QString() << kUzupelnijDane;
    }
    void addFails()
    {
        QFETCH(QString, reading);
        QFETCH(QString, message);
        MainWindow m;
        SeenBox box;
        ModalScript script{on<TfrmEdycjaZapisu>([&](TfrmEdycjaZapisu *d) {
                               if (!reading.isEmpty()) {
                                   fillRequired(d, reading);
                                   d->DBEdit3->setText(QStringLiteral("04"));
                                   d->dbcbOznDystr->setEditText(QStringLiteral("PB95"));
                                   d->dbcbNrUrz->setEditText(QStringLiteral("0000456"));
                                   d->dtpData->setDate(QDate(2007, 6, 17));
                                   d->dtpGodz->setTime(QTime(18, 2));
                               }
                               d->BitBtn1->click();
                           }),
                           pressOnBox(&box)};
        m.window.acDodajExecute();
        QVERIFY(script.done());
        QCOMPARE(box.title, QStringLiteral("Error"));
        QCOMPARE(box.icon, QMessageBox::Critical);
        QCOMPARE(box.text, message);
        QCOMPARE(m.gridRows(), 7);
        QCOMPARE(m.tableCount(), 7);
        QVERIFY(!m.list().updatesPending());
        QCOMPARE(m.window.Grid->currentIndex().row(), 0);
    }

    // Only kind "*" can be edited; the others are refused with one text.
    void editRefused_data()
    {
        QTest::addColumn<QString>("reading");
        QTest::addColumn<QString>("kind");
        QTest::newRow("imported") << QStringLiteral("12.50") << QStringLiteral("I");
        QTest::newRow("correction") << QStringLiteral("-12.50") << QStringLiteral("K");
    }
    void editRefused()
    {
        QFETCH(QString, reading);
        QFETCH(QString, kind);
        MainWindow m;
        const qint64 id = m.select(reading, kind);
        SeenBox box;
        ModalScript script{pressOnBox(&box)};
        m.window.acPoprawExecute();
        QCOMPARE(script.seen(), 1);
        QCOMPARE(box.title, QStringLiteral("Error"));
        QCOMPARE(box.text, kNieMoznaEdytowac);
        QCOMPARE(m.gridId(), id);
    }

    // Values longer than what may be typed are shown whole and saved unchanged.
    void longStoredValues()
    {
        MainWindow m(QStringLiteral("update tankowania set stliczydla = 1234567.89, przebieg = 12345678 "
                                    "where stliczydla = 20.00; commit;"));
        const qint64 id = m.select(QStringLiteral("1234567.89"), QStringLiteral("*"));
        QString reading, mileage;
        ModalScript script{on<TfrmEdycjaZapisu>([&](TfrmEdycjaZapisu *d) {
            reading = d->DBEdit2->text();
            mileage = d->DBEdit4->text();
            d->BitBtn1->click();
        })};
        m.window.acPoprawExecute();
        QVERIFY(script.done());
        QCOMPARE(reading, Decimal2::fromHundredths(123456789).toString(QLocale()));
        QCOMPARE(mileage, QStringLiteral("12345678"));
        QCOMPARE(m.db.scalar(QStringLiteral("select stliczydla || '|' || przebieg from tankowania where id = %1")
                                 .arg(id))
                     .toString(),
                 QStringLiteral("1234567.89|12345678"));
    }

    // Editing a "*" row: the dialog shows its values; saved unchanged, it is
    // stored at 12:34:00 instead of 12:34:56 and its ev_time moves on; the
    // edited row is current after.
    void editSavedUnchanged()
    {
        MainWindow m(QStringLiteral("update tankowania set datagodz = '2007-06-16 12:34:56', "
                                    "ev_time = '2000-01-01' where stliczydla = 20.00; commit;"));
        const qint64 id = m.select(QStringLiteral("20.00"), QStringLiteral("*"));
        QCOMPARE(m.gridId(), id);
        ModalScript script{on<TfrmEdycjaZapisu>([&](TfrmEdycjaZapisu *d) {
            QCOMPARE(d->windowTitle(), QStringLiteral("Edycja zapisu"));
            QCOMPARE(d->DBEdit2->text(), Decimal2::fromHundredths(2000).toString(QLocale()));
            QCOMPARE(d->DBEdit3->text(), QStringLiteral("02"));
            QCOMPARE(d->DBEdit4->text(), QStringLiteral("98400"));
            QCOMPARE(d->dbcbNrRej->currentText(), QStringLiteral("KR 4X771  "));
            QCOMPARE(d->dbcbOperator->currentText(), QStringLiteral("Żółkiewski"));
            QCOMPARE(d->dbcbOznDystr->currentText(), QStringLiteral("ON"));
            QCOMPARE(d->dtpData->date(), QDate(2007, 6, 16));
            QCOMPARE(d->dtpGodz->time().toString(QStringLiteral("HH:mm")), QStringLiteral("12:34"));
            d->BitBtn1->click();
        })};
        m.window.acPoprawExecute();
        QVERIFY(script.done());
        QCOMPARE(m.stored(id), QDateTime(QDate(2007, 6, 16), QTime(12, 34)));
        QVERIFY(m.stored(id, "ev_time") > QDateTime(QDate(2020, 1, 1), QTime(0, 0)));
        QCOMPARE(m.gridId(), id);
        QCOMPARE(m.list().asString(QStringLiteral("RODZ_ZAPISU")), QStringLiteral("*"));
    }

    // The correction asks first; No changes nothing. 12.50 is corrected
    // already in the sample: the repeat is refused with its text and the
    // corrected row stays current. Another row gets its "K" row.
    void correction()
    {
        MainWindow m;
        const qint64 id = m.select(QStringLiteral("12.50"), QStringLiteral("I"));
        SeenBox question, failure;
        {
            ModalScript script{pressOnBox(&question, QMessageBox::No)};
            m.window.acKorektaExecute();
            QVERIFY(script.done());
        }
        QCOMPARE(question.title, QStringLiteral("Pytanie"));
        QCOMPARE(question.text, kPytanieKorekta);
        QCOMPARE(question.icon, QMessageBox::NoIcon);
        QCOMPARE(question.defaultButton, QMessageBox::Yes);
        QCOMPARE(m.tableCount(), 7);
        {
            ModalScript script{pressOnBox(nullptr, QMessageBox::Yes), pressOnBox(&failure)};
            m.window.acKorektaExecute();
            QVERIFY(script.done());
        }
        QCOMPARE(failure.title, QStringLiteral("Error"));
        QCOMPARE(failure.text, kBladKorekty);
        QCOMPARE(m.tableCount(), 7);
        QCOMPARE(m.gridId(), id);

        const qint64 other = m.select(QStringLiteral("45.30"), QStringLiteral("I"));
        {
            ModalScript script{pressOnBox(nullptr, QMessageBox::Yes)};
            m.window.acKorektaExecute();
            QCOMPARE(script.seen(), 1);
        }
        QCOMPARE(m.tableCount(QStringLiteral("stliczydla = -45.30 and rodz_zapisu = 'K'")), 1);
        QCOMPARE(m.gridRows(), 8);
        QCOMPARE(m.gridId(), other);
    }

    // Deleting: kind "I" is refused without a question; other kinds are
    // asked about; Yes deletes and the first row is current.
    void deletion()
    {
        MainWindow m;
        m.select(QStringLiteral("12.50"), QStringLiteral("I"));
        SeenBox box;
        {
            ModalScript script{pressOnBox(&box)};
            m.window.acKasujDaneExecute();
            QCOMPARE(script.seen(), 1);
        }
        QCOMPARE(box.title, QStringLiteral("Error"));
        QCOMPARE(box.text, kNieMoznaUsuwac);

        const qint64 id = m.select(QStringLiteral("-12.50"), QStringLiteral("K"));
        {
            ModalScript script{pressOnBox(&box, QMessageBox::No)};
            m.window.acKasujDaneExecute();
            QCOMPARE(script.seen(), 1);
        }
        QCOMPARE(box.title, QStringLiteral("Pytanie"));
        QCOMPARE(box.text, kPytanieUsun);
        QCOMPARE(m.gridRows(), 7);
        QCOMPARE(m.gridId(), id);
        {
            ModalScript script{pressOnBox(nullptr, QMessageBox::Yes)};
            m.window.acKasujDaneExecute();
            QCOMPARE(script.seen(), 1);
        }
        QCOMPARE(m.tableCount(QStringLiteral("id = %1").arg(id)), 0);
        QCOMPARE(m.gridRows(), 6);
        QCOMPARE(m.window.Grid->currentIndex().row(), 0);
    }

    // The commit of a deletion fails: the text, and the row is in the table
    // and in the list, current.
    void deletionWhoseCommitFails()
    {
        MainWindow m;
        const qint64 id = m.select(QStringLiteral("20.00"), QStringLiteral("*"));
        RowLock lock(m.db, id);

        SeenBox failure;
        {
            ModalScript script{pressOnBox(nullptr, QMessageBox::Yes), pressOnBox(&failure)};
            m.window.acKasujDaneExecute();
            QVERIFY(script.done());
        }
        QCOMPARE(failure.text, kBladZapisu);
        QCOMPARE(m.gridRows(), 7);
        QCOMPARE(m.gridId(), id);
        lock.release();
        QCOMPARE(m.tableCount(QStringLiteral("id = %1").arg(id)), 1);
    }
};

QTEST_MAIN(RecordCommandsTest)
#include "test_recordcommands.moc"
