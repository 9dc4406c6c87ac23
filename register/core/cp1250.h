#pragma once

#include <QByteArray>
#include <QString>

// Windows-1250, the code page of the fuellings database, of "konf.dat" and of
// the characters a dispenser writes on its key. Conversions happen at those
// edges only; inside the program every text is a QString.
namespace cp1250 {

// One byte to its character. Every byte has one; 0 stays a NUL character and
// the five codes the code page leaves unassigned map to themselves (U+0081...).
QChar toChar(unsigned char byte);

QString toUnicode(const QByteArray &bytes);

// Characters the code page lacks become '?'.
QByteArray fromUnicode(const QString &text);

// The byte of one character, or -1 when the code page lacks it.
int toByte(QChar ch);

} // namespace cp1250
