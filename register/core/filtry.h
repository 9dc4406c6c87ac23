#pragma once

#include <QDate>
#include <QString>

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

// The texts at start: the period given, everything else unfiltered.
inline Filtry startFilter(const QString &okres)
{
    return Filtry{okres, QStringLiteral("Wszystkie"), QStringLiteral("Wszystkie"), QStringLiteral("Wszyscy")};
}
