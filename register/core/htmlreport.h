#pragma once

#include "filtry.h"
#include "decimal2.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <array>

class QIODevice;
class ReportRows;
class TDM;
namespace fb {
class Dataset;
}

// The HTML report of the fuellings list: a document in UTF-8 (declared in
// its head) with the title, the header with the period and filter texts, a
// rule, a table of the eight report columns with a title row and one row per
// fuelling, a rule and the footer with the sum of the readings. Every text
// from the data or the filter is escaped; a cell that holds a web, file
// transfer, news or mail address shows it as a link, any other scheme (a
// local "file:" among them) stays text.
namespace htmlreport {

inline constexpr int kColumnCount = 8;

// The document title.
QString title();
// The mark-up before the table (the export's header).
QString header(const Filtry &filtry);
// The column titles: the list's display labels of OZNURZ, NRURZ,
// STLICZYDLA, DATAGODZ, NRUZYTK, PRZEBIEG, NRREJ, OPERATOR; any other index "".
QString fieldName(const fb::Dataset &list, int index);
// The mark-up after the table, with the sum as "# ### ##0.00".
QString footer(Decimal2 sumaWskazan);
// The eight cells of the current row: "---" for NULL, the reading as
// "##0.00" (added to sumaWskazan), the date "yyyy-MM-dd HH:mm", the others as
// stored. Plain texts, not yet escaped.
std::array<QString, kColumnCount> cells(const ReportRows &rows, Decimal2 &sumaWskazan);

// Text as HTML: markup characters escaped, addresses made links.
QString escape(const QString &text);

// Writes a document to a device, buffered.
class Writer
{
public:
    explicit Writer(QIODevice &out);
    ~Writer();
    void begin(const QString &title, const QString &header, const QStringList &titles);
    void row(const std::array<QString, kColumnCount> &cells);
    void end(const QString &footer);
    // Writes what is buffered; throws std::runtime_error when the device
    // refuses it.
    void flush();

private:
    void append(const QString &text) { m_buffer += text.toUtf8(); }
    void appendEscaped(const QString &text);
    QIODevice &m_out;
    QByteArray m_buffer;
};

struct Result
{
    QString path;            // the file written
    Decimal2 sumaWskazan;    // the sum in its footer
    qint64 rows = 0;
};

// Writes the report of the rows, with the list's column titles, to a new
// file "<name>.HTML" in the folder, which no file had; the file stays.
// Throws fb::Error (reading) or std::runtime_error (writing).
Result generate(const fb::Dataset &list, ReportRows &rows, const Filtry &filtry, const QString &folder);
// The same for the list as it stands (filter and order), its rows read in
// the list's transaction.
Result generate(TDM &dm, const Filtry &filtry, const QString &folder);

} // namespace htmlreport
