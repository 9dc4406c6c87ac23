#pragma once

#include "fbstatement.h"
#include "tankowaniacolumns.h"

#include <QString>
#include <QVariant>

#include <array>
#include <memory>

class TDM;

// The rows of the fuellings list for a report: the list's own select (its
// where clause with its values, its order) run again in a forward-only cursor
// of its own on the list's transaction, one row at a time, so a report walks
// every row of the list without the list reading them all into memory and
// without moving the list's current row. Values and display texts are those
// of the list's fields (tankowaniacolumns.h).
class ReportRows
{
public:
    // Runs the select. Throws fb::Error.
    explicit ReportRows(TDM &dm);
    ~ReportRows();
    ReportRows(const ReportRows &) = delete;
    ReportRows &operator=(const ReportRows &) = delete;

    // The next row becomes current; false after the last one.
    bool next();
    // Of the current row; NULL an invalid QVariant.
    const QVariant &value(tankowania::Column column) const { return m_values[column]; }
    // As the list shows it: NULL "", the reading "12.50" with the locale's
    // separator, the date "yyyy-MM-dd HH:mm", other values as stored.
    QString displayText(tankowania::Column column) const;

private:
    std::unique_ptr<fb::Statement> m_select;
    std::array<int, tankowania::ColumnCount> m_index{};
    std::array<QString, tankowania::ColumnCount> m_formats;
    std::array<QVariant, tankowania::ColumnCount> m_values;
};
