#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Windows-1250, the code page of the fuellings database, of "konf.dat" and of
// the characters a dispenser writes on its key. Conversions happen at those
// edges only; inside the program every text is a QString.
namespace cp1250 {

// One byte to its character. Every byte has one; 0 stays a NUL character and
// the five codes the code page leaves unassigned map to themselves (U+0081...).
QChar toChar(unsigned char byte);

QString toUnicode(const QByteArray &bytes);

// Characters the code page lacks become '?'. For files of the program's own
// only: text for the database goes through fromUnicodeStrict.
QByteArray fromUnicode(const QString &text);

// The index of the first character of text that the code page lacks (the
// first half of a surrogate pair for a character past U+FFFF), or -1.
qsizetype firstUnrepresentable(const QString &text);

// The bytes of text, or nothing when the code page lacks one of its
// characters; `badIndex` then gets the index of firstUnrepresentable.
std::optional<QByteArray> fromUnicodeStrict(const QString &text, qsizetype *badIndex = nullptr);

// The character at index as a message names it: „ñ” (U+00F1); a surrogate
// pair as the one character it stands for.
QString describeCharacter(const QString &text, qsizetype index);

// The byte of one character, or -1 when the code page lacks it.
int toByte(QChar ch);

} // namespace cp1250
