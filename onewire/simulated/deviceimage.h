#pragma once

#include "onewire_export.h"
#include "rom.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>

namespace onewire {

// What an emulated 1-Wire device keeps: its ROM number, memory, status memory,
// scratchpad, registers and counters. One device is one file in its network's
// folder, named from the ROM ("0C-0000012345AB-7F.key"); laying the file there
// puts the device on the bus and removing it takes the device away.
//
// The file is plain text:
//
//   KOLMIRA 1-WIRE DEVICE 1
//   rom=0CAB452301000077          16 hex digits in bus order, family first
//   ta=0000                       scratchpad target address (4 hex digits)
//   es=00                         scratchpad ending offset/data status (2 hex digits)
//   register-locked=0             DS1971: application register locked (0/1)
//   counter12=0 ... counter15=0   DS1963L/DS2423: counters of pages 12-15 (decimal)
//   section memory 8192           a section: its name and size in bytes, then
//   0000: 00 00 ... (32 bytes)    the bytes, 32 a line, each line led by its
//   ...                           offset in hexadecimal
//   section scratchpad 32
//   ...
//   end
//
// Lines starting with '#' and blank lines are ignored. Sections are "memory",
// "status" (EPROM status memory), "scratchpad", "register" and
// "register-scratchpad" (DS1971), as the family has them; a value or section
// the family has but the file lacks takes its blank state (EPROM all ones, RAM
// zero). Anything else wrong (no header, a ROM whose CRC is wrong or whose
// family is not emulated, a section of the wrong size, an unreadable line, no
// "end" line, a file name that does not match the ROM) makes the file damaged:
// no device answers for it.
class ONEWIRE_EXPORT DeviceImage
{
public:
    static constexpr qint64 kMaxFileSize = 1024 * 1024;

    // Families the network can emulate.
    static bool isEmulatedFamily(uint8_t family);
    // "DS1996"... for an emulated family, else an empty text.
    static QString partName(uint8_t family);
    // Bytes of data memory and of EPROM status memory of an emulated family
    // (0 when it has none).
    static int memorySize(uint8_t family);
    static int statusSize(uint8_t family);

    // The blank state of a device, or nothing when the family is not emulated
    // or the ROM's CRC is wrong.
    static std::optional<DeviceImage> blank(const RomId &rom);
    static std::optional<DeviceImage> parse(const QByteArray &text, QString *error = nullptr);
    // Reads and parses a key file and checks that its name matches the ROM.
    static std::optional<DeviceImage> load(const QString &path, QString *error = nullptr);

    QByteArray serialize() const;
    // Written through a temporary file and renamed.
    bool save(const QString &path, QString *error = nullptr) const;
    // Writes into the file at path, in place, only the lines of what differs
    // from previous, the image the file holds: the rest of the file stays as
    // it is. False, and the file unchanged, when those lines are not laid out
    // as serialize() writes them or a value would change its width (the
    // caller then saves the whole image).
    bool saveChanges(const QString &path, const DeviceImage &previous) const;
    // The file name the device takes in its network folder.
    QString fileName() const { return rom.stem() + QStringLiteral(".key"); }

    // Memory pages of 32 bytes (DS1971: 1).
    int pageCount() const { return memory.size() / 32; }

    RomId rom;
    QByteArray memory;             // data memory
    QByteArray status;             // EPROM status memory
    QByteArray scratchpad;         // 32-byte scratchpad
    QByteArray reg;                // DS1971 application register
    QByteArray regScratchpad;      // DS1971 register scratchpad
    uint16_t ta = 0;               // scratchpad target address
    uint8_t es = 0;                // scratchpad ending offset and flags
    bool registerLocked = false;   // DS1971
    std::array<uint32_t, 4> counters{}; // pages 12 to 15 (DS1963L, DS2423)
};

} // namespace onewire
