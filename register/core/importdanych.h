#pragma once

// The import of a key dump: the header step, the record step and the commit
// step that turn a dump file into new fuelling rows of kind "I". No widgets:
// what the user is told goes through ImportMessages, which the main window
// shows as message boxes and tests script.

#include <QString>

class TDM;

// What the import tells the user, in the order it happens.
class ImportMessages
{
public:
    virtual ~ImportMessages() = default;
    // A plain message box (no icon, "OK").
    virtual void plainMessage(const QString &text) = 0;
    // The error box (PokazBlad).
    virtual void errorBox(const QString &text) = 0;
    // The error box of a failure whose cause is the database (it cannot be
    // reached, the connection was lost, or it failed while the dump was
    // read), not the dump: by default the same box.
    virtual void databaseErrorBox(const QString &text) { errorBox(text); }
    // Hides the waiting window; nothing happens when it is not shown.
    virtual void hideWaitingWindow() = 0;
};

// State of the import, kept by the main window for the program's run.
struct ImportState
{
    // Path of the dump that the import reads; set by the command that starts it.
    QString PlikKlucza;
    // The values of the header accepted last.
    QString OZNURZ;
    QString NRURZ;
    int LiczbaZapisow = 0;
    // Rows added to the list by the current (or last) import.
    qint32 IloscDodanych = 0;
};

// The texts the import shows.
namespace importtexts {
inline const QString kNiepoprawnyPlik = QStringLiteral("Niepoprawny plik klucza!!");
inline const QString kBladNaglowka = QStringLiteral("Wystąpił błąd podczas odczytu danych z klucza!");
inline const QString kBladStron = QStringLiteral("Wystąpił błąd podczas odczytu danych");
inline const QString kDanePowtarzajaSie = QStringLiteral("Wystąpił błąd podczas importu - dane powtarzają się!");
inline const QString kBladZapisu = QStringLiteral("Błąd podczas zapisywania, uzupełnij wszystkie dane! ");
// Below every error message the cause, in Polish: which dump (its path),
// which line of it and what is wrong with it, or what the database said.
// Below a cause found in the dump itself:
inline const QString kNicNieZaimportowano = QStringLiteral("Nie zaimportowano żadnego zapisu z tego pliku.");
// Added to an error box of the import that follows a key copy: the copy has
// already cleared the key, so the dump it saved is where the fuellings are.
QString gdzieZapisy(const QString &dumpPath);
// The same with the command that imports them once the database can be
// reached again: for a failure whose cause is the database.
QString zapisyWPliku(const QString &dumpPath);
} // namespace importtexts

// The server's code of a unique-key violation.
inline constexpr qint64 kUniqueKeyViolation = 335544665;

// One import run over the data module's fuellings list. Every step runs on the
// calling (user-interface) thread and reports through the messages; none of
// them throws.
//
// A record counts as stored when the table holds a row of kind "I" equal to it
// in STLICZYDLA, DATAGODZ, NRUZYTK, OZNURZ and NRURZ (the unique key): the
// whole table is searched through the key's index, whatever the list's filter,
// together with the rows this import has already added. The search sees
// every row committed before it runs, by this workstation or another; a row
// another workstation stores between the search and this import's commit is
// refused by the unique key, and that record then counts as stored already
// (it is not counted as added) instead of failing the import. Texts are
// written up to their first NUL character, and the same texts are searched
// for.
class ImportDanych
{
public:
    ImportDanych(TDM &dm, ImportState &state, ImportMessages &messages);

    // Imports the file named by PlikKlucza and leaves the number of rows added
    // in IloscDodanych (0 after any failure). The caller shows the count.
    // A connection the server dropped is restored first; when that fails the
    // error box says so (the start-up's connection messages) and nothing is
    // read.
    void ImportujDane();

    // The header step: 0 when the first line of the file is an accepted
    // header (its values are then in the state), -1 otherwise. Both steps
    // open the file with openDumpForReading: a name that is no regular file
    // (a folder, a pipe, a socket, a device) is refused at once, never
    // waited on, as a file that cannot be read.
    int OdczytajNaglowek(const QString &fileName);

    // The record step: reads record lines 1 to count of the file and puts a
    // new row into the list's pending changes for each record not stored yet.
    // Any failure cancels every pending change and sets IloscDodanych to 0;
    // its message names the line of the file (the header is line 1, record i
    // line i + 1) and what is wrong with it.
    void OdczytajStrony(int count, const QString &fileName);

private:
    // TDM::restoreConnection with its message; false when it failed.
    bool przywrocPolaczenie();
    // The failure of a step whose cause the dump is: the message, the cause
    // below it.
    void bladZrzutu(const QString &message, const QString &cause);
    // The commit step and the recovery after its failure.
    void zapiszImport();
    // Opens the list again after the commit step failed; a failure of that is
    // shown in the error box with the server's own message (false).
    bool otworzListe();

    TDM &m_dm;
    ImportState &m_state;
    ImportMessages &m_messages;
};
