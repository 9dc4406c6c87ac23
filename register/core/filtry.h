#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>

#include <optional>

// The period and filter of the fuellings list as the main window shows them
// and the reports print them.
struct Filtry
{
    QString FiltrOkres;
    QString FiltrDystrybutor;
    QString FiltrPojazd;
    QString FiltrOperator;

    bool operator==(const Filtry &) const = default;
};

// The period text: the two days as "yyyy-mm-dd" joined by "  --  ".
inline QString okresText(const QDate &od, const QDate &do_)
{
    return od.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral("  --  ")
        + do_.toString(QStringLiteral("yyyy-MM-dd"));
}

// The period of the whole table: the days of its oldest and newest fuelling,
// each of them the day of `now` when the table is empty (none given).
inline QString okresTabeli(const std::optional<QDateTime> &first, const std::optional<QDateTime> &last,
                           const QDateTime &now)
{
    return okresText(first.value_or(now).date(), last.value_or(now).date());
}

// The texts at start: the period given, everything else unfiltered.
inline Filtry startFilter(const QString &okres)
{
    return Filtry{okres, QStringLiteral("Wszystkie"), QStringLiteral("Wszystkie"), QStringLiteral("Wszyscy")};
}
