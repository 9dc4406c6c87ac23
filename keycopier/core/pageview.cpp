#include "pageview.h"

#include "copierglobals.h"
#include "crc.h"
#include "tkgencore.h"

#include <algorithm>

namespace {

// The longest multi-page packet that is marked.
constexpr int kMaxPacketLength = 508;
// The longest one-page packet: length byte, 29 data bytes and the CRC fill
// the 32 bytes of a page.
constexpr int kMaxOnePageLength = 29;
constexpr int kPageBytes = 32;

// How many classes of the record its ByteCount covers.
int classCount(const PageInfo &record)
{
    return std::clamp<int>(record.ByteCount, 0, int(record.DisplayClass.size()));
}

void unmark(PageInfo &record)
{
    std::fill_n(record.DisplayClass.begin(), classCount(record), int16_t(kClassUnmarked));
}

void seed(int16_t pageNum)
{
    CrcAccumulator = uint16_t(pageNum);
}

} // namespace

void Crc16Update(uint8_t byte)
{
    CrcAccumulator = onewire::crc16Update(CrcAccumulator, byte);
}

int16_t dataClassOf(uint8_t byte)
{
    return byte >= 32 && byte <= 126 ? kClassPrintable : kClassBinary;
}

std::optional<ByteCellColours> byteCellColours(int16_t displayClass)
{
    constexpr uint32_t maroon = 0x800000, navy = 0x000080, purple = 0x800080, green = 0x008000,
                       aqua = 0x00FFFF, white = 0xFFFFFF, yellow = 0xFFFF00, silver = 0xC0C0C0, black = 0x000000;
    switch (displayClass) {
    case kClassLength:
        return ByteCellColours{maroon, white};
    case kClassPrintable:
        return ByteCellColours{navy, yellow};
    case kClassBinary:
        return ByteCellColours{purple, silver};
    case kClassCrc:
        return ByteCellColours{green, white};
    case kClassUnmarked:
        return ByteCellColours{aqua, black};
    default:
        return std::nullopt;
    }
}

QString byteCellText(uint8_t byte)
{
    const QString hex = QStringLiteral("%1").arg(byte, 2, 16, QLatin1Char('0')).toUpper();
    if (byte >= 33 && byte <= 126)
        return QChar(char16_t(byte)) + QStringLiteral("\r") + hex;
    return QStringLiteral("\r") + hex;
}

QString offsetLabelText(int offset)
{
    return QString::number(offset) + QStringLiteral("\r");
}

QString pageCaptionPrefix(int pageNum)
{
    return QStringLiteral("Page %1").arg(pageNum, 2);
}

void TkGenCore::PageFormatCheck(int index)
{
    if (index < 0 || index >= Pages.count())
        return;
    PageInfo &r = Pages[index];
    unmark(r);

    // One-page packet: length byte, data, CRC, all within this record.
    const int length = r.PageData[0];
    if (length <= kMaxOnePageLength) {
        seed(r.PageNum);
        for (int i = 0; i <= length + 2; ++i)
            Crc16Update(r.PageData[std::size_t(i)]);
        if (CrcAccumulator == kCrc16Residue) {
            r.DisplayClass[0] = kClassLength;
            for (int i = 1; i <= length; ++i)
                r.DisplayClass[std::size_t(i)] = dataClassOf(r.PageData[std::size_t(i)]);
            r.DisplayClass[std::size_t(length + 1)] = kClassCrc;
            r.DisplayClass[std::size_t(length + 2)] = kClassCrc;
        }
    }

    // Lock-test-mode packet: 30 data bytes and the CRC, no length byte.
    if (r.ByteCount == kPageBytes && r.DisplayClass[0] == kClassUnmarked) {
        seed(r.PageNum);
        for (int i = 0; i < kPageBytes; ++i)
            Crc16Update(r.PageData[std::size_t(i)]);
        if (CrcAccumulator == kCrc16Residue) {
            for (int i = 0; i < kPageBytes - 2; ++i)
                r.DisplayClass[std::size_t(i)] = dataClassOf(r.PageData[std::size_t(i)]);
            r.DisplayClass[30] = kClassCrc;
            r.DisplayClass[31] = kClassCrc;
            renamePage(index, pageCaptionPrefix(r.PageNum) + QStringLiteral("    Lock-Test Mode Packet (no length byte)"));
        }
    }
}

void TkGenCore::ReCalPackets()
{
    const int count = Pages.count();
    for (int i = 0; i < count; ++i) {
        PageInfo &start = Pages[i];
        if (start.PageKind != kPageKindMemory || start.DisplayClass[0] != kClassUnmarked)
            continue;

        seed(start.PageNum);
        const int first = i;
        int last = i;
        int page = start.PageNum;
        PageInfo *record = &start;
        start.DisplayClass[0] = kClassLength;
        Crc16Update(start.PageData[0]);
        int length = start.PageData[0];
        int position = 1;
        if (length == 255) {
            start.DisplayClass[1] = kClassLength;
            Crc16Update(start.PageData[1]);
            length = 255 + start.PageData[1];
            position = 2;
        }

        if (length <= kMaxPacketLength) {
            for (int k = 0; k <= length + 1; ++k) {
                const uint8_t b = record->PageData[std::size_t(position)];
                record->DisplayClass[std::size_t(position)] = k < length ? dataClassOf(b) : int16_t(kClassCrc);
                Crc16Update(b);
                if (position < kPageBytes - 1) {
                    ++position;
                    continue;
                }
                if (k == length + 1)
                    break; // the packet ends with this record
                // The packet runs on into the next record of the list.
                if (page + 1 >= PageCount)
                    break; // the device has no further page
                ++page;
                ++last;
                position = 0;
                if (last >= Pages.count()) {
                    --last;
                    break;
                }
                if (Pages[last].DisplayClass[0] != kClassUnmarked)
                    break; // already claimed by another packet
                record = &Pages[last];
            }
        }

        if (CrcAccumulator == kCrc16Residue) {
            if (last > first) {
                for (int r = first; r <= last; ++r) {
                    renamePage(r, pageCaptionPrefix(Pages[r].PageNum)
                                      + QStringLiteral("    Mult-page CRC packet (%1 of %2)")
                                            .arg(r - first + 1, 2)
                                            .arg(last - first + 1, 2));
                }
            }
        } else {
            for (int r = first; r <= last; ++r)
                unmark(Pages[r]);
        }
    }
}

void TkGenCore::DisplayPageItem(int index)
{
    if (index < 0 || index >= Pages.count())
        return;
    ShownIndex = int16_t(index);
    if (m_view)
        m_view->pageShown(index);
}
