#pragma once

// A copier core set up to write back onto an emulated key of the test port:
// the saved port, the destination made current in the copier's state buffer
// with its memory type and page count, page records added as a reading or a
// reload leaves them, and a recording of the hidden status label.

#include "copierglobals.h"
#include "simport.h"
#include "tkgencore.h"
#include "writeback.h"

#include <QByteArray>
#include <QStringList>

#include <algorithm>

class StatusLabelRecorder : public TkGenView
{
public:
    void statusLabelChanged(const QString &text) override { labels << text; }
    QStringList labels;
};

class WriteBackFixture
{
public:
    WriteBackFixture()
    {
        resetCopierGlobals();
        SavedPortNum = SimPort::kPort;
        SavedPortType = SimPort::kType;
    }
    ~WriteBackFixture() { resetCopierGlobals(); }

    // Lays a key and takes it as the write-back's destination, as the state
    // machine does after the device search found it.
    onewire::RomId destination(uint8_t family, int16_t memoryType, int16_t pageCount,
                               const std::function<void(onewire::DeviceImage &)> &edit = {})
    {
        const onewire::RomId rom = port.lay(family, 0x4242, edit);
        int16_t words[8];
        for (int i = 0; i < 8; ++i) {
            words[i] = rom.bytes[std::size_t(i)];
            core.RomId[std::size_t(i)] = rom.bytes[std::size_t(i)];
        }
        const int32_t h = TMExtendedStartSession(SimPort::kPort, SimPort::kType, nullptr);
        if (h < 1 || TMRom(h, TmexStateBuffer, words) != 1)
            qFatal("cannot make the destination current");
        TMEndSession(h);
        core.MemoryType = memoryType;
        core.PageCount = pageCount;
        return rom;
    }

    // Appends a record of the page list: a memory page, or the application
    // register with kind kPageKindAppRegister.
    PageInfo &addRecord(int16_t page, const QByteArray &data, int16_t kind = kPageKindMemory)
    {
        PageInfo &record = core.newCurrentRecord();
        record.PageNum = page;
        record.PageKind = kind;
        record.ByteCount = static_cast<int16_t>(data.size());
        std::copy(data.begin(), data.begin() + std::min<qsizetype>(data.size(), kPageDataSize),
                  record.PageData.begin());
        core.addCurrentRecord();
        return *core.CurrentRecord;
    }

    // Changes the faults of a key.
    void editFaults(const onewire::RomId &rom, const std::function<void(onewire::sim::DeviceFaults &)> &edit) const
    {
        onewire::sim::FaultFile faults = onewire::sim::FaultFile::load(port.network);
        onewire::sim::DeviceFaults f = faults.device(rom);
        edit(f);
        faults.setDevice(rom, f);
        QVERIFY(faults.save(port.network));
    }

    // Sets or clears the no-presence fault of a key: takes it away or puts
    // it back.
    void setPresent(const onewire::RomId &rom, bool present) const
    {
        editFaults(rom, [&](onewire::sim::DeviceFaults &f) { f.noPresence = !present; });
    }

    // The key goes after that many more bytes of memory commands.
    void vanishAfter(const onewire::RomId &rom, int bytes) const
    {
        editFaults(rom, [&](onewire::sim::DeviceFaults &f) { f.vanishAfterBytes = bytes; });
    }

    SimPort port;
    StatusLabelRecorder view;
    TkGenCore core{&view};
};

// A driver session in SessionHandle, for the scratchpad functions that work
// inside a session their caller opened.
struct CopierSession
{
    CopierSession() { SessionHandle = TMExtendedStartSession(SavedPortNum, SavedPortType, nullptr); }
    ~CopierSession()
    {
        if (SessionHandle > 0)
            TMEndSession(SessionHandle);
        SessionHandle = 0;
    }
    CopierSession(const CopierSession &) = delete;
    CopierSession &operator=(const CopierSession &) = delete;
};

// 32 bytes of a pattern that differs from page to page.
inline QByteArray pagePattern(int page, int size = 32)
{
    QByteArray out;
    for (int i = 0; i < size; ++i)
        out += static_cast<char>((page * 37 + i * 11 + 5) & 0xFF);
    return out;
}

// A tick source that moves on by one millisecond each time it is asked, and
// tells how far it went.
struct SteppingClock
{
    SteppingClock()
    {
        setTickCountSource([this] { return ++now; });
    }
    ~SteppingClock() { setTickCountSource({}); }
    uint32_t now = 0;
};
