#include "numberpattern.h"

#include <QLocale>

namespace {

bool isDigitPlace(QChar c)
{
    return c == QLatin1Char('0') || c == QLatin1Char('#');
}

} // namespace

QString formatNumber(Decimal2 value, QStringView pattern, QChar decimalPoint)
{
    const qsizetype dot = pattern.indexOf(QLatin1Char('.'));
    const QStringView intPattern = dot < 0 ? pattern : pattern.left(dot);
    const QStringView fracPattern = dot < 0 ? QStringView() : pattern.mid(dot + 1);
    int decimals = 0;
    for (QChar c : fracPattern)
        decimals += isDigitPlace(c) ? 1 : 0;

    // The magnitude in units of the pattern's last decimal place, rounded
    // half away from zero (unsigned, so that the most negative value works).
    const bool negative = value.hundredths < 0;
    quint64 magnitude = negative ? quint64(0) - quint64(value.hundredths) : quint64(value.hundredths);
    quint64 scale = 1;
    if (decimals < 2) {
        const quint64 divisor = decimals == 1 ? 10 : 100;
        magnitude = (magnitude + divisor / 2) / divisor;
    } else {
        for (int i = 2; i < decimals; ++i)
            scale *= 10;
    }
    quint64 unit = 1;
    for (int i = 0; i < decimals; ++i)
        unit *= 10;
    QString fraction;
    if (decimals > 0) {
        // Hundredths scaled up to the pattern's places (extra places are zeros).
        const quint64 frac = decimals >= 2 ? (magnitude % 100) * scale : magnitude % unit;
        fraction = QString::number(frac).rightJustified(decimals, QLatin1Char('0'));
    }
    const QString digits = QString::number(decimals >= 2 ? magnitude / 100 : magnitude / unit);

    // Integer part, right to left over the pattern.
    int firstPlace = -1;
    for (int i = 0; i < intPattern.size(); ++i) {
        if (isDigitPlace(intPattern[i])) {
            firstPlace = i;
            break;
        }
    }
    QString integer;
    qsizetype remaining = digits == QLatin1String("0") ? 0 : digits.size(); // digits not yet written
    for (qsizetype i = intPattern.size() - 1; i >= 0; --i) {
        const QChar c = intPattern[i];
        if (!isDigitPlace(c)) {
            integer.prepend(c);
        } else if (i == firstPlace && remaining > 0) {
            integer.prepend(digits.left(remaining));
            remaining = 0;
        } else if (remaining > 0) {
            integer.prepend(digits[remaining - 1]);
            --remaining;
        } else if (c == QLatin1Char('0')) {
            integer.prepend(QLatin1Char('0'));
        }
    }
    if (firstPlace < 0 && remaining > 0)
        integer.append(digits.left(remaining)); // a pattern without integer places

    // Fraction, left to right: "#" places are left out where only zeros follow.
    QString fracText;
    for (qsizetype i = 0, d = 0; i < fracPattern.size(); ++i) {
        const QChar c = fracPattern[i];
        if (!isDigitPlace(c)) {
            fracText += c;
            continue;
        }
        const bool restZero = fraction.mid(d).count(QLatin1Char('0')) == fraction.size() - d;
        if (c == QLatin1Char('0') || !restZero)
            fracText += fraction[d];
        ++d;
    }

    QString text = integer;
    if (dot >= 0)
        text += decimalPoint + fracText;
    if (negative && magnitude != 0)
        text.prepend(QLatin1Char('-'));
    return text;
}

QString formatNumber(Decimal2 value, QStringView pattern)
{
    return formatNumber(value, pattern, QLocale().decimalPoint().at(0));
}
