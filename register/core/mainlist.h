#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

class TDM;
namespace fb {
class Transaction;
}

// What the main window reads of the data module: the grid's column titles
// from table baza, the fuellings list, the period of the whole table, and the
// list's order.
namespace mainlist {

// INFO1LABEL or INFO2LABEL of the first row of baza; empty when baza has no
// row or the value is NULL. dstBaza is opened for the read and its
// transaction ended after it (which closes dstBaza again).
QString bazaLabel(TDM &dm, const QString &field);

// Opens dstTankowania with its select lines as they stand (at start: every
// row in DATAGODZ order); its first row is current.
void openList(TDM &dm);

// The oldest and newest DATAGODZ of the whole table, read through IBQuery
// ("select min(DataGodz) from tankowania", max likewise); nothing when the
// table is empty.
std::optional<QDateTime> firstFuelling(TDM &dm);
std::optional<QDateTime> lastFuelling(TDM &dm);

// The same two, read by statements of their own in the transaction given
// (started when it is not active): what that transaction sees of the table.
// Throws fb::Error.
struct FuellingSpan
{
    std::optional<QDateTime> first;
    std::optional<QDateTime> last;
};
FuellingSpan fuellingSpan(TDM &dm, fb::Transaction &tr);

// The values of the first column of a select run through IBQuery ("select
// distinct ... from tankowania"), in the order the server returns them: NULL,
// empty and blank values are left out, the others kept as they come, untrimmed
// (char columns padded to their width). IBQuery stays open until its next user
// closes it. Throws fb::Error.
QStringList distinctValues(TDM &dm, const QString &sql);

// Sorts the list by the field: closes it, makes select line 2 "order by "
// and the field's name (the where line stays with its values), opens it and
// The order line of the list sorted by the field: "order by " and the field's
// name; a text column's adds "collate PXW_PLK", the Polish alphabet of
// Windows-1250 (Ą after A, Ł after L, Ż last; upper and lower case side by
// side). The collation is the order's alone: the stored columns, their
// unique key and every comparison stay exact.
QString orderLine(const QString &fieldName);

// Sorts the list by the field: closes it, makes select line 2 its order line
// (the where line stays with its values), opens it and
// makes the row with the ID current, or leaves the first row current when no
// row has it (an ID of 0 is never looked for). Returns the current row, -1
// when the list is empty. A connection the server dropped is restored first
// (TDM::restoreConnection). Throws fb::Error; the list then stays closed.
int sortBy(TDM &dm, const QString &fieldName, qint64 currentId);

} // namespace mainlist
