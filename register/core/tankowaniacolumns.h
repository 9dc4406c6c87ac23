#pragma once

#include <QLatin1StringView>
#include <Qt>

// The fuellings list as a table model shows it: one column per field of table
// tankowania, in this order, DisplayRole the formatted value of the field.
// Two roles serve the whole row, whatever the column asked.
namespace tankowania {

enum Column : int {
    ID,
    STLICZYDLA,
    DATAGODZ,
    NRUZYTK,
    PRZEBIEG,
    NRREJ,
    OPERATOR,
    OZNURZ,
    NRURZ,
    RODZ_ZAPISU,
    ColumnCount
};

inline constexpr int RecordKindRole = Qt::UserRole + 1; // RODZ_ZAPISU of the row (text)
inline constexpr int IdRole = Qt::UserRole + 2;         // ID of the row (integer)

// The field's name as the select statement spells it; empty for no column.
inline QLatin1StringView fieldName(int column)
{
    static constexpr const char *names[ColumnCount] = {"ID",      "STLICZYDLA", "DATAGODZ", "NRUZYTK", "PRZEBIEG",
                                                       "NRREJ",   "OPERATOR",   "OZNURZ",   "NRURZ",   "RODZ_ZAPISU"};
    return column >= 0 && column < ColumnCount ? QLatin1StringView(names[column]) : QLatin1StringView();
}

} // namespace tankowania
