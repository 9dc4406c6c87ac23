#include <QtTest>

#include "cp1250.h"
#include "dumpdecoding.h"
#include "dumpreader.h"
#include "decimal2.h"
#include "wallclock.h"
#include "keydumpfile.h"
#include "pageinfo.h"

#include <QBuffer>
#include <QTemporaryDir>

#include <memory>

Q_DECLARE_METATYPE(HeaderOutcome)

namespace {

// A page line of the writer's form: label, then each byte text of the
// blank-separated list followed by one blank.
QByteArray pageLine(const QList<QByteArray> &texts, const QByteArray &label = "Page 000=")
{
    QByteArray line = label;
    for (const QByteArray &b : texts)
        line += b + ' ';
    return line;
}

QByteArray pageLine(const QByteArray &bytes, const QByteArray &label = "Page 000=")
{
    return pageLine(bytes.split(' '), label);
}

// The record page of the fuelling 12.34 / 2007-06-15 13:45 / 07 / 12345 /
// WA12345 / KIEROWCA1.
const QByteArray kRecordBytes = "00 12 34 15 06 07 13 45 07 01 23 45 57 41 31 32 33 34 35 00 00 00 "
                                "4B 49 45 52 4F 57 43 41 31 00";

// The line of kRecordBytes with byte texts replaced: {k, text}, ...
QByteArray recordWith(std::initializer_list<std::pair<int, QByteArray>> changes)
{
    QList<QByteArray> b = kRecordBytes.split(' ');
    for (const auto &[k, text] : changes)
        b[k] = text;
    return pageLine(b, "Page 001=");
}

// Header page: bytes 0-1, the designation bytes 2-7, the count byte 8, the
// number bytes 9-15, then zeros.
QByteArray headerLine(const QByteArray &b01, const QByteArray &b27, const QByteArray &b8,
                      const QByteArray &b915)
{
    return pageLine(b01 + ' ' + b27 + ' ' + b8 + ' ' + b915 + " 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00");
}

QString withNuls(const char *text, int nuls)
{
    return QString::fromLatin1(text) + QString(nuls, QChar(u'\0'));
}

QByteArray chopped(QByteArray line, int n)
{
    line.chop(n);
    return line;
}

QList<QByteArray> readAllLines(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QList<QByteArray> lines;
    QByteArray line;
    while (readDumpLine(buffer, line))
        lines << line;
    return lines;
}

std::unique_ptr<PageInfo> pageRecord(int num, const QByteArray &hexBytes)
{
    auto p = std::make_unique<PageInfo>();
    p->PageNum = int16_t(num);
    p->PageKind = kPageKindMemory;
    const QByteArray data = QByteArray::fromHex(hexBytes);
    p->ByteCount = int16_t(data.size());
    std::copy(data.begin(), data.end(), p->PageData.begin());
    return p;
}

} // namespace

class DecodingTest : public QObject
{
    Q_OBJECT
private slots:
    void header_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<HeaderOutcome>("outcome");
        QTest::addColumn<QString>("oznurz");
        QTest::addColumn<QString>("nrurz");
        QTest::addColumn<int>("count");

        const auto accepted = HeaderOutcome::Accepted;
        const auto refused = HeaderOutcome::Refused;
        const auto failed = HeaderOutcome::Failed;
        const QByteArray des = "41 42 31 32 33 34";
        const QByteArray num = "00 00 31 32 33 34 35";
        const QByteArray good = headerLine("00 00", des, "03", num);

        QTest::newRow("designation, count and number")
            << good << accepted << "AB1234" << "12345" << 3;
        QTest::newRow("without its final blank") << chopped(good, 1) << accepted << "AB1234" << "12345" << 3;
        QTest::newRow("label is not read") << "Xage 999=" + good.mid(9) << accepted << "AB1234" << "12345" << 3;
        QTest::newRow("bytes 0-1 and 16-31 are not read")
            << pageLine("zz zz " + des + " 03 " + num + " !! ?? xx") << accepted << "AB1234" << "12345" << 3;
        QTest::newRow("line ends after byte 15") << good.left(9 + 16 * 3 - 1) << accepted << "AB1234"
                                                 << "12345" << 3;
        QTest::newRow("byte 15 half there is read as one digit")
            << good.left(9 + 15 * 3 + 1) << accepted << "AB1234" << QString::fromLatin1("1234\x03", 5) << 3;

        QTest::newRow("refusal mark") << headerLine("00 FF", "FF 32 33 34 35 36", "03", num) << refused
                                      << "" << "" << 0;
        QTest::newRow("refusal mark whatever follows") << QByteArray("Page 000=00 FF FF") << refused << ""
                                                       << "" << 0;
        QTest::newRow("refusal mark under any label") << QByteArray("APPL *!*=00 FF FF zz") << refused << ""
                                                      << "" << 0;
        QTest::newRow("mark in lower case is data")
            << headerLine("00 ff", "ff 42 31 32 33 34", "03", num) << accepted
            << QString(cp1250::toChar(0xFF)) + "B1234" << "12345" << 3;
        QTest::newRow("mark in mixed case is data")
            << headerLine("00 FF", "Ff 42 31 32 33 34", "03", num) << accepted
            << QString(cp1250::toChar(0xFF)) + "B1234" << "12345" << 3;

        QTest::newRow("zero bytes stay in the designation")
            << headerLine("00 00", "41 42 00 00 00 00", "01", num) << accepted << withNuls("AB", 4) << "12345" << 1;
        QTest::newRow("all-zero number is empty")
            << headerLine("00 00", des, "01", "00 00 00 00 00 00 00") << accepted << "AB1234" << "" << 1;
        QTest::newRow("number skips zero bytes anywhere")
            << headerLine("00 00", des, "01", "31 00 32 00 33 00 34") << accepted << "AB1234" << "1234" << 1;
        QTest::newRow("no records") << headerLine("00 00", des, "00", num) << accepted << "AB1234" << "12345" << 0;
        QTest::newRow("255 records") << headerLine("00 00", des, "FF", num) << accepted << "AB1234" << "12345"
                                     << 255;
        QTest::newRow("lower-case hexadecimal")
            << headerLine("00 00", "41 42 31 32 33 34", "0a", "00 00 31 32 33 34 35") << accepted << "AB1234"
            << "12345" << 10;
        QTest::newRow("Windows-1250 letters")
            << headerLine("00 00", "A5 A3 8C 31 32 33", "01", "00 00 00 00 00 00 B9") << accepted
            << QStringLiteral("ĄŁŚ123") << QStringLiteral("ą") << 1;

        QTest::newRow("empty line") << QByteArray() << failed << "" << "" << 0;
        QTest::newRow("label only") << QByteArray("Page 000=") << failed << "" << "" << 0;
        QTest::newRow("line ends in byte 14") << good.left(9 + 14 * 3 + 2) << failed << "" << "" << 0;
        QTest::newRow("application register first")
            << QByteArray("APPLICATION REGISTER=01 02 03 04 05 06 07 08 ") << failed << "" << "" << 0;
        QTest::newRow("no hexadecimal in designation")
            << headerLine("00 00", "41 4G 31 32 33 34", "03", num) << failed << "" << "" << 0;
        QTest::newRow("no hexadecimal in count") << headerLine("00 00", des, "-3", num) << failed << "" << "" << 0;
        QTest::newRow("no hexadecimal in number")
            << headerLine("00 00", des, "03", "00 00 31 32 33 34 3 ") << failed << "" << "" << 0;
        QTest::newRow("blank inside a byte") << QByteArray(good).replace(9 + 8 * 3, 2, " 3") << failed << ""
                                             << "" << 0;
        QTest::newRow("NUL in a byte") << headerLine("00 00", des, QByteArray("0\0", 2), num) << failed << ""
                                       << "" << 0;
        QTest::newRow("8-bit character in a byte")
            << headerLine("00 00", des, "0\xB3", num) << failed << "" << "" << 0;
        QTest::newRow("shifted by a character") << "Page 000= " + good.mid(9) << failed << "" << "" << 0;
    }

    void header()
    {
        QFETCH(QByteArray, line);
        QFETCH(HeaderOutcome, outcome);
        QFETCH(QString, oznurz);
        QFETCH(QString, nrurz);
        QFETCH(int, count);

        const HeaderDecoding result = decodeHeader(line);
        QCOMPARE(result.outcome, outcome);
        QCOMPARE(result.header.OZNURZ, oznurz);
        QCOMPARE(result.header.NRURZ, nrurz);
        QCOMPARE(result.header.LiczbaZapisow, count);
        if (outcome == HeaderOutcome::Accepted)
            QCOMPARE(result.header.OZNURZ.size(), 6);
    }

    void headerByteEveryValue()
    {
        // Every byte value the writer can put into the designation comes back
        // as the character of that code.
        for (int v = 0; v < 256; ++v) {
            const QByteArray hex = QByteArray::number(v, 16).rightJustified(2, '0').toUpper();
            const HeaderDecoding r = decodeHeader(headerLine("00 00", "41 41 41 41 41 " + hex, "01", "31"
                                                             " 00 00 00 00 00 00"));
            QCOMPARE(r.outcome, HeaderOutcome::Accepted);
            QCOMPARE(r.header.OZNURZ.at(5), cp1250::toChar(uchar(v)));
        }
    }

    void record_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<qint64>("hundredths");
        QTest::addColumn<QString>("when");
        QTest::addColumn<QString>("user");
        QTest::addColumn<int>("mileage");
        QTest::addColumn<QString>("registration");
        QTest::addColumn<QString>("driver");

        const QByteArray good = pageLine(kRecordBytes, "Page 001=");
        const QString reg = withNuls("WA12345", 3);
        const QString drv = withNuls("KIEROWCA1", 1);
        const auto fails = [](const char *name, const QByteArray &line) {
            QTest::newRow(name) << line << false << qint64(0) << QString() << QString() << 0 << QString()
                                << QString();
        };
        const auto passes = [&](const char *name, const QByteArray &line, qint64 h, const QString &when,
                                const QString &user = QStringLiteral("07"), int mileage = 12345) {
            QTest::newRow(name) << line << true << h << when << user << mileage << reg << drv;
        };

        passes("fuelling", good, 1234, "2007-06-15 13:45");
        passes("without its final blank", chopped(good, 1), 1234, "2007-06-15 13:45");
        passes("label is not read", "Page 200=" + good.mid(9), 1234, "2007-06-15 13:45");
        passes("anything after byte 31 is not read", good + "zz", 1234, "2007-06-15 13:45");
        passes("largest reading", recordWith({{0, "99"}, {1, "99"}, {2, "99"}}), 999999,
               "2007-06-15 13:45");
        passes("zero reading", recordWith({{1, "00"}, {2, "00"}}), 0, "2007-06-15 13:45");
        passes("year 00 is 2000", recordWith({{5, "00"}}), 1234, "2000-06-15 13:45");
        passes("year 99 is 2099", recordWith({{5, "99"}}), 1234, "2099-06-15 13:45");
        passes("29 February of a leap year", recordWith({{3, "29"}, {4, "02"}, {5, "08"}}), 1234,
               "2008-02-29 13:45");
        passes("29 February 2000", recordWith({{3, "29"}, {4, "02"}, {5, "00"}}), 1234, "2000-02-29 13:45");
        passes("last minute of the year", recordWith({{3, "31"}, {4, "12"}, {6, "23"}, {7, "59"}}),
               1234, "2007-12-31 23:59");
        passes("midnight", recordWith({{6, "00"}, {7, "00"}}), 1234, "2007-06-15 00:00");
        passes("hour of the spring-forward gap", recordWith({{3, "28"}, {4, "03"}, {5, "21"}, {6, "02"}, {7, "30"}}),
               1234, "2021-03-28 02:30");
        passes("user number 1A", recordWith({{8, "1A"}}), 1234, "2007-06-15 13:45", "1A");
        passes("user number any characters", recordWith({{8, "x\xA5"}}), 1234, "2007-06-15 13:45",
               QStringLiteral("xĄ"));
        passes("largest mileage", recordWith({{9, "99"}, {10, "99"}, {11, "99"}}), 1234,
               "2007-06-15 13:45", "07", 999999);

        QTest::newRow("lower-case and Windows-1250 texts")
            << pageLine("00 12 34 15 06 07 13 45 07 01 23 45 a5 b9 4c 6c 00 00 00 00 00 00 "
                        "31 32 33 34 35 36 37 38 39 30",
                        "Page 001=")
            << true << qint64(1234) << "2007-06-15 13:45" << "07" << 12345 << QStringLiteral("ĄąLl") + QString(6, QChar(u'\0'))
            << "1234567890";
        QTest::newRow("byte 31 half there is read as one digit")
            << good.left(9 + 31 * 3 + 1) << true << qint64(1234) << "2007-06-15 13:45" << "07" << 12345 << reg
            << "KIEROWCA1" + QString(QChar(u'\0'));
        QTest::newRow("byte 31 half there, with a final blank")
            << good.left(9 + 31 * 3 + 1) + ' ' << true << qint64(1234) << "2007-06-15 13:45" << "07" << 12345
            << reg << "KIEROWCA1" + QString(QChar(u'\0'));

        fails("empty line", QByteArray());
        fails("label only", QByteArray("Page 001="));
        fails("line ends before byte 31", good.left(9 + 31 * 3));
        fails("day 1A", recordWith({{3, "1A"}}));
        fails("day 00", recordWith({{3, "00"}}));
        fails("31 June", recordWith({{3, "31"}}));
        fails("29 February of a common year", recordWith({{3, "29"}, {4, "02"}}));
        fails("month 13", recordWith({{4, "13"}}));
        fails("month 00", recordWith({{4, "00"}}));
        fails("hour 24", recordWith({{6, "24"}}));
        fails("minute 60", recordWith({{7, "60"}}));
        fails("letter in the reading", recordWith({{2, "3A"}}));
        fails("lower-case letter in the reading", recordWith({{0, "0a"}}));
        fails("sign in the reading", recordWith({{1, "+5"}}));
        fails("blank in the reading", recordWith({{1, " 5"}}));
        fails("letter in the mileage", recordWith({{10, "2B"}}));
        fails("no hexadecimal in the registration", recordWith({{12, "5G"}}));
        fails("no hexadecimal in the operator", recordWith({{31, "0x"}}));
        fails("NUL in a byte", recordWith({{20, QByteArray("0\0", 2)}}));
        fails("shifted by a character", "Page 001= " + good.mid(9));
    }

    void record()
    {
        QFETCH(QByteArray, line);
        QFETCH(bool, ok);

        const std::optional<TZapisTankowania> r = decodeRecord(line);
        QCOMPARE(r.has_value(), ok);
        if (!ok)
            return;
        QFETCH(qint64, hundredths);
        QFETCH(QString, when);
        QFETCH(QString, user);
        QFETCH(int, mileage);
        QFETCH(QString, registration);
        QFETCH(QString, driver);
        QCOMPARE(r->STLICZYDLA.hundredths, hundredths);
        QVERIFY(r->DATAGODZ.isValid());
        QCOMPARE(r->DATAGODZ.toString(QStringLiteral("yyyy-MM-dd HH:mm")), when);
        QCOMPARE(r->DATAGODZ.time().second(), 0);
        QCOMPARE(r->DATAGODZ.time().msec(), 0);
        QCOMPARE(r->DATAGODZ, wallClockDateTime(r->DATAGODZ.date(), r->DATAGODZ.time()));
        QCOMPARE(r->NRUZYTK, user);
        QCOMPARE(r->PRZEBIEG, mileage);
        QCOMPARE(r->NRREJ, registration);
        QCOMPARE(r->OPERATOR, driver);
    }

    void readLines_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QList<QByteArray>>("lines");
        using L = QList<QByteArray>;
        QTest::newRow("CR LF") << QByteArray("a \r\nb \r\n") << L{"a ", "b "};
        QTest::newRow("last line without its end") << QByteArray("a\r\nb") << L{"a", "b"};
        QTest::newRow("LF") << QByteArray("a\nb\n") << L{"a", "b"};
        QTest::newRow("lone CR") << QByteArray("a\rb\r") << L{"a", "b"};
        QTest::newRow("CR CR LF") << QByteArray("a\r\r\nb") << L{"a", "", "b"};
        QTest::newRow("empty lines") << QByteArray("\r\n\n\r") << L{"", "", ""};
        QTest::newRow("empty file") << QByteArray() << L{};
        QTest::newRow("NUL and 8-bit bytes belong to the line")
            << QByteArray("a\0b\xFF\r\n", 6) << L{QByteArray("a\0b\xFF", 4)};
        const QByteArray longest(kMaxDumpLineLength, 'x');
        QTest::newRow("a line of the longest length") << longest + "\r\nb" << L{longest, "b"};
        QTest::newRow("the longest at the end without its end") << "a\n" + longest << L{"a", longest};
        QTest::newRow("a line past the longest ends the reading")
            << "a\n" + longest + "x\r\nb\r\n" << L{"a"};
    }

    void readLines()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QList<QByteArray>, lines);
        QCOMPARE(readAllLines(bytes), lines);
    }

    // The copier's file, read back from disk by line position, decodes to
    // the values of the key's pages.
    void roundTrip()
    {
        PageList pages;
        pages.add(pageRecord(0, "0000a5423132333402"
                                "00003132333435" + QByteArray(16 * 2, '0')));
        pages.add(pageRecord(1, kRecordBytes.simplified().replace(" ", "")));
        pages.add(pageRecord(2, "99999929022423590a000001"
                                "4c4f44ca000000000000" "d3a3f3b3000000000000"));
        // A page after the announced records is not read.
        pages.add(pageRecord(3, QByteArray(64, 'f')));

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dumpFileName(dir.path() + u'/', QStringLiteral("12345"),
                                          QDateTime(QDate(2024, 2, 29), QTime(8, 5, 1)));
        QVERIFY(writeDumpFile(pages, path));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QByteArray line;

        QVERIFY(readDumpLine(file, line));
        const HeaderDecoding head = decodeHeader(line);
        QCOMPARE(head.outcome, HeaderOutcome::Accepted);
        QCOMPARE(head.header.OZNURZ, QStringLiteral("ĄB1234"));
        QCOMPARE(head.header.NRURZ, QStringLiteral("12345"));
        QCOMPARE(head.header.LiczbaZapisow, 2);

        QList<TZapisTankowania> records;
        for (int i = 0; i < head.header.LiczbaZapisow; ++i) {
            QVERIFY(readDumpLine(file, line));
            const auto r = decodeRecord(line);
            QVERIFY2(r, line.constData());
            records << *r;
        }
        QCOMPARE(records[0].STLICZYDLA.toString(), QStringLiteral("12.34"));
        QCOMPARE(records[0].DATAGODZ, wallClockDateTime(QDate(2007, 6, 15), QTime(13, 45)));
        QCOMPARE(records[0].NRUZYTK, QStringLiteral("07"));
        QCOMPARE(records[0].PRZEBIEG, 12345);
        QCOMPARE(records[0].NRREJ, withNuls("WA12345", 3));
        QCOMPARE(records[0].OPERATOR, withNuls("KIEROWCA1", 1));

        QCOMPARE(records[1].STLICZYDLA.toString(), QStringLiteral("9999.99"));
        QCOMPARE(records[1].DATAGODZ, wallClockDateTime(QDate(2024, 2, 29), QTime(23, 59)));
        QCOMPARE(records[1].NRUZYTK, QStringLiteral("0A"));
        QCOMPARE(records[1].PRZEBIEG, 1);
        QCOMPARE(records[1].NRREJ, withNuls("", 0) + QStringLiteral("LODĘ") + QString(6, QChar(u'\0')));
        QCOMPARE(records[1].OPERATOR, QStringLiteral("ÓŁół") + QString(6, QChar(u'\0')));
    }

    void roundTripApplicationRegisterFirst()
    {
        // A key with an application register puts that line first; the
        // register cannot take such a dump.
        PageList pages;
        auto reg = pageRecord(0, "0102030405060708");
        reg->PageKind = kPageKindAppRegister;
        pages.add(std::move(reg));
        pages.add(pageRecord(0, "0000414231323334010000313233343500000000000000000000000000000000"));
        const QList<QByteArray> lines = readAllLines(dumpText(pages));
        QCOMPARE(lines.size(), 2);
        QCOMPARE(decodeHeader(lines[0]).outcome, HeaderOutcome::Failed);
        QCOMPARE(decodeHeader(lines[1]).outcome, HeaderOutcome::Accepted);
    }

    void sampleDumpOfTheRunCommand()
    {
        // The dump offered to try the import: a dispenser's header and every
        // record it announces.
        QFile file(QStringLiteral(KOLMIRA_SOURCE_DIR "/db/sample.tkf"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = readAllLines(file.readAll());
        const HeaderDecoding header = decodeHeader(lines.value(0));
        QCOMPARE(header.outcome, HeaderOutcome::Accepted);
        QCOMPARE(header.header.OZNURZ, QStringLiteral("DYST01"));
        QCOMPARE(header.header.NRURZ, QStringLiteral("0012345"));
        QCOMPARE(header.header.LiczbaZapisow, 20);
        QCOMPARE(lines.size(), 21);
        for (int i = 1; i <= 20; ++i)
            QVERIFY2(decodeRecord(lines[i]), qPrintable(QString::number(i)));
    }
};

QTEST_GUILESS_MAIN(DecodingTest)
#include "test_decoding.moc"
