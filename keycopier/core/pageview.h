#pragma once

// Packet marking of page records and what the page view shows of a record.
//
// A page may hold packets of the 1-Wire file layout: a length byte, the data
// and a CRC-16 seeded with the page number. The marking gives every data byte
// a display class; the page view colours the byte cells by class. Nothing
// else reads the classes.

#include <QString>

#include <cstdint>
#include <optional>

// Display classes of a record's data bytes.
enum DisplayClassCode : int16_t {
    kClassLength = 0,     // length byte of a packet
    kClassPrintable = 1,  // data byte with a value from 32 to 126
    kClassBinary = 2,     // any other data byte
    kClassCrc = 3,        // CRC byte
    kClassUnmarked = 4,   // not part of a recognised packet
};

// Feeding a whole packet, its two CRC bytes included, leaves this value in
// the accumulator.
inline constexpr uint16_t kCrc16Residue = 0xB001;

// Advances CrcAccumulator by one byte of the 1-Wire CRC-16.
void Crc16Update(uint8_t byte);

// The data class of a byte that belongs to a packet: printable or binary.
int16_t dataClassOf(uint8_t byte);

// Colours as 0xRRGGBB.
struct ByteCellColours
{
    uint32_t background;
    uint32_t font;
};

// The cell colours of a display class; nothing for a value outside the
// classes (the cell keeps the colours it had).
std::optional<ByteCellColours> byteCellColours(int16_t displayClass);

// The text of a byte cell: the character, CR and the byte as two upper-case
// hexadecimal digits for the values 33 to 126; CR and the digits otherwise.
QString byteCellText(uint8_t byte);

// The caption of an offset label: the offset in decimal and CR.
QString offsetLabelText(int offset);

// "Page " and the page number right-aligned in two places.
QString pageCaptionPrefix(int pageNum);
