#include "dumpdecoding.h"

#include "cp1250.h"
#include "keydumpfile.h"

#include <algorithm>
#include <array>

namespace {

constexpr int kPageBytes = 32;
// Column (0-based) of the first character of byte 0 of a page line, after the
// nine-character label "Page %.3d=".
constexpr qsizetype kFirstByteColumn = 9;

// Up to n characters of text from index from on; fewer, or none, where the
// text ends first.
QByteArrayView clipped(QByteArrayView text, qsizetype from, qsizetype n)
{
    if (from >= text.size())
        return {};
    return text.sliced(from, std::min(n, text.size() - from));
}

// A byte text (one or two characters; a byte the line only partly reaches has
// one) read as a hexadecimal number, or -1 when it is empty or no number.
int hexByte(QByteArrayView text)
{
    if (text.isEmpty())
        return -1;
    int value = 0;
    for (char c : text) {
        const uint8_t d = HexCharToByte(c);
        if (d > 15)
            return -1;
        value = value * 16 + d;
    }
    return value;
}

// A byte text read as a decimal number (digits only, 0..99), or -1 when it is
// empty or no number. The dispenser writes these bytes as BCD, whose
// hexadecimal form is the two decimal digits.
int decimalByte(QByteArrayView text)
{
    if (text.isEmpty())
        return -1;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

QChar keyChar(int byte)
{
    return cp1250::toChar(static_cast<unsigned char>(byte));
}

// Byte k of page 0: the characters at columns 10 + 3k and 11 + 3k (from 1).
QByteArrayView headerByte(QByteArrayView line, int k)
{
    return clipped(line, kFirstByteColumn + 3 * k, 2);
}

// The byte area of a record line: from column 10 up to, not including, the
// last character of the line once a blank has been appended to a line that
// does not end in one. A line lacking only its final blank thus reads the
// same as one that has it.
QByteArrayView byteArea(QByteArrayView line)
{
    const bool endsInBlank = !line.isEmpty() && line.back() == ' ';
    const qsizetype paddedSize = line.size() + (endsInBlank ? 0 : 1);
    const qsizetype areaSize = paddedSize - 1 - kFirstByteColumn;
    if (areaSize <= 0)
        return {};
    return line.sliced(kFirstByteColumn, areaSize);
}

// What byte k of a record page holds.
QString recordByteMeaning(int k)
{
    if (k <= 2)
        return QStringLiteral("wskazanie liczydła");
    static const char *const moment[] = {"dzień", "miesiąc", "rok", "godzina", "minuta", "nr użytkownika"};
    if (k <= 8)
        return QString::fromUtf8(moment[k - 3]);
    if (k <= 11)
        return QStringLiteral("przebieg");
    return k <= 21 ? QStringLiteral("nr rejestracyjny") : QStringLiteral("kierowca / operator");
}

// What byte k of page 0 holds.
QString headerByteMeaning(int k)
{
    if (k <= 7)
        return QStringLiteral("oznaczenie dystrybutora");
    return k == 8 ? QStringLiteral("liczba zapisów") : QStringLiteral("numer dystrybutora");
}

// Bytes of a line as a message shows them: printable ASCII as it is, any
// other byte as \xHH.
QString shownBytes(QByteArrayView text)
{
    QString out;
    for (char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (b >= 0x20 && b < 0x7F)
            out += QLatin1Char(c);
        else
            out += QStringLiteral("\\x%1").arg(b, 2, 16, QLatin1Char('0'));
    }
    return out;
}

// Why a byte text is no number of the kind it needs: missing, or not such a
// number.
QString badByte(int k, const QString &meaning, QByteArrayView text, bool decimal)
{
    if (text.isEmpty())
        return QStringLiteral("brak bajtu %1 (%2): wiersz jest za krótki").arg(k).arg(meaning);
    return QStringLiteral("bajt %1 (%2) „").arg(k).arg(meaning) + shownBytes(text)
        + (decimal ? QStringLiteral("” nie jest liczbą dziesiętną") : QStringLiteral("” nie jest liczbą szesnastkową"));
}

void setWhy(QString *why, const QString &text)
{
    if (why)
        *why = text;
}

QString twoDigits(int n)
{
    return QString::number(n).rightJustified(2, QLatin1Char('0'));
}

} // namespace

HeaderDecoding decodeHeader(QByteArrayView line)
{
    HeaderDecoding result;
    if (clipped(line, kFirstByteColumn, 8) == QByteArrayView("00 FF FF")) {
        result.outcome = HeaderOutcome::Refused;
        return result;
    }

    std::array<int, 16> value{};
    for (int k = 2; k <= 15; ++k) {
        value[k] = hexByte(headerByte(line, k));
        if (value[k] < 0) {
            // failed; no value counts
            result.why = badByte(k, headerByteMeaning(k), headerByte(line, k), false);
            return result;
        }
    }

    TNaglowekKlucza &header = result.header;
    for (int k = 2; k <= 7; ++k)
        header.OZNURZ.append(keyChar(value[k]));
    header.LiczbaZapisow = value[8];
    for (int k = 9; k <= 15; ++k) {
        if (value[k] != 0)
            header.NRURZ.append(keyChar(value[k]));
    }
    result.outcome = HeaderOutcome::Accepted;
    return result;
}

std::optional<TZapisTankowania> decodeRecord(QByteArrayView line, QString *why)
{
    const QByteArrayView area = byteArea(line);
    std::array<QByteArrayView, kPageBytes> text;
    for (int k = 0; k < kPageBytes; ++k)
        text[k] = clipped(area, 3 * k, 2);

    // Bytes 0-7 and 9-11 read as decimal.
    std::array<int, 12> d{};
    for (int k = 0; k <= 11; ++k) {
        if (k == 8)
            continue;
        d[k] = decimalByte(text[k]);
        if (d[k] < 0) {
            setWhy(why, badByte(k, recordByteMeaning(k), text[k], true));
            return std::nullopt;
        }
    }

    const int year = 2000 + d[5], month = d[4], day = d[3];
    const int hour = d[6], minute = d[7];
    if (!QDate::isValid(year, month, day)) {
        setWhy(why, QStringLiteral("data tankowania %1.%2.%3 nie istnieje").arg(twoDigits(day), twoDigits(month)).arg(year));
        return std::nullopt;
    }
    if (!QTime::isValid(hour, minute, 0)) {
        setWhy(why, QStringLiteral("godzina tankowania %1:%2 nie istnieje").arg(twoDigits(hour), twoDigits(minute)));
        return std::nullopt;
    }

    TZapisTankowania record;
    record.STLICZYDLA = Decimal2::fromHundredths(qint64(d[0]) * 10000 + d[1] * 100 + d[2]);
    record.DATAGODZ = wallClockDateTime(QDate(year, month, day), QTime(hour, minute));
    for (char c : text[8])
        record.NRUZYTK.append(keyChar(static_cast<unsigned char>(c)));
    // Bytes 9-11 run together as one six-digit number.
    for (int k = 9; k <= 11; ++k) {
        for (char c : text[k])
            record.PRZEBIEG = record.PRZEBIEG * 10 + (c - '0');
    }

    for (int k = 12; k < kPageBytes; ++k) {
        const int b = hexByte(text[k]);
        if (b < 0) {
            setWhy(why, badByte(k, recordByteMeaning(k), text[k], false));
            return std::nullopt;
        }
        (k <= 21 ? record.NRREJ : record.OPERATOR).append(keyChar(b));
    }
    return record;
}
