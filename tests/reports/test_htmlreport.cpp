#include "filtr.h"
#include "htmlreport.h"
#include "mainlist.h"
#include "numberpattern.h"
#include "reportsfixture.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {

// The cells of every table row after the title row, each row's cells joined by "|".
QStringList tableRows(const QString &html)
{
    QStringList rows;
    const QRegularExpression row(QStringLiteral("<tr>(.*)</tr>"));
    auto it = row.globalMatch(html);
    while (it.hasNext()) {
        QString cells = it.next().captured(1);
        cells.replace(QStringLiteral("</td><td>"), QStringLiteral("|"));
        cells.remove(QStringLiteral("<td>")).remove(QStringLiteral("</td>"));
        rows << cells;
    }
    return rows;
}

} // namespace

class TestHtmlReport : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        useReportsEnvironment();
    }

    void escape_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("html");
        QTest::newRow("plain") << "Żółkiewski" << "Żółkiewski";
        QTest::newRow("time") << "2007-06-14 14:47" << "2007-06-14 14:47";
        QTest::newRow("markup") << "<b>\"A\" & 'B'</b>" << "&lt;b&gt;&quot;A&quot; &amp; &#39;B&#39;&lt;/b&gt;";
        QTest::newRow("web address amid text")
            << "see http://x.pl/?a=1&b=2 now"
            << "see <a href=\"http://x.pl/?a=1&amp;b=2\">http://x.pl/?a=1&amp;b=2</a> now";
        QTest::newRow("address with quotes") << "ftp://a\"><script>"
                                             << "<a href=\"ftp://a&quot;&gt;&lt;script&gt;\">"
                                                "ftp://a&quot;&gt;&lt;script&gt;</a>";
        QTest::newRow("news, any case") << "NEWS:pl.test" << "<a href=\"NEWS:pl.test\">NEWS:pl.test</a>";
        QTest::newRow("colon, no scheme") << "Nr: 5" << "Nr: 5";
        QTest::newRow("secure web, any case") << "HTTPS://x.pl" << "<a href=\"HTTPS://x.pl\">HTTPS://x.pl</a>";
        QTest::newRow("local file stays text") << "file:///etc/passwd" << "file:///etc/passwd";
        QTest::newRow("other schemes stay text") << "javascript:alert(1) smb://h/x FILE://C:/a&b"
                                                 << "javascript:alert(1) smb://h/x FILE://C:/a&amp;b";
    }
    void escape()
    {
        QFETCH(QString, text);
        QFETCH(QString, html);
        QCOMPARE(htmlreport::escape(text), html);
    }

    void documentOfTheSampleList()
    {
        Records r;
        QTemporaryDir dir;
        const htmlreport::Result result = htmlreport::generate(r.dm, kNoFilter, dir.path());
        QVERIFY(result.path.startsWith(dir.path() + QLatin1Char('/')));
        QVERIFY(result.path.endsWith(QLatin1String(".HTML")));
        const QString html = readAll(result.path);

        QVERIFY(html.contains(QLatin1String("<meta charset=\"utf-8\">")));
        QVERIFY(html.contains(QStringLiteral("<title>Raport Tankowań</title>")));
        QVERIFY(html.contains(QStringLiteral(
            "<B>RAPORT TANKOWAŃ</B><br>obejmuje okres od - do: 2007-06-14  --  2007-06-17<br>"
            "Dystrybutor: Wszystkie&nbsp&nbsp&nbsp&nbspPojazd: Wszystkie"
            "&nbsp&nbsp&nbsp&nbspOperator / Kierowca: Wszyscy<br><center>\n<hr>\n<table")));
        QVERIFY(html.contains(QStringLiteral(
            "<th><b>Ozn. dystr.</b></th><th><b>Nr dystr.</b></th><th><b>Wsk. liczydła</b></th>"
            "<th><b>Data i godz.</b></th><th><b>Nr użytk.</b></th><th><b>Przebieg</b></th>"
            "<th><b>Nr rej. pojazdu</b></th><th><b>Operator / Kierowca</b></th></tr>")));

        // Every row in the list's order (by DATAGODZ); NULLs as "---"; the
        // correction's minus; the reading and its correction add 0.
        const QStringList rows = tableRows(html);
        QCOMPARE(rows.size(), 7);
        QCOMPARE(result.rows, 7);
        QCOMPARE(rows.first(), QStringLiteral("ON|0000123|45.30|2007-06-14 14:47|01|120450|WA 12345  |Kowalski  "));
        QVERIFY(rows.contains(QStringLiteral("ON|0000123|-12.50|2007-06-15 07:12|01|120690|WA 12345  |Kowalski  ")));
        QCOMPARE(rows.last(), QStringLiteral("PB95|0000456|8.25|2007-06-17 18:02|04|---|---|---"));

        const Decimal2 dbSum = r.db.scalar(QStringLiteral("select sum(stliczydla) from tankowania")).value<Decimal2>();
        QCOMPARE(result.sumaWskazan, dbSum);
        QCOMPARE(result.sumaWskazan, Decimal2::fromHundredths(16730));
        QVERIFY(html.contains(QStringLiteral(
            "</table>\n<hr>\n</center><B><I>PODSUMOWANIE</I></B><BR><pre>Suma wskazań liczydła:   167.30<br></pre>"
            "<hr><center><font size=1></font></center><hr>")));
    }

    void registrationEmptyOperatorGiven()
    {
        Records r(QStringLiteral(
            "insert into tankowania (STLICZYDLA, DATAGODZ, NRUZYTK, NRREJ, OPERATOR, OZNURZ, NRURZ, RODZ_ZAPISU)"
            " values (1.00, '2007-06-18 10:00', '05', NULL, 'Nowak', 'ON', '1', '*'); commit;"));
        QTemporaryDir dir;
        const QStringList rows = tableRows(readAll(htmlreport::generate(r.dm, kNoFilter, dir.path()).path));
        QCOMPARE(rows.last(), QStringLiteral("ON|1|1.00|2007-06-18 10:00|05|---|---|Nowak     "));
    }

    void dataAndFilterTextsAreEscaped()
    {
        Records r(QStringLiteral(
            "insert into tankowania (STLICZYDLA, DATAGODZ, NRUZYTK, NRREJ, OPERATOR, OZNURZ, NRURZ, RODZ_ZAPISU)"
            " values (1.00, '2007-06-18 10:00', '05', 'mailto:a&b', '<i>A&B</i>', '<br>', '\"x''y\"', '*');"
            "insert into tankowania (STLICZYDLA, DATAGODZ, NRUZYTK, NRREJ, OPERATOR, OZNURZ, NRURZ, RODZ_ZAPISU)"
            " values (2.00, '2007-06-18 09:00', '05', 'file:///a', 'file://h', 'ON', '1', '*'); commit;"));
        Filtry f = kNoFilter;
        f.FiltrOperator = QStringLiteral("<i>A&B</i>");
        QTemporaryDir dir;
        const QString html = readAll(htmlreport::generate(r.dm, f, dir.path()).path);
        QVERIFY(html.contains(QStringLiteral("Operator / Kierowca: &lt;i&gt;A&amp;B&lt;/i&gt;<br><center>")));
        QCOMPARE(tableRows(html).last(),
                 QStringLiteral("&lt;br&gt;|&quot;x&#39;y&quot;|1.00|2007-06-18 10:00|05|---|"
                                "<a href=\"mailto:a&amp;b\">mailto:a&amp;b</a>|&lt;i&gt;A&amp;B&lt;/i&gt;"));
        QVERIFY(!html.contains(QLatin1String("<i>")));
        QVERIFY(html.contains(QLatin1String("<td>file:///a </td><td>file://h  </td>")));
        QVERIFY(!html.contains(QLatin1String("href=\"file"), Qt::CaseInsensitive));
    }

    void followsFilterAndOrderBeyondTheFetchedRows()
    {
        Records r(manyFuellings(2500));
        QCOMPARE(r.list().rowCount(), fb::Dataset::kFetchBlock); // the list read only its first block
        filtr::WyborFiltra wybor{QStringLiteral("0000789"), std::nullopt, std::nullopt,
                                 QDateTime(QDate(2000, 1, 1), QTime(0, 0)), QDateTime(QDate(2030, 1, 1), QTime(0, 0))};
        filtr::zastosuj(r.dm, wybor);
        mainlist::sortBy(r.dm, QStringLiteral("STLICZYDLA"), 0);
        r.list().setCurrentRow(5);
        const qint64 current = r.currentId();

        QTemporaryDir dir;
        const htmlreport::Result result = htmlreport::generate(r.dm, kNoFilter, dir.path());
        QCOMPARE(result.rows, 2500);
        const QStringList rows = tableRows(readAll(result.path));
        QCOMPARE(rows.size(), 2500);
        QVERIFY(rows.first().startsWith(QLatin1String("ON|0000789|1.00|")));
        QVERIFY(rows.last().startsWith(QLatin1String("ON|0000789|25.99|")));
        QCOMPARE(result.sumaWskazan,
                 r.db.scalar(QStringLiteral("select sum(stliczydla) from tankowania where nrurz = '0000789'"))
                     .value<Decimal2>());
        // The list keeps its rows read so far and its current row.
        QCOMPARE(r.list().rowCount(), fb::Dataset::kFetchBlock);
        QCOMPARE(r.currentId(), current);
    }

    void twoExportsGiveTwoFiles()
    {
        Records r;
        QTemporaryDir dir;
        const htmlreport::Result first = htmlreport::generate(r.dm, kNoFilter, dir.path());
        const htmlreport::Result second = htmlreport::generate(r.dm, kNoFilter, dir.path());
        QVERIFY(first.path != second.path);
        QVERIFY(QFile::exists(first.path));
        QCOMPARE(second.sumaWskazan, first.sumaWskazan); // each sums its own rows only
        QCOMPARE(readAll(second.path), readAll(first.path));
    }

    void unwritableFolderFails()
    {
        Records r;
        QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                                 htmlreport::generate(r.dm, kNoFilter, QStringLiteral("/nonexistent/folder")));
    }
};

QTEST_GUILESS_MAIN(TestHtmlReport)
#include "test_htmlreport.moc"
