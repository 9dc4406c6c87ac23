// The filter of the fuellings list against the embedded engine: the where
// clause a choice gives, the dialog's values from the whole table, and the
// rows a filter keeps.
#include <QtTest>

#include "filtr.h"
#include "mainlist.h"
#include "recordsfixture.h"

namespace {

// Beside the sample's seven rows: a driver with an apostrophe, a real driver
// whose name begins with "Wszy", blank and empty values, a fuelling at 23:59.
const QString kMoreRows = QStringLiteral(
    "insert into tankowania (stliczydla, datagodz, nruzytk, przebieg, nrrej, operator, oznurz, nrurz, rodz_zapisu)"
    " values (10.00, '2007-06-18 10:00', '05', 1000, 'PO 1', 'O''Brien', 'ON', '0000789', 'I');\n"
    "insert into tankowania (stliczydla, datagodz, nruzytk, przebieg, nrrej, operator, oznurz, nrurz, rodz_zapisu)"
    " values (11.00, '2007-06-18 11:00', '05', 1100, 'PO 1', 'Wszystek', 'ON', '0000789', 'I');\n"
    "insert into tankowania (stliczydla, datagodz, nruzytk, przebieg, nrrej, operator, oznurz, nrurz, rodz_zapisu)"
    " values (12.00, '2007-06-19 23:59', '05', 1200, '   ', '', 'ON', '   ', 'I');\n"
    "insert into tankowania (stliczydla, datagodz, nruzytk, przebieg, nrrej, operator, oznurz, nrurz, rodz_zapisu)"
    " values (13.00, '2007-06-20 00:00', '05', 1300, 'PO 1', 'O''Brien', 'ON', '0000789', 'I');\n"
    "commit;\n");

// Stands for a list's own first entry in the tables of cases below.
const QString kAll = QStringLiteral("<first entry>");

filtr::Wartosc value(const QString &text)
{
    return text == kAll ? std::nullopt : filtr::Wartosc(text);
}

filtr::WyborFiltra wybor(const QString &dystrybutor, const QString &pojazd, const QString &operator_,
                         const QDate &od, const QDate &do_)
{
    return {value(dystrybutor), value(pojazd), value(operator_), filtr::poczatekOkresu(od), filtr::koniecOkresu(do_)};
}

filtr::WyborFiltra wszystko(const QDate &od = QDate(2000, 1, 1), const QDate &do_ = QDate(2030, 1, 1))
{
    return wybor(kAll, kAll, kAll, od, do_);
}

} // namespace

class FiltrTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY2(embeddedEngineAvailable(), "run under scripts/with-test-services.sh (embedded Firebird engine)");
    }

    // The conditions in their order; only a list's first entry adds none: a
    // value that reads like it ("Wszystkie", "Wszystek", "Wszy") is filtered
    // on like any other; every value is a parameter.
    void warunek_data()
    {
        QTest::addColumn<QString>("dystrybutor");
        QTest::addColumn<QString>("pojazd");
        QTest::addColumn<QString>("operator_");
        QTest::addColumn<QString>("where");
        const QString all = kAll, allOps = kAll;
        const QString range = QStringLiteral("DATAGODZ between :DATA_OD and :DATA_DO");
        QTest::newRow("all") << all << all << allOps << QStringLiteral("where ID > 0 and ") + range;
        QTest::newRow("all three")
            << QStringLiteral("0000123") << QStringLiteral("WA 12345  ") << QStringLiteral("O'Brien")
            << QStringLiteral("where ID > 0 and NRURZ = :NRURZ and NRREJ = :NRREJ and OPERATOR = :OPERATOR and ")
                   + range;
        QTest::newRow("vehicle") << all << QStringLiteral("PO 1") << allOps
                                 << QStringLiteral("where ID > 0 and NRREJ = :NRREJ and ") + range;
        QTest::newRow("real Wszy value")
            << QStringLiteral("0000789") << all << QStringLiteral("Wszystek")
            << QStringLiteral("where ID > 0 and NRURZ = :NRURZ and OPERATOR = :OPERATOR and ") + range;
        QTest::newRow("value reading as the first entry")
            << QStringLiteral("Wszystkie") << all << QStringLiteral("Wszyscy")
            << QStringLiteral("where ID > 0 and NRURZ = :NRURZ and OPERATOR = :OPERATOR and ") + range;
        QTest::newRow("Wszy alone") << all << QStringLiteral("Wszy") << allOps
                                    << QStringLiteral("where ID > 0 and NRREJ = :NRREJ and ") + range;
    }
    void warunek()
    {
        QFETCH(QString, dystrybutor);
        QFETCH(QString, pojazd);
        QFETCH(QString, operator_);
        QFETCH(QString, where);
        const filtr::WyborFiltra w = wybor(dystrybutor, pojazd, operator_, QDate(2007, 6, 14), QDate(2007, 6, 15));
        const filtr::WarunekFiltra c = filtr::warunek(w);
        QCOMPARE(c.where, where);
        QHash<QString, QVariant> params;
        for (const auto &[name, value] : c.parametry) {
            QVERIFY2(c.where.contains(QLatin1Char(':') + name), qPrintable(name));
            params.insert(name, value);
        }
        QCOMPARE(params.size(), c.where.count(QLatin1Char(':')));
        if (params.contains(QStringLiteral("OPERATOR")))
            QCOMPARE(params.value(QStringLiteral("OPERATOR")).toString(), operator_);
        QCOMPARE(params.value(QStringLiteral("DATA_OD")).toDateTime(), QDateTime(QDate(2007, 6, 14), QTime(0, 0)));
        QCOMPARE(params.value(QStringLiteral("DATA_DO")).toDateTime(), QDateTime(QDate(2007, 6, 15), QTime(23, 59)));
        QVERIFY(!c.where.contains(QStringLiteral("Brien")));
    }

    void teksty()
    {
        const Filtry t = filtr::teksty(
            wybor(QStringLiteral("0000123"), kAll, QStringLiteral("Wszystek"), QDate(2007, 6, 20),
                  QDate(2007, 6, 14)));
        QCOMPARE(t.FiltrOkres, QStringLiteral("2007-06-20  --  2007-06-14"));
        QCOMPARE(t.FiltrDystrybutor, QStringLiteral("0000123"));
        QCOMPARE(t.FiltrPojazd, QStringLiteral("Wszystkie"));
        QCOMPARE(t.FiltrOperator, QStringLiteral("Wszystek"));
        const Filtry all = filtr::teksty(wszystko());
        QCOMPARE(all.FiltrDystrybutor, QStringLiteral("Wszystkie"));
        QCOMPARE(all.FiltrPojazd, QStringLiteral("Wszystkie"));
        QCOMPARE(all.FiltrOperator, QStringLiteral("Wszyscy"));
    }

    // The dialog's values come from the whole table while a filter is in
    // force, without blank or NULL values, untrimmed, in the list's order.
    void daneFiltra()
    {
        Records r(kMoreRows);
        filtr::zastosuj(r.dm, wybor(QStringLiteral("0000456"), kAll, kAll, QDate(2007, 6, 17), QDate(2007, 6, 17)));
        QCOMPARE(r.list().rowCount(), 1);

        const filtr::DaneFiltra d = filtr::czytajDaneFiltra(r.dm);
        QCOMPARE(d.od, QDate(2007, 6, 14));
        QCOMPARE(d.do_, QDate(2007, 6, 20));
        QCOMPARE(d.dystrybutorzy,
                 (QStringList{QStringLiteral("0000123"), QStringLiteral("0000456"), QStringLiteral("0000789")}));
        // NRREJ and OPERATOR are char(10): padded as the server gives them.
        QCOMPARE(d.pojazdy, (QStringList{QStringLiteral("GD 77001  "), QStringLiteral("KR 4X771  "),
                                         QStringLiteral("PO 1      "), QStringLiteral("WA 12345  ")}));
        // The list's order of a text column: the Polish alphabet, Ł after L
        // and Ż last (their codes in Windows-1250 would put both after W).
        QStringList operators;
        for (const QString &name : {QStringLiteral("Kowalski"), QStringLiteral("Łęcka"), QStringLiteral("O'Brien"),
                                    QStringLiteral("Wszystek"), QStringLiteral("Żółkiewski")})
            operators << name.leftJustified(10);
        QCOMPARE(d.operatorzy, operators);
        QVERIFY(!r.dm.IBQuery.isOpen());
    }

    void daneFiltraOfAnEmptyTable()
    {
        Records r(QString(), false);
        const filtr::DaneFiltra d = filtr::czytajDaneFiltra(r.dm, QDate(2024, 2, 29));
        QCOMPARE(d.od, QDate(2024, 2, 29));
        QCOMPARE(d.do_, QDate(2024, 2, 29));
        QVERIFY(d.dystrybutorzy.isEmpty());
        QVERIFY(d.pojazdy.isEmpty());
        QVERIFY(d.operatorzy.isEmpty());
    }

    // The rows each choice keeps (their readings, in DATAGODZ order).
    void zastosuj_data()
    {
        QTest::addColumn<QString>("dystrybutor");
        QTest::addColumn<QString>("pojazd");
        QTest::addColumn<QString>("operator_");
        QTest::addColumn<QDate>("od");
        QTest::addColumn<QDate>("do_");
        QTest::addColumn<QStringList>("readings");
        const QString all = kAll, allOps = kAll;
        const QDate d14(2007, 6, 14), d15(2007, 6, 15), d18(2007, 6, 18), d19(2007, 6, 19), d20(2007, 6, 20);
        QTest::newRow("first entries, one day") << all << all << allOps << d15 << d15
                                                << QStringList{QStringLiteral("12.50"), QStringLiteral("-12.50"),
                                                               QStringLiteral("33.75")};
        QTest::newRow("apostrophe") << all << all << QStringLiteral("O'Brien  ") << d14 << d20
                                    << QStringList{QStringLiteral("10.00"), QStringLiteral("13.00")};
        QTest::newRow("real value beginning Wszy") << QStringLiteral("0000789") << all << QStringLiteral("Wszystek  ")
                                                   << d18 << d19 << QStringList{QStringLiteral("11.00")};
        QTest::newRow("23:59 on the last day") << all << all << allOps << d19 << d19
                                               << QStringList{QStringLiteral("12.00")};
        QTest::newRow("from later than to") << all << all << allOps << d20 << d14 << QStringList{};
        QTest::newRow("Polish letters, padded") << QStringLiteral("0000123") << QStringLiteral("KR 4X771  ")
                                                << QStringLiteral("Żółkiewski") << d14 << d20
                                                << QStringList{QStringLiteral("60.00"), QStringLiteral("20.00")};
        QTest::newRow("no such value") << all << QStringLiteral("XX 0") << allOps << d14 << d20 << QStringList{};
    }
    void zastosuj()
    {
        QFETCH(QString, dystrybutor);
        QFETCH(QString, pojazd);
        QFETCH(QString, operator_);
        QFETCH(QDate, od);
        QFETCH(QDate, do_);
        QFETCH(QStringList, readings);
        Records r(kMoreRows);
        filtr::zastosuj(r.dm, wybor(dystrybutor, pojazd, operator_, od, do_));
        QVERIFY(r.list().isOpen());
        QCOMPARE(r.readings(),
                 readings);
        QCOMPARE(r.list().currentRow(), readings.isEmpty() ? -1 : 0);
        QCOMPARE(r.list().selectSql().at(0), QStringLiteral("select * from tankowania"));
        QCOMPARE(r.list().selectSql().at(2), QStringLiteral("order by datagodz"));
    }

    // A sort after a filter keeps its conditions and values; a filter after a
    // sort keeps the order; the commit step's reopening keeps both.
    void filterAndSortTogether()
    {
        Records r(kMoreRows);
        mainlist::sortBy(r.dm, QStringLiteral("PRZEBIEG"), 0);
        filtr::zastosuj(r.dm, wybor(QStringLiteral("0000123"), kAll, kAll, QDate(2007, 6, 14), QDate(2007, 6, 16)));
        QCOMPARE(r.list().selectSql().at(2), QStringLiteral("order by PRZEBIEG"));
        QCOMPARE(r.column(QStringLiteral("PRZEBIEG")),
                 (QStringList{QStringLiteral("98012"), QStringLiteral("98400"), QStringLiteral("120450"),
                              QStringLiteral("120690"), QStringLiteral("120690")}));
        mainlist::sortBy(r.dm, QStringLiteral("STLICZYDLA"), 0);
        QCOMPARE(r.readings(),
                 (QStringList{QStringLiteral("-12.50"), QStringLiteral("12.50"), QStringLiteral("20.00"),
                              QStringLiteral("45.30"), QStringLiteral("60.00")}));
        r.dm.ZapiszZmiany();
        QCOMPARE(r.column(QStringLiteral("NRURZ")), QStringList(5, QStringLiteral("0000123")));

        // The next filter replaces the conditions and values.
        filtr::zastosuj(r.dm, wszystko());
        QCOMPARE(r.list().recordCount(), 11);
    }

    // A failed reopening (a value the column cannot hold) leaves the list
    // closed and throws.
    void failedReopening()
    {
        Records r;
        QVERIFY_THROWS_EXCEPTION(fb::Error, filtr::zastosuj(r.dm, wybor(kAll, QStringLiteral("ABCDEFGHIJKLMNOP"), kAll,
                                                                        QDate(2007, 6, 14), QDate(2007, 6, 20))));
        QVERIFY(!r.list().isOpen());
    }
};

QTEST_MAIN(FiltrTest)
#include "test_filtr.moc"
