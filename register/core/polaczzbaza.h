#pragma once

#include "konfiguracja.h"

#include <QChar>
#include <QDir>
#include <QString>

#include <optional>

class PasswordStore;
namespace fb {
class Database;
}

// What the parameter dialog gives back: its modal result (1 for OK, 2 for
// cancel) and the four texts, filled whatever the result.
struct DatabaseParameters
{
    int modalResult = 2;
    QString server;
    QString path; // folder and database file joined
    QString user;
    QString password;
};

// What the connection needs from the user: the parameter dialog and the plain
// message box. The windows implement it; tests script it.
class ConnectionUi
{
public:
    virtual ~ConnectionUi() = default;

    // Shows the parameter dialog with its defaults and returns what it gave.
    virtual DatabaseParameters PodajParametryBazy() = 0;

    // A plain message box: the program's name as title, no icon, one "OK".
    virtual void showMessage(const QString &text) = 0;
};

// Everything the connection works with besides the database.
struct ConnectionEnvironment
{
    konfiguracja::Location konf; // where "konf.dat" is read and kept
    ConnectionUi &ui;
    PasswordStore &passwords;
};

// The dialog's default database folder and file. On Windows the installation
// folder; elsewhere the system's folder for a program's variable data.
QString defaultDatabaseFolder();
QString defaultDatabaseFile();

// The database path from the dialog's folder and file. The folder's own
// separator is kept: when the folder does not end with one, the one it already
// uses ("\" or "/", the last one it holds) is appended, or `platformSeparator`
// when it holds none (an empty folder too): "C:\Dane" + "Kolmira.gdb" gives
// "C:\Dane\Kolmira.gdb", "" gives "\Kolmira.gdb" on Windows, "/Kolmira.gdb" here.
QString joinDatabasePath(const QString &folder, const QString &file, QChar platformSeparator = QDir::separator());

// The message of a failed connection, or nothing for a server error that has
// none. `serverCode` is the server's error code, or nothing for any other
// failure (a failed write of "konf.dat" included).
std::optional<QString> connectionFailureMessage(std::optional<qint64> serverCode);

// The connection parameters: those of "konf.dat" (the user's, else the one
// in the program's folder), or
// the dialog's when the file is missing, damaged or lacks the server or the
// path, or when the password store holds no password for them. The record's
// `Pass` is the password to connect with: the dialog's when it was shown, else
// the file's when not empty (files of older versions), else the store's.
// Nothing when the user cancelled the dialog.
std::optional<TKonfiguracja> CzytajKonfiguracje(const ConnectionEnvironment &env);

// Connects `db` with the parameters above and keeps them: "konf.dat" with an
// empty password in the user's folder (written only when its bytes change),
// the password in the store. A store that cannot take the
// password does not fail the connection; a file of an older version that holds
// a password is then left as it is. 0 when connected; 1 when not,
// after the failure's message where it has one, or at once when the user
// cancelled the dialog (no message, "konf.dat" untouched). Nothing is retried.
int PolaczZBaza(fb::Database &db, const ConnectionEnvironment &env);
