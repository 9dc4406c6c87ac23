#include "readmemory.h"
#include "cp1250.h"

#include "copierglobals.h"
#include "pageview.h"
#include "tkgencore.h"
#include "tmex.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int kHeaderCountByte = 8;  // LiczbaZapisow: number of record pages
constexpr int kHeaderSerialFirst = 9;
constexpr int kHeaderSerialLast = 15;
constexpr int kPageBytes = 32;
constexpr int kAppRegisterBytes = 8;
constexpr int16_t kNextKindUndecided = 4;

constexpr uint8_t kReadMemoryCommand = 0xF0;
constexpr uint8_t kReadAppRegisterCommand = 0xC3;

// The extended page read's buffer: the driver fills at least 40 bytes (data,
// redirection byte, counter and tamper bytes); the rest is spare.
constexpr int kExtendedBufferSize = 64;

QString hexBytes(const uint8_t *bytes, int count)
{
    QString text;
    for (int i = 0; i < count; ++i)
        text += QStringLiteral("%1").arg(bytes[i], 2, 16, QLatin1Char('0')).toUpper();
    return text;
}

} // namespace

QString dispenserSerialFromHeader(QByteArrayView header)
{
    QString serial;
    for (int i = kHeaderSerialFirst; i <= kHeaderSerialLast && i < header.size(); ++i) {
        const auto b = uint8_t(header[i]);
        if (b != 0)
            serial += cp1250::toChar(b);
    }
    return serial;
}

int16_t TkGenCore::ReadMemory()
{
    switch (ReadStep) {
    case 0: {
        PageInfo &record = newCurrentRecord();
        if (NextKind == kNextKindUndecided) {
            if (MemoryType == kMemoryEeprom) {
                NextKind = kPageKindAppRegister;
            } else {
                NextKind = kPageKindMemory;
                NextPage = (!ReadAll && StartPage < PageCount) ? StartPage : int16_t(0);
            }
        }
        record.ByteCount = NextKind == kPageKindAppRegister ? kAppRegisterBytes : kPageBytes;
        record.PageKind = NextKind;
        record.PageNum = NextPage; // the application register's read replaces it
        record.RedirectPage = -1;
        record.StrongAccess = true;
        ReadStep = 1;
        return kReadStepDone;
    }
    case 1: {
        if (!CurrentRecord) { // nothing to read: start with a new record
            ReadStep = 0;
            return kReadStepDone;
        }
        const int16_t r = ReadPage(*CurrentRecord);
        if (r != kPageAccepted)
            return r;
        ReadStep = 2;
        return kReadStepDone;
    }
    default:
        break;
    }

    // Step 2: add the record and choose the next one.
    const int index = addCurrentRecord();
    if (index < 0)
        return kReadComplete; // called again after the last record: nothing more to add
    const PageInfo &record = Pages[index];

    if (record.PageKind == kPageKindMemory && index == (Pages[0].PageKind == kPageKindAppRegister ? 1 : 0)) {
        if (!applyFirstPageRules(record))
            return kReadStopped;
    }

    setProgress(Pages.count());
    PageFormatCheck(index);

    const PageInfo &added = Pages[index];
    if (added.PageKind == kPageKindAppRegister) {
        NextPage = 0;
        NextKind = kPageKindMemory;
        ReadStep = 0;
        return kReadStepDone;
    }
    if (added.PageNum >= PageCount - 1)
        return kReadComplete;
    if (ReadAll || added.PageNum < EndPage) {
        NextPage = int16_t(added.PageNum + 1);
        ReadStep = 0;
        return kReadStepDone;
    }
    return kReadComplete;
}

// readmemory.cpp: the dispenser rules on the first memory page of a reading.
bool TkGenCore::applyFirstPageRules(const PageInfo &first)
{
    const auto stop = [this](const QString &why) {
        // Stop as the stop button does, whatever its caption says now.
        setReadButtonCaption(QString::fromLatin1(kReadButtonStop));
        ReadButtonClick();
        logAdd(why);
    };

    if ((RomId[0] & 0xFF) == kNotAKeyFamily) {
        stop(QStringLiteral("Proszę włożyć klucz do czytnika !!!"));
        return false;
    }
    logAdd(QStringLiteral("Odczyt danych z dystrybutorów serii Kastrel Tovex i Korvu Tovex"));
    EndPage = first.PageData[kHeaderCountByte];
    if (EndPage == 0) {
        stop(QStringLiteral("Brak danych w kluczu"));
        return false;
    }
    DispenserSerial = dispenserSerialFromHeader(
        QByteArrayView(reinterpret_cast<const char *>(first.PageData.data()), kPageBytes));
    logAdd(QStringLiteral("Numer dystrybutora\tSN:") + DispenserSerial);
    logAdd(QStringLiteral("Numer klucza :\t\t") + romText());
    logAdd(QStringLiteral("Ilość danych :\t\t%1B").arg((EndPage + 1) * kPageBytes));
    return true;
}

int16_t TkGenCore::ReadPage(PageInfo &record)
{
    const int32_t session = TMExtendedStartSession(SavedPortNum, SavedPortType, nullptr);
    SessionHandle = session;
    if (session < 1)
        return TMEX_INVALID_SESSION;

    std::array<int16_t, 8> rom = RomId;
    TMRom(session, TmexStateBuffer, rom.data());

    const int16_t access = record.StrongAccess ? TMStrongAccess(session, TmexStateBuffer)
                                               : TMAccess(session, TmexStateBuffer);
    record.StrongAccess = !record.StrongAccess;

    int16_t result;
    if (access != 1) {
        record.StrongAccess = true;
        result = TMEX_NO_DEVICE;
    } else if (MemoryType == kMemoryRam || MemoryType == kMemoryEeprom) {
        result = readPageByBytes(session, record);
    } else if (MemoryType == kMemoryEprom || MemoryType == kMemoryRamCounters
               || MemoryType == kMemoryExtendedReadOnly) {
        result = readPageExtended(session, record);
    } else {
        result = TMEX_NOT_SUPPORTED; // no readable memory: the reading is refused before this
    }
    TMEndSession(session);
    return result;
}

// readmemory.cpp: a page or the application register, byte by byte, accepted
// when this read repeats the one before it.
int16_t TkGenCore::readPageByBytes(int32_t session, PageInfo &record)
{
    // A record not read yet has no caption: its first read always counts as
    // a change, so every page is read at least twice.
    bool changed = record.PageCaption.isEmpty();

    if (record.PageKind == kPageKindAppRegister) {
        record.PageCaption = QStringLiteral("Application Register ");
        record.NextPageNum = 0;
        TMTouchByte(session, kReadAppRegisterCommand);
        record.PageNum = TMTouchByte(session, 0x00);
    } else {
        record.PageCaption = pageCaptionPrefix(record.PageNum);
        const int address = record.PageNum * kPageBytes;
        TMTouchByte(session, kReadMemoryCommand);
        TMTouchByte(session, int16_t(address & 0xFF));
        if (MemoryType != kMemoryEeprom)
            TMTouchByte(session, int16_t((address >> 8) & 0xFF));
        record.NextPageNum = record.PageNum < PageCount ? int16_t(record.PageNum + 1) : int16_t(0);
    }

    const int count = record.usableByteCount();
    for (int i = 0; i < count; ++i) {
        const auto b = uint8_t(TMTouchByte(session, 0xFF) & 0xFF);
        if (record.PageData[std::size_t(i)] != b) {
            record.PageData[std::size_t(i)] = b;
            changed = true;
        }
    }
    return changed ? kPageChanged : kPageAccepted;
}

// readmemory.cpp: a memory page through the driver's extended page read.
int16_t TkGenCore::readPageExtended(int32_t session, PageInfo &record)
{
    uint8_t buffer[kExtendedBufferSize] = {};
    const int16_t n = TMExtendedReadPage(session, TmexStateBuffer, record.PageNum, buffer, 0);
    if (n < 1)
        return n;
    // PageData takes ByteCount + 1 bytes of the buffer; a count above 33
    // would not fit, and no page is that long.
    if (MemoryType != kMemoryRamCounters && n > kPageDataSize - 1)
        return kPageReadTooLong;

    const int16_t following = record.PageNum < PageCount ? int16_t(record.PageNum + 1) : int16_t(0);
    QString caption = pageCaptionPrefix(record.PageNum);
    if (MemoryType == kMemoryRamCounters) {
        record.ByteCount = kPageBytes;
        record.NextPageNum = following;
        caption += QStringLiteral("   Counter:") + hexBytes(buffer + 32, 4) + QStringLiteral("   Tamper:")
                   + hexBytes(buffer + 36, 4);
    } else {
        record.ByteCount = n;
        if (buffer[32] != 0) {
            record.RedirectPage = buffer[32];
            record.NextPageNum = buffer[32];
            caption += QStringLiteral("-> Redirected to Page ") + QString::number(buffer[32]);
        } else {
            record.NextPageNum = following;
        }
    }
    record.PageCaption = caption;
    std::memcpy(record.PageData.data(), buffer, std::size_t(record.ByteCount) + 1);
    return kPageAccepted;
}
