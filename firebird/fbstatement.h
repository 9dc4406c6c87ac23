#pragma once

// Prepared statements and the one-off query over the Firebird client library.
//
// Values travel as QVariant:
//   char/varchar           QString (Windows-1250 at the edge; char values come
//                          back blank-padded to their width, untrimmed; a
//                          character Windows-1250 lacks is refused with a
//                          message naming it and the parameter)
//   smallint, integer      int;  bigint: qlonglong
//   numeric/decimal, 2 places      Decimal2 (decimal2.h); other scales: double
//   float, double precision        double
//   timestamp              QDateTime holding the stored wall-clock time; it is
//                          local time, except a time that does not exist in
//                          the local zone (a daylight-saving gap), which comes
//                          back in UTC so its date() and time() stay exact
//   date, time             QDate, QTime;  boolean: bool;  text blob: QString
//   NULL                   an invalid QVariant
// Parameters are always bound, never spliced into the SQL text: write ":name"
// (IBX style) or "?" in the statement and set the value by name or position.

#include "fb.h"
#include "decimal2.h"

#include <QHash>
#include <QVariant>

#include <memory>
#include <optional>
#include <vector>

namespace fb {

// One output column (or input parameter) of a prepared statement.
struct Column
{
    QString name;      // alias name as the statement returns it (upper case for plain columns)
    QString relation;  // table name, when the column comes from one
    short type = 0;    // SQL_TEXT, SQL_VARYING, SQL_LONG, ... (without the NULL flag)
    short subType = 0;
    short scale = 0;
    short length = 0;  // bytes (characters for Windows-1250 text)
    bool nullable = false;
};

// Converts value to what a column of the given kind holds (the conversions of
// the table above; texts are not cut). Throws a non-server fb::Error when the
// value cannot be converted (e.g. "abc" into an integer).
QVariant convertToColumn(const QVariant &value, const Column &column);

// A statement prepared on a connection, executed within a transaction.
// The transaction is started when it is not active.
class Statement
{
public:
    Statement(Database &db, Transaction &tr);
    ~Statement();
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    // Prepares sql; ":name" parameters become positional ones.
    void prepare(const QString &sql);
    bool isPrepared() const { return m_handle != 0; }
    // Drops the prepared statement (closing its cursor). Never throws.
    void free();

    int paramCount() const { return int(m_paramNames.size()); }
    // The name of parameter i (upper case), empty for "?".
    QString paramName(int i) const { return m_paramNames.at(i); }
    const Column &paramColumn(int i) const { return m_params.at(i).column; }
    void setParam(int i, const QVariant &value);
    // Sets every parameter of that name (case-insensitive); throws when the
    // statement has none.
    void setParam(const QString &name, const QVariant &value);
    bool hasParam(const QString &name) const;
    void clearParams();

    // True for a statement that returns rows through a cursor (select).
    bool isSelect() const { return m_isSelect; }
    // Runs the statement; a select opens its cursor (closing an open one).
    void execute();
    // The next row of the open cursor; false at the end (the cursor closes).
    bool fetch();
    bool isCursorOpen() const { return m_cursorOpen; }
    // Closes the cursor. Never throws.
    void closeCursor();
    // Rows changed by the last insert, update or delete.
    qint64 rowsAffected();

    int columnCount() const { return int(m_columns.size()); }
    const Column &column(int i) const { return m_columns.at(i).column; }
    int columnIndex(const QString &name) const;  // -1 when none
    // Value of column i of the last fetched row (or of an execute's output).
    QVariant value(int i);

    Transaction &transaction() { return m_tr; }

private:
    struct Var
    {
        Column column;
        std::vector<char> data;
        short indicator = 0;
    };
    void describe(XSQLDA *&sqlda, std::vector<Var> &vars, bool output);
    // name: the parameter's name (its number for "?"), for messages.
    void bind(Var &var, XSQLVAR &x, const QVariant &value, const QString &name);

    Database &m_db;
    Transaction &m_tr;
    isc_stmt_handle m_handle = 0;
    XSQLDA *m_in = nullptr;
    XSQLDA *m_out = nullptr;
    std::vector<Var> m_params;
    std::vector<Var> m_columns;
    std::vector<QVariant> m_paramValues;
    QStringList m_paramNames;
    bool m_isSelect = false;
    bool m_cursorOpen = false;
    bool m_hasOutputRow = false;
    quint64 m_cursorTransaction = 0;
};

// The one-off query: a read-only cursor on a transaction, one row at a time.
// Pattern of use: close(); sql().clear(); sql().append(text); open();
// while (!eof()) { value(0); next(); } close().
// It is closed when its transaction ends.
class Query : public TransactionClient
{
public:
    Query(Database &db, Transaction &tr);
    ~Query() override;

    QStringList &sql() { return m_sql; }
    void setParam(const QString &name, const QVariant &value) { m_paramValues[name.toUpper()] = value; }
    void clearParams() { m_paramValues.clear(); }

    // Starts the transaction when it is not active, runs the statement and
    // reads its first row. Throws fb::Error.
    void open();
    void close();
    bool isOpen() const { return m_open; }
    bool eof() const { return m_eof; }
    void next();

    // Runs a statement that returns no rows (insert, update, DDL, ...).
    void execSql();

    int fieldCount() const;
    int fieldIndex(const QString &name) const;  // -1 when none
    // Values of the current row; an invalid QVariant for NULL or past the end.
    QVariant value(int i) const;
    QVariant value(const QString &name) const;
    QString asString(int i) const { return value(i).toString(); }
    QString asString(const QString &name) const { return value(name).toString(); }

    void transactionEnded() override;

private:
    void prepare();
    Database &m_db;
    Transaction &m_tr;
    QStringList m_sql;
    QHash<QString, QVariant> m_paramValues;
    std::unique_ptr<Statement> m_statement;
    std::vector<QVariant> m_row;
    bool m_open = false;
    bool m_eof = true;
};

} // namespace fb
