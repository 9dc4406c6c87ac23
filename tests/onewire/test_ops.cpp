// The driver's page read and byte programming, the byte and block exchange,
// and what the copier's reading and write-back rely on.

#include "crc.h"
#include "simport.h"

#include <QtTest>

using onewire::DeviceImage;
using onewire::RomId;

namespace {

QByteArray pattern(int n, int seed)
{
    QByteArray out;
    for (int i = 0; i < n; ++i)
        out += static_cast<char>((seed * 13 + 5 * i) & 0xFF);
    return out;
}

QByteArray readPage(int16_t page, const RomId &rom, int16_t *result, QByteArray *extras = nullptr)
{
    StateBuffer state;
    Session s;
    selectRom(s.handle, state, rom);
    uint8_t buffer[TMEX_PAGE_BUFFER_SIZE + 8];
    std::memset(buffer, 0x77, sizeof buffer);
    *result = TMExtendedReadPage(s.handle, state.data(), page, buffer, 0);
    if (extras)
        *extras = QByteArray(reinterpret_cast<char *>(buffer) + 32, 8);
    if (buffer[TMEX_PAGE_BUFFER_SIZE] != 0x77)
        qFatal("the page read wrote past its 40 bytes");
    return QByteArray(reinterpret_cast<char *>(buffer), 32);
}

} // namespace

class OpsTest : public QObject
{
    Q_OBJECT

private slots:
    void extendedReadPageOfEachFamily_data()
    {
        QTest::addColumn<int>("family");
        QTest::addColumn<int>("page");
        QTest::newRow("DS1996") << 0x0C << 255;
        QTest::newRow("DS1993") << 0x06 << 15;
        QTest::newRow("DS1992") << 0x08 << 3;
        QTest::newRow("DS1995") << 0x0A << 40;
        QTest::newRow("DS1982") << 0x09 << 3;
        QTest::newRow("DS1985") << 0x0B << 63;
        QTest::newRow("DS1986") << 0x0F << 200;
        QTest::newRow("DS1971") << 0x14 << 0;
        QTest::newRow("DS1963L") << 0x1A << 13;
        QTest::newRow("DS2423") << 0x1D << 2;
        QTest::newRow("DS1973") << 0x23 << 15;
    }
    void extendedReadPageOfEachFamily()
    {
        QFETCH(int, family);
        QFETCH(int, page);
        SimPort port;
        port.layAdapterChip();
        const RomId key = port.lay(static_cast<uint8_t>(family), 0x4242, [&](DeviceImage &i) {
            i.memory = pattern(i.memory.size(), family);
        });
        int16_t r = 0;
        QByteArray extras;
        const QByteArray data = readPage(static_cast<int16_t>(page), key, &r, &extras);
        QCOMPARE(r, int16_t(32));
        QCOMPARE(data, pattern(DeviceImage::memorySize(static_cast<uint8_t>(family)), family).mid(page * 32, 32));
        QCOMPARE(extras.at(0), family == 0x1D ? '\xFF' : '\0'); // not redirected; no counter on that page; a count of 0
    }

    void extendedReadPageReportsRedirectionAndCounters()
    {
        SimPort port;
        const RomId eprom = port.lay(0x0B, 1, [](DeviceImage &i) { i.status[0x100 + 5] = static_cast<char>(~9); });
        const RomId small = port.lay(0x09, 2, [](DeviceImage &i) { i.status[1 + 2] = static_cast<char>(~3); });
        const RomId counter = port.lay(0x1A, 3, [](DeviceImage &i) { i.counters[1] = 0x01020304; });
        int16_t r = 0;
        QByteArray extras;
        readPage(5, eprom, &r, &extras);
        QCOMPARE(r, int16_t(32));
        QCOMPARE(int(extras.at(0)), 9);
        readPage(2, small, &r, &extras);
        QCOMPARE(int(extras.at(0)), 3);
        readPage(13, counter, &r, &extras);
        QCOMPARE(extras, QByteArray::fromHex("0403020155555555")); // the counter, the tamper-detect bits
    }

    void extendedReadPageRefusals()
    {
        SimPort port;
        const RomId ram = port.lay(0x0C, 1);
        const RomId id = port.lay(0x01, 2);
        int16_t r = 0;
        readPage(256, ram, &r);
        QCOMPARE(r, int16_t(TMEX_BAD_ARGUMENT));
        readPage(-1, ram, &r);
        QCOMPARE(r, int16_t(TMEX_BAD_ARGUMENT));
        readPage(0, id, &r);
        QCOMPARE(r, int16_t(TMEX_NOT_SUPPORTED));
        StateBuffer fresh;
        Session s;
        uint8_t buffer[40];
        QCOMPARE(TMExtendedReadPage(s.handle, fresh.data(), 0, buffer, 0), int16_t(TMEX_NO_CURRENT_DEVICE));
        selectRom(s.handle, fresh, ram);
        QCOMPARE(TMExtendedReadPage(s.handle, fresh.data(), 0, nullptr, 0), int16_t(TMEX_BAD_ARGUMENT));
    }

    // The write-back's EPROM road: used-page bit, data, write-protect bit.
    void programPageOfAnEprom_data()
    {
        QTest::addColumn<int>("family");
        QTest::addColumn<int>("page");
        QTest::addColumn<int>("usedByte");
        QTest::addColumn<int>("usedBit");
        QTest::addColumn<int>("protectByte");
        QTest::addColumn<int>("protectBit");
        QTest::newRow("DS1985 page 10") << 0x0B << 10 << 65 << 2 << 1 << 2;
        QTest::newRow("DS1982 page 2") << 0x09 << 2 << 0 << 6 << 0 << 2;
        QTest::newRow("DS1986 page 200") << 0x0F << 200 << 64 + 25 << 0 << 25 << 0;
    }
    void programPageOfAnEprom()
    {
        QFETCH(int, family);
        QFETCH(int, page);
        QFETCH(int, usedByte);
        QFETCH(int, usedBit);
        QFETCH(int, protectByte);
        QFETCH(int, protectBit);
        SimPort port;
        const RomId key = port.lay(static_cast<uint8_t>(family), 0x5151);
        const QByteArray data = pattern(32, page);
        StateBuffer state;
        {
            Session s;
            selectRom(s.handle, state, key);
            int16_t pulses = 8;
            const int16_t used = static_cast<int16_t>(0xFFFF & ~(1 << usedBit));
            QCOMPARE(TMProgramByte(s.handle, state.data(), used, usedByte, 1, &pulses, 1), int16_t(1));
            for (int i = 0; i < 32; ++i)
                QCOMPARE(TMProgramByte(s.handle, state.data(), uint8_t(data.at(i)), page * 32 + i, 0, &pulses, 0),
                         int16_t(1));
            const int16_t protect = static_cast<int16_t>(0xFFFF & ~(1 << protectBit));
            QCOMPARE(TMProgramByte(s.handle, state.data(), protect, protectByte, 1, &pulses, 1), int16_t(1));
            QCOMPARE(pulses, int16_t(8));
        }
        const DeviceImage image = port.image(key);
        QCOMPARE(image.memory.mid(page * 32, 32), data);
        QVERIFY(!((uint8_t(image.status.at(usedByte)) >> usedBit) & 1));
        QVERIFY(!((uint8_t(image.status.at(protectByte)) >> protectBit) & 1));

        // Now write-protected: the same page takes no further programming.
        Session s;
        selectRom(s.handle, state, key);
        int16_t pulses = 2;
        QCOMPARE(TMProgramByte(s.handle, state.data(), 0x00, page * 32, 0, &pulses, 1), int16_t(TMEX_PROGRAM_FAILED));
        QCOMPARE(pulses, int16_t(0));
        QCOMPARE(port.image(key).memory.mid(page * 32, 32), data);
    }

    void programmedBitsCannotGoBackToOne()
    {
        SimPort port;
        const RomId key = port.lay(0x0B, 0x61);
        StateBuffer state;
        Session s;
        selectRom(s.handle, state, key);
        QCOMPARE(TMProgramByte(s.handle, state.data(), 0x0F, 100, 0, nullptr, 0), int16_t(1));
        QCOMPARE(TMProgramByte(s.handle, state.data(), 0xF0, 100, 0, nullptr, 0), int16_t(TMEX_PROGRAM_FAILED));
        // Asking only for zeros, bits already 0 do no harm.
        QCOMPARE(TMProgramByte(s.handle, state.data(), 0xFE, 100, 0, nullptr, 1), int16_t(1));
        TMEndSession(s.handle);
        s.handle = 0;
        QCOMPARE(uint8_t(port.image(key).memory.at(100)), uint8_t(0x00));
    }

    void programByteRefusals()
    {
        SimPort port;
        const RomId ram = port.lay(0x0C, 1);
        const RomId eprom = port.lay(0x09, 2);
        StateBuffer state;
        Session s;
        selectRom(s.handle, state, ram);
        QCOMPARE(TMProgramByte(s.handle, state.data(), 0, 0, 0, nullptr, 0), int16_t(TMEX_NOT_SUPPORTED));
        selectRom(s.handle, state, eprom);
        QCOMPARE(TMProgramByte(s.handle, state.data(), 0, 128, 0, nullptr, 0), int16_t(TMEX_BAD_ARGUMENT));
        QCOMPARE(TMProgramByte(s.handle, state.data(), 0, 8, 1, nullptr, 0), int16_t(TMEX_BAD_ARGUMENT));
        QCOMPARE(TMProgramByte(s.handle, state.data(), 0, 0, 2, nullptr, 0), int16_t(TMEX_BAD_ARGUMENT));
        port.remove(eprom);
        QCOMPARE(TMProgramByte(s.handle, state.data(), 0, 0, 0, nullptr, 0), int16_t(TMEX_NO_DEVICE));
    }

    // The copier's scratchpad road for a RAM key, through the operations it calls.
    void scratchpadWriteBackThroughTouchByte()
    {
        SimPort port;
        const RomId key = port.lay(0x0C, 0x99);
        const QByteArray data = pattern(32, 8);
        StateBuffer state;
        {
            Session s;
            selectRom(s.handle, state, key);
            QCOMPARE(TMStrongAccess(s.handle, state.data()), int16_t(1));
            for (int b : {0x0F, 0x00, 0x01})
                TMTouchByte(s.handle, static_cast<int16_t>(b));
            for (char c : data)
                QCOMPARE(TMTouchByte(s.handle, uint8_t(c)), int16_t(uint8_t(c)));
            QCOMPARE(TMAccess(s.handle, state.data()), int16_t(1));
            TMTouchByte(s.handle, 0xAA);
            QCOMPARE(TMTouchByte(s.handle, 0xFF), int16_t(0x00));
            QCOMPARE(TMTouchByte(s.handle, 0xFF), int16_t(0x01));
            QCOMPARE(TMTouchByte(s.handle, 0xFF), int16_t(31));
            QCOMPARE(TMStrongAccess(s.handle, state.data()), int16_t(1));
            const QByteArray copy = exchange(s.handle, QByteArray::fromHex("5500011FFF"));
            QCOMPARE(uint8_t(copy.at(4)) & 0xF0, 0);
        }
        // What was written is there in the next session, and in the file.
        QCOMPARE(port.image(key).memory.mid(0x100, 32), data);
        int16_t r = 0;
        QCOMPARE(readPage(8, key, &r), data);
    }

    // The copier's road for a DS1971: register written, read back, locked.
    void applicationRegisterRoadThroughBlockStream()
    {
        SimPort port;
        const RomId key = port.lay(0x14, 0x98);
        StateBuffer state;
        const QByteArray reg = QByteArray::fromHex("0102030405060708");
        {
            Session s;
            selectRom(s.handle, state, key);
            QCOMPARE(TMStrongAccess(s.handle, state.data()), int16_t(1));
            QCOMPARE(exchange(s.handle, QByteArray::fromHex("9900") + reg).size(), 10);
            QCOMPARE(TMStrongAccess(s.handle, state.data()), int16_t(1));
            QCOMPARE(exchange(s.handle, QByteArray::fromHex("C300") + ones(8)).mid(2), reg);
            QCOMPARE(TMStrongAccess(s.handle, state.data()), int16_t(1));
            QCOMPARE(exchange(s.handle, QByteArray::fromHex("5AA5")).size(), 2);
        }
        const DeviceImage image = port.image(key);
        QVERIFY(image.registerLocked);
        QCOMPARE(image.reg, reg);
        // The copy of the page with 55h A5h, taken when the session ends.
        {
            Session s;
            selectRom(s.handle, state, key);
            TMStrongAccess(s.handle, state.data());
            exchange(s.handle, QByteArray::fromHex("0F00") + pattern(32, 1));
            TMStrongAccess(s.handle, state.data());
            exchange(s.handle, QByteArray::fromHex("55A5"));
        }
        QCOMPARE(port.image(key).memory, pattern(32, 1));
    }

    // A DS1971 copy programs while the driver holds the strong pull-up
    // after the validation key: a reset straight after it (no wait by the
    // caller) finds the copy done, whether the key went by byte or in a block.
    void ds1971CopiesUnderTheStrongPullup_data()
    {
        QTest::addColumn<bool>("byByte");
        QTest::newRow("TMTouchByte") << true;
        QTest::newRow("TMBlockStream") << false;
    }
    void ds1971CopiesUnderTheStrongPullup()
    {
        QFETCH(bool, byByte);
        SimPort port;
        const RomId key = port.lay(0x14, 0x99);
        StateBuffer state;
        Session s;
        selectRom(s.handle, state, key);
        QCOMPARE(TMStrongAccess(s.handle, state.data()), int16_t(1));
        exchange(s.handle, QByteArray::fromHex("0F00") + pattern(32, 2));
        QCOMPARE(TMStrongAccess(s.handle, state.data()), int16_t(1));
        if (byByte) {
            QCOMPARE(TMTouchByte(s.handle, 0x55), int16_t(0x55));
            QCOMPARE(TMTouchByte(s.handle, 0xA5), int16_t(0xA5));
        } else {
            QCOMPARE(exchange(s.handle, QByteArray::fromHex("55A5")), QByteArray::fromHex("55A5"));
        }
        QCOMPARE(TMTouchReset(s.handle), int16_t(1));
        QCOMPARE(TMStrongAccess(s.handle, state.data()), int16_t(1));
        QCOMPARE(exchange(s.handle, QByteArray::fromHex("F000") + ones(32)).mid(2), pattern(32, 2));
    }

    void byteAndBlockArguments()
    {
        SimPort port;
        Session s;
        QCOMPARE(TMTouchByte(s.handle, 0x1FF), int16_t(0xFF)); // low 8 bits, empty bus
        QCOMPARE(TMBlockStream(s.handle, nullptr, 3), int16_t(TMEX_BAD_ARGUMENT));
        QCOMPARE(TMBlockStream(s.handle, nullptr, 0), int16_t(0));
        uint8_t b[2] = {0x00, 0xFF};
        QCOMPARE(TMBlockStream(s.handle, b, -1), int16_t(TMEX_BAD_ARGUMENT));
        QCOMPARE(TMBlockStream(s.handle, b, 2), int16_t(2));
        QCOMPARE(b[0], uint8_t(0x00));
        QCOMPARE(TMTouchByte(-5, 0xFF), int16_t(TMEX_INVALID_SESSION));
        QCOMPARE(TMNext(s.handle, nullptr), int16_t(TMEX_BAD_ARGUMENT));
    }
};

QTEST_GUILESS_MAIN(OpsTest)
#include "test_ops.moc"
