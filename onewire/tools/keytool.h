#pragma once

// The work of onewire-key, kept apart from its command line.

#include "simulated/deviceimage.h"

#include <QDateTime>
#include <QString>

namespace keytool {

// A family from "0C", "0x0C" or a part name such as "DS1996"; -1 when unknown.
int familyFromText(const QString &text);

// Fills a device's memory (and a DS1971's application register) from the
// text of a key dump: "Page NNN=" lines of up to 32 bytes written "XX ", and
// an "APPLICATION REGISTER=" line of 8 bytes. False with a message when a
// line cannot be read or does not fit the device; the image is then unchanged.
bool fillFromDump(onewire::DeviceImage &image, const QByteArray &dump, QString *error);

struct Dispenser
{
    QString designation = QStringLiteral("DYST01"); // 6 characters at most
    QString number = QStringLiteral("0012345");     // 7 characters at most
    int records = 20;
    uint seed = 1;
    QDateTime start = QDateTime(QDate(2024, 3, 4), QTime(6, 30));
};

// Page 0 as a dispenser's header (bytes 2-7 designation, byte 8 the number of
// records, bytes 9-15 the dispenser number) and pages 1..records as fuelling
// records (quantity, date and time, user, mileage in BCD; registration and
// operator as Windows-1250 characters). False with a message when the device
// has too few pages or a text does not fit.
bool fillDispenser(onewire::DeviceImage &image, const Dispenser &dispenser, QString *error);

// The device's memory as key dump lines ("Page NNN=XX XX ... "), pages first
// to last, after the application register of a DS1971 and followed by an
// EPROM's status memory as "Status NNN=" lines.
QString printable(const onewire::DeviceImage &image, int firstPage, int lastPage);

} // namespace keytool
