/*
 * Drives the copier's key-memory reading step by step through ReadingFixture against a simulated
 * 1-Wire port, checking the page records, log lines, dispenser serial and counters it leaves. Each
 * tick returns 2 while the reading goes on, 4 once it completes, 0 when it stops on its own, or a
 * driver error code such as TMEX_NO_DEVICE; readToEnd ticks on until the reading ends. Tests lay a
 * device image whose page 0 is a dispenser header; its record count decides how many pages after
 * it are read, bounded by the key's page count. Fault files, a removed key and a wrong port number
 * show how one page is retried without losing the reading.
 */
#include <QtTest>

#include "readingfixture.h"
#include "readmemory.h"

using onewire::DeviceImage;
using onewire::RomId;
using onewire::sim::DeviceFaults;
using onewire::sim::FaultFile;

namespace {

QString romLogText(const RomId &rom)
{
    QString text;
    // The eight ROM bytes go last to first, each as two uppercase hex digits, the order the log
    // shows the key number in.
    for (int i = 7; i >= 0; --i)
        text += QStringLiteral("%1").arg(rom.bytes[std::size_t(i)], 2, 16, QLatin1Char('0')).toUpper();
    return text;
}

// The four lines a completed dispenser read logs; the byte count is the header page plus the
// records, so 5 records give (5 + 1) * 32 = 192 B.
QStringList dispenserLog(const QString &serial, const RomId &rom, int bytes)
{
    return {QStringLiteral("Odczyt danych z dystrybutorów serii Kastrel Tovex i Korvu Tovex"),
            QStringLiteral("Numer dystrybutora\tSN:") + serial,
            QStringLiteral("Numer klucza :\t\t") + romLogText(rom),
            QStringLiteral("Ilość danych :\t\t%1B").arg(bytes)};
}

} // namespace

class ReadMemoryTest : public QObject
{
    Q_OBJECT
private slots:
    void dispenserKeyReadsTheAnnouncedPages_data()
    {
        QTest::addColumn<int>("family");
        QTest::addColumn<int>("pageCount");
        QTest::addColumn<int>("recordCount");
        QTest::addColumn<QByteArray>("number");
        QTest::addColumn<int>("pagesRead");
        QTest::addColumn<QString>("serial");

        // Pages read are the records plus the header page, at most the key's pages: 5 records read
        // 6 pages, 255 read all 256, and 20 on a 16-page DS1993 stop at 16.
        QTest::newRow("DS1996, 5 records") << 0x0C << 256 << 5 << QByteArray("0012345") << 6 << "0012345";
        QTest::newRow("DS1996, 255 reads all 256 pages") << 0x0C << 256 << 255 << QByteArray("0012345") << 256
                                                         << "0012345";
        QTest::newRow("DS1993, 20 stops at its 16 pages") << 0x06 << 16 << 20 << QByteArray("0012345") << 16
                                                          << "0012345";
        // Zero bytes inside the number are dropped, so "\0 1 \0 2 3 \0 4" gives the serial "1234",
        // and seven zero bytes give an empty serial.
        QTest::newRow("zero bytes of the number are left out")
            << 0x0C << 256 << 1 << QByteArray("\0" "1\0" "23\0" "4", 7) << 2 << "1234";
        QTest::newRow("a number of zero bytes") << 0x0C << 256 << 2 << QByteArray(7, '\0') << 3 << "";
    }
    void dispenserKeyReadsTheAnnouncedPages()
    {
        QFETCH(int, family);
        QFETCH(int, pageCount);
        QFETCH(int, recordCount);
        QFETCH(QByteArray, number);
        QFETCH(int, pagesRead);
        QFETCH(QString, serial);

        ReadingFixture f;
        // The header page plus pageCount - 1 further pages fill the key's whole memory, 256 pages
        // being 8192 bytes.
        const QByteArray memory = dispenserHeader(uint8_t(recordCount), number)
                                  + memoryPattern(pageCount * 32 - 32, family);
        const RomId rom = f.port.lay(uint8_t(family), 0x0000'0012'3456ull, [&](DeviceImage &i) { i.memory = memory; });
        f.startReading(rom, kMemoryRam, int16_t(pageCount));

        QCOMPARE(f.readToEnd(), int16_t(4));
        QCOMPARE(f.core.Pages.count(), pagesRead);
        for (int p = 0; p < pagesRead; ++p) {
            const PageInfo &rec = f.core.Pages[p];
            QCOMPARE(rec.PageNum, int16_t(p));
            QCOMPARE(rec.PageKind, kPageKindMemory);
            QCOMPARE(rec.ByteCount, int16_t(32));
            QCOMPARE(rec.NextPageNum, int16_t(p + 1));
            QCOMPARE(rec.RedirectPage, int16_t(-1));
            // The page number is right-aligned in two places, giving "Page  5" and "Page 12".
            QCOMPARE(rec.PageCaption, QStringLiteral("Page %1").arg(p, 2));
            QCOMPARE(f.pageBytes(p), memory.mid(p * 32, 32));
        }
        // EndPage keeps the announced record count even where the key has fewer pages: 20 on the
        // DS1993 although only 16 pages are read.
        QCOMPARE(f.core.EndPage, int16_t(recordCount));
        QCOMPARE(f.core.DispenserSerial, serial);
        QCOMPARE(f.core.Log, dispenserLog(serial, rom, (recordCount + 1) * 32));
        // Progress counts the pages added, one per accepted page.
        QCOMPARE(f.core.Progress, pagesRead);
        QCOMPARE(f.core.ReadStep, int16_t(2));
        QCOMPARE(f.core.ReadButtonCaption, QString::fromLatin1(kReadButtonStop));
        // Create, two agreeing reads and the add: four calls a page.
        QCOMPARE(f.ticks, 4 * pagesRead);
    }

    // A key without records, or the adapter-like family 09, stops the reading
    // as the stop button does: the window idles, the list is empty, and the
    // reading never completes, so nothing is saved.
    void firstPageRulesStopTheReading_data()
    {
        QTest::addColumn<int>("family");
        QTest::addColumn<int>("memoryType");
        QTest::addColumn<int>("pageCount");
        QTest::addColumn<int>("recordCount");
        QTest::addColumn<QString>("logLine");
        QTest::addColumn<int>("recordsBeforeStop");

        // The last column is one more than the pages added before the stop: none for a plain RAM
        // key, and one for the DS1971, whose application register comes before page 0.
        QTest::newRow("no records") << 0x0C << int(kMemoryRam) << 256 << 0 << "Brak danych w kluczu" << 1;
        QTest::newRow("family 09") << 0x09 << int(kMemoryEprom) << 4 << 5 << "Proszę włożyć klucz do czytnika !!!" << 1;
        QTest::newRow("DS1971 without records") << 0x14 << int(kMemoryEeprom) << 1 << 0 << "Brak danych w kluczu"
                                                << 2;
    }
    void firstPageRulesStopTheReading()
    {
        QFETCH(int, family);
        QFETCH(int, memoryType);
        QFETCH(int, pageCount);
        QFETCH(int, recordCount);
        QFETCH(QString, logLine);
        QFETCH(int, recordsBeforeStop);

        ReadingFixture f;
        const RomId rom = f.port.lay(uint8_t(family), 0x77, [&](DeviceImage &i) {
            i.memory.replace(0, 32, dispenserHeader(uint8_t(recordCount)));
        });
        f.startReading(rom, int16_t(memoryType), int16_t(pageCount));

        // r starts at 2 so an unrun loop cannot pass as a stop; 200 ticks bound a reading that
        // never goes idle.
        int16_t r = 2;
        int added = 0;
        for (int i = 0; i < 200 && f.core.IdleState != 0; ++i) {
            const int before = f.core.Pages.count();
            r = f.tick();
            QVERIFY(r != 4);
            // Pages added before the stop are counted here, since the list is empty again
            // afterward.
            if (f.core.Pages.count() > before)
                ++added;
        }
        QCOMPARE(r, int16_t(0));
        QCOMPARE(added, recordsBeforeStop - 1);
        QCOMPARE(f.core.Log, QStringList{logLine});
        QVERIFY(f.core.Pages.isEmpty());
        QVERIFY(f.core.CurrentRecord == nullptr);
        QCOMPARE(f.core.IdleState, int16_t(0));
        QCOMPARE(f.core.ReadButtonCaption, QString::fromLatin1(kReadButtonStart));
        QCOMPARE(f.core.ReadStep, int16_t(0));
        QCOMPARE(f.core.NextKind, int16_t(4));
        QCOMPARE(f.core.Progress, 0);
        // A stopped reading resets the serial to twelve zeros, not to an empty string.
        QCOMPARE(f.core.DispenserSerial, QStringLiteral("000000000000"));
        QVERIFY(f.messages.boxes.isEmpty() && f.messages.messages.isEmpty());
    }

    // Reads alternate strong and normal access, starting strong; a page is
    // accepted only when a read repeats the one before it, however long the
    // contact stays flaky.
    void flakyContactIsReadUntilTwoReadsAgree()
    {
        ReadingFixture f;
        const QByteArray memory = dispenserHeader(1) + memoryPattern(8192 - 32);
        const RomId rom = f.port.lay(0x0C, 0x55, [&](DeviceImage &i) { i.memory = memory; });
        FaultFile faults;
        DeviceFaults flaky;
        // The fault entry makes this device's reads unreliable for a bounded number of flips; at
        // the end the limit must be used up, proving the faults actually hit the reads.
        flaky.flipEvery = 50;
        flaky.flipLimit = 8;
        faults.setDevice(rom, flaky);
        QVERIFY(faults.save(f.port.network));
        f.startReading(rom, kMemoryRam, 256);

        QCOMPARE(f.tick(), int16_t(2)); // create
        QVERIFY(f.core.CurrentRecord->StrongAccess);
        QList<bool> strong;
        int reads = 0;
        // Reads are counted while the reading stays on the same page, at most 50 so a reading that
        // never settles fails instead of hanging.
        while (f.core.ReadStep == 1 && reads < 50) {
            QCOMPARE(f.tick(), int16_t(2));
            strong.append(f.core.CurrentRecord->StrongAccess);
            ++reads;
        }
        QVERIFY2(reads > 2, qPrintable(QString::number(reads)));
        for (int i = 0; i < strong.size(); ++i)
            QCOMPARE(strong[i], i % 2 == 1); // after a strong read the next is normal, and so on
        QCOMPARE(f.readToEnd(), int16_t(4));
        // One record on the header gives two pages, each equal to the laid memory despite the
        // faults.
        QCOMPARE(f.core.Pages.count(), 2);
        QCOMPARE(f.pageBytes(0), memory.left(32));
        QCOMPARE(f.pageBytes(1), memory.mid(32, 32));
        QCOMPARE(FaultFile::load(f.port.network).device(rom).flipLimit, 0);
    }

    // The key taken away mid-read: each read gives -1 and the next read uses
    // the strong access; put back, the reading goes on from the same page.
    void keyRemovedMidReadAndPutBack()
    {
        ReadingFixture f;
        const QByteArray memory = dispenserHeader(5) + memoryPattern(8192 - 32);
        const RomId rom = f.port.lay(0x0C, 0x66, [&](DeviceImage &i) { i.memory = memory; });
        const DeviceImage image = f.port.image(rom);
        f.startReading(rom, kMemoryRam, 256);
        // Each tick here must return 2: any error before the removal would shift the steps counted
        // below.
        while (f.core.Pages.count() < 3)
            QCOMPARE(f.tick(), int16_t(2));
        QCOMPARE(f.tick(), int16_t(2)); // page 3 created

        f.port.remove(rom);
        for (int i = 0; i < 5; ++i) {
            // With the key gone every read fails, yet the record stays and the reading stays on
            // step 1, with strong access for the next read.
            QCOMPARE(f.tick(), int16_t(TMEX_NO_DEVICE));
            QVERIFY(f.core.CurrentRecord->StrongAccess);
            QCOMPARE(f.core.ReadStep, int16_t(1));
        }
        // Saving the earlier image puts the same key back, so the pages read after it still match
        // the original memory.
        QVERIFY(image.save(f.port.path(rom)));

        QCOMPARE(f.readToEnd(), int16_t(4));
        QCOMPARE(f.core.Pages.count(), 6);
        for (int p = 0; p < 6; ++p) {
            QCOMPARE(f.core.Pages[p].PageNum, int16_t(p));
            QCOMPARE(f.pageBytes(p), memory.mid(p * 32, 32));
        }
    }

    void noSessionChangesNothing()
    {
        ReadingFixture f;
        const RomId rom = f.port.lay(0x0C, 0x67, [](DeviceImage &i) { i.memory.replace(0, 32, dispenserHeader(3)); });
        f.startReading(rom, kMemoryRam, 256);
        // With the port number pointing nowhere the read gets no session and returns
        // TMEX_INVALID_SESSION, leaving the record's access mode and caption as they were.
        SavedPortNum = 9; // no such port
        QCOMPARE(f.tick(), int16_t(2));
        const PageInfo before = *f.core.CurrentRecord;
        QCOMPARE(f.tick(), int16_t(TMEX_INVALID_SESSION));
        QCOMPARE(f.core.ReadStep, int16_t(1));
        QCOMPARE(f.core.CurrentRecord->StrongAccess, before.StrongAccess);
        QCOMPARE(f.core.CurrentRecord->PageCaption, before.PageCaption);
        // Back on the simulated port the reading finishes normally: 3 records give 4 pages.
        SavedPortNum = SimPort::kPort;
        QCOMPARE(f.readToEnd(), int16_t(4));
        QCOMPARE(f.core.Pages.count(), 4);
    }

    // An EPROM page redirected to page 7 keeps the redirection, and the
    // reading goes on with the next page number.
    void epromPageRedirected()
    {
        ReadingFixture f;
        const QByteArray memory = dispenserHeader(3) + memoryPattern(2048 - 32);
        const RomId rom = f.port.lay(0x0B, 0x88, [&](DeviceImage &i) {
            i.memory = memory;
            // Page 2's status byte holds the complement of 7, and the reader reports page 2
            // redirected to page 7.
            i.status[0x100 + 2] = char(~7);
        });
        f.startReading(rom, kMemoryEprom, 64);
        QCOMPARE(f.readToEnd(), int16_t(4));
        QCOMPARE(f.core.Pages.count(), 4);
        // Each page is read once: create, read, add.
        QCOMPARE(f.ticks, 12);
        const PageInfo &redirected = f.core.Pages[2];
        QCOMPARE(redirected.RedirectPage, int16_t(7));
        // NextPageNum carries the redirect target 7, yet the next record is page 3: the reading
        // goes by page number, not by redirection.
        QCOMPARE(redirected.NextPageNum, int16_t(7));
        QCOMPARE(redirected.PageCaption, QStringLiteral("Page  2-> Redirected to Page 7"));
        QCOMPARE(f.core.Pages[3].PageNum, int16_t(3));
        QCOMPARE(f.core.Pages[3].RedirectPage, int16_t(-1));
        QCOMPARE(f.core.Pages[3].NextPageNum, int16_t(4));
        for (int p = 0; p < 4; ++p) {
            QCOMPARE(f.core.Pages[p].ByteCount, int16_t(32));
            QCOMPARE(f.pageBytes(p), memory.mid(p * 32, 32));
        }
        // 3 records give 4 pages, 4 * 32 = 128 B.
        QCOMPARE(f.core.Log.last(), QStringLiteral("Ilość danych :\t\t128B"));
    }

    // The application register comes first, then page 0; the dispenser rules
    // apply to page 0, the key's first memory page.
    void ds1971ApplicationRegisterFirst()
    {
        ReadingFixture f;
        const QByteArray reg = QByteArray::fromHex("A1B2C3D4E5F60718");
        const QByteArray header = dispenserHeader(5, "0007777");
        const RomId rom = f.port.lay(0x14, 0x99, [&](DeviceImage &i) {
            i.memory = header;
            i.regScratchpad = reg;
        });
        f.startReading(rom, kMemoryEeprom, 1);
        QCOMPARE(f.readToEnd(), int16_t(4));
        // The header announces 5 records, but the key has one memory page, so only the register
        // and page 0 are read.
        QCOMPARE(f.core.Pages.count(), 2);
        const PageInfo &ar = f.core.Pages[0];
        QCOMPARE(ar.PageKind, kPageKindAppRegister);
        QCOMPARE(ar.ByteCount, int16_t(8));
        QCOMPARE(ar.PageNum, int16_t(0)); // what the bus gave for the address byte
        QCOMPARE(ar.NextPageNum, int16_t(0));
        QCOMPARE(ar.PageCaption, QStringLiteral("Application Register "));
        QCOMPARE(f.pageBytes(0), reg);
        QCOMPARE(f.core.Pages[1].PageKind, kPageKindMemory);
        QCOMPARE(f.core.Pages[1].PageNum, int16_t(0));
        QCOMPARE(f.pageBytes(1), header);
        QCOMPARE(f.core.DispenserSerial, QStringLiteral("0007777"));
        QCOMPARE(f.core.EndPage, int16_t(5));
        // The log counts bytes from the header, (5 + 1) * 32 = 192, although only 8 + 32 bytes
        // were read.
        QCOMPARE(f.core.Log, dispenserLog(QStringLiteral("0007777"), rom, 192));
        QCOMPARE(f.core.Progress, 2);
    }

    // A RAM key with write-cycle counters: pages by the extended read, the
    // counter and the bytes after it (a DS1963L's tamper-detect bits,
    // 55555555h as they leave the factory) in the caption.
    void counterKey()
    {
        ReadingFixture f;
        // 512 bytes make 16 pages; 13 records read pages 0 to 12 and the header, 14 in all.
        const QByteArray memory = dispenserHeader(13) + memoryPattern(512 - 32);
        const RomId rom = f.port.lay(0x1A, 0xAA, [&](DeviceImage &i) {
            i.memory = memory;
            // The four counters show on the last pages, counters[0] on page 12 and counters[1] on
            // page 13, written low byte first: 0x00012345 reads 45230100, 7 reads 07000000; page 0
            // shows FFFFFFFF.
            i.counters = {0x00012345u, 7u, 0u, 0u};
        });
        f.startReading(rom, kMemoryRamCounters, 16);
        QCOMPARE(f.readToEnd(), int16_t(4));
        QCOMPARE(f.core.Pages.count(), 14);
        QCOMPARE(f.core.Pages[0].PageCaption, QStringLiteral("Page  0   Counter:FFFFFFFF   Tamper:55555555"));
        QCOMPARE(f.core.Pages[12].PageCaption, QStringLiteral("Page 12   Counter:45230100   Tamper:55555555"));
        QCOMPARE(f.core.Pages[13].PageCaption, QStringLiteral("Page 13   Counter:07000000   Tamper:55555555"));
        for (int p = 0; p < 14; ++p) {
            QCOMPARE(f.core.Pages[p].ByteCount, int16_t(32));
            QCOMPARE(f.core.Pages[p].NextPageNum, int16_t(p + 1));
            QCOMPARE(f.pageBytes(p), memory.mid(p * 32, 32));
        }
    }

    void dispenserSerialFromHeaderBytes()
    {
        // The serial sits at bytes 9 to 15 of the header page.
        QByteArray header(32, '\0');
        header.replace(9, 7, QByteArray("0012345"));
        QCOMPARE(dispenserSerialFromHeader(header), QStringLiteral("0012345"));
        // A header shorter than the serial's end gives only the bytes present: 12 bytes leave
        // offsets 9 to 11, three characters; an empty header gives a null QString.
        QCOMPARE(dispenserSerialFromHeader(QByteArray(12, 'x')), QStringLiteral("xxx")); // short: what there is
        QCOMPARE(dispenserSerialFromHeader(QByteArray()), QString());
        // The dispenser writes Windows-1250, as the register decodes it.
        header.replace(9, 3, QByteArray("\xA5\x8C\xB3"));
        QCOMPARE(dispenserSerialFromHeader(header), QStringLiteral("ĄŚł2345"));
    }
};

QTEST_GUILESS_MAIN(ReadMemoryTest)
#include "test_readmemory.moc"
