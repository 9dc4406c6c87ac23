#pragma once

// Decoding of the header page and the record pages of a key dump. Each
// function takes the text of one line, without its line end (see
// readDumpLine), as the bytes of the file, and gives values, a refusal or a
// failure; nothing else is read or changed. Any bytes at all may come in.

#include "decimal2.h"
#include "wallclock.h"

#include <QByteArrayView>
#include <QDateTime>
#include <QString>

#include <optional>

// Page 0 of a dispenser key.
struct TNaglowekKlucza
{
    // Dispenser designation: always 6 characters; a zero byte stays in as NUL.
    QString OZNURZ;
    // Dispenser number: the nonzero bytes in order, 0 to 7 characters.
    QString NRURZ;
    // Number of record lines after the header line, 0..255.
    int LiczbaZapisow = 0;
};

enum class HeaderOutcome {
    Accepted, // the values are in header
    Refused,  // the key carries the refusal mark "00 FF FF"
    Failed,   // a byte the header needs is missing or no hexadecimal number
};

struct HeaderDecoding
{
    HeaderOutcome outcome = HeaderOutcome::Failed;
    // The values when accepted; empty and 0 otherwise.
    TNaglowekKlucza header;
    // When failed: what is wrong with the line, in Polish, e.g. "bajt 8
    // (liczba zapisów) „G1” nie jest liczbą szesnastkową".
    QString why;
};

// Decodes line 1 of a dump.
HeaderDecoding decodeHeader(QByteArrayView line);

// One fuelling as a record page gives it.
struct TZapisTankowania
{
    // Counter reading, 0.00 to 9999.99.
    Decimal2 STLICZYDLA;
    // Date and time of the fuelling, seconds 0, always valid; made by
    // wallClockDateTime, so its date() and time() are the dispenser's clock.
    QDateTime DATAGODZ;
    // User number: the two characters of byte 8 as written, e.g. "07" or "1A".
    QString NRUZYTK;
    // Vehicle mileage, 0..999999.
    int PRZEBIEG = 0;
    // Vehicle registration: always 10 characters; zero bytes stay in as NUL.
    QString NRREJ;
    // Operator or driver: always 10 characters; zero bytes stay in as NUL.
    QString OPERATOR;
};

// Decodes one record line; nothing when the line fails (a byte missing or not
// a number of the kind it needs, a date or time that does not exist). why,
// when given, then says what is wrong with it, in Polish, e.g. "data
// tankowania 31.02.2025 nie istnieje".
std::optional<TZapisTankowania> decodeRecord(QByteArrayView line, QString *why = nullptr);
