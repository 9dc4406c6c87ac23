// The text of the device-type table. Part names written with a trailing
// blank keep it: the name is taken as the whole line.
#include "devicetypes.h"

#include <array>

namespace {

using Entry = std::array<const char *, kDeviceTypeLines>;

// clang-format off
constexpr Entry kTable[] = {
    {"--", "00", "0", "0", "0", "NONE", "NONE", "NONE",
     "No device", "Family code 00 names no part", "No memory to copy",
     "Not read", "Not written", "Placeholder entry"},
    {"DS1608", "40", "1", "16", "0", "TIME", "FILE", "DEBUG",
     "Memory with a real-time clock", "16 pages of 32 bytes", "RAM written through a scratchpad",
     "Read byte by byte, two-byte address", "Scratchpad write and copy", "Clock registers are not copied"},
    {"DS1920", "10", "0", "0", "0", "TEMPERATURE", "NONE", "NONE",
     "Digital thermometer iButton", "No user memory pages", "Temperature and alarm registers only",
     "Not read", "Not written", "Refused as a key"},
    {"DS1921", "21", "1", "16", "0", "TEMPREC", "FILE", "NONE",
     "Temperature logger iButton", "16 pages of 32 bytes", "RAM written through a scratchpad",
     "Read byte by byte, two-byte address", "Scratchpad write and copy", "Logged samples are not interpreted"},
    {"DS1954", "16", "0", "0", "0", "NONE", "NONE", "NONE",
     "Cryptographic iButton", "No memory open to the copier", "Protected by its own processor",
     "Not read", "Not written", "Refused as a key"},
    {"DS1962", "18", "4", "4", "0", "FILE", "CNT", "DEBUG",
     "1-kbit memory with write-cycle counters", "4 pages of 32 bytes", "RAM with a counter per page",
     "Read by the extended page read", "Scratchpad write and copy", "Counters cannot be set back"},
    {"DS1963", "1A", "4", "16", "0", "FILE", "CNT", "DEBUG",
     "4-kbit monetary iButton", "16 pages of 32 bytes", "RAM with write-cycle counters",
     "Read by the extended page read", "Scratchpad write and copy", "Counters cannot be set back"},
    {"DS1971 ", "14", "3", "1", "1", "EE", "DEBUG", "NONE",
     "256-bit EEPROM iButton", "1 page of 32 bytes", "EEPROM with an 8-byte application register",
     "Application register first, then the page", "Scratchpad copy, application register locked", "One-byte addresses"},
    {"DS1973 ", "23", "6", "16", "0", "FILE", "NONE", "NONE",
     "4-kbit EEPROM iButton", "16 pages of 32 bytes", "EEPROM",
     "Read by the extended page read", "Not written back", "Kept only as a source"},
    {"DS1981", "11", "2", "2", "1", "FILE", "UDP", "DEBUG",
     "512-bit add-only iButton", "2 pages of 32 bytes", "Add-only EPROM with page redirection",
     "Read by the extended page read", "Programmed byte by byte onto blank pages", "Redirection byte kept"},
    {"DS1982 ", "09", "2", "4", "1", "FILE", "DEBUG", "NONE",
     "1-kbit add-only iButton", "4 pages of 32 bytes", "Add-only EPROM with page redirection",
     "Read by the extended page read", "Programmed byte by byte onto blank pages", "Redirection byte kept"},
    {"DS1985", "0B", "2", "64", "40", "FILE", "DEBUG", "NONE",
     "16-kbit add-only iButton", "64 pages of 32 bytes", "Add-only EPROM with page redirection",
     "Read by the extended page read", "Programmed byte by byte onto blank pages", "Redirection byte kept"},
    {"DS1986", "0F", "2", "256", "64", "FILE", "DEBUG", "NONE",
     "64-kbit add-only iButton", "256 pages of 32 bytes", "Add-only EPROM with page redirection",
     "Read by the extended page read", "Programmed byte by byte onto blank pages", "Redirection byte kept"},
    {"DS1990A", "01", "0", "0", "0", "ID", "NONE", "NONE",
     "Serial number iButton", "No user memory", "ROM number only",
     "Not read", "Not written", "Refused as a key"},
    {"DS1991", "02", "5", "3", "0", "DS1991", "NONE", "NONE",
     "MultiKey iButton", "3 secure subkeys of 48 bytes", "Password-protected memory",
     "Not read", "Not written", "Refused as a key"},
    {"DS1992", "08", "1", "4", "0", "FILE", "UDP", "DEBUG",
     "1-kbit memory iButton", "4 pages of 32 bytes", "RAM written through a scratchpad",
     "Read byte by byte, two-byte address", "Scratchpad write and copy", "Each page read until two reads agree"},
    {"DS1993", "06", "1", "16", "0", "FILE", "DEBUG", "NONE",
     "4-kbit memory iButton", "16 pages of 32 bytes", "RAM written through a scratchpad",
     "Read byte by byte, two-byte address", "Scratchpad write and copy", "Each page read until two reads agree"},
    {"DS1994", "04", "1", "16", "0", "TIME", "FILE", "DEBUG",
     "4-kbit memory iButton with clock", "16 pages of 32 bytes", "RAM written through a scratchpad",
     "Read byte by byte, two-byte address", "Scratchpad write and copy", "Clock registers are not copied"},
    {"DS1995", "0A", "1", "64", "0", "FILE", "DEBUG", "NONE",
     "16-kbit memory iButton", "64 pages of 32 bytes", "RAM written through a scratchpad",
     "Read byte by byte, two-byte address", "Scratchpad write and copy", "Each page read until two reads agree"},
    {"DS1996", "0C", "1", "256", "0", "FILE", "DEBUG", "NONE",
     "64-kbit memory iButton", "256 pages of 32 bytes", "RAM written through a scratchpad",
     "Read byte by byte, two-byte address", "Scratchpad write and copy", "The dispensers' usual key"},
    {"DS2405", "05", "0", "0", "0", "NONE", "NONE", "NONE",
     "Addressable switch", "No user memory", "One switch output",
     "Not read", "Not written", "Refused as a key"},
    {"DS2407 ", "12", "2", "4", "0", "SWITCH", "FILE", "DEBUG",
     "Dual addressable switch with memory", "4 pages of 32 bytes", "Add-only EPROM with page redirection",
     "Read by the extended page read", "Programmed byte by byte onto blank pages", "Switch state is not copied"},
    {"DS2422", "1C", "4", "4", "0", "CNT", "FILE", "DEBUG",
     "1-kbit memory with counters", "4 pages of 32 bytes", "RAM with write-cycle counters",
     "Read by the extended page read", "Scratchpad write and copy", "Counters cannot be set back"},
    {"DS2423", "1D", "4", "16", "0", "CNT", "FILE", "DEBUG",
     "4-kbit memory with external counters", "16 pages of 32 bytes", "RAM with write-cycle counters",
     "Read by the extended page read", "Scratchpad write and copy", "Counters cannot be set back"},
    {"DS2436", "1B", "0", "0", "0", "NONE", "NONE", "NONE",
     "Battery identification chip", "No pages open to the copier", "Registers and a small EEPROM",
     "Not read", "Not written", "Refused as a key"},
    {"DS2450", "20", "6", "4", "0", "AD", "NONE", "NONE",
     "Quad A/D converter", "4 pages of 8 registers", "Conversion and control registers",
     "Read by the extended page read", "Not written back", "Kept only as a source"},
    {"DS2503", "13", "2", "16", "34", "FILE", "DEBUG", "NONE",
     "4-kbit add-only memory", "16 pages of 32 bytes", "Add-only EPROM with page redirection",
     "Read by the extended page read", "Programmed byte by byte onto blank pages", "Redirection byte kept"},
};
// clang-format on

static_assert(std::size(kTable) == 27);

} // namespace

QStringList deviceTypeTableText()
{
    QStringList lines;
    lines.reserve(int(std::size(kTable)) * kDeviceTypeLines);
    for (const Entry &entry : kTable)
        for (const char *line : entry)
            lines << QString::fromLatin1(line);
    return lines;
}
