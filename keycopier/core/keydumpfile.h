#pragma once

// The key dump file: one text line per page record, the file written from the
// page list, and the rule that names it.

#include "pageinfo.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <cstdint>

// The dispenser number in a dump's name until a page 0 has been read.
inline constexpr char kInitialDispenserSerial[] = "000000000000";

// The line of one record, CR LF included: "APPLICATION REGISTER=" for the
// application register, else "Page %.3d=" of PageNum; then every data byte
// as two upper-case hexadecimal digits and a blank. Writes at most the bytes
// PageData holds, whatever ByteCount says.
QByteArray dumpLine(const PageInfo &record);

// The lines of every record of the list, in list order.
QByteArray dumpText(const PageList &pages);

// Writes the dump of the list to path, creating the file or replacing one of
// the same name; a file is only ever replaced by a complete dump, flushed to
// the disk before it takes the name (writeFileDurably). Gives false
// and, when errorText is given, the reason when it could not be written.
bool writeDumpFile(const PageList &pages, const QString &path, QString *errorText = nullptr);

// Full name of a dump: folder exactly as given (the caller supplies its
// separator), the dispenser number, "-", the local time of the save as
// ddmmyyhhmmss (hours 00-23) and ".tkf". The dispenser number comes from the
// key, so a path separator, NUL or other control character (below 20h, 7Fh to
// 9Fh) or a soft hyphen (ADh) in it is written as "_": it names a file in the
// folder and nothing else, and the name shows on one line as it is.
QString dumpFileName(const QString &folder, const QString &dispenserSerial, const QDateTime &localTime);

// A hexadecimal digit of either case to 0..15, any other character to 255.
uint8_t HexCharToByte(char c);
uint8_t HexCharToByte(QChar c);
