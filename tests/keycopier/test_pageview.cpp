#include <QtTest>

#include "copierglobals.h"
#include "crc.h"
#include "pagelabels.h"
#include "pageview.h"
#include "tkgencore.h"

#include <QApplication>
#include <QWidget>

namespace {

class ViewProbe : public TkGenView
{
public:
    void pageListChanged() override { ++listChanges; }
    void pageShown(int index) override { shown.append(index); }
    int listChanges = 0;
    QList<int> shown;
};

QByteArray withCrc(const QByteArray &bytes, int seed)
{
    const uint16_t crc = uint16_t(~onewire::crc16(reinterpret_cast<const uint8_t *>(bytes.constData()),
                                                   std::size_t(bytes.size()), uint16_t(seed)));
    return bytes + char(crc & 0xFF) + char(crc >> 8);
}

// A one-page packet: length byte, data, CRC seeded with the page number.
QByteArray onePagePacket(int pageNum, const QByteArray &data)
{
    return withCrc(char(data.size()) + data, pageNum);
}

QByteArray filled(const QByteArray &start, char fill = char(0xFF))
{
    return start + QByteArray(32 - int(start.size()), fill);
}

QList<int> classesOf(const PageInfo &p)
{
    QList<int> classes;
    for (int i = 0; i < p.ByteCount; ++i)
        classes.append(p.DisplayClass[std::size_t(i)]);
    return classes;
}

QList<int> repeatedClass(int cls, int n)
{
    return QList<int>(n, cls);
}

struct MarkingFixture
{
    MarkingFixture()
    {
        resetCopierGlobals();
        core.PageCount = 256;
    }
    // Adds a record as a reading does and marks it.
    int add(int pageNum, const QByteArray &bytes, int16_t kind = kPageKindMemory)
    {
        PageInfo &p = core.newCurrentRecord();
        p.PageNum = int16_t(pageNum);
        p.PageKind = kind;
        p.ByteCount = int16_t(bytes.size());
        p.PageCaption = QStringLiteral("Page %1").arg(pageNum, 2);
        std::copy(bytes.begin(), bytes.end(), p.PageData.begin());
        const int index = core.addCurrentRecord();
        core.PageFormatCheck(index);
        return index;
    }
    ViewProbe view;
    TkGenCore core{&view};
};

} // namespace

class PageViewTest : public QObject
{
    Q_OBJECT
private slots:
    void crc16UpdateIsTheOneWireCrc()
    {
        const QByteArray packet = withCrc(QByteArray("\x03" "abc", 4), 7);
        CrcAccumulator = 7;
        for (const char c : packet)
            Crc16Update(uint8_t(c));
        QCOMPARE(CrcAccumulator, kCrc16Residue);
    }

    void onePagePackets_data()
    {
        QTest::addColumn<int>("pageNum");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QList<int>>("classes");

        QTest::newRow("blank page") << 3 << QByteArray(32, char(0xFF)) << repeatedClass(4, 32);
        QTest::newRow("length 0") << 4 << filled(onePagePacket(4, {})) << QList<int>{0, 3, 3} + repeatedClass(4, 29);
        QByteArray data29;
        for (int i = 0; i < 29; ++i)
            data29 += char(i * 9);
        QList<int> full{0};
        for (const char c : data29)
            full.append(uint8_t(c) >= 32 && uint8_t(c) <= 126 ? 1 : 2);
        full += QList<int>{3, 3};
        QTest::newRow("length 29 fills the page") << 9 << onePagePacket(9, data29) << full;
        QTest::newRow("printable, blank and binary data")
            << 5 << filled(onePagePacket(5, QByteArray("A ~\x7F\x1F", 5)))
            << QList<int>{0, 1, 1, 1, 2, 2, 3, 3} + repeatedClass(4, 24);
        QByteArray wrongSeed = filled(onePagePacket(5, QByteArray("xyz")));
        QTest::newRow("CRC seeded with another page") << 6 << wrongSeed << repeatedClass(4, 32);
        QTest::newRow("application register") << 0 << filled(onePagePacket(0, QByteArray("ab"))).left(8)
                                              << QList<int>{0, 1, 1, 3, 3, 4, 4, 4};
    }
    void onePagePackets()
    {
        QFETCH(int, pageNum);
        QFETCH(QByteArray, bytes);
        QFETCH(QList<int>, classes);
        MarkingFixture f;
        const int i = f.add(pageNum, bytes, bytes.size() == 8 ? kPageKindAppRegister : kPageKindMemory);
        QCOMPARE(classesOf(f.core.Pages[i]), classes);
        QCOMPARE(f.core.Pages[i].PageCaption, QStringLiteral("Page %1").arg(pageNum, 2));
    }

    void lockTestModePacket()
    {
        MarkingFixture f;
        QByteArray data;
        for (int i = 0; i < 30; ++i)
            data += char(0x41 + i * 5); // byte 0 above 29: no one-page packet
        data[3] = char(0x05);
        const int i = f.add(4, withCrc(data, 4));
        QList<int> expected;
        for (const char c : data)
            expected.append(uint8_t(c) >= 32 && uint8_t(c) <= 126 ? 1 : 2);
        expected += QList<int>{3, 3};
        QCOMPARE(classesOf(f.core.Pages[i]), expected);
        QCOMPARE(f.core.Pages[i].PageCaption, QStringLiteral("Page  4    Lock-Test Mode Packet (no length byte)"));
        QCOMPARE(f.view.listChanges, 2); // added, renamed
    }

    // After ReCalPackets a blank page 0 holds an "extended length" whose two
    // bytes, fed from seed 0, pass the CRC test.
    void blankPagesAfterReCalPackets()
    {
        MarkingFixture f;
        f.add(0, QByteArray(32, char(0xFF)));
        f.add(1, QByteArray(32, char(0xFF)));
        f.core.ReCalPackets();
        QCOMPARE(classesOf(f.core.Pages[0]), (QList<int>{0, 0} + repeatedClass(4, 30)));
        QCOMPARE(classesOf(f.core.Pages[1]), repeatedClass(4, 32));
        QCOMPARE(f.core.Pages[0].PageCaption, QStringLiteral("Page  0"));
    }

    // One packet over three records: length 70, CRC bytes at offsets 7 and 8
    // of the third record.
    void multiPagePacketOverThreeRecords()
    {
        MarkingFixture f;
        QByteArray data;
        for (int i = 0; i < 70; ++i)
            data += char(i % 3 == 0 ? 0x01 : 0x61 + i % 26);
        const QByteArray packet = withCrc(char(70) + data, 1); // 73 bytes
        const QByteArray bytes = packet + QByteArray(96 - 73, char(0xFF));
        f.add(0, onePagePacket(0, QByteArray(29, 'h'))); // page 0 claimed by a packet of its own
        for (int r = 0; r < 3; ++r)
            f.add(1 + r, bytes.mid(32 * r, 32));
        PageInfo *const second = &f.core.Pages[2];
        f.core.ReCalPackets();

        QCOMPARE(f.core.Pages[1].PageCaption, QStringLiteral("Page  1    Mult-page CRC packet ( 1 of  3)"));
        QCOMPARE(f.core.Pages[2].PageCaption, QStringLiteral("Page  2    Mult-page CRC packet ( 2 of  3)"));
        QCOMPARE(f.core.Pages[3].PageCaption, QStringLiteral("Page  3    Mult-page CRC packet ( 3 of  3)"));
        QCOMPARE(&f.core.Pages[2], second); // renamed in place
        QCOMPARE(f.core.Pages[0].PageCaption, QStringLiteral("Page  0"));

        QList<int> all;
        for (int r = 1; r <= 3; ++r)
            all += classesOf(f.core.Pages[r]);
        QList<int> expected{0};
        for (const char c : data)
            expected.append(uint8_t(c) >= 32 && uint8_t(c) <= 126 ? 1 : 2);
        expected += QList<int>{3, 3};
        expected += repeatedClass(4, 96 - 73);
        QCOMPARE(all, expected);
    }

    void extendedLengths_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<bool>("valid");
        QTest::newRow("255 + 10 over nine records") << 265 << true;
        QTest::newRow("508, the longest marked") << 508 << true;
    }
    void extendedLengths()
    {
        QFETCH(int, length);
        QFETCH(bool, valid);
        MarkingFixture f;
        QByteArray data(length, 'q');
        const QByteArray packet = withCrc(QByteArray(1, char(0xFF)) + char(length - 255) + data, 1);
        const int records = int(packet.size() + 31) / 32;
        const QByteArray bytes = packet + QByteArray(records * 32 - int(packet.size()), char(0xFF));
        for (int r = 0; r < records; ++r)
            f.add(1 + r, bytes.mid(32 * r, 32));
        f.core.ReCalPackets();
        QCOMPARE(f.core.Pages[0].DisplayClass[0], int16_t(0));
        QCOMPARE(f.core.Pages[0].DisplayClass[1], int16_t(0));
        QCOMPARE(f.core.Pages[records - 1].PageCaption.endsWith(QStringLiteral("(%1 of %1)").arg(records, 2)), valid);
    }

    // A length above 508 feeds only its two length bytes before the CRC test,
    // which fails: the record returns to class 4.
    void lengthAbove508()
    {
        MarkingFixture f;
        f.add(5, filled(QByteArray("\xFF\xFE", 2), 'z'));
        f.add(6, QByteArray(32, 'z'));
        f.core.ReCalPackets();
        QCOMPARE(classesOf(f.core.Pages[0]), repeatedClass(4, 32));
        QCOMPARE(f.core.Pages[0].PageCaption, QStringLiteral("Page  5"));
    }

    void earlyStops_data()
    {
        QTest::addColumn<int>("pageCount");
        QTest::addColumn<QByteArray>("third");
        QTest::addColumn<QList<int>>("thirdClasses");
        QByteArray lockTest;
        for (int i = 0; i < 30; ++i)
            lockTest += char('A' + i);
        lockTest = withCrc(lockTest, 2);
        QTest::newRow("the key's last page") << 2 << QByteArray(32, 'k') << repeatedClass(4, 32);
        QTest::newRow("the end of the list") << 256 << QByteArray() << QList<int>();
        // The one-page packet is cleared with the failed packet, then found
        // again at its own turn in the scan.
        QTest::newRow("a record claimed by a one-page packet")
            << 256 << filled(onePagePacket(2, QByteArray("ok"))) << QList<int>{0, 1, 1, 3, 3} + repeatedClass(4, 27);
        // Cleared with the failed packet, the lock-test-mode record is taken
        // at its own turn as the start of a packet that runs on into page 3
        // and fails: it stays cleared.
        QTest::newRow("a record claimed by a lock-test-mode packet") << 256 << lockTest << repeatedClass(4, 32);
    }
    // The packet on page 1 announces 40 bytes; the scan stops before they are
    // all fed, the test fails, and every record from the packet's first to
    // where the scan stopped returns to class 4, a claimed one included.
    void earlyStops()
    {
        QFETCH(int, pageCount);
        QFETCH(QByteArray, third);
        QFETCH(QList<int>, thirdClasses);
        MarkingFixture f;
        f.add(0, onePagePacket(0, QByteArray(3, 'a')) + QByteArray(27, char(0xFF)));
        f.add(1, filled(QByteArray(1, char(40)), 'k'));
        if (!third.isEmpty()) {
            f.add(2, third);
            f.add(3, QByteArray(32, 'k'));
        }
        f.core.PageCount = int16_t(pageCount);
        f.core.ReCalPackets();
        QCOMPARE(classesOf(f.core.Pages[1]), repeatedClass(4, 32));
        if (!third.isEmpty()) {
            QCOMPARE(classesOf(f.core.Pages[2]), thirdClasses);
            QCOMPARE(classesOf(f.core.Pages[3]), repeatedClass(4, 32));
        }
        QCOMPARE(classesOf(f.core.Pages[0]).first(), 0); // the packet before is not touched
    }

    void displayPageItem()
    {
        MarkingFixture f;
        f.add(0, QByteArray(32, 'a'));
        f.add(1, QByteArray(32, 'b'));
        f.core.DisplayPageItem(1);
        QCOMPARE(f.core.ShownIndex, int16_t(1));
        f.core.DisplayPageItem(2);
        f.core.DisplayPageItem(-1);
        QCOMPARE(f.core.ShownIndex, int16_t(1));
        QCOMPARE(f.view.shown, QList<int>{1});
        f.core.PageFormatCheck(5); // outside the list: nothing
        f.core.PageFormatCheck(-1);
    }

    void cellTextsAndColours()
    {
        QCOMPARE(byteCellText('A'), QStringLiteral("A\r41"));
        QCOMPARE(byteCellText(33), QStringLiteral("!\r21"));
        QCOMPARE(byteCellText(126), QStringLiteral("~\r7E"));
        QCOMPARE(byteCellText(32), QStringLiteral("\r20")); // a blank shows only its value
        QCOMPARE(byteCellText(0x7F), QStringLiteral("\r7F"));
        QCOMPARE(byteCellText(0x0A), QStringLiteral("\r0A"));
        QCOMPARE(offsetLabelText(17), QStringLiteral("17\r"));
        const std::pair<uint32_t, uint32_t> expected[] = {
            {0x800000, 0xFFFFFF}, {0x000080, 0xFFFF00}, {0x800080, 0xC0C0C0}, {0x008000, 0xFFFFFF}, {0x00FFFF, 0x000000}};
        for (int c = 0; c < 5; ++c) {
            const auto colours = byteCellColours(int16_t(c));
            QVERIFY(colours);
            QCOMPARE(colours->background, expected[c].first);
            QCOMPARE(colours->font, expected[c].second);
        }
        QVERIFY(!byteCellColours(5));
        QVERIFY(!byteCellColours(-1));
    }

    void pageLabelsWidget()
    {
        QWidget window;
        window.resize(600, 375);
        QWidget *setupPage = new QWidget(&window);
        setupPage->setGeometry(0, 0, 594, 300);
        PageLabels labels(setupPage);
        for (int i = 0; i < PageLabels::kCells; ++i) {
            QCOMPARE(labels.offsetLabel(i)->text(), offsetLabelText(i));
            QVERIFY(labels.byteCell(i)->font().bold());
            QCOMPARE(labels.byteCell(i)->font().pointSize(), 1);
            QVERIFY(labels.byteCell(i)->isHidden() && labels.offsetLabel(i)->isHidden());
        }

        PageInfo record;
        record.ByteCount = 3;
        record.PageData[0] = 'Z';
        record.PageData[1] = 0x05;
        record.PageData[2] = 0x20;
        record.DisplayClass[0] = 1;
        record.DisplayClass[1] = 3;
        record.DisplayClass[2] = 9; // not a class: colours left as they were
        const QColor before = labels.byteCell(2)->palette().color(QPalette::Window);
        labels.display(record);
        QCOMPARE(labels.byteCell(0)->text(), QStringLiteral("Z\r5A"));
        QCOMPARE(labels.byteCell(0)->palette().color(QPalette::Window), QColor(0x00, 0x00, 0x80));
        QCOMPARE(labels.byteCell(0)->palette().color(QPalette::WindowText), QColor(0xFF, 0xFF, 0x00));
        QCOMPARE(labels.byteCell(1)->palette().color(QPalette::Window), QColor(0x00, 0x80, 0x00));
        QCOMPARE(labels.byteCell(2)->text(), QStringLiteral("\r20"));
        QCOMPARE(labels.byteCell(2)->palette().color(QPalette::Window), before);
        QCOMPARE(labels.byteCell(3)->text(), QString());
        for (int i = 0; i < PageLabels::kCells; ++i)
            QVERIFY(labels.byteCell(i)->isHidden() && labels.offsetLabel(i)->isHidden());

        QLabel gauge(QStringLiteral("AA"), &window);
        gauge.hide();
        const QRect untouched = labels.byteCell(5)->geometry();
        labels.ResizePage(gauge, 594); // window not shown: nothing
        QCOMPARE(labels.byteCell(5)->geometry(), untouched);

        window.show();
        labels.ResizePage(gauge, 594);
        const int w = 594 / 33;
        const int h = gauge.height();
        QVERIFY(gauge.sizeHint().width() < w || gauge.font().pointSize() == 71);
        const int top = (100 - 3 * h) / 2;
        for (int i : {0, 5, 31}) {
            QCOMPARE(labels.offsetLabel(i)->geometry(), QRect(i * w + w / 2, top, w, h));
            QCOMPARE(labels.byteCell(i)->geometry(), QRect(i * w + w / 2, top + h, w, 2 * h));
            QCOMPARE(labels.byteCell(i)->font().pointSize(), gauge.font().pointSize());
            QCOMPARE(labels.offsetLabel(i)->font().pointSize(), std::max(1, gauge.font().pointSize() - 1));
        }
    }
};

QTEST_MAIN(PageViewTest)
#include "test_pageview.moc"
