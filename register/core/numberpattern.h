#pragma once

#include "decimal2.h"

#include <QChar>
#include <QString>
#include <QStringView>

// Display patterns of numbers such as "##0.00" and "# ### ##0.00", read from
// left to right: "0" a digit always written, "#" a digit written only where
// the number has one, "." the decimal separator given; every other character
// (the blank too) is written as it stands, whether digits precede it or not.
// The number is rounded half away from zero to the pattern's decimals;
// integer digits beyond the pattern's places go to its first digit place; a
// minus sign comes first.
//   "##0.00":        0 -> "0.00", 1234.5 -> "1234.50", -12.3 -> "-12.30"
//   "# ### ##0.00":  0 -> "  0.00", 1234.5 -> " 1 234.50"
QString formatNumber(Decimal2 value, QStringView pattern, QChar decimalPoint);
// The same with the locale's decimal separator.
QString formatNumber(Decimal2 value, QStringView pattern);
