#pragma once

// A copier core set up as the copier window leaves it before a reading, on
// the simulated test port, with scripted message boxes; and the state
// machine's way of calling ReadMemory, one tick at a time.

#include "../onewire/simport.h"

#include "copierglobals.h"
#include "copiermessages.h"
#include "tkgencore.h"

#include <QList>
#include <QStringList>

// Records the copier's beeps and messages; every box is answered OK.
class RecordingMessages : public CopierMessages
{
public:
    void beep(CopierBeep kind) override { beeps.append(kind); }
    CopierAnswer messageBox(const QString &text, CopierIcon, CopierButtons) override
    {
        boxes.append(text);
        return CopierAnswer::Ok;
    }
    void showMessage(const QString &text) override { messages.append(text); }

    QList<CopierBeep> beeps;
    QStringList boxes;
    QStringList messages;
};

// Page 0 of a dispenser key: designation, record count in byte 8, dispenser
// number in bytes 9 to 15, the rest filled.
inline QByteArray dispenserHeader(uint8_t recordCount, const QByteArray &number = QByteArrayLiteral("0012345"))
{
    QByteArray page(32, '\0');
    page.replace(2, 6, QByteArrayLiteral("DYST01"));
    page[8] = char(recordCount);
    for (int i = 0; i < 7 && i < number.size(); ++i)
        page[9 + i] = number[i];
    for (int i = 16; i < 32; ++i)
        page[i] = char(0x40 + i);
    return page;
}

// Distinct bytes for every address of a memory.
inline QByteArray memoryPattern(int size, int seed = 0)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 7 + i / 32 + seed) & 0xFF);
    return bytes;
}

struct ReadingFixture
{
    ReadingFixture()
    {
        resetCopierGlobals();
        SavedPortNum = SimPort::kPort;
        SavedPortType = SimPort::kType;
        // What the window's creation sets.
        core.StartPage = 0;
        core.EndPage = 255;
        core.ReadAll = true;
        core.ProtectTo = 255;
        core.ProtectAll = true;
        core.DispenserSerial = QStringLiteral("000000000000");
        core.ReadStep = 0;
        core.NextKind = 4;
    }

    // The state machine has found rom and taken its entry: a reading starts.
    void startReading(const onewire::RomId &rom, int16_t memoryType, int16_t pageCount)
    {
        core.ReadButtonClick(); // "Przerwij odczyt", state 1, empty list
        for (int i = 0; i < 8; ++i)
            core.RomId[std::size_t(i)] = rom.bytes[std::size_t(i)];
        core.MemoryType = memoryType;
        core.PageCount = pageCount;
        core.IdleState = 2;
    }

    // One tick of state 2: ReadAll as the tick computes it, then ReadMemory.
    int16_t tick()
    {
        core.ReadAll = core.EndPage == 255;
        return core.ReadMemory();
    }

    // Ticks until ReadMemory gives 4 or stops the reading (0 with the window
    // idle); the last result, or 2 when maxTicks ran out.
    int16_t readToEnd(int maxTicks = 20000)
    {
        for (int i = 0; i < maxTicks; ++i) {
            const int16_t r = tick();
            ++ticks;
            if (r == 4 || (r == 0 && core.IdleState == 0))
                return r;
        }
        return 2;
    }

    QByteArray pageBytes(int index) const
    {
        const PageInfo &p = core.Pages[index];
        return QByteArray(reinterpret_cast<const char *>(p.PageData.data()), p.ByteCount);
    }

    SimPort port;
    RecordingMessages messages;
    TkGenCore core{nullptr, &messages};
    int ticks = 0;
};
