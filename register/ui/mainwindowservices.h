#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

class QAbstractItemModel;

// What the main window needs of the rest of the program when it is created
// and when the list is sorted: the database connection, the key port and the
// fuellings list of the data module.
class MainWindowServices
{
public:
    virtual ~MainWindowServices() = default;

    // Connects to the database: 0 connected, 1 or more failed (the failure's
    // messages are already shown).
    virtual int PolaczZBaza() = 0;
    // Probes the key port kept in the port settings and, when it does not
    // work, scans ports 1 to 20 (storing the first that works, or warning).
    virtual void checkKeyPort() = 0;
    // INFO1LABEL and INFO2LABEL of table baza; empty when there is no row or
    // the value is NULL.
    virtual QString info1Label() = 0;
    virtual QString info2Label() = 0;
    // Opens the fuellings list (every row, in DATAGODZ order) and gives its
    // model (columns and roles as in tankowaniacolumns.h).
    virtual QAbstractItemModel *openList() = 0;
    // The oldest and newest DATAGODZ of the whole table; none when it is empty.
    virtual std::optional<QDateTime> firstFuelling() = 0;
    virtual std::optional<QDateTime> lastFuelling() = 0;
    // Sorts the list by the field (its order line becomes mainlist::orderLine
    // of the field; the filter stays), opens it again and makes the row with
    // the ID current, or the first row when there is none. Returns the row
    // made current, -1 when the list is empty.
    virtual int sortBy(const QString &fieldName, qint64 currentId) = 0;
};
