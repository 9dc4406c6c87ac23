// A key that changes between its reading and its write-back is never
// overwritten with the old dump: the copier's state machine, tick by tick, on
// a dispenser key of the simulated network that leaves the port, gets a
// record more from its dispenser (or comes back as it left) and returns.
#include <QtTest>

#include "devicetypes.h"
#include "readingfixture.h"

#include <QTemporaryDir>

using onewire::DeviceImage;
using onewire::RomId;

namespace {

constexpr int kRecords = 5;

// A record page as a dispenser writes it; seed makes each one different.
QByteArray recordPage(int seed)
{
    QByteArray page(32, '\0');
    for (int i = 0; i < 32; ++i)
        page[i] = char((seed * 13 + i * 5 + 1) & 0x7F);
    return page;
}

// The dispenser adds a record: the page after the last one, the count + 1.
void addRecord(DeviceImage &image)
{
    const int count = uint8_t(image.memory[8]);
    image.memory.replace((count + 1) * 32, 32, recordPage(100 + count));
    image.memory[8] = char(count + 1);
}

} // namespace

class KeyChangedTest : public QObject
{
    Q_OBJECT

private slots:
    void keyBackFromItsDispenser_data();
    void keyBackFromItsDispenser();
    void noDumpSavedNothingWritten();
};

void KeyChangedTest::keyBackFromItsDispenser_data()
{
    // leaveAt: the write-back's record at which the key leaves the port, or
    // -1 for the end of the reading (before the destination is accepted).
    QTest::addColumn<int>("leaveAt");
    QTest::addColumn<bool>("recordAdded");
    QTest::newRow("after the reading, a record more") << -1 << true;
    QTest::newRow("before page 0 is written, a record more") << 0 << true;
    QTest::newRow("after page 0 was written, a record more") << 3 << true;
    QTest::newRow("after the reading, unchanged") << -1 << false;
    QTest::newRow("before page 0 is written, unchanged") << 0 << false;
    QTest::newRow("after page 0 was written, unchanged") << 3 << false;
}

void KeyChangedTest::keyBackFromItsDispenser()
{
    QFETCH(int, leaveAt);
    QFETCH(bool, recordAdded);

    ReadingFixture r;
    QByteArray memory = dispenserHeader(kRecords) + QByteArray(8192 - 32, '\0');
    for (int p = 1; p <= kRecords; ++p)
        memory.replace(p * 32, 32, recordPage(p));
    const RomId rom = r.port.lay(0x0C, 0x77, [&](DeviceImage &i) { i.memory = memory; });
    QTemporaryDir dumps;
    QStringList hostSlots(30);
    hostSlots[18] = dumps.path() + u'/';
    QStringList *slotList = &hostSlots;
    HostParams = &slotList;

    const auto tickUntil = [&r](const std::function<bool()> &done) {
        for (int i = 0; i < 2000; ++i) {
            if (done())
                return true;
            r.core.IdleTimerTimer();
        }
        return done();
    };

    r.core.DataMemo = deviceTypeTableText();
    r.core.ParseTypes();
    r.core.ReadButtonClick();
    QCOMPARE(r.core.IdleState, int16_t(1));
    if (leaveAt < 0)
        QVERIFY(tickUntil([&] { return r.core.IdleState == 101; })); // the end-of-reading beep
    else
        QVERIFY(tickUntil([&] { return r.core.IdleState == 7 && r.core.WriteIndex == leaveAt; }));

    // Away from the port for some ticks; the dispenser may add a record.
    DeviceImage away = r.port.image(rom);
    r.port.remove(rom);
    for (int i = 0; i < 8; ++i)
        r.core.IdleTimerTimer();
    QVERIFY(r.core.IdleState == 6 || r.core.IdleState == 7);
    if (leaveAt >= 0)
        QVERIFY(r.core.NoDeviceShown);
    if (recordAdded)
        addRecord(away);
    QVERIFY(away.save(r.port.path(rom)));

    QVERIFY(tickUntil([&] { return r.core.IdleState == 0; }));
    QVERIFY(!r.core.NoDeviceShown);
    const DeviceImage after = r.port.image(rom);
    if (recordAdded) {
        // Nothing more written: the key keeps every record, the new one too.
        QCOMPARE(r.messages.boxes, QStringList{QString::fromUtf8(kKeyChangedText)});
        QCOMPARE(after.memory, away.memory);
        QCOMPARE(uint8_t(after.memory[8]), uint8_t(leaveAt > 0 ? 1 : kRecords + 1));
    } else {
        QCOMPARE(r.messages.boxes, QStringList{QStringLiteral("Kopiowanie zakończone")});
        QByteArray cleared = memory;
        cleared[8] = 0;
        QCOMPARE(after.memory, cleared);
    }
    HostParams = nullptr;
}


// Neither the dump folder nor the host program's folder takes the dump: the
// save's error stops the machine before anything is written to the key.
void KeyChangedTest::noDumpSavedNothingWritten()
{
    ReadingFixture r;
    const QByteArray memory = dispenserHeader(kRecords) + QByteArray(8192 - 32, '\x11');
    const RomId rom = r.port.lay(0x0C, 0x78, [&](DeviceImage &i) { i.memory = memory; });
    QTemporaryDir dir;
    // Plain files where the folders should be: no one can write in them.
    QFile plain(dir.filePath(QStringLiteral("plain")));
    QVERIFY(plain.open(QIODevice::WriteOnly));
    plain.close();
    QStringList hostSlots(30);
    hostSlots[18] = plain.fileName() + u'/';
    QStringList *slotList = &hostSlots;
    HostParams = &slotList;
    r.core.HostProgramFolder = plain.fileName() + u'/';
    r.core.DataMemo = deviceTypeTableText();
    r.core.ParseTypes();

    r.core.ReadButtonClick();
    bool stopped = false;
    for (int i = 0; i < 2000 && !stopped; ++i) {
        try {
            r.core.IdleTimerTimer();
        } catch (const CopierError &) {
            stopped = true;
        }
    }
    QVERIFY(stopped);
    QVERIFY(hostSlots[0].isEmpty());
    QCOMPARE(r.port.image(rom).memory, memory);
    HostParams = nullptr;
}

QTEST_GUILESS_MAIN(KeyChangedTest)
#include "test_keychanged.moc"
