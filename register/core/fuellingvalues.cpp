#include "fuellingvalues.h"

QString Decimal2::toString(QChar decimalPoint) const
{
    // Magnitude in unsigned arithmetic, so the most negative value has one too.
    const bool negative = hundredths < 0;
    const quint64 magnitude = negative ? 0 - quint64(hundredths) : quint64(hundredths);
    const quint64 fraction = magnitude % 100;
    QString text = QString::number(magnitude / 100);
    text += decimalPoint;
    text += QChar(u'0' + int(fraction / 10));
    text += QChar(u'0' + int(fraction % 10));
    return negative ? u'-' + text : text;
}
