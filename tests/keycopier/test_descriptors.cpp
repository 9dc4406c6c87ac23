// The descriptor entries of the key copier: the rights word, the records and
// lists that LibraryInfo_GO and PrawoInfo_GO hand over, read through the
// library as a host loads it, and the library's exported symbols.

#include <QLibrary>
#include <QProcess>
#include <QtTest>

#include "rights.h"
#include "tockletinfo.h"

namespace {

QByteArray shortString(const unsigned char *field)
{
    return QByteArray(reinterpret_cast<const char *>(field + 1), field[0]);
}

const QByteArray kCaption = "Importuj dane z klucza (Kastrel/Tovex)";

} // namespace

class DescriptorsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        m_library.setFileName(QStringLiteral("Tocklet"));
        QVERIFY2(m_library.load(), qPrintable(m_library.errorString()));
        m_libraryInfo = reinterpret_cast<TockletInfoFunction>(m_library.resolve(TOCKLET_LIBRARY_INFO_ENTRY));
        m_prawoInfo = reinterpret_cast<TockletInfoFunction>(m_library.resolve(TOCKLET_PRAWO_INFO_ENTRY));
        QVERIFY(m_libraryInfo && m_prawoInfo);
    }

    void rightsToWord_data()
    {
        QTest::addColumn<QList<int>>("rights");
        QTest::addColumn<int>("word");
        QTest::newRow("none") << QList<int>{} << 0x0000;
        QTest::newRow("browsing alone") << QList<int>{0} << 0x0001;
        QTest::newRow("0, 3 and 11") << QList<int>{0, 3, 11} << 0x0809;
        QTest::newRow("12 alone") << QList<int>{12} << 0x0000;
        QTest::newRow("11 to 15") << QList<int>{11, 12, 13, 14, 15} << 0x0800;
        QTest::newRow("every right") << QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11} << 0x0FFF;
    }
    void rightsToWord()
    {
        QFETCH(QList<int>, rights);
        QFETCH(int, word);
        RightsSet set;
        for (int right : rights)
            set.set(size_t(right));
        QCOMPARE(int(RightsToWord(set)), word);
    }

    void setWordBit_data()
    {
        QTest::addColumn<int>("word");
        QTest::addColumn<int>("bit");
        QTest::addColumn<bool>("value");
        QTest::addColumn<int>("result");
        QTest::newRow("set 0") << 0x0000 << 0 << true << 0x0001;
        QTest::newRow("set 15") << 0x0001 << 15 << true << 0x8001;
        QTest::newRow("set what is set") << 0x0800 << 11 << true << 0x0800;
        QTest::newRow("clear 3") << 0xFFFF << 3 << false << 0xFFF7;
        QTest::newRow("clear what is clear") << 0x0001 << 4 << false << 0x0001;
        QTest::newRow("set 16") << 0x1234 << 16 << true << 0x1234;
        QTest::newRow("clear 16") << 0xFFFF << 16 << false << 0xFFFF;
        QTest::newRow("set 255") << 0x0000 << 255 << true << 0x0000;
    }
    void setWordBit()
    {
        QFETCH(int, word);
        QFETCH(int, bit);
        QFETCH(bool, value);
        QFETCH(int, result);
        uint16_t w = uint16_t(word);
        SetWordBit(w, uint8_t(bit), value);
        QCOMPARE(int(w), result);
    }

    void rightNames()
    {
        QCOMPARE(QString::fromUtf8(RightNames[0]), QStringLiteral("przeglądania danych"));
        QCOMPARE(QString::fromUtf8(RightNames[11]), QStringLiteral("administrowania użytkownikami"));
        for (int slot = 12; slot < kRightSlots; ++slot)
            QCOMPARE(RightNames[slot], "");
    }

    // Both records: the entry's name and the caption as short strings, the
    // rights word where PrawoInfo_GO fills it; one item with an empty text.
    void records_data()
    {
        QTest::addColumn<bool>("prawo");
        QTest::addColumn<int>("rights");
        QTest::newRow(TOCKLET_LIBRARY_INFO_ENTRY) << false << 0x0000;
        QTest::newRow(TOCKLET_PRAWO_INFO_ENTRY) << true << 0x0001;
    }
    void records()
    {
        QFETCH(bool, prawo);
        QFETCH(int, rights);
        TockletList **variable = nullptr;
        QCOMPARE((prawo ? m_prawoInfo : m_libraryInfo)(&variable), 0);
        QVERIFY(variable && *variable);
        const TockletList *list = *variable;
        QCOMPARE(list->Count, 1);
        QCOMPARE(list->Items[0].Text, "");
        const auto *bytes = static_cast<const unsigned char *>(list->Items[0].Object);
        QVERIFY(bytes);
        QCOMPARE(bytes[0], 14);
        QCOMPARE(shortString(bytes), QByteArray("TockletCopy_GO"));
        QCOMPARE(int(bytes[256]), kCaption.size());
        QCOMPARE(shortString(bytes + 256), kCaption);
        QCOMPARE(bytes[512], rights & 0xFF);
        QCOMPARE(bytes[513], rights >> 8);
        // The bytes after each text are cleared.
        for (int i = 15; i < 256; ++i)
            QCOMPARE(bytes[i], 0);
        for (int i = 257 + kCaption.size(); i < 512; ++i)
            QCOMPARE(bytes[i], 0);
    }

    // Each entry has a variable of its own: two calls give the host the same
    // address, which leads to the newest list; the earlier list and record
    // stay as they were.
    void theEntrysVariableHoldsTheNewestList()
    {
        TockletList **first = nullptr;
        TockletList **second = nullptr;
        TockletList **other = nullptr;
        m_prawoInfo(&first);
        const TockletList *firstList = *first;
        const void *firstRecord = firstList->Items[0].Object;
        m_prawoInfo(&second);
        QCOMPARE(second, first);
        QVERIFY(*second != firstList);
        QVERIFY((*second)->Items[0].Object != firstRecord);
        QCOMPARE(firstList->Count, 1);
        QCOMPARE(static_cast<const unsigned char *>(firstRecord)[0], 14);

        m_libraryInfo(&other);
        QVERIFY(other != first);
        QCOMPARE(*first, *second);
    }

    // A host in plain C that loads the library by name reads both records.
    void aHostInC()
    {
        QProcess host;
        host.start(QStringLiteral(KOLMIRA_INFO_HOST), {});
        QVERIFY(host.waitForFinished(30000));
        QCOMPARE(host.exitStatus(), QProcess::NormalExit);
        QVERIFY2(host.exitCode() == 0, host.readAllStandardError().constData());
        const QList<QByteArray> lines = host.readAllStandardOutput().split('\n');
        QVERIFY(lines.size() >= 5);
        const QByteArray caption = QByteArray::number(kCaption.size()) + ':' + kCaption;
        QCOMPARE(lines[0], "LibraryInfo_GO 1 \"\" 14:TockletCopy_GO " + caption + " 0000");
        QCOMPARE(lines[1], "PrawoInfo_GO 1 \"\" 14:TockletCopy_GO " + caption + " 0001");
        QCOMPARE(lines[2], lines[1]);
        QCOMPARE(lines[3], "same-variable");
        QCOMPARE(lines[4], "newest");
    }

    // The register unloads the library after each call: only the C entries
    // are exported, and no symbol is of the kind that pins a library in
    // memory (STB_GNU_UNIQUE).
    void onlyTheEntriesAreExported()
    {
        QProcess readelf;
        readelf.start(QStringLiteral("readelf"), {QStringLiteral("--dyn-syms"), QStringLiteral("--wide"),
                                                  QStringLiteral(KOLMIRA_TOCKLET)});
        if (!readelf.waitForStarted())
            QSKIP("readelf is not installed");
        QVERIFY(readelf.waitForFinished(30000));
        QStringList defined;
        const QList<QByteArray> lines = readelf.readAllStandardOutput().split('\n');
        for (const QByteArray &line : lines) {
            const QList<QByteArray> f = line.simplified().split(' ');
            if (f.size() < 8 || !f[0].endsWith(':'))
                continue;
            QVERIFY2(f[4] != "UNIQUE", line.constData());
            if (f[6] != "UND" && f[3] == "FUNC" && f[4] == "GLOBAL" && f[5] == "DEFAULT")
                defined << QString::fromLatin1(f[7]);
        }
        defined.sort();
        QCOMPARE(defined, (QStringList{QStringLiteral("LibraryInfo_GO"), QStringLiteral("PrawoInfo_GO"),
                                       QStringLiteral("TockletCopy_GO")}));
    }

private:
    QLibrary m_library;
    TockletInfoFunction m_libraryInfo = nullptr;
    TockletInfoFunction m_prawoInfo = nullptr;
};

QTEST_MAIN(DescriptorsTest)
#include "test_descriptors.moc"
