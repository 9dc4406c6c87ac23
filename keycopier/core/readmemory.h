#pragma once

// Reading a key into the page list, one step per call of
// TkGenCore::ReadMemory, each page through TkGenCore::ReadPage.

#include <QByteArrayView>
#include <QString>

#include <cstdint>

// Results of ReadMemory (besides the driver's negative results).
inline constexpr int16_t kReadStepDone = 2;    // the reading goes on
inline constexpr int16_t kReadComplete = 4;    // every page to read is in the page list
inline constexpr int16_t kReadStopped = 0;     // stopped by the first-page rules, or the page is read again

// Results of ReadPage.
inline constexpr int16_t kPageAccepted = 1;    // the read repeated the one before it (or an extended read)
inline constexpr int16_t kPageChanged = 2;     // some byte differed from the previous read: read again

// ReadPage's result when the driver's extended page read gives more bytes
// than a record holds (above 33): the read is refused like a driver error,
// the record keeps what it had and the page is read again.
inline constexpr int16_t kPageReadTooLong = -300;

// The family code of the one device that is never taken for a key.
inline constexpr uint8_t kNotAKeyFamily = 0x09;

// The dispenser number in bytes 9 to 15 of a header page: the bytes that are
// not 0, in order, each one Windows-1250 character.
QString dispenserSerialFromHeader(QByteArrayView header);
