// The period the main window shows and both reports print, over the embedded
// engine, offscreen: an import from a file and an added fuelling later than
// every stored one move the period's end in the label, the HTML report and
// the printed report, unless a filter is in force, whose period stays. A
// fuelling another workstation stores is in a report's rows and its period
// alike, and the label follows the report.
#include "../import/dumpbuilder.h"
#include "dbedit.h"
#include "edycjazapisu.h"
#include "importcommand.h"
#include "mainwindowfixture.h"
#include "okreslisty.h"
#include "reportrows.h"
#include "reportsfixture.h"
#include "ustawfiltr.h"
#include "windowreports.h"

#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QTimeEdit>
#include <QtTest>

namespace {

const QString kSamplePeriod = QStringLiteral("2007-06-14  --  2007-06-17");
const QString kLaterPeriod = QStringLiteral("2007-06-14  --  2026-12-14");
const QString kFilterPeriod = QStringLiteral("2007-06-15  --  2007-06-17");

// Confirms the filter of the last three days in the window.
void filterLastThreeDays(MainWindow &m)
{
    ModalScript script{on<TfrmUstawFiltr>([](TfrmUstawFiltr *d) {
        d->dtpOD->setDate(QDate(2007, 6, 15));
        d->BitBtn1->click();
    })};
    m.window.acFiltrujExecute();
    QVERIFY(script.done());
    QVERIFY(m.window.filterInForce());
}

// Another workstation's connection to the same database.
struct OtherWorkstation
{
    explicit OtherWorkstation(const TestDatabase &db) { db.connect(database); }
    // Stores a fuelling of 5.00 at 08:15 of the day and commits it.
    void storeFuelling(const QDate &day)
    {
        fb::Transaction tr(database);
        fb::Query q(database, tr);
        q.sql() << QStringLiteral("insert into tankowania (stliczydla, datagodz, nruzytk, przebieg, nrrej, operator, "
                                  "oznurz, nrurz, rodz_zapisu) values (5.00, :d, '09', 1, 'WX 1', 'Nowak', 'ON', "
                                  "'0000123', 'I')");
        q.setParam(QStringLiteral("d"), QDateTime(day, QTime(8, 15)));
        q.execSql();
        tr.commit();
    }
    fb::Database database;
};

} // namespace

class TestReportPeriod : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        usePdfReportsEnvironment();
    }

    void laterFuelling_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<bool>("filtered");
        QTest::addColumn<QString>("period");
        for (const char *command : {"import from a file", "add"}) {
            QTest::addRow("%s", command) << QString::fromLatin1(command) << false << kLaterPeriod;
            QTest::addRow("%s, filtered", command) << QString::fromLatin1(command) << true << kFilterPeriod;
        }
    }
    void laterFuelling()
    {
        QFETCH(QString, command);
        QFETCH(bool, filtered);
        QFETCH(QString, period);

        MainWindow m;
        m.window.setImportServices(m.dm, nullptr);
        QCOMPARE(m.window.lbOkres->text(), kSamplePeriod);
        if (filtered) {
            filterLastThreeDays(m);
            QCOMPARE(m.window.lbOkres->text(), kFilterPeriod);
        }

        QTemporaryDir files;
        if (command == QLatin1String("import from a file")) {
            const QString path = files.filePath(QStringLiteral("later.tkf"));
            QVERIFY(dumpbuilder::writeOneFuelling(path, 2026, 12, 14));
            m.window.importCommand()->setFileChooser([&](QWidget *) -> std::optional<QString> { return path; });
            SeenBox count;
            ModalScript script{pressOnBox(&count)};
            m.window.acCzytajPlik->trigger();
            QVERIFY(script.done());
            QCOMPARE(count.text, ImportCommand::countMessage(1));
        } else {
            ModalScript script{on<TfrmEdycjaZapisu>([](TfrmEdycjaZapisu *d) {
                d->DBEdit2->setText(QStringLiteral("7"));
                d->DBEdit3->setText(QStringLiteral("09"));
                d->dbcbOznDystr->setEditText(QStringLiteral("ON"));
                d->dbcbNrUrz->setEditText(QStringLiteral("0000123"));
                d->dtpData->setDate(QDate(2026, 12, 14));
                d->dtpGodz->setTime(QTime(8, 15));
                d->BitBtn1->click();
            })};
            m.window.acDodajExecute();
            QVERIFY(script.done());
        }
        QCOMPARE(m.tableCount(QStringLiteral("datagodz > '2026-12-14'")), 1);

        QCOMPARE(m.window.lbOkres->text(), period);
        QCOMPARE(m.window.filtry().FiltrOkres, period);
        const QString html = windowreports::html(m.window);
        QVERIFY2(html.contains(windowreports::htmlPeriod(period)), qPrintable(html.left(400)));
        const QString printed = windowreports::printed(m.window);
        QVERIFY2(printed.contains(windowreports::printedPeriod(period)), qPrintable(printed.left(400)));
        // The rows match: the later one is listed exactly when the period
        // reaches it.
        QCOMPARE(html.contains(QStringLiteral("2026-12-14")), !filtered);
        QCOMPARE(printed.contains(QStringLiteral("2026-12-14")), !filtered);
    }

    // Another workstation stores a later fuelling after this one's last
    // commit: a report made now prints it and states a period that covers
    // it, and the label follows at that moment. A filter keeps its period
    // and its rows.
    void laterFuellingOfAnotherWorkstation_data()
    {
        QTest::addColumn<bool>("html");
        QTest::addColumn<bool>("filtered");
        for (const bool html : {true, false}) {
            const char *kind = html ? "HTML" : "printed";
            QTest::addRow("%s", kind) << html << false;
            QTest::addRow("%s, filtered", kind) << html << true;
        }
    }
    void laterFuellingOfAnotherWorkstation()
    {
        QFETCH(bool, html);
        QFETCH(bool, filtered);

        MainWindow m;
        if (filtered)
            filterLastThreeDays(m);
        const QString before = filtered ? kFilterPeriod : kSamplePeriod;
        QCOMPARE(m.window.lbOkres->text(), before);

        OtherWorkstation other(m.db);
        other.storeFuelling(QDate(2027, 1, 6));
        QCOMPARE(m.window.lbOkres->text(), before);

        const QString period = filtered ? kFilterPeriod : QStringLiteral("2007-06-14  --  2027-01-06");
        const QString report = html ? windowreports::html(m.window) : windowreports::printed(m.window);
        QVERIFY2(!report.isEmpty(), "no report written");
        QVERIFY2(report.contains(html ? windowreports::htmlPeriod(period) : windowreports::printedPeriod(period)),
                 qPrintable(report.left(400)));
        QCOMPARE(report.contains(QStringLiteral("2027-01-06")), !filtered);
        QCOMPARE(m.window.lbOkres->text(), period);
        QCOMPARE(m.window.filtry().FiltrOkres, period);
    }

    // The period and the rows of one report are one moment of the table: a
    // fuelling committed elsewhere while the report is being written is in
    // neither of them, and in both of the next report.
    void periodAndRowsAreReadTogether()
    {
        MainWindow m;
        OtherWorkstation other(m.db);
        OkresListy okres;
        okres.start(std::nullopt, std::nullopt, QDateTime(QDate(2001, 1, 1), QTime(12, 0)));

        const auto check = [&](ReportSnapshot &snapshot, bool withLater) {
            const QStringList days = snapshot.filtry().FiltrOkres.split(QStringLiteral("  --  "));
            QCOMPARE(days.size(), 2);
            QStringList seen;
            while (snapshot.rows().next()) {
                const QString day = snapshot.rows().value(tankowania::DATAGODZ).toDate().toString(Qt::ISODate);
                QVERIFY2(days[0] <= day && day <= days[1], qPrintable(day + QLatin1Char(' ') + days.join(u' ')));
                seen << day;
            }
            QCOMPARE(seen.size(), withLater ? 8 : 7);
            QCOMPARE(seen.contains(QStringLiteral("2027-01-06")), withLater);
            QCOMPARE(snapshot.filtry().FiltrOkres,
                     withLater ? QStringLiteral("2007-06-14  --  2027-01-06") : kSamplePeriod);
            QCOMPARE(okres.filtry().FiltrOkres, snapshot.filtry().FiltrOkres);
        };
        {
            ReportSnapshot snapshot(m.dm, okres);
            other.storeFuelling(QDate(2027, 1, 6));
            check(snapshot, false);
        }
        QVERIFY(!m.dm.trRaport.isActive());
        ReportSnapshot next(m.dm, okres);
        check(next, true);
    }

    // The filter dialog's defaults are a filter like any other: a later
    // fuelling stored by another workstation and read at the next commit
    // stays out of the list, the period and both reports.
    void defaultsOfTheFilterDialogAreAFilter()
    {
        MainWindow m;
        m.window.setImportServices(m.dm, nullptr);
        {
            ModalScript script{on<TfrmUstawFiltr>([](TfrmUstawFiltr *d) { d->BitBtn1->click(); })};
            m.window.acFiltrujExecute();
            QVERIFY(script.done());
        }
        QVERIFY(m.window.filterInForce());
        QCOMPARE(m.window.lbOkres->text(), kSamplePeriod);
        QCOMPARE(m.gridRows(), 7);

        QVERIFY(m.db.runIsql(QStringLiteral(
            "insert into tankowania (stliczydla, datagodz, nruzytk, przebieg, nrrej, operator, oznurz, nrurz,"
            " rodz_zapisu) values (5.00, '2026-12-14 08:15', '09', 1, 'WX 1', 'Nowak', 'ON', '0000123', 'I');\n"
            "commit;\n")));
        m.select(QStringLiteral("8.25"), QStringLiteral("*"));
        {
            ModalScript yes{pressOnBox(nullptr, QMessageBox::Yes)};
            m.window.acKasujDaneExecute();
            QVERIFY(yes.done());
        }
        QCOMPARE(m.window.lbOkres->text(), kSamplePeriod);
        QCOMPARE(m.gridRows(), 6);
        const QString html = windowreports::html(m.window);
        QVERIFY(html.contains(windowreports::htmlPeriod(kSamplePeriod)));
        QVERIFY(!html.contains(QStringLiteral("2026-12-14")));
    }
};

QTEST_MAIN(TestReportPeriod)
#include "test_reportperiod.moc"
