#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// The connection parameters kept in "konf.dat" in the user's configuration
// folder (userFolder()); a file beside the program is read when the user has
// none, so an installation may lay one there. Exactly one
// record of 374 bytes, no header. Each field is a length byte followed by room
// for the field's maximum number of Windows-1250 characters; bytes past the
// length are written as zeros and never read. A longer file is read for its
// first 374 bytes.
//
//   offset  bytes  field    length byte
//        0    101  Serwer   0..100   database server
//      101    201  Sciezka  0..200   database file on that server
//      302     51  User     0..50    database user
//      353     21  Pass     0..20    password of files written by older versions;
//                                    written empty, the password lives in the
//                                    password store
struct TKonfiguracja
{
    QString Serwer;
    QString Sciezka;
    QString User;
    QString Pass;

    friend bool operator==(const TKonfiguracja &, const TKonfiguracja &) = default;
};

namespace konfiguracja {

inline constexpr int RecordSize = 374;

inline constexpr int SerwerWidth = 100;
inline constexpr int SciezkaWidth = 200;
inline constexpr int UserWidth = 50;
inline constexpr int PassWidth = 20;

inline constexpr int SerwerOffset = 0;
inline constexpr int SciezkaOffset = 101;
inline constexpr int UserOffset = 302;
inline constexpr int PassOffset = 353;

// "konf.dat" in the given folder.
QString filePath(const QString &folder);

// The user's folder of "konf.dat": $XDG_CONFIG_HOME/Kalvort/Kolmira
// (~/.config/Kalvort/Kolmira by default), beside the program's settings
// file Kalvort/Kolmira.ini.
QString userFolder();

// Where "konf.dat" is read and written. The program's folder may be read-only
// (an installed program): the file is only ever written to the user's folder.
struct Location
{
    QString userFolder;    // written here; created when missing
    QString programFolder; // read when the user's folder holds no file

    // The user's file when it exists, else the program folder's when that
    // exists, else the user's (a file still to be written).
    QString readPath() const;
    QString writePath() const { return filePath(userFolder); }
};

// The user's folder and the given program folder.
Location locationFor(const QString &programFolder);

// Keeps the record: writes it to the user's file unless the file that
// readPath() names already holds exactly these 374 bytes, so a file that did
// not change is never rewritten. False with `error` set when it must be
// written and cannot be.
bool keep(const Location &location, const TKonfiguracja &record, QString *error = nullptr);

// Each text cut to its field's width.
TKonfiguracja cutToWidths(TKonfiguracja record);

// The 374 bytes of the record; texts longer than their field are cut, characters
// the code page lacks become '?'.
QByteArray encode(const TKonfiguracja &record);

// The record of the first 374 bytes, or nothing when there are fewer bytes or a
// length byte exceeds its field's maximum (a damaged file).
std::optional<TKonfiguracja> decode(const QByteArray &bytes);

// The record of the file, or nothing when it is missing, cannot be read or is
// damaged; `problem` then says why.
std::optional<TKonfiguracja> read(const QString &path, QString *problem = nullptr);

// Creates or replaces the file with the one record. False with `error` set when
// it cannot be written; an existing file is then left as it was where the
// system allows.
bool write(const QString &path, const TKonfiguracja &record, QString *error = nullptr);

} // namespace konfiguracja
