#pragma once

#include "fb.h"
#include "fbdataset.h"
#include "fbstatement.h"
#include "tankowaniamodel.h"

#include <QObject>

#include <optional>

// The data module: the program's whole link to the fuellings database. One
// instance for the program's life. The other parts drive its components
// directly:
//   DB              the connection; its name and parameter lines are set just
//                   before it connects (no name, user or password of its own)
//   trTankowania    read-only read-committed transaction of the list and
//                   IBQuery: the list sees every committed row, and however
//                   long it stays open it holds back neither the server's
//                   oldest active transaction nor its garbage collection
//   trZapis         read-committed write transaction of the commit step
//                   alone: it lives from the first change sent to the commit,
//                   and waits up to kLockTimeoutSeconds for a row another
//                   workstation has locked
//   trBaza          read-only read-committed transaction of dstBaza, ended
//                   once the labels are read
//   trRaport        read-only snapshot transaction of one report: its rows
//                   and the period it states are read in it, so both see
//                   the table at one moment (ReportSnapshot); it lives as
//                   long as the report is being written
//   dstTankowania   the fuellings list with cached updates; select lines
//                   0 "select * from tankowania", 1 "where id > 0" (the
//                   filter's), 2 "order by datagodz" (the sort's)
//   dsTankowania    the list as a Qt model, for the grid and the record dialog
//   dstBaza         "select * from baza"; never changed
//   IBQuery         one-off read-only query on trTankowania; every user
//                   replaces its text before opening it
// Every change of the fuellings table becomes permanent through ZapiszZmiany
// and is undone after a failure through WycofajZmiany.
class TDM : public QObject
{
    Q_OBJECT

public:
    explicit TDM(QObject *parent = nullptr);
    ~TDM() override;

    static constexpr int kLockTimeoutSeconds = 10;

    fb::Database DB;
    fb::Transaction trTankowania;
    fb::Transaction trZapis;
    fb::Transaction trBaza;
    fb::Transaction trRaport;
    fb::Dataset dstTankowania;
    TankowaniaModel dsTankowania;
    fb::Dataset dstBaza;
    fb::Query IBQuery;

    // The commit step: applies every pending change of dstTankowania within
    // trZapis and commits it, then ends trTankowania (which closes the list
    // and IBQuery) and opens the list again with its filter and order; its
    // first row is current. All pending changes become permanent together or
    // not at all. Inserts that passOver lets pass (see
    // fb::Dataset::applyUpdates) leave the list; the result is their number.
    // Throws fb::Error; the caller then runs WycofajZmiany (or its own
    // recovery) before anything else changes the table. commits() tells
    // whether the changes were committed before a failure.
    int ZapiszZmiany(const fb::Dataset::RefusedInsertFilter &passOver = {});

    // The start of every command on the database: when the server dropped
    // the connection (restarted, the network failed) it is attached again
    // once with the parameters in use, and the list, when it was open, is
    // opened again with its filter and order. Throws the fb::Error of the new
    // attachment when that fails; the next command tries again.
    void restoreConnection();

    // Counts the commits of trZapis made by ZapiszZmiany.
    quint64 commits() const { return m_commits; }

    // The recovery after a failed change: cancels every pending change of
    // the list, rolls trZapis back (when active), ends trTankowania, opens
    // the list again and, when id is given, makes the row with that ID
    // current. Throws fb::Error only when the list cannot be opened again.
    void WycofajZmiany(std::optional<qint64> id = std::nullopt);

signals:
    // The table has changed: ZapiszZmiany committed. Sent once the list is
    // open again, or, when opening it failed, before that failure is thrown.
    void zapisano();

private:
    quint64 m_commits = 0;
};
