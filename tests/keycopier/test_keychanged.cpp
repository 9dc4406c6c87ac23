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

// The EEPROM key with an application register, and what its register holds
// before the copy locks it.
constexpr uint8_t kDs1971 = 0x14;
const QByteArray kDs1971Register = QByteArrayLiteral("REG-1971");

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
                for (int p = 1; p <= kRecords && (p + 1) * 32 <= i.memory.size(); ++p)
                    i.memory.replace(p * 32, 32, recordPage(p));
            }
            if (family == kDs1971) // its application register, not locked yet
                i.regScratchpad = kDs1971Register;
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

    // The bits the key sends from here on, counted by a flip that never
    // comes (set again after the key's file was laid anew).
    void countBitsSent() const
    {
        setDeviceFaults(r.port.network, rom, [](auto &f) {
            f.flipEvery = 1 << 30;
            f.flipCount = 0;
        });
    }
    qint64 bitsSent() const { return onewire::sim::FaultFile::load(r.port.network).device(rom).flipCount; }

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
    void keyAwayBetweenTwoPagesOfTheAcceptance_data();
    void keyAwayBetweenTwoPagesOfTheAcceptance();
    void keyChangedOnTheReaderWhileTheCopierWasIdle();
    void theAcceptancesPages_data();
    void theAcceptancesPages();
    void ds1971CopyAndLockAreReadBack_data();
    void ds1971CopyAndLockAreReadBack();
    void ds1971RegisterLockedWithOtherBytes();
    void aMisreadCountsOnlyWhenItRepeats_data();
    void aMisreadCountsOnlyWhenItRepeats();
    void epromRoadComparesBlankPages_data();
    void epromRoadComparesBlankPages();
    void noDumpSavedNothingWritten();
};

void KeyChangedTest::keyBackFromItsDispenser_data()
{
    // leaveAt: the write-back's record (page) at which the key leaves the
    // port; -1 for the end of the reading, -2 for the start of the
    // acceptance (before its first search), both before the destination is
    // accepted. answerLost: the write of that record reached the key and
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
        {"after the reading, page 3 changed", -1, false, PageChanged, 3},
        // The acceptance's search misses the key: every page is compared.
        {"acceptance, page 3 changed", -2, false, PageChanged, 3},
        {"acceptance, last page changed", -2, false, PageChanged, 5},
        {"acceptance, unchanged", -2, false, Unchanged, 0},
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
    if (leaveAt == -1)
        QVERIFY(run.tickUntil([&] { return r.core.IdleState == 101; })); // the end-of-reading beep
    else if (leaveAt == -2)
        QVERIFY(run.tickUntil([&] { return r.core.IdleState == 6; }));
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

void KeyChangedTest::keyAwayBetweenTwoPagesOfTheAcceptance_data()
{
    QTest::addColumn<int>("change");
    QTest::addColumn<int>("page");
    QTest::newRow("a record more") << int(RecordAdded) << 0;
    // Page 0 and page 1 as read: only the whole comparison sees it.
    QTest::newRow("page 3 rewritten, the count kept") << int(PageChanged) << 3;
}

// The acceptance has compared page 0 and not yet page 1 when the key leaves,
// changes and comes back: its read of page 1 failed, so every page is
// compared, from page 0.
void KeyChangedTest::keyAwayBetweenTwoPagesOfTheAcceptance()
{
    QFETCH(int, change);
    QFETCH(int, page);
    CopyRun run(0x0C);
    ReadingFixture &r = run.r;
    QVERIFY(run.tickUntil([&] { return r.core.IdleState == 6; }));
    run.countBitsSent();
    // Page 0 is read twice, byte by byte: 2 x 256 bits.
    QVERIFY(run.tickUntil([&] { return run.bitsSent() > 0; }));
    QCOMPARE(run.bitsSent(), 512);
    QCOMPARE(r.core.IdleState, int16_t(6));

    DeviceImage away = r.port.image(run.rom);
    r.port.remove(run.rom);
    run.ticks(5);
    ::change(away, Change(change), page);
    QVERIFY(away.save(r.port.path(run.rom)));

    QVERIFY(run.tickUntil([&] { return r.core.IdleState == 0; }));
    QCOMPARE(r.messages.boxes, QStringList{run.changedBox()});
    QCOMPARE(r.port.image(run.rom).memory, away.memory);
}

// The reading done, the port is checked again and the machine is idle until
// the write command: it followed the key in neither, so the key, though
// never missed by a search, is compared whole, and a record page rewritten
// meanwhile (page 0 and page 1 as read) stops the copy.
void KeyChangedTest::keyChangedOnTheReaderWhileTheCopierWasIdle()
{
    CopyRun run(0x0C);
    ReadingFixture &r = run.r;
    QVERIFY(run.tickUntil([&] { return r.core.IdleState == 6; }));
    r.core.checkPortStep = [] { return true; };
    r.core.MenuPortClick();
    run.ticks(3);
    QCOMPARE(r.core.IdleState, int16_t(0));
    DeviceImage changed = r.port.image(run.rom);
    ::change(changed, PageChanged, 4);
    QVERIFY(changed.save(r.port.path(run.rom)));

    r.core.WriteButtonClick();
    QVERIFY(run.tickUntil([&] { return r.core.IdleState == 0; }));
    QCOMPARE(r.messages.boxes, QStringList{run.changedBox()});
    QCOMPARE(r.port.image(run.rom).memory, changed.memory);
}

void KeyChangedTest::theAcceptancesPages_data()
{
    QTest::addColumn<int>("family");
    QTest::addColumn<bool>("leaves");
    QTest::addColumn<int>("pages");
    const std::pair<const char *, int> families[] = {{"DS1993", 0x06}, {"DS1996", 0x0C}, {"DS1963L", 0x1A}};
    for (const auto &[part, family] : families) {
        // Page 0 and page 1.
        QTest::addRow("%s, the key stays", part) << family << false << 2;
        // Page 0 and the kRecords record pages.
        QTest::addRow("%s, the key is away at the acceptance's search", part) << family << true << kRecords + 1;
    }
}

// How many pages the acceptance reads (one a tick, each tick's reads seen in
// the bits the key sends): of a key that stayed on the reader since its
// reading, page 0 and page 1; of one the search did not find meanwhile,
// every page of the dump. Either way the copy then completes.
void KeyChangedTest::theAcceptancesPages()
{
    QFETCH(int, family);
    QFETCH(bool, leaves);
    QFETCH(int, pages);
    CopyRun run{uint8_t(family)};
    ReadingFixture &r = run.r;
    QVERIFY(run.tickUntil([&] { return r.core.IdleState == 6; }));
    if (leaves) {
        const DeviceImage away = r.port.image(run.rom);
        r.port.remove(run.rom);
        run.ticks(4);
        QCOMPARE(r.core.IdleState, int16_t(6));
        QVERIFY(away.save(r.port.path(run.rom)));
    }
    run.countBitsSent();
    int pagesRead = 0;
    qint64 bits = 0;
    for (int i = 0; i < 100 && r.core.IdleState == 6; ++i) {
        r.core.IdleTimerTimer();
        if (run.bitsSent() != bits)
            ++pagesRead;
        bits = run.bitsSent();
    }
    QCOMPARE(r.core.IdleState, int16_t(7));
    QCOMPARE(pagesRead, pages);

    QVERIFY(run.tickUntil([&] { return r.core.IdleState == 0; }));
    QCOMPARE(r.messages.boxes, QStringList{run.done()});
    QCOMPARE(r.port.image(run.rom).memory, run.copied());
}

void KeyChangedTest::ds1971CopyAndLockAreReadBack_data()
{
    // record: the write-back's record the key leaves at (0 the application
    // register, 1 page 0); bytes: the bytes of memory commands of that
    // record's write after which it goes.
    QTest::addColumn<int>("record");
    QTest::addColumn<int>("bytes");
    // Write Application Register (99h, address, 8 bytes), its read-back
    // (C3h, address, 8 bytes), Copy and Lock (5Ah, key A5h), then the
    // Read Status Register of the lock's check (66h).
    constexpr int kUpToTheLock = 10 + 10 + 1;
    QTest::newRow("during the lock") << 0 << kUpToTheLock + 1;
    QTest::newRow("after the lock took, at its check") << 0 << kUpToTheLock + 2;
    // Write Scratchpad (0Fh, address, 32 bytes), Read Scratchpad (AAh,
    // address, 32 bytes), Copy Scratchpad (55h, key A5h).
    constexpr int kUpToTheCopy = 34 + 34 + 1;
    QTest::newRow("after 55h") << 1 << kUpToTheCopy;
    QTest::newRow("during its programming time") << 1 << kUpToTheCopy + 1;
}

// A DS1971 leaves during its write-back at the copy of its page or the
// lock of its register: nothing is reported done while it is away, and when
// it is back the copy completes with the page and the register written and
// locked.
void KeyChangedTest::ds1971CopyAndLockAreReadBack()
{
    QFETCH(int, record);
    QFETCH(int, bytes);
    CopyRun run(kDs1971);
    ReadingFixture &r = run.r;
    QVERIFY(run.tickUntil([&] { return r.core.IdleState == 7 && r.core.WriteIndex == record; }));
    QCOMPARE(r.core.Pages.count(), 2);
    setDeviceFaults(r.port.network, run.rom, [&](auto &f) { f.vanishAfterBytes = bytes; });
    r.core.IdleTimerTimer();
    QVERIFY(r.core.NoDeviceShown);
    run.ticks(8);
    QVERIFY(r.core.NoDeviceShown);
    QCOMPARE(r.core.IdleState, int16_t(7));
    QVERIFY(r.messages.boxes.isEmpty());

    QVERIFY(onewire::sim::FaultFile::clear(r.port.network));
    QVERIFY(run.tickUntil([&] { return r.core.IdleState == 0; }));
    QCOMPARE(r.messages.boxes, QStringList{run.done()});
    const DeviceImage after = r.port.image(run.rom);
    QCOMPARE(after.memory, run.laid);
    QVERIFY(after.registerLocked);
    QCOMPARE(after.reg, kDs1971Register);
}

// A register locked with other bytes than the dump's (here locked on the
// reader after the acceptance) never takes the copy's: the state gives up
// with its own box, and the copy is not reported done.
void KeyChangedTest::ds1971RegisterLockedWithOtherBytes()
{
    CopyRun run(kDs1971);
    ReadingFixture &r = run.r;
    QVERIFY(run.tickUntil([&] { return r.core.IdleState == 7 && r.core.WriteIndex == 0; }));
    DeviceImage locked = r.port.image(run.rom);
    locked.reg = QByteArrayLiteral("OTHER-71");
    locked.registerLocked = true;
    QVERIFY(locked.save(r.port.path(run.rom)));

    QVERIFY(run.tickUntil([&] { return r.core.IdleState == 0; }));
    QCOMPARE(r.messages.boxes, QStringList{QStringLiteral("Zapis do urządzenia nie jest możliwy")});
    const DeviceImage after = r.port.image(run.rom);
    QCOMPARE(after.reg, locked.reg);
    QCOMPARE(after.memory, run.laid);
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
