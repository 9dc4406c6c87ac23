#include "numberpattern.h"
#include "printedreport.h"
#include "reportrows.h"
#include "reportsfixture.h"

#include <QPdfWriter>
#include <QTemporaryDir>
#include <QtTest>

namespace {

struct Pdf
{
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("report.pdf"));
    printedreport::Result result;

    Pdf(TDM &dm, const Filtry &filtry)
    {
        QPdfWriter writer(path);
        writer.setResolution(300);
        ReportRows rows(dm);
        result = printedreport::print(writer, rows, filtry);
    }
    // The text of one page (1-based) by pdftotext, or of all when 0.
    QString text(int page = 0) const
    {
        QStringList args;
        if (page > 0)
            args << QStringLiteral("-f") << QString::number(page) << QStringLiteral("-l") << QString::number(page);
        args << path << QStringLiteral("-");
        QProcess p;
        p.start(QStringLiteral("pdftotext"), args);
        p.waitForFinished(60000);
        return QString::fromUtf8(p.readAllStandardOutput());
    }
    int pageCount() const
    {
        QProcess p;
        p.start(QStringLiteral("pdfinfo"), {path});
        p.waitForFinished(60000);
        const auto m = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)"))
                           .match(QString::fromUtf8(p.readAllStandardOutput()));
        return m.hasMatch() ? m.captured(1).toInt() : -1;
    }
};

} // namespace

class TestPrintedReport : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        useReportsEnvironment();
        if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
            QSKIP("pdftotext (poppler-utils) is not installed");
    }

    void titleLabelsFollowTheirCaptions()
    {
        const printedreport::TitleLabels l = printedreport::titleLabels(kNoFilter);
        QCOMPARE(l.okres, QStringLiteral("obejmuje okres od - do:2007-06-14  --  2007-06-17"));
        QCOMPARE(l.dystrybutor, QStringLiteral("Dystrybutor:Wszystkie"));
        QCOMPARE(l.pojazd, QStringLiteral("Pojazd:Wszystkie"));
        QCOMPARE(l.operator_, QStringLiteral("Kierowca / Operator:Wszyscy"));
    }

    void onePageOfTheSampleList()
    {
        Records r;
        Pdf pdf(r.dm, kNoFilter);
        QCOMPARE(pdf.result.pages, 1);
        QCOMPARE(pdf.pageCount(), 1);
        QCOMPARE(pdf.result.rows, 7);
        const QString text = pdf.text();
        for (const char *expected :
             {"ZESTAWIENIE TANKOWAŃ", "obejmuje okres od - do:2007-06-14 -- 2007-06-17", "Dystrybutor:Wszystkie",
              "Pojazd:Wszystkie", "Kierowca / Operator:Wszyscy", "Ozn. dystr.", "Nr dystr.", "Wskazanie", "liczydła",
              "Data i godz.", "tankowania", "Nr użytk.", "Przebieg", "Nr rej.", "pojazdu", "Kierowca / Operator",
              "45.30", "-12.50", "2007-06-14 14:47", "Żółkiewski", "Łęcka", "PB95", "0000456", "120450", "WA 12345",
              "Podsumowanie", "167.30"}) {
            QVERIFY2(text.simplified().contains(QString::fromUtf8(expected).simplified()), expected);
        }
        QCOMPARE(pdf.result.sum,
                 r.db.scalar(QStringLiteral("select sum(stliczydla) from tankowania")).value<Decimal2>());
    }

    void longListRepeatsTheColumnTitles()
    {
        Records r(manyFuellings(200));
        Pdf pdf(r.dm, kNoFilter);
        // 207 rows: 43 on the first page under the title band, 47 on each next one.
        QCOMPARE(pdf.result.rows, 207);
        QCOMPARE(pdf.result.pages, 5);
        QCOMPARE(pdf.pageCount(), 5);
        const QString all = pdf.text();
        QCOMPARE(all.count(QStringLiteral("ZESTAWIENIE TANKOWAŃ")), 1);
        QCOMPARE(all.count(QStringLiteral("Podsumowanie")), 1);
        QCOMPARE(all.count(QStringLiteral("Wskazanie")), 5);
        const QString second = pdf.text(2);
        QVERIFY(second.contains(QLatin1String("Wskazanie")));
        QVERIFY(second.contains(QLatin1String("Nr rej.")));
        QVERIFY(!second.contains(QLatin1String("ZESTAWIENIE")));
        QVERIFY(!second.contains(QLatin1String("Podsumowanie")));
        QVERIFY(pdf.text(5).contains(QLatin1String("Podsumowanie")));
        const Decimal2 dbSum = r.db.scalar(QStringLiteral("select sum(stliczydla) from tankowania")).value<Decimal2>();
        QCOMPARE(pdf.result.sum, dbSum);
        QVERIFY(pdf.text(5).contains(formatNumber(dbSum, u"##0.00")));
    }

    void summaryThatDoesNotFitGoesToANewPage()
    {
        // 43 rows fill the first page to 24.1 + 10.6 + 43 * 5.6 = 275.5 mm of
        // 277: the summary (7.1 mm) starts page 2 under the column titles.
        Records r(manyFuellings(36));
        Pdf pdf(r.dm, kNoFilter);
        QCOMPARE(pdf.result.rows, 43);
        QCOMPARE(pdf.result.pages, 2);
        const QString second = pdf.text(2);
        QVERIFY(second.contains(QLatin1String("Podsumowanie")));
        QVERIFY(second.contains(QLatin1String("Wskazanie")));
    }

    void filterTextsPrintAsTheyAre()
    {
        Records r;
        Filtry f = kNoFilter;
        f.FiltrOperator = QStringLiteral("Żółć & <b>");
        Pdf pdf(r.dm, f);
        QVERIFY(pdf.text(1).contains(QStringLiteral("Kierowca / Operator:Żółć & <b>")));
    }
};

QTEST_MAIN(TestPrintedReport)
#include "test_printedreport.moc"
