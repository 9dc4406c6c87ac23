#pragma once

#include "filtry.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>
#include <utility>

class TDM;

// The filter of the fuellings list: the values the filter dialog offers, a
// choice turned into the list's where clause with bound values, and the period
// and filter texts of a choice.
namespace filtr {

// The first entries of the three lists, which mean "all".
inline const QString kWszystkie = QStringLiteral("Wszystkie");
inline const QString kWszyscy = QStringLiteral("Wszyscy");

// What the dialog offers: the first and last fuelling day of the whole table
// (today for an empty table) and the values of each list, without the first
// entry, in the order the list sorts a text column by (the Polish alphabet:
// Ł after L, Ż last).
struct DaneFiltra
{
    QDate od;
    QDate do_;
    QStringList dystrybutorzy;
    QStringList pojazdy;
    QStringList operatorzy;
};

// Reads them through IBQuery from the whole table, whatever filter the list
// has: min and max of DATAGODZ, then the distinct NRURZ, NRREJ and OPERATOR
// values (blank and NULL values left out, the others untrimmed; values that
// differ only in case kept apart). IBQuery is
// closed afterwards. Throws fb::Error.
DaneFiltra czytajDaneFiltra(TDM &dm, const QDate &today = QDate::currentDate());

// One list's choice: a value, or nothing for the list's first entry (all
// values). Only that entry means all: a value that reads "Wszystkie" or
// begins with "Wszy" is a value like any other.
using Wartosc = std::optional<QString>;

// A confirmed choice: the three lists' choices and the two moments.
struct WyborFiltra
{
    Wartosc dystrybutor;
    Wartosc pojazd;
    Wartosc operator_;
    QDateTime od;
    QDateTime do_;
};

// The moments of the two pickers' days: the first day at 00:00, the last at 23:59.
QDateTime poczatekOkresu(const QDate &day);
QDateTime koniecOkresu(const QDate &day);

// The where clause of a choice: "ID above 0", then NRURZ, NRREJ and OPERATOR
// equal to their values (each left out when all are chosen), then
// DATAGODZ between the two moments; every value a bound parameter.
struct WarunekFiltra
{
    QString where;
    QList<std::pair<QString, QVariant>> parametry;
};
WarunekFiltra warunek(const WyborFiltra &wybor);

// The period and filter texts of a choice: a list's value, or its first
// entry ("Wszystkie", "Wszystkie", "Wszyscy") when all are chosen.
Filtry teksty(const WyborFiltra &wybor);

// Filters the list: closes it, makes its select line 1 the choice's where
// clause with its values (the other lines stay), opens it on its first row.
// The values stay for every later opening. Throws fb::Error; the list then
// stays closed.
void zastosuj(TDM &dm, const WyborFiltra &wybor);

} // namespace filtr
