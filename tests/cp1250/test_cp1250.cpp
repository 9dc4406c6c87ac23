#include "cp1250.h"

#include <QtTest>

class TestCp1250 : public QObject
{
    Q_OBJECT

private slots:
    void bytesToCharacters_data();
    void bytesToCharacters();
    void everyByteComesBack();
    void textOutsideTheCodePage_data();
    void textOutsideTheCodePage();
    void describeCharacter_data();
    void describeCharacter();
};

void TestCp1250::bytesToCharacters_data()
{
    QTest::addColumn<int>("byte");
    QTest::addColumn<int>("code");

    QTest::newRow("NUL stays") << 0x00 << 0x0000;
    QTest::newRow("ASCII") << 0x41 << 0x0041;
    QTest::newRow("DEL") << 0x7F << 0x007F;
    QTest::newRow("euro") << 0x80 << 0x20AC;
    QTest::newRow("Ś") << 0x8C << 0x015A;
    QTest::newRow("Ź") << 0x8F << 0x0179;
    QTest::newRow("ś") << 0x9C << 0x015B;
    QTest::newRow("ź") << 0x9F << 0x017A;
    QTest::newRow("Ł") << 0xA3 << 0x0141;
    QTest::newRow("Ą") << 0xA5 << 0x0104;
    QTest::newRow("Ż") << 0xAF << 0x017B;
    QTest::newRow("ł") << 0xB3 << 0x0142;
    QTest::newRow("ą") << 0xB9 << 0x0105;
    QTest::newRow("ż") << 0xBF << 0x017C;
    QTest::newRow("Ć") << 0xC6 << 0x0106;
    QTest::newRow("Ę") << 0xCA << 0x0118;
    QTest::newRow("Ń") << 0xD1 << 0x0143;
    QTest::newRow("Ó") << 0xD3 << 0x00D3;
    QTest::newRow("ć") << 0xE6 << 0x0107;
    QTest::newRow("ę") << 0xEA << 0x0119;
    QTest::newRow("ń") << 0xF1 << 0x0144;
    QTest::newRow("ó") << 0xF3 << 0x00F3;
    QTest::newRow("dot above") << 0xFF << 0x02D9;
    // The five codes the code page leaves unassigned map to themselves.
    QTest::newRow("unassigned 81") << 0x81 << 0x0081;
    QTest::newRow("unassigned 83") << 0x83 << 0x0083;
    QTest::newRow("unassigned 88") << 0x88 << 0x0088;
    QTest::newRow("unassigned 90") << 0x90 << 0x0090;
    QTest::newRow("unassigned 98") << 0x98 << 0x0098;
}

void TestCp1250::bytesToCharacters()
{
    QFETCH(int, byte);
    QFETCH(int, code);
    QCOMPARE(cp1250::toChar(uchar(byte)).unicode(), char16_t(code));
    QCOMPARE(cp1250::toByte(QChar(char16_t(code))), byte);
}

// Every byte has exactly one character, and that character gives the byte
// back: a dump or a database value read and written again is unchanged.
void TestCp1250::everyByteComesBack()
{
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all.append(char(b));
    const QString text = cp1250::toUnicode(all);
    QCOMPARE(text.size(), 256);
    QCOMPARE(QSet<QChar>(text.begin(), text.end()).size(), 256);
    QCOMPARE(cp1250::firstUnrepresentable(text), qsizetype(-1));
    QCOMPARE(cp1250::fromUnicode(text), all);
    const std::optional<QByteArray> strict = cp1250::fromUnicodeStrict(text);
    QVERIFY(strict.has_value());
    QCOMPARE(*strict, all);
}

void TestCp1250::textOutsideTheCodePage_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qsizetype>("bad");
    QTest::addColumn<QByteArray>("lenient");

    QTest::newRow("Polish text") << QStringLiteral("Zażółć gęślą jaźń") << qsizetype(-1)
                                 << QByteArray("Za\xBF\xF3\xB3\xE6 g\xEA\x9Cl\xB9 ja\x9F\xF1");
    QTest::newRow("empty") << QString() << qsizetype(-1) << QByteArray();
    QTest::newRow("Spanish ñ") << QStringLiteral("Peña") << qsizetype(2) << QByteArray("Pe?a");
    QTest::newRow("Cyrillic first") << QStringLiteral("Жa") << qsizetype(0) << QByteArray("?a");
    // A character past U+FFFF is two UTF-16 units; the index is its first.
    QTest::newRow("surrogate pair") << (QStringLiteral("ab") + QString::fromUcs4(U"\U0001F600") + QStringLiteral("c"))
                                    << qsizetype(2) << QByteArray("ab??c");
}

void TestCp1250::textOutsideTheCodePage()
{
    QFETCH(QString, text);
    QFETCH(qsizetype, bad);
    QFETCH(QByteArray, lenient);

    QCOMPARE(cp1250::firstUnrepresentable(text), bad);
    QCOMPARE(cp1250::fromUnicode(text), lenient);
    qsizetype badIndex = 12345;
    const std::optional<QByteArray> strict = cp1250::fromUnicodeStrict(text, &badIndex);
    QCOMPARE(badIndex, bad);
    QCOMPARE(strict.has_value(), bad < 0);
    if (strict)
        QCOMPARE(*strict, lenient);
}

void TestCp1250::describeCharacter_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qsizetype>("index");
    QTest::addColumn<QString>("described");

    QTest::newRow("letter") << QStringLiteral("Peña") << qsizetype(2) << QStringLiteral("„ñ” (U+00F1)");
    QTest::newRow("surrogate pair as one character")
        << (QStringLiteral("x") + QString::fromUcs4(U"\U0001F600")) << qsizetype(1)
        << (QStringLiteral("„") + QString::fromUcs4(U"\U0001F600") + QStringLiteral("” (U+1F600)"));
    QTest::newRow("control character by code only") << QStringLiteral("a\u200Bb") << qsizetype(1)
                                                    << QStringLiteral("(U+200B)");
    QTest::newRow("space by code only") << QStringLiteral("a\u2003b") << qsizetype(1) << QStringLiteral("(U+2003)");
    QTest::newRow("index past the end") << QStringLiteral("ab") << qsizetype(2) << QString();
    QTest::newRow("negative index") << QStringLiteral("ab") << qsizetype(-1) << QString();
}

void TestCp1250::describeCharacter()
{
    QFETCH(QString, text);
    QFETCH(qsizetype, index);
    QFETCH(QString, described);
    QCOMPARE(cp1250::describeCharacter(text, index), described);
}

QTEST_APPLESS_MAIN(TestCp1250)
#include "test_cp1250.moc"
