// The destination of a write-back compared with what the copy expects of it:
// on its acceptance, and whenever it answers again after "No Device" in the
// write-back, before anything more is written. A key that went back to its
// dispenser in between may hold records the dump lacks; writing the old dump
// over them would lose them.

#include "readmemory.h"
#include "tkgencore.h"
#include "tmex.h"

#include <algorithm>

namespace {

constexpr uint8_t kBlankByte = 0xFF;

} // namespace

TkGenCore::RecordWrite TkGenCore::recordWrite(int index) const
{
    if (index < 0 || std::size_t(index) >= m_recordWrites.size())
        return RecordWrite::AsRead;
    return m_recordWrites[std::size_t(index)];
}

void TkGenCore::setRecordWrite(int index, RecordWrite state)
{
    if (index < 0 || index >= Pages.count())
        return;
    // Grown one by one: a resize with a value would leave a unique symbol of
    // the standard library in unoptimized builds, which keeps the copier's
    // library from unloading.
    while (m_recordWrites.size() < std::size_t(Pages.count()))
        m_recordWrites.push_back(RecordWrite::AsRead);
    m_recordWrites[std::size_t(index)] = state;
}

void TkGenCore::noteWriteStarted(int index)
{
    if (recordWrite(index) != RecordWrite::Written)
        setRecordWrite(index, RecordWrite::Unconfirmed);
}

void TkGenCore::noteWriteConfirmed(int index)
{
    setRecordWrite(index, RecordWrite::Written);
}

bool TkGenCore::writeBackBegun() const
{
    return std::any_of(m_recordWrites.begin(), m_recordWrites.end(),
                       [](RecordWrite w) { return w != RecordWrite::AsRead; });
}

int TkGenCore::pageIndex(int16_t page) const
{
    for (int i = 0; i < Pages.count(); ++i) {
        if (Pages[i].PageKind == kPageKindMemory && Pages[i].PageNum == page)
            return i;
    }
    return -1;
}

bool TkGenCore::holdsExpected(int index, const PageInfo &probe) const
{
    const PageInfo &written = Pages[index];
    const int count = written.usableByteCount();
    if (probe.usableByteCount() < count)
        return false;
    // The page as the key held it when it was read: the reload cleared the
    // record count of the first record only.
    const PageInfo &asRead = index == 0 && m_firstRecordAsFiled ? *m_firstRecordAsFiled : written;
    const auto got = probe.PageData.begin();
    const auto sameAs = [&](const PageInfo &form) { return std::equal(got, got + count, form.PageData.begin()); };

    switch (recordWrite(index)) {
    case RecordWrite::AsRead:
        return sameAs(asRead);
    case RecordWrite::Blank:
        return std::all_of(got, got + count, [](uint8_t b) { return b == kBlankByte; });
    case RecordWrite::Written:
        return sameAs(written);
    case RecordWrite::Unconfirmed:
        break;
    }
    if (MemoryType != kMemoryEprom) // a scratchpad copy changes the whole page at once
        return sameAs(asRead) || sameAs(written);

    // An EPROM page is programmed byte by byte onto a blank page: the bytes
    // before BytesWritten are confirmed; the byte at it may be on its way
    // (a programmed bit goes from 1 to 0, so every 1 of the byte it must
    // become is still 1); the bytes after it are blank.
    const int confirmed = std::clamp<int>(written.BytesWritten, 0, count);
    for (int i = 0; i < count; ++i) {
        const uint8_t want = written.PageData[std::size_t(i)];
        const uint8_t b = probe.PageData[std::size_t(i)];
        const bool good = i < confirmed ? b == want : i == confirmed ? (b & want) == want : b == kBlankByte;
        if (!good)
            return false;
    }
    return true;
}

void TkGenCore::restartDestinationCheck()
{
    m_check.active = false;
}

void TkGenCore::noteDestinationAnswer(int16_t result)
{
    m_destinationLeft = result == TMEX_NO_DEVICE;
    if (m_destinationLeft)
        restartDestinationCheck();
}

bool TkGenCore::destinationCheckUnderWay() const
{
    return m_check.active && m_check.lastTick + 1 == m_tick;
}

int16_t TkGenCore::checkDestinationStep(bool whole)
{
    DestinationCheck &c = m_check;
    // The pages count only when compared on consecutive ticks: a tick
    // without a step (the machine was elsewhere, or searching) may have let
    // the key go and come back.
    if (!destinationCheckUnderWay() || c.whole != whole) {
        c = DestinationCheck{};
        c.active = true;
        c.whole = whole;
        if (whole) {
            for (int i = 0; i < Pages.count(); ++i)
                c.records.push_back(i);
        } else {
            // A dispenser that refilled a cleared key to the count it had
            // rewrote page 1 first.
            for (int16_t page : {int16_t(0), int16_t(1)}) {
                const int index = pageIndex(page);
                if (index >= 0)
                    c.records.push_back(index);
            }
        }
    }
    if (c.next >= c.records.size()) {
        c.active = false;
        return kCheckPassed;
    }
    c.lastTick = m_tick;

    const int index = c.records[c.next];
    if (!c.probing) {
        const PageInfo &record = Pages[index];
        c.probe = PageInfo{};
        c.probe.PageNum = record.PageNum;
        c.probe.PageKind = record.PageKind;
        c.probe.ByteCount = record.ByteCount;
        c.probe.RedirectPage = -1;
        c.probe.StrongAccess = true;
        c.probing = true;
    }
    int16_t r = ReadPage(c.probe);
    if (r == kPageChanged) // a page read byte by byte counts when a second read repeats it
        r = ReadPage(c.probe);
    // A read that failed, disagreed with the one before it or gave another
    // page than expected may have met the key leaving or without it: from
    // here on every record is compared.
    if (r == kPageChanged) {
        m_sourceMayHaveLeft = true;
        return kCheckGoesOn; // the reads disagree: read on at the next step
    }
    if (r != kPageAccepted) {
        m_sourceMayHaveLeft = true;
        c.active = false;
        return r;
    }

    c.probing = false;
    if (!holdsExpected(index, c.probe)) {
        m_sourceMayHaveLeft = true;
        if (c.confirming) {
            c.active = false;
            return kKeyChanged;
        }
        c.confirming = true; // read once more, in a session of its own
        return kCheckGoesOn;
    }
    c.confirming = false;
    if (++c.next < c.records.size())
        return kCheckGoesOn;
    c.active = false;
    return kCheckPassed;
}

void TkGenCore::recheckDestination(const QString &giveUpText, int16_t giveUpState)
{
    const int16_t r = checkDestinationStep(true);
    if (r == kCheckPassed) {
        m_destinationLeft = false;
        NoDevice(false);
    } else if (r == kCheckGoesOn) {
        NoDevice(false);
    } else if (r == kKeyChanged) {
        NoDevice(false);
        keyChanged();
    } else if (resultRule(r)) {
        if (m_messages)
            m_messages->errorBox(giveUpText);
        IdleState = giveUpState;
    }
}

void TkGenCore::noteSourceRead()
{
    m_sourceRom = RomId;
    m_sourceMayHaveLeft = false;
    m_sourceSeenInPass = true; // the pass that found it for the reading
}

void TkGenCore::noteSourceSearch(bool source)
{
    if (m_lastSearch > 0) { // a device found, the pass goes on
        m_sourceSeenInPass = m_sourceSeenInPass || source;
        return;
    }
    // The pass ended (0: no device more, or none on the bus), or the search
    // failed: the next pass starts afresh.
    if (m_lastSearch < 0 || !m_sourceSeenInPass)
        m_sourceMayHaveLeft = true;
    m_sourceSeenInPass = false;
}

void TkGenCore::keyChanged()
{
    IdleState = 0; // idle
    if (m_messages)
        m_messages->errorBox(QString::fromUtf8(kKeyChangedText));
}
