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

// What happens to the key while it is away from the port.
enum Change {
    Unchanged,
    RecordAdded,  // its dispenser records one fuelling more
    Refilled,     // its dispenser, finding it cleared, records kRecords new fuellings
    PageChanged,  // one record page changes, page 0 not (a torn append, another program)
};

void change(DeviceImage &image, Change what, int page)
{
    switch (what) {
    case Unchanged:
        break;
    case RecordAdded:
        addRecord(image);
        break;
    case Refilled:
        for (int p = 1; p <= kRecords; ++p)
            image.memory.replace(p * 32, 32, recordPage(200 + p));
        image.memory[8] = char(kRecords);
        break;
    case PageChanged:
        image.memory.replace(page * 32, 32, recordPage(300 + page));
        break;
    }
}

// Write Scratchpad (command, TA1, TA2, 32 bytes), Read Scratchpad (command,
// TA1, TA2, E/S, 32 bytes) and Copy Scratchpad up to its E/S byte, after
// which the page is in memory: the key taken away there loses the status
// byte that would have confirmed the copy.
constexpr int kBytesUpToTheCopy = 35 + 36 + 4;

void setDeviceFaults(const QString &network, const RomId &rom, const std::function<void(onewire::sim::DeviceFaults &)> &edit)
{
    onewire::sim::FaultFile faults = onewire::sim::FaultFile::load(network);
    onewire::sim::DeviceFaults f = faults.device(rom);
    edit(f);
    faults.setDevice(rom, f);
    QVERIFY(faults.save(network));
}

// A dispenser key with kRecords records (or a key as it comes blank) on the
// test port and the copier's state machine started on it, its dumps going to
// a folder of their own.
struct CopyRun
{
    explicit CopyRun(uint8_t family, bool blank = false)
    {
        rom = r.port.lay(family, 0x77, [&](DeviceImage &i) {
            if (!blank) {
                i.memory.replace(0, 32, dispenserHeader(kRecords));
                for (int p = 1; p <= kRecords; ++p)
                    i.memory.replace(p * 32, 32, recordPage(p));
            }
            laid = i.memory;
        });
        hostSlots[18] = dumps.path() + u'/';
        HostParams = &slotList;
        r.core.DataMemo = deviceTypeTableText();
        r.core.ParseTypes();
        r.core.ReadButtonClick();
    }
    ~CopyRun() { HostParams = nullptr; }

    bool tickUntil(const std::function<bool()> &done, int ticks = 3000)
    {
        for (int i = 0; i < ticks; ++i) {
            if (done())
                return true;
            r.core.IdleTimerTimer();
        }
        return done();
    }
    void ticks(int n)
    {
        for (int i = 0; i < n; ++i)
            r.core.IdleTimerTimer();
    }
    // The key as the write-back leaves it: its record count cleared.
    QByteArray copied() const
    {
        QByteArray m = laid;
        m[8] = 0;
        return m;
    }
    QString done() const { return QStringLiteral("Kopiowanie zakończone"); }
    QString changedBox() const { return QString::fromUtf8(kKeyChangedText); }

    ReadingFixture r;
    RomId rom;
    QByteArray laid;
    QTemporaryDir dumps;
    QStringList hostSlots = QStringList(30);
    QStringList *slotList = &hostSlots;
};

} // namespace

class KeyChangedTest : public QObject
{
    Q_OBJECT

private slots:
    void keyBackFromItsDispenser_data();
    void keyBackFromItsDispenser();
    void keyAwayBetweenTwoPagesOfTheAcceptance();
    void aMisreadCountsOnlyWhenItRepeats_data();
    void aMisreadCountsOnlyWhenItRepeats();
    void epromRoadComparesBlankPages_data();
    void epromRoadComparesBlankPages();
    void noDumpSavedNothingWritten();
};

void KeyChangedTest::keyBackFromItsDispenser_data()
{
    // leaveAt: the write-back's record (page) at which the key leaves the
    // port, or -1 for the end of the reading (before the destination is
    // accepted). answerLost: the write of that record reached the key and
    // the key left before its confirmation; else it left before the write.
    QTest::addColumn<int>("family");
    QTest::addColumn<int>("leaveAt");
    QTest::addColumn<bool>("answerLost");
    QTest::addColumn<int>("change");
    QTest::addColumn<int>("page");

    struct Row
    {
        const char *name;
        int leaveAt;
        bool answerLost;
        Change change;
        int page;
    };
    const Row rows[] = {
        {"after the reading, a record more", -1, false, RecordAdded, 0},
        {"after the reading, cleared and refilled to the same count", -1, false, Refilled, 0},
        {"after the reading, unchanged", -1, false, Unchanged, 0},
        {"page 0 reached the key, answer lost, refilled to the same count", 0, true, Refilled, 0},
        {"page 0 reached the key, answer lost, unchanged", 0, true, Unchanged, 0},
        {"start, a record more", 0, false, RecordAdded, 0},
        {"start, page 3 changed", 0, false, PageChanged, 3},
        {"start, unchanged", 0, false, Unchanged, 0},
        {"middle, a record more", 3, false, RecordAdded, 0},
        {"middle, written page 1 changed", 3, false, PageChanged, 1},
        {"middle, page 4 not written yet changed", 3, false, PageChanged, 4},
        {"middle, page 3 reached the key, answer lost, page 3 changed", 3, true, PageChanged, 3},
        {"middle, page 3 reached the key, answer lost, unchanged", 3, true, Unchanged, 0},
        {"middle, unchanged", 3, false, Unchanged, 0},
        {"end, written page 2 changed", 5, false, PageChanged, 2},
        {"end, last page changed", 5, false, PageChanged, 5},
        {"end, last page reached the key, answer lost, unchanged", 5, true, Unchanged, 0},
        {"end, unchanged", 5, false, Unchanged, 0},
    };
    // Byte by byte, read twice (DS1993, DS1996); through the CRC-checked
    // read with counters (DS1963L).
    const std::pair<const char *, int> families[] = {{"DS1993", 0x06}, {"DS1996", 0x0C}, {"DS1963L", 0x1A}};
    for (const auto &[part, family] : families) {
        for (const Row &row : rows) {
            QTest::addRow("%s, %s", part, row.name)
                << family << row.leaveAt << row.answerLost << int(row.change) << row.page;
        }
    }
}

void KeyChangedTest::keyBackFromItsDispenser()
{
    QFETCH(int, family);
    QFETCH(int, leaveAt);
    QFETCH(bool, answerLost);
    QFETCH(int, change);
    QFETCH(int, page);

    CopyRun run{uint8_t(family)};
    ReadingFixture &r = run.r;
    QCOMPARE(r.core.IdleState, int16_t(1));
    if (leaveAt < 0)
        QVERIFY(run.tickUntil([&] { return r.core.IdleState == 101; })); // the end-of-reading beep
    else
        QVERIFY(run.tickUntil([&] { return r.core.IdleState == 7 && r.core.WriteIndex == leaveAt; }));

    DeviceImage away = r.port.image(run.rom);
    if (answerLost) {
        setDeviceFaults(r.port.network, run.rom, [](auto &f) { f.vanishAfterBytes = kBytesUpToTheCopy; });
        r.core.IdleTimerTimer();
        QVERIFY(r.core.NoDeviceShown);
        away = r.port.image(run.rom);
        // The page reached the key: page 0 as written, a record page as it was.
        QByteArray written = run.laid.mid(leaveAt * 32, 32);
        if (leaveAt == 0)
            written[8] = 0;
        QCOMPARE(away.memory.mid(leaveAt * 32, 32), written);
    } else {
        r.port.remove(run.rom);
    }
    // Away from the port for some ticks.
    run.ticks(8);
    QVERIFY(r.core.IdleState == 6 || r.core.IdleState == 7);
    if (leaveAt >= 0)
        QVERIFY(r.core.NoDeviceShown);
    ::change(away, Change(change), page);
    QVERIFY(onewire::sim::FaultFile::clear(r.port.network));
    QVERIFY(away.save(r.port.path(run.rom)));

    QVERIFY(run.tickUntil([&] { return r.core.IdleState == 0; }));
    QVERIFY(!r.core.NoDeviceShown);
    const DeviceImage after = r.port.image(run.rom);
    if (change != Unchanged) {
        // Nothing more written: the key keeps what it came back with.
        QCOMPARE(r.messages.boxes, QStringList{run.changedBox()});
        QCOMPARE(after.memory, away.memory);
    } else {
        QCOMPARE(r.messages.boxes, QStringList{run.done()});
        QCOMPARE(after.memory, run.copied());
    }
}

// The acceptance has compared page 0 and not yet page 1 when the key leaves,
// gets a record more and comes back: page 0 is compared again.
void KeyChangedTest::keyAwayBetweenTwoPagesOfTheAcceptance()
{
    CopyRun run(0x0C);
    ReadingFixture &r = run.r;
    QVERIFY(run.tickUntil([&] { return r.core.IdleState == 6; }));
    // The bits the key sends from here on, counted by a flip that never comes.
    setDeviceFaults(r.port.network, run.rom, [](auto &f) {
        f.flipEvery = 1 << 30;
        f.flipCount = 0;
    });
    const auto bitsSent = [&] {
        return onewire::sim::FaultFile::load(r.port.network).device(run.rom).flipCount;
    };
    // Page 0 is read twice, byte by byte: 2 x 256 bits.
    QVERIFY(run.tickUntil([&] { return bitsSent() > 0; }));
    QCOMPARE(bitsSent(), 512);
    QCOMPARE(r.core.IdleState, int16_t(6));

    DeviceImage away = r.port.image(run.rom);
    r.port.remove(run.rom);
    run.ticks(5);
    addRecord(away);
    QVERIFY(away.save(r.port.path(run.rom)));

    QVERIFY(run.tickUntil([&] { return r.core.IdleState == 0; }));
    QCOMPARE(r.messages.boxes, QStringList{run.changedBox()});
    QCOMPARE(r.port.image(run.rom).memory, away.memory);
}

void KeyChangedTest::aMisreadCountsOnlyWhenItRepeats_data()
{
    // Every 256th bit the key sends is inverted: the last bit of every page
    // read byte by byte, so that both reads of one comparison agree on the
    // wrong byte. flips: how many such reads.
    QTest::addColumn<int>("flips");
    QTest::addColumn<bool>("stopped");
    QTest::newRow("one misread comparison, not repeated") << 2 << false;
    QTest::newRow("the misread repeats in a new session") << 4 << true;
}

void KeyChangedTest::aMisreadCountsOnlyWhenItRepeats()
{
    QFETCH(int, flips);
    QFETCH(bool, stopped);

    CopyRun run(0x0C);
    ReadingFixture &r = run.r;
    QVERIFY(run.tickUntil([&] { return r.core.IdleState == 7 && r.core.WriteIndex == 3; }));
    DeviceImage away = r.port.image(run.rom);
    r.port.remove(run.rom);
    run.ticks(4);
    QVERIFY(r.core.NoDeviceShown);
    setDeviceFaults(r.port.network, run.rom, [&](auto &f) {
        f.flipEvery = 256;
        f.flipLimit = flips;
        f.flipCount = 0;
    });
    QVERIFY(away.save(r.port.path(run.rom)));

    QVERIFY(run.tickUntil([&] { return r.core.IdleState == 0; }));
    const DeviceImage after = r.port.image(run.rom);
    QCOMPARE(after.memory, stopped ? away.memory : run.copied());
    QCOMPARE(r.messages.boxes, QStringList{stopped ? run.changedBox() : run.done()});
}

void KeyChangedTest::epromRoadComparesBlankPages_data()
{
    QTest::addColumn<bool>("pageProgrammedWhileAway");
    QTest::newRow("unchanged") << false;
    QTest::newRow("a blank page got data") << true;
}

// An add-only EPROM key (DS1985) that reads blank: every page is in the dump
// and blank-tested before programming; a page not programmed yet must still
// be blank when the key comes back.
void KeyChangedTest::epromRoadComparesBlankPages()
{
    QFETCH(bool, pageProgrammedWhileAway);

    CopyRun run(0x0B, true);
    ReadingFixture &r = run.r;
    const RomId rom = run.rom;
    QVERIFY(run.tickUntil([&] { return r.core.IdleState == 8 && r.core.WriteIndex == 2; }, 5000));

    DeviceImage away = r.port.image(rom);
    r.port.remove(rom);
    run.ticks(4);
    QVERIFY(r.core.NoDeviceShown);
    QCOMPARE(r.core.IdleState, int16_t(8));
    if (pageProgrammedWhileAway)
        away.memory.replace(10 * 32, 32, recordPage(10));
    QVERIFY(away.save(r.port.path(rom)));

    QVERIFY(run.tickUntil([&] { return r.core.IdleState == 0; }, 5000));
    const DeviceImage after = r.port.image(rom);
    if (pageProgrammedWhileAway) {
        QCOMPARE(r.messages.boxes, QStringList{run.changedBox()});
        QCOMPARE(after.memory, away.memory);
    } else {
        QCOMPARE(r.messages.boxes, QStringList{run.done()});
        QCOMPARE(after.memory, run.copied());
    }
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
