// The driver's extended page read says how many data bytes it gave. The
// simulated driver always gives 32; this test puts a driver in front of it
// that reports other counts, to see what the reading makes of them.

#include <QtTest>

#include "readingfixture.h"
#include "readmemory.h"

#include <dlfcn.h>

namespace {

int16_t g_reportedCount = 0; // 0: what the driver says

} // namespace

extern "C" int16_t TMExtendedReadPage(int32_t session, void *state, int16_t page, uint8_t *buffer, int16_t flags)
{
    using Read = int16_t (*)(int32_t, void *, int16_t, uint8_t *, int16_t);
    static const auto real = reinterpret_cast<Read>(dlsym(RTLD_NEXT, "TMExtendedReadPage"));
    const int16_t n = real(session, state, page, buffer, flags);
    if (n < 1 || g_reportedCount == 0)
        return n;
    buffer[32] = 0x00; // not redirected
    buffer[33] = 0x5A;
    return g_reportedCount;
}

class ExtendedReadCountTest : public QObject
{
    Q_OBJECT
private slots:
    void counts_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("result");
        QTest::newRow("31") << 31 << 1;
        QTest::newRow("33, the most a record holds") << 33 << 1;
        QTest::newRow("34 is refused") << 34 << int(kPageReadTooLong);
        QTest::newRow("200 is refused") << 200 << int(kPageReadTooLong);
    }
    void counts()
    {
        QFETCH(int, count);
        QFETCH(int, result);
        ReadingFixture f;
        const QByteArray memory = dispenserHeader(2) + memoryPattern(2048 - 32);
        const onewire::RomId rom = f.port.lay(0x0B, 0x21, [&](onewire::DeviceImage &i) { i.memory = memory; });
        f.startReading(rom, kMemoryEprom, 64);
        QCOMPARE(f.tick(), int16_t(2)); // page 0 created

        g_reportedCount = int16_t(count);
        const int16_t r = f.tick();
        g_reportedCount = 0;
        if (result == 1) {
            QCOMPARE(r, int16_t(2));
            QCOMPARE(f.core.ReadStep, int16_t(2));
            QCOMPARE(f.core.CurrentRecord->ByteCount, int16_t(count));
            QCOMPARE(QByteArray(reinterpret_cast<const char *>(f.core.CurrentRecord->PageData.data()), 34).left(count),
                     (memory.left(32) + QByteArray("\x00\x5A", 2)).left(count));
        } else {
            // Refused as a driver error: the record keeps what it had and the
            // page is read again at the next call.
            QCOMPARE(r, int16_t(result));
            QCOMPARE(f.core.ReadStep, int16_t(1));
            QCOMPARE(f.core.CurrentRecord->ByteCount, int16_t(32));
            QVERIFY(f.core.CurrentRecord->PageCaption.isEmpty());
            QCOMPARE(f.core.CurrentRecord->PageData[0], uint8_t(0));
            QCOMPARE(f.tick(), int16_t(2)); // the driver's own count: accepted
            QCOMPARE(f.core.CurrentRecord->ByteCount, int16_t(32));
        }
    }
};

QTEST_GUILESS_MAIN(ExtendedReadCountTest)
#include "test_extendedreadcount.moc"
