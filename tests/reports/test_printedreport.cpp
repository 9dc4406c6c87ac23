#include "numberpattern.h"
#include "printedreport.h"
#include "reportrows.h"
#include "reportsfixture.h"

#include <QPdfWriter>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// isql text that adds one fuelling per (reading, mileage, vehicle, operator),
// an hour apart, of dispenser "ON" 0000789.
struct Fuelling
{
    const char *reading;
    const char *mileage;
    const char *vehicle = "WA 1";
    const char *operator_ = "Nowak";
};
QString fuellings(std::initializer_list<Fuelling> rows)
{
    QString sql;
    int hour = 0;
    for (const Fuelling &f : rows) {
        sql += QStringLiteral("insert into tankowania (STLICZYDLA, DATAGODZ, NRUZYTK, PRZEBIEG, NRREJ, OPERATOR,"
                              " OZNURZ, NRURZ, RODZ_ZAPISU, EV_TIME) values (%1, dateadd(%2 hour to timestamp"
                              " '2010-01-01 00:00'), '05', %3, '%4', '%5', 'ON', '0000789', '*', 'now');\n")
                   .arg(QLatin1String(f.reading))
                   .arg(hour++)
                   .arg(QLatin1String(f.mileage), QLatin1String(f.vehicle), QLatin1String(f.operator_));
    }
    return sql + QStringLiteral("commit;\n");
}

// A word of a PDF page as pdftotext places it, in points from the page's
// top-left corner.
struct Word
{
    int page;
    QString text;
    QRectF box;
};

constexpr double kPointsPerMm = 72.0 / 25.4;

struct Pdf
{
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("report.pdf"));
    printedreport::Result result;

    // On A4 with the device's margins at least `margins` mm (a printer that
    // prints no nearer the edge).
    // At the resolution of the printer the preview paints on (and its
    // metrics), or less.
    Pdf(TDM &dm, const Filtry &filtry, double margins = 0, int resolution = 300)
    {
        QPdfWriter writer(path);
        writer.setResolution(resolution);
        if (margins > 0) {
            const QMarginsF m(margins, margins, margins, margins);
            writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, m,
                                             QPageLayout::Millimeter, m));
        }
        ReportRows rows(dm);
        result = printedreport::print(writer, rows, filtry);
    }
    // Every word of every page.
    QList<Word> words() const
    {
        QProcess p;
        p.start(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), path, QStringLiteral("-")});
        p.waitForFinished(60000);
        static const QRegularExpression re(QStringLiteral(
            "<page |<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" xMax=\"([\\d.]+)\" yMax=\"([\\d.]+)\">([^<]*)</word>"));
        QList<Word> out;
        int page = 0;
        for (auto it = re.globalMatch(QString::fromUtf8(p.readAllStandardOutput())); it.hasNext();) {
            const auto m = it.next();
            if (m.captured(0).startsWith(QLatin1String("<page"))) {
                ++page;
                continue;
            }
            out.append({page, m.captured(5),
                        QRectF(QPointF(m.captured(1).toDouble(), m.captured(2).toDouble()),
                               QPointF(m.captured(3).toDouble(), m.captured(4).toDouble()))});
        }
        return out;
    }
    QStringList wordTexts() const
    {
        QStringList texts;
        for (const Word &w : words())
            texts << w.text;
        return texts;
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
        usePdfReportsEnvironment();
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

    // Numbers wider than their cell at the report's font: every digit is on
    // the page, the readings and the sum as the list has them.
    void numbersArePrintedWhole_data()
    {
        QTest::addColumn<QString>("rows");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("eleven largest readings") << fuellings({{"9999999.99", "1"}, {"9999999.99", "2"},
                                                              {"9999999.99", "3"}, {"9999999.99", "4"},
                                                              {"9999999.99", "5"}, {"9999999.99", "6"},
                                                              {"9999999.99", "7"}, {"9999999.99", "8"},
                                                              {"9999999.99", "9"}, {"9999999.99", "10"},
                                                              {"9999999.99", "11"}})
                                                 << QStringList{QStringLiteral("109999999.89")};
        QTest::newRow("negative readings") << fuellings({{"-9999999.99", "1"}, {"-66372.05", "2"}})
                                           << QStringList{QStringLiteral("-9999999.99"), QStringLiteral("-66372.05"),
                                                          QStringLiteral("-10066372.04")};
        QTest::newRow("widest mileages") << fuellings({{"1", "-2147483648"}, {"1", "2147483647"}})
                                         << QStringList{QStringLiteral("-2147483648"), QStringLiteral("2147483647"),
                                                        QStringLiteral("2.00")};
    }
    void numbersArePrintedWhole()
    {
        QFETCH(QString, rows);
        QFETCH(QStringList, expected);
        Records r(rows, false);
        Pdf pdf(r.dm, kNoFilter);
        const QStringList words = pdf.wordTexts();
        for (const QString &number : expected)
            QVERIFY2(words.contains(number), qPrintable(number + QLatin1String(" in ") + words.join(u' ')));
        QCOMPARE(formatNumber(pdf.result.sum, u"##0.00"), expected.last());
        // Each of the eleven readings whole.
        if (expected.first() == QLatin1String("109999999.89"))
            QCOMPARE(words.count(QStringLiteral("9999999.99")), 11);
    }

    // A printer that prints no nearer the edge than 20 mm: the report keeps
    // to its printable area, every row once and every word in its column.
    // At the PDF's resolution and at the preview printer's (whose metrics
    // differ), with the report's margins and with wider ones.
    void printableAreaAndColumnsKeepEveryWord_data()
    {
        QTest::addColumn<double>("margin");
        QTest::addColumn<int>("resolution");
        QTest::newRow("20 mm, 300 dpi") << 20.0 << 300;
        QTest::newRow("20 mm, 1200 dpi") << 20.0 << 1200;
        QTest::newRow("10 mm, 1200 dpi") << 10.0 << 1200;
    }
    void printableAreaAndColumnsKeepEveryWord()
    {
        QFETCH(double, margin);
        QFETCH(int, resolution);
        Records r(manyFuellings(200) + fuellings({{"-9999999.99", "-2147483648", "WWWWWWWWWW", "WWWWWWWWWW"}}));
        Pdf pdf(r.dm, kNoFilter, margin, resolution);
        QCOMPARE(pdf.result.rows, 208);
        QCOMPARE(pdf.pageCount(), pdf.result.pages);
        const QList<Word> words = pdf.words();
        QStringList texts;
        for (const Word &w : words)
            texts << w.text;
        for (int i = 0; i < 200; ++i) {
            const QString reading = QString::number(1 + i * 0.01, 'f', 2);
            QVERIFY2(texts.count(reading) == 1, qPrintable(reading));
            const QString time = QTime(0, 0).addSecs(60 * i).toString(QStringLiteral("HH:mm"));
            QVERIFY2(texts.count(time) == (i == 0 ? 2 : 1), qPrintable(time)); // the added row at 00:00 too
        }
        for (const char *sample : {"45.30", "60.00", "12.50", "33.75", "-12.50", "20.00", "8.25", "-9999999.99",
                                   "-2147483648"})
            QVERIFY2(texts.count(QLatin1String(sample)) == 1, sample);
        QCOMPARE(texts.count(QStringLiteral("Podsumowanie")), 1);
        QCOMPARE(texts.count(QStringLiteral("Wskazanie")), pdf.result.pages);

        // The band drawn smaller to the printable width, from its corner.
        const double scale = std::min(1.0, (210.0 - 2 * margin) / printedreport::kBandWidth);
        const QRectF printable(margin * kPointsPerMm, margin * kPointsPerMm, (210.0 - 2 * margin) * kPointsPerMm,
                               (297.0 - 2 * margin) * kPointsPerMm);
        const auto spans = printedreport::columnSpans();
        const double tolerance = 0.3;
        for (const Word &w : words) {
            QVERIFY2(printable.adjusted(-tolerance, -tolerance, tolerance, tolerance).contains(w.box),
                     qPrintable(w.text));
            // Below the title band of the first page, up to the summary: the
            // column titles and the cells.
            const double top = (w.box.top() / kPointsPerMm - margin) / scale;
            if ((w.page == 1 && top < printedreport::kTitleBand) || w.text == QLatin1String("Podsumowanie"))
                continue;
            const double left = (w.box.left() / kPointsPerMm - margin) / scale;
            const double right = (w.box.right() / kPointsPerMm - margin) / scale;
            const bool inAColumn = std::any_of(spans.begin(), spans.end(), [&](const auto &span) {
                return left >= span.first - tolerance && right <= span.second + tolerance;
            });
            QVERIFY2(inAColumn, qPrintable(QStringLiteral("%1 at %2..%3 mm").arg(w.text).arg(left).arg(right)));
        }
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
