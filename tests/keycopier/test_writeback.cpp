// Writing a copy back onto emulated keys: the scratchpad road of RAM keys
// with and without counters, the EEPROM with its application register, the
// add-only EPROM's blank test and programming, and what each leaves on the
// key.

#include "writebackfixture.h"

#include <QtTest>

using onewire::DeviceImage;
using onewire::RomId;

namespace {

// Reads one byte of the key's status memory as unsigned, so it compares against uint8_t literals
// such as 0xFD without the sign of a char getting in the way.
uint8_t statusByte(const DeviceImage &image, int address)
{
    return static_cast<uint8_t>(image.status.at(address));
}

} // namespace

// Each slot sets up a fresh WriteBackFixture with one emulated destination key and drives the
// copier's core or its free functions against it. It then checks the key's image: memory, status,
// register, counters, TA and E/S.
class WriteBackTest : public QObject
{
    Q_OBJECT

private slots:
    // ------------------------------------------------------ scratchpad road

    void scratchpadAddressing_data()
    {
        // Rows give a page and the expected low (TA1) and high (TA2) bytes of its scratchpad
        // address. Page 13 gives 13 * 32 = 416 = 0x01A0, so TA1 A0h and TA2 01h; page 255 gives
        // 8160 = 0x1FE0.
        QTest::addColumn<int>("page");
        QTest::addColumn<int>("ta1");
        QTest::addColumn<int>("ta2");
        QTest::newRow("page 0") << 0 << 0x00 << 0x00;
        QTest::newRow("page 8") << 8 << 0x00 << 0x01;
        QTest::newRow("page 13") << 13 << 0xA0 << 0x01;
        QTest::newRow("page 255") << 255 << 0xE0 << 0x1F;
    }
    void scratchpadAddressing()
    {
        QFETCH(int, page);
        QFETCH(int, ta1);
        QFETCH(int, ta2);
        // A whole 32-byte page starts on a 32-byte boundary, so its last byte's offset within the
        // scratchpad is always 31.
        const uint16_t address = scratchpadAddress(int16_t(page), 32);
        QCOMPARE(address & 0xFF, ta1);
        QCOMPARE(address >> 8, ta2);
        QCOMPARE(int(scratchpadEndingOffset(address, 32)), 31);

        // On a DS1996 the page lands at its own 32 bytes and nowhere else.
        WriteBackFixture f;
        // 256 pages of 32 bytes make the 8192 bytes of memory that the expectation below is built
        // on; the fixture starts the memory zeroed.
        const RomId key = f.destination(0x0C, kMemoryRam, 256);
        const QByteArray data = pagePattern(page);
        QCOMPARE(f.core.WritePage(int16_t(page), reinterpret_cast<const uint8_t *>(data.constData()), 32),
                 kWriteDone);
        QByteArray expected(8192, '\0');
        expected.replace(page * 32, 32, data);
        QCOMPARE(f.port.image(key).memory, expected);
        // After the write the emulated key keeps the target address it was given, which shows the
        // copy used the computed address.
        QCOMPARE(f.port.image(key).ta, address);
        QCOMPARE(f.port.image(key).es, uint8_t(0x80 | 31)); // authorisation accepted, ending offset 31
    }

    void partOfAPageEndsWhereItsBytesEnd()
    {
        // The ending offset matches the low five bits of the last byte's address: 24 + 8 - 1 = 31,
        // and 32 + 8 - 1 = 39, whose low five bits are 7.
        QCOMPARE(int(scratchpadEndingOffset(scratchpadAddress(3, 8), 8)), 31); // A = 24
        QCOMPARE(int(scratchpadEndingOffset(scratchpadAddress(4, 8), 8)), 7);  // A = 32
        WriteBackFixture f;
        const RomId key = f.destination(0x0C, kMemoryRam, 256);
        // An 8-byte record written as page 4 lands at byte 32, the address that
        // scratchpadAddress(4, 8) gives; the 24 bytes after it stay zero.
        const QByteArray data = pagePattern(1, 8);
        QCOMPARE(f.core.WritePage(4, reinterpret_cast<const uint8_t *>(data.constData()), 8), kWriteDone);
        QCOMPARE(f.port.image(key).memory.left(64), QByteArray(32, '\0') + data + QByteArray(24, '\0'));
    }

    void ds1996WrittenBackPageByPage()
    {
        constexpr int kRecords = 21; // the header page and 20 record pages
        WriteBackFixture f;
        // Filling the memory with 5Ah lets the last check show that pages beyond the records were
        // not touched.
        const RomId key = f.destination(0x0C, kMemoryRam, 256, [](DeviceImage &i) { i.memory.fill('\x5A'); });
        // The page list as the reload leaves it: every page as read, the
        // record count in byte 8 of page 0 cleared.
        for (int page = 0; page < kRecords; ++page)
            f.addRecord(int16_t(page), pagePattern(page));
        // Before byte 8 is cleared, this check shows addRecord stored the pattern unchanged.
        QCOMPARE(int(f.core.Pages[0].PageData[8]), pagePattern(0).at(8) & 0xFF);
        f.core.Pages[0].PageData[8] = 0;

        // As the state machine goes through the list.
        for (f.core.WriteIndex = 0; f.core.WriteIndex < f.core.Pages.count(); ++f.core.WriteIndex) {
            PageInfo &record = f.core.Pages[f.core.WriteIndex];
            // Each record carries its own page number and byte count, so the header record is
            // written with its cleared byte 8.
            QCOMPARE(f.core.WritePage(record.PageNum, record.PageData.data(), record.ByteCount), kWriteDone);
            record.BytesWritten = 32;
        }

        const QByteArray memory = f.port.image(key).memory;
        QByteArray header = pagePattern(0);
        header[8] = 0;
        QCOMPARE(memory.left(32), header);
        for (int page = 1; page < kRecords; ++page)
            QCOMPARE(memory.mid(page * 32, 32), pagePattern(page));
        // Everything past the 21 written pages must still hold the fill byte.
        QCOMPARE(memory.mid(kRecords * 32), QByteArray(8192 - kRecords * 32, '\x5A'));
    }

    void echoAndDataDifferences_data()
    {
        // The device's bits of the read-back: TA1 (bits 1-8), TA2 (9-16), E/S
        // (17-24), then the data. A flaky contact inverts every n-th of them.
        QTest::addColumn<int>("flipEvery");
        QTest::addColumn<int>("flips");
        QTest::addColumn<int>("result");
        // Bit 20 is bit 4 of E/S (bits 17-24), one of its ending-offset bits. Only an echo differs
        // here, which WritePage reports as no device.
        QTest::newRow("ending offset differs, data equal") << 20 << 1 << int(kWriteNoDevice);
        // Bit 12 falls in TA2 (bits 9-16).
        QTest::newRow("TA2 differs, data equal") << 12 << 1 << int(kWriteNoDevice);
        // Bit 30 is bit 6 of the first data byte (bits 25-32).
        QTest::newRow("data byte 0 differs") << 30 << 1 << int(kWriteDataDiffers);
        // Bits 20 and 40 flip: one in E/S and one in data byte 1 (bits 33-40). A data difference
        // wins over an echo difference.
        QTest::newRow("echo and data byte 1 differ") << 20 << 2 << int(kWriteDataDiffers);
        // Bits 25 to 280 are the 256 data bits, so bit 280 is the last bit of data byte 31.
        QTest::newRow("last data byte differs") << 24 + 256 << 1 << int(kWriteDataDiffers);
    }
    void echoAndDataDifferences()
    {
        QFETCH(int, flipEvery);
        QFETCH(int, flips);
        QFETCH(int, result);
        WriteBackFixture f;
        const RomId key = f.destination(0x0C, kMemoryRam, 256);
        // The fault file is saved onto the emulated network and applies the flaky contact only to
        // this key; flipLimit caps how many bits are inverted in all.
        onewire::sim::FaultFile faults;
        onewire::sim::DeviceFaults flaky;
        flaky.flipEvery = flipEvery;
        flaky.flipLimit = flips;
        faults.setDevice(key, flaky);
        QVERIFY(faults.save(f.port.network));

        const QByteArray data = pagePattern(2);
        // The result is whatever the row expects for where the flipped bits fall.
        QCOMPARE(int(f.core.WritePage(2, reinterpret_cast<const uint8_t *>(data.constData()), 32)), result);
        // No copy was tried: the memory is as it was.
        QCOMPARE(f.port.image(key).memory, QByteArray(8192, '\0'));
        // The sound contact writes it at the next try.
        QVERIFY(onewire::sim::FaultFile::clear(f.port.network));
        // Page 2 starts at byte 2 * 32 = 64.
        QCOMPARE(f.core.WritePage(2, reinterpret_cast<const uint8_t *>(data.constData()), 32), kWriteDone);
        QCOMPARE(f.port.image(key).memory.mid(64, 32), data);
    }

    void aRefusedCopyFails_data()
    {
        QTest::addColumn<int>("family");
        QTest::addColumn<int>("memoryType");
        QTest::addColumn<int>("copyPage");
        QTest::addColumn<int>("copyFamily");
        // The authorisation names another page than the scratchpad holds.
        QTest::newRow("DS1996, other page") << 0x0C << int(kMemoryRam) << 6 << 0x0C;
        QTest::newRow("DS1963L, other page") << 0x1A << int(kMemoryRamCounters) << 6 << 0x1A;
        // The DS2423 does not know 55h as a copy command.
        QTest::newRow("DS2423 sent 55h") << 0x1D << int(kMemoryRamCounters) << 5 << 0x1A;
    }
    void aRefusedCopyFails()
    {
        QFETCH(int, family);
        QFETCH(int, memoryType);
        QFETCH(int, copyPage);
        QFETCH(int, copyFamily);
        WriteBackFixture f;
        const RomId key = f.destination(uint8_t(family), int16_t(memoryType), 16);
        const QByteArray data = pagePattern(5);
        const QByteArray before = f.port.image(key).memory;
        {
            // The free functions used inside this block work on the shared session that
            // CopierSession opens, and they are usable only while it lives.
            CopierSession session;
            QCOMPARE(WriteScratchpadVerify(scratchpadAddress(5, 32), reinterpret_cast<const uint8_t *>(data.constData()),
                                           32, int16_t(memoryType)),
                     kWriteDone);
            // A refused copy returns kWriteNoDevice, the same result as an absent key.
            QCOMPARE(CopyScratchpad(scratchpadAddress(int16_t(copyPage), 32), 32, int16_t(memoryType),
                                    int16_t(copyFamily)),
                     kWriteNoDevice);
        }
        QCOMPARE(f.port.image(key).memory, before);
        // Bit 7 of E/S is the authorisation-accepted flag, so a refusal must leave it clear.
        QCOMPARE(f.port.image(key).es & 0x80, 0);
    }

    void copyStatusRule_data()
    {
        QTest::addColumn<int>("memoryType");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("accepted");
        // For keys with counters the rows accept AAh, 55h and A0h and refuse FFh and 00h. For
        // plain RAM they accept 00h and 0Fh and refuse 10h, AAh and FFh. A read that returns an
        // error code is refused for both.
        QTest::newRow("counters AAh") << int(kMemoryRamCounters) << 0xAA << true;
        QTest::newRow("counters 55h") << int(kMemoryRamCounters) << 0x55 << true;
        QTest::newRow("counters A0h") << int(kMemoryRamCounters) << 0xA0 << true;
        QTest::newRow("counters FFh") << int(kMemoryRamCounters) << 0xFF << false;
        QTest::newRow("counters 00h") << int(kMemoryRamCounters) << 0x00 << false;
        QTest::newRow("counters read failed") << int(kMemoryRamCounters) << int(TMEX_BUS_ERROR) << false;
        QTest::newRow("RAM 00h") << int(kMemoryRam) << 0x00 << true;
        QTest::newRow("RAM 0Fh") << int(kMemoryRam) << 0x0F << true;
        QTest::newRow("RAM 10h") << int(kMemoryRam) << 0x10 << false;
        QTest::newRow("RAM AAh") << int(kMemoryRam) << 0xAA << false;
        QTest::newRow("RAM FFh") << int(kMemoryRam) << 0xFF << false;
        QTest::newRow("RAM read failed") << int(kMemoryRam) << int(TMEX_BUS_ERROR) << false;
    }
    void copyStatusRule()
    {
        QFETCH(int, memoryType);
        QFETCH(int, status);
        QFETCH(bool, accepted);
        // copyStatusAccepted takes the raw value from the bus, which may be an error code rather
        // than a byte.
        QCOMPARE(copyStatusAccepted(int16_t(status), int16_t(memoryType)), accepted);
    }

    // What each emulated RAM family really sends after a copy, against the
    // rule of its memory type; and the whole write of a page on it.
    void statusBytesOfCounterAndRamKeys_data()
    {
        QTest::addColumn<int>("family");
        QTest::addColumn<int>("memoryType");
        QTest::addColumn<int>("pages");
        QTest::addColumn<int>("copyCommand");
        QTest::addColumn<int>("status");
        // Rows give the family, the memory type and page count, the copy command that family is
        // expected to use, and the byte each emulated family sends after a successful copy. Only
        // the DS2423 uses 5Ah.
        QTest::newRow("DS1992") << 0x08 << int(kMemoryRam) << 4 << 0x55 << 0x00;
        QTest::newRow("DS1993") << 0x06 << int(kMemoryRam) << 16 << 0x55 << 0x00;
        QTest::newRow("DS1995") << 0x0A << int(kMemoryRam) << 64 << 0x55 << 0x00;
        QTest::newRow("DS1996") << 0x0C << int(kMemoryRam) << 256 << 0x55 << 0x00;
        QTest::newRow("DS1963L") << 0x1A << int(kMemoryRamCounters) << 16 << 0x55 << 0xAA;
        QTest::newRow("DS2423") << 0x1D << int(kMemoryRamCounters) << 16 << 0x5A << 0xAA;
    }
    void statusBytesOfCounterAndRamKeys()
    {
        QFETCH(int, family);
        QFETCH(int, memoryType);
        QFETCH(int, pages);
        QFETCH(int, copyCommand);
        QFETCH(int, status);
        WriteBackFixture f;
        const RomId key = f.destination(uint8_t(family), int16_t(memoryType), int16_t(pages));
        // RomId[0] is the family byte of the selected destination, and it is what chooses the copy
        // command.
        QCOMPARE(int(copyScratchpadCommand(f.core.RomId[0])), copyCommand);

        // The byte the device sends after a copy of page 1.
        const QByteArray first = pagePattern(1);
        {
            CopierSession session;
            // Address 32 is page 1. The copy is sent by hand below, so the raw status byte can be
            // read.
            QCOMPARE(WriteScratchpadVerify(32, reinterpret_cast<const uint8_t *>(first.constData()), 32,
                                           int16_t(memoryType)),
                     kWriteDone);
            // The strong access must return 1 before the copy bytes are touched out.
            QCOMPARE(TMStrongAccess(SessionHandle, TmexStateBuffer), int16_t(1));
            // After the command come TA1 20h, TA2 00h and E/S 1Fh: the target address 0x0020 (page
            // 1) and ending offset 31, as the device echoed them.
            for (int b : {copyCommand, 0x20, 0x00, 0x1F})
                TMTouchByte(SessionHandle, int16_t(b));
            // Touching FFh reads the byte the device drives after the copy.
            const int16_t answer = TMTouchByte(SessionHandle, 0xFF);
            QCOMPARE(int(answer), status);
            QVERIFY(copyStatusAccepted(answer, int16_t(memoryType)));
        }
        QCOMPARE(f.port.image(key).memory.mid(32, 32), first);

        // WritePage on the last page (a counted one on the parts with counters).
        const int last = pages - 1;
        const QByteArray data = pagePattern(last);
        const DeviceImage before = f.port.image(key);
        QCOMPARE(f.core.WritePage(int16_t(last), reinterpret_cast<const uint8_t *>(data.constData()), 32), kWriteDone);
        const DeviceImage after = f.port.image(key);
        QCOMPARE(after.memory.mid(last * 32, 32), data);
        // Every page before the last must be as it was before the write.
        QCOMPARE(after.memory.left(last * 32), before.memory.left(last * 32));
        // Only the DS1963L row checks the counter here. The DS2423's write counting has its own
        // test below.
        if (family == 0x1A)
            QCOMPARE(after.counters[3], before.counters[3] + 1);
    }

    void theDs2423CountsTheWritesOfItsCounterPages()
    {
        WriteBackFixture f;
        // Starting counters of 7, 8, 9 and 10 make each step visible. Index 0 belongs to page 12,
        // index 1 to 13, index 2 to 14 and index 3 to 15.
        const RomId key = f.destination(0x1D, kMemoryRamCounters, 16, [](DeviceImage &i) { i.counters = {7, 8, 9, 10}; });
        for (int page : {12, 13, 14}) {
            const QByteArray data = pagePattern(page);
            QCOMPARE(f.core.WritePage(int16_t(page), reinterpret_cast<const uint8_t *>(data.constData()), 32),
                     kWriteDone);
            QCOMPARE(f.port.image(key).memory.mid(page * 32, 32), data);
        }
        // Pages 12 and 13 count their writes; 14 and 15 count external inputs.
        QCOMPARE(f.port.image(key).counters, (std::array<uint32_t, 4>{8, 9, 9, 10}));
    }

    void ramKeyTakenAwayMidPageAndPutBack()
    {
        WriteBackFixture f;
        const RomId key = f.destination(0x0C, kMemoryRam, 256, [](DeviceImage &i) { i.memory.fill('\x11'); });
        const QByteArray data = pagePattern(3);
        // The key drops off the bus after 19 bytes, midway through the scratchpad write, so no
        // copy command is ever reached.
        f.vanishAfter(key, 3 + 16); // command, address and half the page
        QCOMPARE(f.core.WritePage(3, reinterpret_cast<const uint8_t *>(data.constData()), 32), kWriteNoDevice);
        // The 11h fill is intact: a broken write never reaches memory.
        QCOMPARE(f.port.image(key).memory, QByteArray(8192, '\x11'));
        // While it is away every try fails the same way.
        QCOMPARE(f.core.WritePage(3, reinterpret_cast<const uint8_t *>(data.constData()), 32), kWriteNoDevice);

        // Once the key is put back, the same call succeeds without any reset of the core.
        f.setPresent(key, true);
        QCOMPARE(f.core.WritePage(3, reinterpret_cast<const uint8_t *>(data.constData()), 32), kWriteDone);
        QByteArray expected(8192, '\x11');
        // Page 3 occupies bytes 96 to 127.
        expected.replace(96, 32, data);
        QCOMPARE(f.port.image(key).memory, expected);
    }

    void aCountBeyondTheRecordIsCutToIt()
    {
        WriteBackFixture f;
        const RomId key = f.destination(0x0C, kMemoryRam, 256);
        PageInfo &record = f.addRecord(0, pagePattern(0));
        // WritePage is handed this count as it stands.
        record.ByteCount = 5000; // from a damaged dump
        // 34 bytes from 0: the scratchpad overflows, the echo differs.
        QCOMPARE(f.core.WritePage(0, record.PageData.data(), record.ByteCount), kWriteDataDiffers);
        QCOMPARE(f.port.image(key).memory, QByteArray(8192, '\0'));
    }

    // ----------------------------------------- EEPROM with application register

    void ds1971RegisterWrittenReadBackLockedThenPageZero()
    {
        WriteBackFixture f;
        // Family 14h has a single 32-byte page and an 8-byte application register.
        const RomId key = f.destination(0x14, kMemoryEeprom, 1);
        const QByteArray reg = QByteArray::fromHex("0102A5C3FF007E11");
        const QByteArray page = pagePattern(0);
        // Both records name page 0; only the kind tells the register record from the memory page.
        f.addRecord(0, reg, kPageKindAppRegister);
        f.addRecord(0, page);

        // SteppingClock stands in for the time source, so each wait the code makes shows up as a
        // rise in clock.now.
        SteppingClock clock;
        PageInfo &registerRecord = f.core.Pages[0];
        // Writing the register only fills its scratchpad and makes no wait; the lock is what
        // commits it.
        QCOMPARE(f.core.WriteApplicationReg(registerRecord.PageData.data()), kWriteDone);
        QCOMPARE(f.port.image(key).regScratchpad, reg);
        QVERIFY(!f.port.image(key).registerLocked);
        QCOMPARE(clock.now, 0u);
        QCOMPARE(f.core.LockApplicationReg(), kWriteDone);
        // Locking waits at least 100 clock units before returning, and only then does the key
        // report the register locked and holding the bytes.
        QVERIFY(clock.now >= 100);
        QVERIFY(f.port.image(key).registerLocked);
        QCOMPARE(f.port.image(key).reg, reg);

        // Page 0 with the one-byte address: a second address byte would have
        // gone into the scratchpad as data.
        const uint32_t beforeCopy = clock.now;
        PageInfo &pageRecord = f.core.Pages[1];
        QCOMPARE(f.core.WritePage(pageRecord.PageNum, pageRecord.PageData.data(), pageRecord.ByteCount), kWriteDone);
        // The page copy waits at least 2 units, but less than the lock's wait.
        QVERIFY(clock.now - beforeCopy >= 2);
        QVERIFY(clock.now - beforeCopy < 100);
        QCOMPARE(f.port.image(key).memory, page);
        // Writing the record again on the locked register reads it back equal.
        QCOMPARE(f.core.WriteApplicationReg(registerRecord.PageData.data()), kWriteDone);
    }

    void registerReadBackTries_data()
    {
        // The write is 10 bytes, each read-back 10 more.
        QTest::addColumn<int>("vanishAfter");
        QTest::addColumn<int>("result");
        // A register locked with other bytes never reads back equal, and after six read-backs the
        // result is a data difference.
        QTest::newRow("six reads differ") << -1 << int(kWriteDataDiffers);
        // Bytes 0-9 are the write and each read-back takes 10 more, so the key is gone after five
        // read-backs and the sixth access finds no device.
        QTest::newRow("the sixth access fails") << 10 + 5 * 10 << int(kWriteNoDevice);
        // The key leaves only after 70 bytes, once the sixth read-back is done. A data difference
        // rather than no device shows there is no seventh try.
        QTest::newRow("gone after the sixth read: no seventh") << 10 + 6 * 10 << int(kWriteDataDiffers);
        QTest::newRow("the write's access fails") << 0 << int(kWriteNoDevice);
    }
    void registerReadBackTries()
    {
        QFETCH(int, vanishAfter);
        QFETCH(int, result);
        WriteBackFixture f;
        // A register locked with other bytes cannot take the new ones.
        const RomId key = f.destination(0x14, kMemoryEeprom, 1, [](DeviceImage &i) {
            i.reg = QByteArray::fromHex("1122334455667788");
            i.registerLocked = true;
        });
        // vanishAfter 0 removes the key before the call, a positive value removes it after that
        // many bytes, and -1 keeps it present.
        if (vanishAfter == 0)
            f.setPresent(key, false);
        else if (vanishAfter > 0)
            f.vanishAfter(key, vanishAfter);
        const QByteArray data = QByteArray::fromHex("0102030405060708");
        QCOMPARE(int(f.core.WriteApplicationReg(reinterpret_cast<const uint8_t *>(data.constData()))), result);
        // The locked register keeps its old bytes whatever the result.
        QCOMPARE(f.port.image(key).reg, QByteArray::fromHex("1122334455667788"));
    }

    // What the lock did, read back: the status register's lock bits and the
    // register itself (its scratchpad while it is not locked).
    void registerLockChecked_data()
    {
        QTest::addColumn<bool>("locked");
        QTest::addColumn<QByteArray>("held"); // the register (locked) or its scratchpad
        QTest::addColumn<int>("vanishAfter"); // bytes of memory commands; 0 away; -1 never
        QTest::addColumn<int>("result");
        const QByteArray data = QByteArray::fromHex("0102030405060708");
        const QByteArray other = QByteArray::fromHex("1122334455667788");
        // Only a locked register holding exactly the written bytes counts as checked.
        QTest::newRow("locked with the bytes") << true << data << -1 << int(kWriteDone);
        QTest::newRow("locked with other bytes") << true << other << -1 << int(kWriteDataDiffers);
        // The right bytes sitting only in the scratchpad still fail, because the lock bits show no
        // lock.
        QTest::newRow("not locked, the bytes in its scratchpad") << false << data << -1 << int(kWriteDataDiffers);
        QTest::newRow("away") << true << data << 0 << int(kWriteNoDevice);
        // Read Status (66h) goes, then the key: the status reads FFh and the
        // register's access finds no one.
        QTest::newRow("gone at the status read") << true << data << 1 << int(kWriteNoDevice);
        // Gone after the register's command byte: its bytes read FFh, and
        // the access that follows the difference finds no one.
        QTest::newRow("gone at the register read") << true << data << 4 << int(kWriteNoDevice);
    }
    void registerLockChecked()
    {
        QFETCH(bool, locked);
        QFETCH(QByteArray, held);
        QFETCH(int, vanishAfter);
        QFETCH(int, result);
        WriteBackFixture f;
        const RomId key = f.destination(0x14, kMemoryEeprom, 1, [&](DeviceImage &i) {
            i.registerLocked = locked;
            (locked ? i.reg : i.regScratchpad) = held;
        });
        if (vanishAfter == 0)
            f.setPresent(key, false);
        else if (vanishAfter > 0)
            f.vanishAfter(key, vanishAfter);
        const QByteArray data = QByteArray::fromHex("0102030405060708");
        // CheckApplicationReg reads the status lock bits and the register back and compares them
        // with the given bytes.
        QCOMPARE(int(f.core.CheckApplicationReg(reinterpret_cast<const uint8_t *>(data.constData()))), result);
    }

    // The EEPROM's copy gives no status: WritePage reads the page back.
    void eepromCopyReadBack_data()
    {
        QTest::addColumn<int>("programMs"); // the copy's programming time; -1 the datasheet's
        QTest::addColumn<int>("vanishAfter"); // bytes of memory commands; -1 never
        QTest::addColumn<int>("result");
        QTest::addColumn<bool>("copied");
        // Write Scratchpad 34 bytes, Read Scratchpad 34, Copy 2, Read Memory 2 + 32.
        QTest::newRow("copied") << -1 << -1 << int(kWriteDone) << true;
        // The pull-up ends before the programming time: the copy is lost
        // at the read-back's reset, the page reads as it was.
        QTest::newRow("programming longer than the pull-up") << 60000 << -1 << int(kWriteDataDiffers) << false;
        // 34 + 34 bytes plus the first copy byte make 69, so the key leaves straight after 55h and
        // nothing is programmed.
        QTest::newRow("gone after 55h") << -1 << 69 << int(kWriteNoDevice) << false;
        // At 70 the key leaves after both copy bytes, within the programming time, and the page is
        // not committed.
        QTest::newRow("gone during the programming time") << -1 << 70 << int(kWriteNoDevice) << false;
        // At 74 the copy and the read-back's 2 command bytes are done, so the page is programmed,
        // but the read-back's access then finds no device.
        QTest::newRow("gone during the read-back") << -1 << 74 << int(kWriteNoDevice) << true;
    }
    void eepromCopyReadBack()
    {
        QFETCH(int, programMs);
        QFETCH(int, vanishAfter);
        QFETCH(int, result);
        QFETCH(bool, copied);
        WriteBackFixture f;
        const RomId key = f.destination(0x14, kMemoryEeprom, 1);
        // editFaults changes only this key's fault settings: its programming time and the byte
        // count after which it leaves.
        f.editFaults(key, [&](onewire::sim::DeviceFaults &d) {
            d.programMs = programMs;
            d.vanishAfterBytes = vanishAfter;
        });
        const QByteArray page = pagePattern(0);
        QCOMPARE(int(f.core.WritePage(0, reinterpret_cast<const uint8_t *>(page.constData()), 32)), result);
        // The faults are cleared before the image is inspected.
        QVERIFY(onewire::sim::FaultFile::clear(f.port.network));
        // An EEPROM page that was not copied still reads as the fixture's blank FFh bytes.
        QCOMPARE(f.port.image(key).memory, copied ? page : QByteArray(32, '\xFF'));
    }

    void lockWaitsOnlyAfterItsAccess()
    {
        WriteBackFixture f;
        const RomId key = f.destination(0x14, kMemoryEeprom, 1);
        f.setPresent(key, false);
        SteppingClock clock;
        // With no key present the lock's access fails first, so the call never starts its 100-unit
        // wait.
        QCOMPARE(f.core.LockApplicationReg(), kWriteNoDevice);
        QCOMPARE(clock.now, 0u);
        QVERIFY(!f.port.image(key).registerLocked);
    }

    // ------------------------------------------------------- add-only EPROM

    void blankTest_data()
    {
        QTest::addColumn<int>("family");
        QTest::addColumn<int>("pages");
        QTest::addColumn<int>("page");
        QTest::addColumn<int>("dataByte");     // a byte of the page set to 00h, -1 none
        QTest::addColumn<int>("redirectedTo"); // -1 none
        QTest::addColumn<int>("result");
        // Rows take a family, its page count and the page under test, then an optional byte set to
        // 00h and an optional redirection target, and finally the expected result.
        QTest::newRow("DS1985 blank") << 0x0B << 64 << 10 << -1 << -1 << int(kWriteDone);
        QTest::newRow("DS1985 data") << 0x0B << 64 << 10 << 31 << -1 << int(kPageNotBlank);
        QTest::newRow("DS1985 redirected") << 0x0B << 64 << 10 << -1 << 20 << int(kPageRedirected);
        // A redirected page reports redirection even when it also holds data.
        QTest::newRow("DS1985 redirected with data") << 0x0B << 64 << 10 << 0 << 20 << int(kPageRedirected);
        QTest::newRow("DS1982 data") << 0x09 << 4 << 2 << 5 << -1 << int(kPageNotBlank);
        QTest::newRow("DS1982 redirected") << 0x09 << 4 << 2 << -1 << 3 << int(kPageRedirected);
        QTest::newRow("DS1986 blank") << 0x0F << 256 << 200 << -1 << -1 << int(kWriteDone);
    }
    void blankTest()
    {
        QFETCH(int, family);
        QFETCH(int, pages);
        QFETCH(int, page);
        QFETCH(int, dataByte);
        QFETCH(int, redirectedTo);
        QFETCH(int, result);
        WriteBackFixture f;
        const RomId key = f.destination(uint8_t(family), kMemoryEprom, int16_t(pages), [&](DeviceImage &i) {
            if (dataByte >= 0)
                i.memory[page * 32 + dataByte] = 0;
            if (redirectedTo >= 0)
                i.status[(family == 0x09 ? 1 : 0x100) + page] = static_cast<char>(~redirectedTo);
        });
        const DeviceImage before = f.port.image(key);
        QCOMPARE(int(f.core.Empty(int16_t(page))), result);
        // The blank test only reads: memory and status must be byte for byte unchanged.
        QCOMPARE(f.port.image(key).memory, before.memory);
        QCOMPARE(f.port.image(key).status, before.status);
    }

    void blankTestOfAPageBeyondTheKeyGivesTheReadsResult()
    {
        WriteBackFixture f;
        f.destination(0x09, kMemoryEprom, 4);
        // Page 4 is past the last page (3) of a four-page DS1982, and the read's error code is
        // returned as it stands.
        QCOMPARE(f.core.Empty(4), int16_t(TMEX_BAD_ARGUMENT));
    }

    void blankPagesProgrammed_data()
    {
        QTest::addColumn<int>("family");
        QTest::addColumn<int>("pages");
        QTest::addColumn<int>("page");
        QTest::addColumn<int>("protectTo");
        QTest::addColumn<bool>("protectAll");
        QTest::addColumn<int>("usedByte");
        QTest::addColumn<int>("usedBit");
        QTest::addColumn<int>("protectByte");
        QTest::addColumn<int>("protectBit");
        QTest::addColumn<bool>("protectedAfter");
        // On 64 and 256 pages the used bit is at 64 + page / 8, bit page % 8, and the
        // write-protect bit is at page / 8, bit page % 8. Page 10 gives 65 bit 2 and 1 bit 2; page
        // 200 gives 89 bit 0 and 25 bit 0.
        QTest::newRow("page 10 of 64, after a reload") << 0x0B << 64 << 10 << 1 << false << 65 << 2 << 1 << 2 << false;
        QTest::newRow("page 10 of 64, all protected") << 0x0B << 64 << 10 << 255 << true << 65 << 2 << 1 << 2 << true;
        QTest::newRow("page 1 of 64, after a reload") << 0x0B << 64 << 1 << 1 << false << 64 << 1 << 0 << 1 << true;
        // On the 4-page DS1982 both bits share byte 0: used is bit page + 4 and protect is bit
        // page. Page 2 gives bits 6 and 2.
        QTest::newRow("page 2 of 4, after a reload") << 0x09 << 4 << 2 << 1 << false << 0 << 6 << 0 << 2 << false;
        QTest::newRow("page 2 of 4, all protected") << 0x09 << 4 << 2 << 255 << true << 0 << 6 << 0 << 2 << true;
        QTest::newRow("page 0 of 4, after a reload") << 0x09 << 4 << 0 << 1 << false << 0 << 4 << 0 << 0 << true;
        // In these rows protectedAfter is true whenever the page lies within
        // ProtectFrom..ProtectTo: page 200 in 0-255 yes, page 10 in 0-1 no.
        QTest::newRow("page 200 of 256, range 0-255") << 0x0F << 256 << 200 << 255 << false << 89 << 0 << 25 << 0 << true;
    }
    void blankPagesProgrammed()
    {
        QFETCH(int, family);
        QFETCH(int, pages);
        QFETCH(int, page);
        QFETCH(int, protectTo);
        QFETCH(bool, protectAll);
        QFETCH(int, usedByte);
        QFETCH(int, usedBit);
        QFETCH(int, protectByte);
        QFETCH(int, protectBit);
        QFETCH(bool, protectedAfter);
        const EpromStatusBit used = usedPageBit(int16_t(pages), int16_t(page));
        const EpromStatusBit protect = writeProtectBit(int16_t(pages), int16_t(page));
        QCOMPARE(int(used.address), usedByte);
        QCOMPARE(used.bit, usedBit);
        QCOMPARE(int(protect.address), protectByte);
        QCOMPARE(protect.bit, protectBit);

        WriteBackFixture f;
        const RomId key = f.destination(uint8_t(family), kMemoryEprom, int16_t(pages));
        f.core.ProtectFrom = 0;
        f.core.ProtectTo = int16_t(protectTo);
        f.core.ProtectAll = protectAll;
        f.addRecord(int16_t(page), pagePattern(page));
        // ProgramPage takes an index into Pages, not a page number.
        QCOMPARE(f.core.ProgramPage(0), kWriteDone);
        QCOMPARE(f.core.Pages[0].BytesWritten, int16_t(32));
        // Exactly one status label is shown for the page, and it is the one left in StatusLabel.
        QCOMPARE(f.view.labels, QStringList{QStringLiteral("Writing EPROM page %1").arg(page)});
        QCOMPARE(f.core.StatusLabel, f.view.labels.constLast());

        const DeviceImage image = f.port.image(key);
        QByteArray memory(image.memory.size(), '\xFF');
        memory.replace(page * 32, 32, pagePattern(page));
        QCOMPARE(image.memory, memory);
        QByteArray status(image.status.size(), '\xFF');
        // An EPROM bit is programmed by taking it from 1 to 0, so the expected status is FFh bytes
        // with the used bit cleared, plus the protect bit when the page is in range.
        status[usedByte] = static_cast<char>(uint8_t(status.at(usedByte)) & ~(1 << usedBit));
        if (protectedAfter)
            status[protectByte] = static_cast<char>(uint8_t(status.at(protectByte)) & ~(1 << protectBit));
        // Comparing as spaced hex makes a mismatch readable byte by byte.
        QCOMPARE(image.status.toHex(' '), status.toHex(' '));
    }

    void aRecordAlreadyWrittenGetsOnlyItsStatusBits()
    {
        WriteBackFixture f;
        const RomId key = f.destination(0x0B, kMemoryEprom, 64);
        f.core.ProtectTo = 1;
        PageInfo &record = f.addRecord(1, pagePattern(1));
        // A record already marked fully written has its data skipped, and only its status bits are
        // programmed.
        record.BytesWritten = 32;
        QCOMPARE(f.core.ProgramPage(0), kWriteDone);
        const DeviceImage image = f.port.image(key);
        QCOMPARE(image.memory, QByteArray(2048, '\xFF'));
        // FDh is FFh with bit 1 cleared: the used bit of page 1 in byte 64, and its protect bit in
        // byte 0 because ProtectTo is 1.
        QCOMPARE(statusByte(image, 64), uint8_t(0xFD));
        QCOMPARE(statusByte(image, 0), uint8_t(0xFD));
    }

    void programmingResumesAfterAFault_data()
    {
        // Each programmed byte of a DS1985 takes 7 bytes of its commands:
        // command, address, value, the CRC-16 echo and the byte read back.
        QTest::addColumn<int>("vanishAfter");
        QTest::addColumn<int>("writtenBeforeTheFault");
        QTest::addColumn<bool>("usedBitSet");
        // Only 3 bytes of the 7-byte used-bit sequence go out, so that bit stays unprogrammed and
        // no data is written.
        QTest::newRow("during the used-page bit") << 3 << 0 << false;
        // The first 7 bytes set the used bit, then the key leaves 4 bytes into data byte 0, so no
        // data byte counts as written.
        QTest::newRow("at data byte 0") << 7 + 4 << 0 << true;
        QTest::newRow("at data byte 12") << 7 + 12 * 7 + 4 << 12 << true;
        QTest::newRow("at data byte 31") << 7 + 31 * 7 + 5 << 31 << true;
        // All 32 data bytes take 7 + 32 * 7 bytes, and the key leaves 2 bytes into the protect
        // bit.
        QTest::newRow("at the write-protect bit") << 7 + 32 * 7 + 2 << 32 << true;
    }
    void programmingResumesAfterAFault()
    {
        QFETCH(int, vanishAfter);
        QFETCH(int, writtenBeforeTheFault);
        QFETCH(bool, usedBitSet);
        WriteBackFixture f;
        const RomId key = f.destination(0x0B, kMemoryEprom, 64);
        f.core.ProtectTo = 255;
        f.core.ProtectAll = true;
        const QByteArray data = pagePattern(3);
        f.addRecord(3, data);
        f.vanishAfter(key, vanishAfter);

        // A fault during programming returns TMEX_NO_DEVICE, and BytesWritten records how far the
        // page got.
        QCOMPARE(f.core.ProgramPage(0), int16_t(TMEX_NO_DEVICE));
        QCOMPARE(int(f.core.Pages[0].BytesWritten), writtenBeforeTheFault);
        DeviceImage image = f.port.image(key);
        QCOMPARE(image.memory.mid(96, writtenBeforeTheFault), data.left(writtenBeforeTheFault));
        QCOMPARE(image.memory.mid(96 + writtenBeforeTheFault, 32 - writtenBeforeTheFault),
                 QByteArray(32 - writtenBeforeTheFault, '\xFF'));
        // F7h is bit 3 cleared, the used bit of page 3. The protect byte stays FFh, since every
        // row stops before that bit is finished.
        QCOMPARE(statusByte(image, 64), usedBitSet ? uint8_t(0xF7) : uint8_t(0xFF));
        QCOMPARE(statusByte(image, 0), uint8_t(0xFF));

        // Put back: the page is finished from the first byte not programmed,
        // within the bytes that the rest of the page takes.
        f.setPresent(key, true);
        // The budget is one used-bit sequence, 7 bytes for each remaining data byte and the
        // protect bit. It suffices only if the resumed call skips the bytes already written.
        f.vanishAfter(key, 7 + (32 - writtenBeforeTheFault) * 7 + 7);
        QCOMPARE(f.core.ProgramPage(0), kWriteDone);
        QCOMPARE(f.core.Pages[0].BytesWritten, int16_t(32));
        image = f.port.image(key);
        QByteArray memory(2048, '\xFF');
        memory.replace(96, 32, data);
        QCOMPARE(image.memory, memory);
        QCOMPARE(statusByte(image, 64), uint8_t(0xF7));
        QCOMPARE(statusByte(image, 0), uint8_t(0xF7));
    }

    void programmingAProtectedPageFails()
    {
        WriteBackFixture f;
        // FBh clears bit 2 of byte 0, the DS1982's write-protect bit for page 2, so the page
        // refuses programming.
        const RomId key = f.destination(0x09, kMemoryEprom, 4, [](DeviceImage &i) { i.status[0] = '\xFB'; });
        f.addRecord(2, pagePattern(2));
        QCOMPARE(f.core.ProgramPage(0), int16_t(TMEX_PROGRAM_FAILED));
        // A refused page counts no bytes written and leaves the memory blank.
        QCOMPARE(f.core.Pages[0].BytesWritten, int16_t(0));
        QCOMPARE(f.port.image(key).memory, QByteArray(128, '\xFF'));
        // Index 1 is past the single record.
        QCOMPARE(f.core.ProgramPage(1), kWriteNoRecord);
    }

    // -------------------------------------------------------------- sessions

    void noSessionSendsNothing_data()
    {
        QTest::addColumn<int>("family");
        QTest::addColumn<int>("memoryType");
        QTest::addColumn<QString>("operation");
        QTest::newRow("WritePage") << 0x0C << int(kMemoryRam) << "WritePage";
        QTest::newRow("Empty") << 0x0B << int(kMemoryEprom) << "Empty";
        QTest::newRow("ProgramPage") << 0x0B << int(kMemoryEprom) << "ProgramPage";
        QTest::newRow("WriteApplicationReg") << 0x14 << int(kMemoryEeprom) << "WriteApplicationReg";
        QTest::newRow("LockApplicationReg") << 0x14 << int(kMemoryEeprom) << "LockApplicationReg";
    }
    void noSessionSendsNothing()
    {
        QFETCH(int, family);
        QFETCH(int, memoryType);
        QFETCH(QString, operation);
        WriteBackFixture f;
        const RomId key = f.destination(uint8_t(family), int16_t(memoryType), 64);
        f.addRecord(0, pagePattern(0));
        const QByteArray before = f.port.image(key).serialize();
        onewire::sim::FaultFile faults;
        // Only the first session start fails; later starts succeed.
        faults.network.failSessionStarts = 1;
        QVERIFY(faults.save(f.port.network));
        SteppingClock clock;
        PageInfo &record = f.core.Pages[0];
        // Each operation is called the same way it is in the other tests, so the only difference
        // is the failed session.
        int16_t r = 0;
        if (operation == u"WritePage")
            r = f.core.WritePage(0, record.PageData.data(), 32);
        else if (operation == u"Empty")
            r = f.core.Empty(0);
        else if (operation == u"ProgramPage")
            r = f.core.ProgramPage(0);
        else if (operation == u"WriteApplicationReg")
            r = f.core.WriteApplicationReg(record.PageData.data());
        else
            r = f.core.LockApplicationReg();
        // Every operation returns kWriteNoSession, leaves no open handle, does no waiting, and
        // leaves the key's whole image unchanged.
        QCOMPARE(r, kWriteNoSession);
        QVERIFY(SessionHandle < 1);
        QCOMPARE(clock.now, 0u);
        QCOMPARE(f.port.image(key).serialize(), before);
        // The next try opens its session.
        if (operation == u"Empty")
            QCOMPARE(f.core.Empty(0), kWriteDone);
    }
};

// The tests run with a console application only, without a GUI.
QTEST_GUILESS_MAIN(WriteBackTest)
#include "test_writeback.moc"
