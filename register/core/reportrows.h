#pragma once

#include "fbstatement.h"
#include "filtry.h"
#include "tankowaniacolumns.h"

#include <QString>
#include <QVariant>

#include <array>
#include <memory>

class OkresListy;
class TDM;
namespace fb {
class Transaction;
}

// The rows of the fuellings list for a report: the list's own select (its
// where clause with its values, its order) run again in a forward-only cursor
// of its own on the list's transaction, one row at a time, so a report walks
// every row of the list without the list reading them all into memory and
// without moving the list's current row. Values and display texts are those
// of the list's fields (tankowaniacolumns.h).
class ReportRows
{
public:
    // Runs the select in the transaction given (started when it is not
    // active), or in the list's own. Throws fb::Error.
    ReportRows(TDM &dm, fb::Transaction &tr);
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

// One reading of the list for a report: its rows and the texts it states,
// read in one read-only snapshot transaction of the table (TDM::trRaport),
// which ends with the snapshot. While no filter is in force the period is
// the table's in that snapshot, so it covers every row the report prints,
// whatever other workstations store meanwhile; the main window's texts
// follow it (OkresListy::okresMigawki). A filter's texts stay.
class ReportSnapshot
{
public:
    // Throws fb::Error; nothing stays open then.
    ReportSnapshot(TDM &dm, OkresListy &okres);
    ~ReportSnapshot();
    ReportSnapshot(const ReportSnapshot &) = delete;
    ReportSnapshot &operator=(const ReportSnapshot &) = delete;

    const Filtry &filtry() const { return m_filtry; }
    ReportRows &rows() { return *m_rows; }

private:
    fb::Transaction &m_tr;
    Filtry m_filtry;
    std::unique_ptr<ReportRows> m_rows;
};
