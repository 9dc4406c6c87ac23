#pragma once

// What the 1-Wire driver tells about itself: its version and the description
// of each installed port type.

#include <QString>
#include <QStringList>

#include <cstdint>

// TMGetTypeVersion of a port type: its result (above 0: installed) and the
// description in text (blank-separated port kind, adapter, version, date and
// free text; empty when the type is not installed).
int16_t portTypeDescription(int16_t portType, QString *text);

// Get_Version: the driver's version text.
QString driverVersion();

// The lines of the about box's list: "Drajwer: " and the driver's version,
// then "Typ N: " and the description of each installed port type 0 to 15.
QStringList driverVersionLines();
