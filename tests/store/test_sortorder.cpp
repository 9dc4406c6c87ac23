// The list's order after a title click, against the embedded engine: text
// columns by the Polish alphabet, numbers and dates by value.
#include "fbfixture.h"
#include "mainlist.h"
#include "tankowaniacolumns.h"
#include "tdm.h"

#include <QtTest>

class TestSortOrder : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void textColumnsFollowPolishAlphabet_data();
    void textColumnsFollowPolishAlphabet();
    void numbersAndDatesSortByValue();
    void textOrderUsesAnIndex();
    void everyColumnSorts();

private:
    // Stores one fuelling per value, the value in the column and the other
    // columns made distinct, in the order given.
    void insertRows(const QString &column, const QStringList &values);
    // The column of every row of the list, blanks of char columns cut.
    QStringList columnInOrder(const QString &column);

    std::unique_ptr<TestDatabase> m_db;
    std::unique_ptr<TDM> m_dm;
};

void TestSortOrder::initTestCase()
{
    QVERIFY2(embeddedEngineAvailable(), "run under scripts/with-test-services.sh (embedded Firebird engine)");
}

void TestSortOrder::init()
{
    m_db = std::make_unique<TestDatabase>();
    QVERIFY2(m_db->ok(), qPrintable(m_db->error()));
    m_dm = std::make_unique<TDM>();
    m_db->connect(m_dm->DB);
}

void TestSortOrder::cleanup()
{
    m_dm.reset();
    m_db.reset();
}

void TestSortOrder::insertRows(const QString &column, const QStringList &values)
{
    QString sql;
    for (int i = 0; i < values.size(); ++i) {
        QString v = values[i];
        v.replace(QLatin1Char('\''), QStringLiteral("''"));
        const QString nruzytk = column == QLatin1String("NRUZYTK") ? v : QStringLiteral("01");
        const QString oznurz = column == QLatin1String("OZNURZ") ? v : QStringLiteral("ON");
        sql += QStringLiteral("insert into tankowania (stliczydla, datagodz, nruzytk, przebieg, nrrej, operator, "
                              "oznurz, nrurz, rodz_zapisu) values (%1, dateadd(minute, %1, timestamp "
                              "'2010-01-01 00:00'), '%2', %1, %3, %4, '%5', '1', 'I');\n")
                   .arg(QString::number(i + 1), nruzytk,
                        column == QLatin1String("NRREJ") ? QLatin1Char('\'') + v + QLatin1Char('\'')
                                                         : QStringLiteral("null"),
                        column == QLatin1String("OPERATOR") ? QLatin1Char('\'') + v + QLatin1Char('\'')
                                                            : QStringLiteral("null"),
                        oznurz);
    }
    QString output;
    QVERIFY2(m_db->runIsql(sql + QStringLiteral("commit;\n"), &output), qPrintable(output));
}

QStringList TestSortOrder::columnInOrder(const QString &column)
{
    QStringList seen;
    fb::Dataset &ds = m_dm->dstTankowania;
    for (ds.first(); !ds.eof(); ds.next())
        seen << ds.asString(column).trimmed();
    return seen;
}

void TestSortOrder::textColumnsFollowPolishAlphabet_data()
{
    QTest::addColumn<QString>("column");
    QTest::addColumn<QStringList>("expected");

    // Each letter with a diacritic right after its plain letter (Ą after A,
    // Ć after C, Ł after L, Ó after O, Ś after S, Ź and Ż after Z); upper and
    // lower case side by side, not all capitals before all small letters.
    QTest::newRow("drivers") << QStringLiteral("OPERATOR")
                             << QStringList{QStringLiteral("Adam"),   QStringLiteral("ąa"),
                                            QStringLiteral("Ąb"),     QStringLiteral("Bak"),
                                            QStringLiteral("bąk"),    QStringLiteral("Cezary"),
                                            QStringLiteral("Ćma"),    QStringLiteral("Lech"),
                                            QStringLiteral("lis"),    QStringLiteral("łoś"),
                                            QStringLiteral("Łukasz"), QStringLiteral("Ola"),
                                            QStringLiteral("Oz"),     QStringLiteral("Óla"),
                                            QStringLiteral("Sroka"),  QStringLiteral("Ścibor"),
                                            QStringLiteral("śliwa"),  QStringLiteral("Zając"),
                                            QStringLiteral("Ziółko"), QStringLiteral("Źrebiec"),
                                            QStringLiteral("Żółkiewski")};
    QTest::newRow("registrations") << QStringLiteral("NRREJ")
                                   << QStringList{QStringLiteral("LD 2"),  QStringLiteral("ld 3"),
                                                  QStringLiteral("ŁD 1"),  QStringLiteral("SK 9"),
                                                  QStringLiteral("ŚK 5"),  QStringLiteral("ZS 1"),
                                                  QStringLiteral("ŹA 1"),  QStringLiteral("ŻY 1")};
    QTest::newRow("dispenser designations")
        << QStringLiteral("OZNURZ")
        << QStringList{QStringLiteral("AX"), QStringLiteral("ĄX"), QStringLiteral("on"), QStringLiteral("PB95"),
                       QStringLiteral("ŚN"), QStringLiteral("ŻN")};
}

void TestSortOrder::textColumnsFollowPolishAlphabet()
{
    QFETCH(QString, column);
    QFETCH(QStringList, expected);

    // Stored in reverse: the order of ID and of the codes (Ł, Ś, Ź, Ż after
    // every plain letter) is not the alphabet's.
    QStringList reversed(expected.crbegin(), expected.crend());
    insertRows(column, reversed);
    m_dm->dstTankowania.open();

    const QString last = reversed.constFirst();
    const int row = mainlist::sortBy(*m_dm, column, 1);
    QCOMPARE(columnInOrder(column), expected);
    // The row current before the click stays current.
    QCOMPARE(row, expected.size() - 1);
    m_dm->dstTankowania.setCurrentRow(row);
    QCOMPARE(m_dm->dstTankowania.asString(column).trimmed(), last);

    // The stored columns keep their exact comparison: the same word in the
    // other case is another value.
    const QString other = last.toLower() == last ? last.toUpper() : last.toLower();
    const QString count = QStringLiteral("select count(*) from tankowania where %1 = '%2'").arg(column);
    QCOMPARE(m_db->scalar(count.arg(last)).toInt(), 1);
    QCOMPARE(m_db->scalar(count.arg(other)).toInt(), 0);
}

void TestSortOrder::numbersAndDatesSortByValue()
{
    // Mileages 1..12 are stored with rows 1..12: as texts 10, 11 and 12 would
    // come before 2.
    QStringList values;
    for (int i = 0; i < 12; ++i)
        values << QStringLiteral("K%1").arg(i);
    insertRows(QStringLiteral("OPERATOR"), values);
    m_dm->dstTankowania.open();

    for (const QString &column : {QStringLiteral("PRZEBIEG"), QStringLiteral("STLICZYDLA"),
                                  QStringLiteral("DATAGODZ"), QStringLiteral("ID")}) {
        mainlist::sortBy(*m_dm, column, 0);
        QCOMPARE(m_dm->dstTankowania.selectSql().at(2), QStringLiteral("order by ") + column);
        QStringList expected;
        for (int i = 0; i < 12; ++i)
            expected << QStringLiteral("K%1").arg(i);
        QCOMPARE(columnInOrder(QStringLiteral("OPERATOR")), expected);
    }
}

void TestSortOrder::textOrderUsesAnIndex()
{
    // The server walks an index in the list's order and returns the first
    // rows at once, without sorting the whole table first.
    for (const QString &column : {QStringLiteral("NRUZYTK"), QStringLiteral("NRREJ"), QStringLiteral("OPERATOR"),
                                  QStringLiteral("OZNURZ"), QStringLiteral("NRURZ")}) {
        QString plan;
        QVERIFY(m_db->runIsql(QStringLiteral("set planonly;\nselect * from tankowania where id > 0 %1;\n")
                                  .arg(mainlist::orderLine(column)),
                              &plan));
        QVERIFY2(plan.contains(QStringLiteral("ORDER IX_TANKOWANIA_%1_PL").arg(column)), qPrintable(plan));
    }
}

void TestSortOrder::everyColumnSorts()
{
    insertRows(QStringLiteral("OPERATOR"), {QStringLiteral("Łukasz"), QStringLiteral("Adam")});
    m_dm->dstTankowania.open();
    for (int c = 0; c < tankowania::ColumnCount; ++c) {
        const QString field = tankowania::fieldName(c);
        try {
            QCOMPARE(mainlist::sortBy(*m_dm, field, 0), 0);
        } catch (const fb::Error &e) {
            QFAIL(qPrintable(field + QStringLiteral(": ") + QString::fromUtf8(e.what())));
        }
        QCOMPARE(m_dm->dstTankowania.rowCount(), 2);
    }
}

QTEST_GUILESS_MAIN(TestSortOrder)
#include "test_sortorder.moc"
