#pragma once

// Changing the fuellings table by hand: the record dialog's lists, starting
// and saving an added or edited row, the correction to zero and the deletion
// of the list's current row. No widgets: the error box goes through a
// callback, which the main window shows and tests record.

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QTime>

#include <exception>
#include <functional>
#include <optional>

class TDM;

namespace recordediting {

// The texts the commands show.
inline const QString kNieMoznaEdytowac = QStringLiteral("Nie można edytować importowanych zapisów!");
inline const QString kNieMoznaUsuwac = QStringLiteral("Nie można usuwać importowanych zapisów!");
inline const QString kPytanieKorekta = QStringLiteral("Skorygować wybrany zapis do Zera?");
inline const QString kPytanieUsun = QStringLiteral("Usunąć zapis?");
inline const QString kDanePowtarzajaSie = QStringLiteral("Wystąpił błąd podczas zapisu - dane powtarzają się!");
inline const QString kUzupelnijDane = QStringLiteral("Błąd podczas zapisu, uzupełnij wszystkie dane! ");
inline const QString kBladZapisu = QStringLiteral("Wystąpił błąd podszas zapisu danych!");
inline const QString kBladKorekty = QStringLiteral("Wystąpił błąd podczas dodawania zapisu korygującego");

// The record dialog's modes.
enum Tryb : int { Dodaj = 0, Popraw = 1 };

// The error box (PokazBlad with help context 0).
using ErrorBox = std::function<void(const QString &text)>;

// The four lists of the record dialog, read through IBQuery from the whole
// table in this order: OZNURZ, NRURZ, NRREJ, OPERATOR (blank and NULL values
// left out, the others untrimmed). IBQuery is closed after the last. Throws
// fb::Error.
struct ListyZapisu
{
    QStringList oznUrz;
    QStringList nrUrz;
    QStringList nrRej;
    QStringList operatorzy;
};
ListyZapisu czytajListy(TDM &dm);

// What a record kind allows: editing exactly kind "*", deleting every kind
// but "I" (the current row's RODZ_ZAPISU, untrimmed).
bool mozeEdytowac(const QString &rodzaj);
bool mozeUsunac(const QString &rodzaj);

// Starts the change of the record dialog: mode Dodaj inserts a new empty row
// and gives `now`; mode Popraw puts the current row into editing and gives its
// DATAGODZ. Throws fb::Error.
QDateTime rozpocznij(TDM &dm, int tryb, const QDateTime &now);

// The refusal of a text for the field shown under `label` when Windows-1250,
// the database's code page, lacks one of its characters (named in the text);
// nothing when the whole text can be stored.
std::optional<QString> odmowaTekstu(const QString &label, const QString &text);

// The refusal of a text for a numeric field of the record dialog that the
// table cannot hold, naming the field by the label shown with it: for
// STLICZYDLA (numeric(9,2)) no number with at most two decimals, or one past
// ±9999999.99; for PRZEBIEG (integer) no whole number, or one past the
// 32-bit range. Nothing for an empty text (no value), a value the column
// holds, or any other field.
std::optional<QString> odmowaLiczby(const QString &label, const QString &field, const QString &text);

// The error box's text for a failed save of the record dialog: a repeated row
// (server error 335544665), any other server error, any other failure.
QString komunikatBleduZapisu(const std::exception &e);

// Saves the record dialog's row: DATAGODZ from the day and the hour and minute
// of the time (seconds 0), kind "*", post, the commit step, and in mode Popraw
// the row with the ID made current again (mode Dodaj leaves the first row
// current). On a failure of any step: the error box, then the recovery (back
// to the row with the ID in mode Popraw). False after a failure. Throws only
// when the recovery cannot open the list again.
bool zapisz(TDM &dm, int tryb, qint64 id, const QDate &dzien, const QTime &godzina, const ErrorBox &errorBox);

// Drops the dialog's row or edit: every pending change is cancelled; the list
// is not opened again.
void anuluj(TDM &dm);

// The correction to zero of the current row (the caller asked already): a
// new row of kind "K" with the negated reading and the row's other values (an
// empty text copied as empty, an empty mileage as 0), the commit step, and the
// corrected row current again. On a failure: the error box, then the recovery
// back to the corrected row. False after a failure.
bool korygujDoZera(TDM &dm, const ErrorBox &errorBox);

// Deletes the current row and runs the commit step; the first row is then
// current. When the commit step fails the recovery runs first, so the row is
// back in the list (and current) as it is still in the table, then the error
// box shows kBladZapisu. False after a failure.
bool usun(TDM &dm, const ErrorBox &errorBox);

} // namespace recordediting
