#include <QtTest>

#include "keydumpfile.h"
#include "pageinfo.h"
#include "readmemory.h"

#include <QTemporaryDir>

#include <limits>
#include <memory>

namespace {

constexpr int kAllBytes = std::numeric_limits<int>::min();

std::unique_ptr<PageInfo> page(int num, const QByteArray &bytes, int byteCount = kAllBytes,
                               int16_t kind = kPageKindMemory)
{
    auto p = std::make_unique<PageInfo>();
    p->PageNum = int16_t(num);
    p->PageKind = kind;
    p->ByteCount = int16_t(byteCount == kAllBytes ? bytes.size() : byteCount);
    for (int i = 0; i < bytes.size() && i < kPageDataSize; ++i)
        p->PageData[std::size_t(i)] = uint8_t(bytes[i]);
    return p;
}

QByteArray repeated(const QByteArray &group, int times)
{
    QByteArray out;
    for (int i = 0; i < times; ++i)
        out += group;
    return out;
}

QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray("<cannot open>");
    return f.readAll();
}

} // namespace

class DumpFileTest : public QObject
{
    Q_OBJECT
private slots:
    void lineOfRecord_data()
    {
        QTest::addColumn<int>("pageNum");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<int>("byteCount");
        QTest::addColumn<QByteArray>("expected");

        const QByteArray ff(32, char(0xFF));
        QTest::newRow("32 bytes of FF") << 5 << int(kPageKindMemory) << ff << 32
                                        << "Page 005=" + repeated("FF ", 32) + "\r\n";
        QByteArray mixed = QByteArray::fromHex("000102090a0f10a5fe");
        QTest::newRow("upper-case digits, leading zeros")
            << 0 << int(kPageKindMemory) << mixed << int(mixed.size())
            << QByteArray("Page 000=00 01 02 09 0A 0F 10 A5 FE \r\n");
        QTest::newRow("page 7") << 7 << int(kPageKindMemory) << QByteArray(1, 'A') << 1
                                << QByteArray("Page 007=41 \r\n");
        QTest::newRow("page 255") << 255 << int(kPageKindMemory) << QByteArray(1, 'A') << 1
                                  << QByteArray("Page 255=41 \r\n");
        QTest::newRow("page 1000 takes four digits")
            << 1000 << int(kPageKindMemory) << QByteArray() << 0 << QByteArray("Page 1000=\r\n");
        QTest::newRow("application register ignores PageNum")
            << 0x12 << int(kPageKindAppRegister) << QByteArray::fromHex("0102030405060708") << 8
            << QByteArray("APPLICATION REGISTER=01 02 03 04 05 06 07 08 \r\n");
        QTest::newRow("no bytes") << 3 << int(kPageKindMemory) << QByteArray("xyz") << 0
                                  << QByteArray("Page 003=\r\n");
        QTest::newRow("only ByteCount bytes are written")
            << 1 << int(kPageKindMemory) << QByteArray("ABCD") << 2 << QByteArray("Page 001=41 42 \r\n");
        QTest::newRow("ByteCount above the data stops at 34 bytes")
            << 1 << int(kPageKindMemory) << QByteArray(34, 'A') << 300
            << "Page 001=" + repeated("41 ", 34) + "\r\n";
        QTest::newRow("negative ByteCount writes no byte")
            << 1 << int(kPageKindMemory) << QByteArray("AB") << -4 << QByteArray("Page 001=\r\n");
    }

    void lineOfRecord()
    {
        QFETCH(int, pageNum);
        QFETCH(int, kind);
        QFETCH(QByteArray, data);
        QFETCH(int, byteCount);
        QFETCH(QByteArray, expected);
        const auto p = page(pageNum, data, byteCount, int16_t(kind));
        QCOMPARE(dumpLine(*p), expected);
    }

    void lineLengths()
    {
        // 9 + 96 characters for a page, 21 + 24 for the application register.
        QCOMPARE(dumpLine(*page(0, QByteArray(32, '\0'))).size(), 105 + 2);
        QCOMPARE(dumpLine(*page(0, QByteArray(8, '\0'), 8, kPageKindAppRegister)).size(), 45 + 2);
    }

    void listIsWrittenInOrder()
    {
        PageList pages;
        pages.add(page(0, QByteArray(8, '\x11'), 8, kPageKindAppRegister));
        pages.add(page(0, QByteArray(2, '\x22')));
        pages.add(page(1, QByteArray(1, '\x33')));
        QCOMPARE(pages.add(nullptr), -1);
        QCOMPARE(pages.count(), 3);
        QCOMPARE(dumpText(pages), "APPLICATION REGISTER=" + repeated("11 ", 8) + "\r\n"
                                  "Page 000=22 22 \r\n"
                                  "Page 001=33 \r\n");
        pages.clear();
        QVERIFY(pages.isEmpty());
        QCOMPARE(dumpText(pages), QByteArray());
    }

    void writeReplacesExistingFile()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("12345-050304140709.tkf"));
        {
            QFile old(path);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write(QByteArray(5000, 'x'));
        }
        PageList pages;
        pages.add(page(0, QByteArray(32, '\x01')));
        pages.add(page(1, QByteArray(32, '\x02')));
        QString error;
        QVERIFY(writeDumpFile(pages, path, &error));
        QCOMPARE(fileBytes(path), dumpText(pages));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QFileInfo(path).fileName()});
    }

    void writeFailsWithReason_data()
    {
        QTest::addColumn<QString>("relativePath");
        QTest::newRow("missing folder") << QStringLiteral("missing/x.tkf");
        QTest::newRow("folder is a file") << QStringLiteral("plain/x.tkf");
        QTest::newRow("name is a folder") << QStringLiteral("sub");
    }

    void writeFailsWithReason()
    {
        QFETCH(QString, relativePath);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QFile plain(dir.filePath(QStringLiteral("plain")));
        QVERIFY(plain.open(QIODevice::WriteOnly));
        plain.close();
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("sub")));

        PageList pages;
        pages.add(page(0, QByteArray(32, '\0')));
        QString error;
        QVERIFY(!writeDumpFile(pages, dir.filePath(relativePath), &error));
        QVERIFY(!error.isEmpty());
        QVERIFY(QFileInfo(dir.filePath(QStringLiteral("sub"))).isDir());
    }

    void fileName_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("serial");
        QTest::addColumn<QDateTime>("time");
        QTest::addColumn<QString>("expected");

        const QDateTime march(QDate(2004, 3, 5), QTime(14, 7, 9));
        QTest::newRow("pairs day month year hour minute second")
            << "/srv/tankora/" << "12345" << march << "/srv/tankora/12345-050304140709.tkf";
        QTest::newRow("dispenser number without any digit left")
            << "/srv/tankora/" << "" << march << "/srv/tankora/-050304140709.tkf";
        QTest::newRow("before any page 0") << "/srv/tankora/" << QString::fromLatin1(kInitialDispenserSerial)
                                           << march << "/srv/tankora/000000000000-050304140709.tkf";
        QTest::newRow("folder used exactly as given")
            << "/srv/tankora" << "12345" << march << "/srv/tankora12345-050304140709.tkf";
        QTest::newRow("midnight is hour 00")
            << "d/" << "7" << QDateTime(QDate(2099, 12, 31), QTime(0, 0, 0)) << "d/7-311299000000.tkf";
        QTest::newRow("hour 23") << "d/" << "7" << QDateTime(QDate(2010, 1, 2), QTime(23, 59, 58))
                                 << "d/7-020110235958.tkf";
        QTest::newRow("separators from the key stay in the name")
            << "/srv/tankora/" << "../a\\b" << march << "/srv/tankora/.._a_b-050304140709.tkf";
        QTest::newRow("Polish letters kept") << "/d/" << QStringLiteral("Ł12") << march
                                             << QStringLiteral("/d/Ł12-050304140709.tkf");
    }

    void fileName()
    {
        QFETCH(QString, folder);
        QFETCH(QString, serial);
        QFETCH(QDateTime, time);
        QFETCH(QString, expected);
        QCOMPARE(dumpFileName(folder, serial, time), expected);
    }

    // The dispenser number's bytes on the key, through the Windows-1250
    // decoding, into the dump's name: every control character and the soft
    // hyphen become "_", the printable characters around them stay.
    void nameFromTheKeysNumberBytes_data()
    {
        QTest::addColumn<int>("byte");
        QTest::addColumn<QString>("shown");
        const auto row = [](int byte, const QString &shown) {
            QTest::addRow("%02Xh", byte) << byte << shown;
        };
        for (int byte : {0x01, 0x1F, 0x7F, 0x81, 0x83, 0x88, 0x90, 0x98, 0xAD})
            row(byte, QStringLiteral("_"));
        row(0x20, QStringLiteral(" "));
        row(0x7E, QStringLiteral("~"));
        row(0x80, QStringLiteral("€"));
        row(0x82, QStringLiteral("‚"));
        row(0x8A, QStringLiteral("Š"));
        row(0x9F, QStringLiteral("ź"));
        row(0xA0, QString(QChar(0x00A0)));
        row(0xA3, QStringLiteral("Ł"));
        row(0xAE, QStringLiteral("®"));
    }

    void nameFromTheKeysNumberBytes()
    {
        QFETCH(int, byte);
        QFETCH(QString, shown);
        QByteArray header(32, '\0');
        header.replace(9, 7, QByteArrayLiteral("12\x01" "4567"));
        header[11] = char(byte);
        const QString serial = dispenserSerialFromHeader(header);
        const QDateTime march(QDate(2004, 3, 5), QTime(14, 7, 9));
        QCOMPARE(dumpFileName(QStringLiteral("/d/"), serial, march),
                 QStringLiteral("/d/12") + shown + QStringLiteral("4567-050304140709.tkf"));
    }

    void hexCharToByte_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("expected");
        const std::pair<char, int> rows[] = {
            {'0', 0},    {'9', 9},    {'A', 10},   {'a', 10},   {'F', 15},  {'f', 15},
            {'G', 255},  {'g', 255},  {' ', 255},  {'/', 255},  {':', 255}, {'@', 255},
            {'`', 255},  {'\0', 255}, {'\x80', 255}, {'\xC1', 255}, {'\xFF', 255},
        };
        for (const auto &[c, expected] : rows)
            QTest::addRow("code %d", int(static_cast<unsigned char>(c))) << int(static_cast<unsigned char>(c))
                                                                       << expected;
    }

    void hexCharToByte()
    {
        QFETCH(int, code);
        QFETCH(int, expected);
        QCOMPARE(int(HexCharToByte(char(code))), expected);
        // The same for the character of that code, and beyond 255.
        QCOMPARE(int(HexCharToByte(QChar(char16_t(code)))), expected);
        QCOMPARE(int(HexCharToByte(QChar(char16_t(code + 0x100)))), 255);
    }
};

QTEST_GUILESS_MAIN(DumpFileTest)
#include "test_dumpfile.moc"
