// The device-type table and the device search of the copier window.
#include "devicetypes.h"

#include "copierglobals.h"
#include "keydumpfile.h"
#include "tkgencore.h"
#include "tmex.h"

namespace {

// Line n of an entry's text as a decimal number, 0 when it is not one.
int32_t decimalOrZero(const QString &line)
{
    bool ok = false;
    const int32_t value = line.toInt(&ok, 10);
    return ok ? value : 0;
}

// The family code of a table line: two hexadecimal digits, computed in 16
// bits; any character that is not a digit (or a line too short) takes the
// result past 128.
int familyOf(const QString &line)
{
    const uint8_t high = line.size() >= 2 ? HexCharToByte(line.at(0)) : uint8_t(255);
    const uint8_t low = line.size() >= 2 ? HexCharToByte(line.at(1)) : uint8_t(255);
    return int(uint16_t(high * 16 + low));
}

} // namespace

uint8_t featureCode(const QString &line)
{
    static const char *const kWords[] = {"TEMPERATURE", "FILE", "DEBUG", "SWITCH", "DS1991", "TIME", "UDP"};
    for (int i = 0; i < int(std::size(kWords)); ++i)
        if (line == QLatin1String(kWords[i]))
            return uint8_t(i + 1);
    return 0;
}

void TkGenCore::ParseTypes()
{
    DeviceTypes.fill(InfoType{});
    const int entries = int(DataMemo.size() / kDeviceTypeLines);
    TypeCount = int16_t(entries);
    for (int e = 0; e < entries; ++e) {
        const QStringList lines = DataMemo.mid(e * kDeviceTypeLines, kDeviceTypeLines);
        const int family = familyOf(lines.at(1));
        if (family > 128)
            continue;
        InfoType &entry = DeviceTypes[std::size_t(family)];
        entry.PartName = lines.at(0);
        entry.Memory = uint8_t(decimalOrZero(lines.at(2)));
        entry.Pages = int16_t(decimalOrZero(lines.at(3)));
        entry.AuxValue = uint8_t(decimalOrZero(lines.at(4)));
        for (int j = 0; j < 3; ++j)
            entry.Features[std::size_t(j)] = featureCode(lines.at(5 + j));
    }
}

bool TkGenCore::FindPart()
{
    SessionHandle = TMExtendedStartSession(SavedPortNum, SavedPortType, nullptr);
    m_lastSearch = TMEX_INVALID_SESSION;
    if (SessionHandle < 1)
        return false;
    bool found = false;
    m_lastSearch = TMNext(SessionHandle, TmexStateBuffer);
    if (m_lastSearch > 0) {
        RomId[0] = 0;
        TMRom(SessionHandle, TmexStateBuffer, RomId.data());
        const bool adapterChip = RomId[0] == kAdapterChipFamily && RomId[6] == 0 && (RomId[5] & 0xF0) == 0;
        found = !adapterChip;
    }
    TMEndSession(SessionHandle);
    return found;
}

const InfoType &TkGenCore::deviceEntry() const
{
    return DeviceTypes[std::size_t(RomId[0] & 0x7F)];
}
