#include "rom.h"

#include "crc.h"

#include <QRegularExpression>

namespace onewire {

RomId RomId::make(uint8_t family, uint64_t serial)
{
    RomId rom;
    rom.bytes[0] = family;
    for (int i = 0; i < 6; ++i)
        rom.bytes[1 + i] = static_cast<uint8_t>(serial >> (8 * i));
    rom.bytes[7] = crc8(rom.bytes.data(), 7);
    return rom;
}

std::optional<RomId> RomId::fromHex(const QString &text)
{
    static const QRegularExpression re(QStringLiteral("^[0-9A-Fa-f]{16}$"));
    if (!re.match(text).hasMatch())
        return std::nullopt;
    RomId rom;
    for (int i = 0; i < 8; ++i)
        rom.bytes[i] = static_cast<uint8_t>(text.mid(2 * i, 2).toUInt(nullptr, 16));
    return rom;
}

std::optional<RomId> RomId::fromStem(const QString &stem)
{
    static const QRegularExpression re(
        QStringLiteral("^([0-9A-Fa-f]{2})-([0-9A-Fa-f]{12})-([0-9A-Fa-f]{2})$"));
    const QRegularExpressionMatch m = re.match(stem);
    if (!m.hasMatch())
        return std::nullopt;
    RomId rom;
    rom.bytes[0] = static_cast<uint8_t>(m.captured(1).toUInt(nullptr, 16));
    const QString serial = m.captured(2);
    for (int i = 0; i < 6; ++i)
        rom.bytes[6 - i] = static_cast<uint8_t>(serial.mid(2 * i, 2).toUInt(nullptr, 16));
    rom.bytes[7] = static_cast<uint8_t>(m.captured(3).toUInt(nullptr, 16));
    return rom;
}

uint64_t RomId::serial() const
{
    uint64_t s = 0;
    for (int i = 6; i >= 1; --i)
        s = (s << 8) | bytes[i];
    return s;
}

bool RomId::crcValid() const
{
    return crc8(bytes.data(), 7) == bytes[7];
}

bool RomId::isZero() const
{
    for (uint8_t b : bytes)
        if (b)
            return false;
    return true;
}

QString RomId::hex() const
{
    QString out;
    for (uint8_t b : bytes)
        out += QStringLiteral("%1").arg(b, 2, 16, QLatin1Char('0')).toUpper();
    return out;
}

QString RomId::stem() const
{
    QString serialText;
    for (int i = 6; i >= 1; --i)
        serialText += QStringLiteral("%1").arg(bytes[i], 2, 16, QLatin1Char('0'));
    return QStringLiteral("%1-%2-%3")
        .arg(bytes[0], 2, 16, QLatin1Char('0'))
        .arg(serialText)
        .arg(bytes[7], 2, 16, QLatin1Char('0'))
        .toUpper();
}

} // namespace onewire
