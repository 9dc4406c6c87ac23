#include "numberpattern.h"

#include <QtTest>

class TestNumberPattern : public QObject
{
    Q_OBJECT
private slots:
    void patterns_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<qint64>("hundredths");
        QTest::addColumn<QString>("separator");
        QTest::addColumn<QString>("expected");
        const QString pt = QStringLiteral(".");
        QTest::newRow("##0.00 zero") << "##0.00" << qint64(0) << pt << "0.00";
        QTest::newRow("##0.00 45.3") << "##0.00" << qint64(4530) << pt << "45.30";
        QTest::newRow("##0.00 more digits than places") << "##0.00" << qint64(123450) << pt << "1234.50";
        QTest::newRow("##0.00 negative") << "##0.00" << qint64(-1230) << pt << "-12.30";
        QTest::newRow("##0.00 below one") << "##0.00" << qint64(-5) << pt << "-0.05";
        QTest::newRow("##0.00 million") << "##0.00" << qint64(123456750) << pt << "1234567.50";
        QTest::newRow("##0.00 comma") << "##0.00" << qint64(123456750) << "," << "1234567,50";
        QTest::newRow("grouped zero") << "# ### ##0.00" << qint64(0) << pt << "  0.00";
        QTest::newRow("grouped 12.5") << "# ### ##0.00" << qint64(1250) << pt << "  12.50";
        QTest::newRow("grouped 1234.5") << "# ### ##0.00" << qint64(123450) << pt << " 1 234.50";
        QTest::newRow("grouped 1234567.5") << "# ### ##0.00" << qint64(123456750) << pt << "1 234 567.50";
        QTest::newRow("grouped beyond places") << "# ### ##0.00" << qint64(1234567890) << pt << "12 345 678.90"
                                               ;
        QTest::newRow("grouped negative") << "# ### ##0.00" << qint64(-123450) << pt << "- 1 234.50";
        QTest::newRow("grouped comma") << "# ### ##0.00" << qint64(123456750) << "," << "1 234 567,50";
        QTest::newRow("one decimal rounds away from zero") << "0.0" << qint64(-125) << pt << "-1.3";
        QTest::newRow("no decimals") << "#0" << qint64(250) << pt << "3";
    }
    void patterns()
    {
        QFETCH(QString, pattern);
        QFETCH(qint64, hundredths);
        QFETCH(QString, separator);
        QFETCH(QString, expected);
        QCOMPARE(formatNumber(Decimal2::fromHundredths(hundredths), pattern, separator.at(0)), expected);
    }

    void localeSeparator()
    {
        QLocale::setDefault(QLocale(QLocale::Polish, QLocale::Poland));
        QCOMPARE(formatNumber(Decimal2::fromHundredths(4530), u"##0.00"), QStringLiteral("45,30"));
        QLocale::setDefault(QLocale::c());
        QCOMPARE(formatNumber(Decimal2::fromHundredths(4530), u"##0.00"), QStringLiteral("45.30"));
    }
};

QTEST_APPLESS_MAIN(TestNumberPattern)
#include "test_numberpattern.moc"
