#pragma once

#include "filtr.h"
#include "filtry.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>

#include <optional>

class TDM;
namespace fb {
class Transaction;
}

// The period and filter texts of the fuellings list (FiltrOkres,
// FiltrDystrybutor, FiltrPojazd, FiltrOperator) as the main window shows them
// and the reports print them, kept true to the list:
//   - While no filter is in force the period is the table's: the days of its
//     oldest and newest fuelling (okresTabeli, today's for an empty table).
//     That holds from the start, and every commit of a change of the table
//     (TDM::zapisano: an import from a file or after a key copy, a row added,
//     edited or corrected to zero, a deletion) reads it anew.
//   - A report reads the period together with its rows, in its own snapshot
//     of the table (okresMigawki), and the texts follow it at that moment:
//     what another workstation stored since the last commit here is in the
//     report's rows and in its period alike.
//   - A confirmed filter puts its own texts and period in force; no commit
//     changes them, until the next confirmed filter. That holds for the
//     dialog's defaults too: the list then keeps to their days.
class OkresListy : public QObject
{
    Q_OBJECT
public:
    explicit OkresListy(QObject *parent = nullptr);

    const Filtry &filtry() const { return m_filtry; }
    bool filtrWMocy() const { return m_filtrWMocy; }

    // The start: the table's period from its oldest and newest fuelling (none
    // when the table is empty), the three texts of all values; no filter.
    void start(const std::optional<QDateTime> &first, const std::optional<QDateTime> &last,
               const QDateTime &now = QDateTime::currentDateTime());

    // Shows the texts as given, leaving the filter as it is.
    void ustaw(const Filtry &filtry);

    // Reads the period anew after every commit of the data module, while no
    // filter is in force. A later call follows another module instead.
    void sledz(TDM &dm);

    // A confirmed choice of the filter dialog: its texts, then the list
    // filtered by it. Throws fb::Error when the list cannot be opened again
    // (the texts already show the choice).
    void filtruj(TDM &dm, const filtr::WyborFiltra &wybor);

    // While no filter is in force: the period read from the table now (a
    // failure to read it leaves the texts as they are). True when it changed.
    bool odswiez(TDM &dm, const QDateTime &now = QDateTime::currentDateTime());

    // The texts a report states when it reads the table in the transaction
    // given: while no filter is in force the period is read in it and put in
    // force first; a filter's texts stay as they are. Throws fb::Error.
    const Filtry &okresMigawki(TDM &dm, fb::Transaction &tr, const QDateTime &now = QDateTime::currentDateTime());

signals:
    // The texts have changed.
    void zmienione(const Filtry &filtry);

private:
    // Puts the period in force, the other texts unchanged; true when it changed.
    bool ustawOkres(const QString &okres);

    Filtry m_filtry;
    bool m_filtrWMocy = false;
    QPointer<TDM> m_dm;
    QMetaObject::Connection m_zapisano;
};
