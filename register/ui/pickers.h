#pragma once

#include <QLocale>
#include <QString>

// The date pickers' format: the locale's short date, with the whole year
// where the locale writes two digits (so no picker ever guesses a century).
inline QString shortDateFormat(const QLocale &locale = QLocale())
{
    QString format = locale.dateFormat(QLocale::ShortFormat);
    if (!format.contains(QLatin1String("yyyy")))
        format.replace(QLatin1String("yy"), QLatin1String("yyyy"));
    return format;
}
