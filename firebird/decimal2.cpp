#include "decimal2.h"

#include <cmath>
#include <limits>

namespace {

// QVariant(Decimal2).toString() and .toDouble() work like those of the
// built-in number types.
const bool convertersRegistered = [] {
    QMetaType::registerConverter<Decimal2, QString>([](const Decimal2 &d) { return d.toString(); });
    QMetaType::registerConverter<Decimal2, double>(&Decimal2::toDouble);
    return true;
}();

QString format(qint64 hundredths, QChar separator)
{
    const bool negative = hundredths < 0;
    // Magnitude as unsigned so that the most negative value formats too.
    const quint64 magnitude = negative ? quint64(0) - quint64(hundredths) : quint64(hundredths);
    QString text = QString::number(magnitude / 100);
    text += separator;
    const quint64 cents = magnitude % 100;
    if (cents < 10)
        text += QLatin1Char('0');
    text += QString::number(cents);
    if (negative)
        text.prepend(QLatin1Char('-'));
    return text;
}

} // namespace

Decimal2 Decimal2::fromDouble(double value)
{
    Q_UNUSED(convertersRegistered);
    return Decimal2{qint64(std::llround(value * 100.0))};
}

std::optional<Decimal2> Decimal2::parse(const QString &input, const QLocale &locale)
{
    const QString text = input.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    int i = 0;
    bool negative = false;
    if (text[i] == QLatin1Char('-') || text[i] == QLatin1Char('+')) {
        negative = text[i] == QLatin1Char('-');
        ++i;
    }
    const QString localeSeparator = locale.decimalPoint();
    qint64 whole = 0;
    int wholeDigits = 0;
    for (; i < text.size() && text[i].isDigit(); ++i) {
        if (whole > (std::numeric_limits<qint64>::max() / 100 - 9) / 10)
            return std::nullopt;
        whole = whole * 10 + text[i].digitValue();
        ++wholeDigits;
    }
    qint64 fraction = 0;
    int fractionDigits = 0;
    if (i < text.size() && (text[i] == QLatin1Char('.') || text[i] == QLatin1Char(',') || QString(text[i]) == localeSeparator)) {
        ++i;
        for (; i < text.size() && text[i].isDigit(); ++i) {
            if (++fractionDigits > 2)
                return std::nullopt;
            fraction = fraction * 10 + text[i].digitValue();
        }
        if (fractionDigits == 1)
            fraction *= 10;
    }
    if (i != text.size() || wholeDigits + fractionDigits == 0)
        return std::nullopt;
    const qint64 h = whole * 100 + fraction;
    return Decimal2{negative ? -h : h};
}

QString Decimal2::toString(const QLocale &locale) const
{
    const QString sep = locale.decimalPoint();
    return format(hundredths, sep.isEmpty() ? QLatin1Char('.') : sep.at(0));
}

QString Decimal2::toString() const
{
    return format(hundredths, QLatin1Char('.'));
}
