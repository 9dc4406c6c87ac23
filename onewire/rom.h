#pragma once

#include "onewire_export.h"

#include <QString>

#include <array>
#include <cstdint>
#include <optional>

namespace onewire {

// A 64-bit 1-Wire ROM number in bus order: byte 0 the family code, bytes 1-6
// the serial number (least significant byte first), byte 7 the CRC-8 of the
// seven bytes before it.
struct ONEWIRE_EXPORT RomId
{
    std::array<uint8_t, 8> bytes{};

    // A ROM of the family with the 48-bit serial number and its CRC.
    static RomId make(uint8_t family, uint64_t serial);
    // From 16 hexadecimal digits in bus order (family first, CRC last).
    static std::optional<RomId> fromHex(const QString &text);
    // From a key file stem "FF-SSSSSSSSSSSS-CC": family, serial number with its
    // most significant byte first, CRC (hexadecimal, either case).
    static std::optional<RomId> fromStem(const QString &stem);

    uint8_t family() const { return bytes[0]; }
    uint64_t serial() const;
    bool crcValid() const;
    bool isZero() const;

    // 16 upper-case hexadecimal digits in bus order.
    QString hex() const;
    // "0C-0000012345AB-7F": the name an emulated device's file takes, less ".key".
    QString stem() const;

    bool operator==(const RomId &other) const = default;
};

} // namespace onewire
