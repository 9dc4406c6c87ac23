#pragma once

// The device-type table: which 1-Wire families the copier knows, with the
// memory-type code and the page count of each. The table is text, 14 lines an
// entry (see deviceTypeTableText()); TkGenCore::ParseTypes reads it into
// DeviceTypes, indexed by family code.

#include <QString>
#include <QStringList>

#include <cstdint>

// Lines of one entry of the table text.
inline constexpr int kDeviceTypeLines = 14;

// The copier's own table: 27 entries, the text the copier window's hidden
// memo holds. Line 0 part name, 1 family code (two hexadecimal digits), 2
// memory-type code, 3 pages, 4 a fourth number, 5-7 feature words, 8-13 a
// short description of the part.
QStringList deviceTypeTableText();

// The code of a feature word (whole line, exact case): TEMPERATURE 1, FILE 2,
// DEBUG 3, SWITCH 4, DS1991 5, TIME 6, UDP 7; any other line 0.
uint8_t featureCode(const QString &line);

// The family code of the identity chip that a 1-Wire adapter carries.
inline constexpr int kAdapterChipFamily = 0x81;
