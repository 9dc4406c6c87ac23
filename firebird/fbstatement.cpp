/*
 * Turns SQL text and QVariant values into calls on the Firebird client library and back. Statement
 * owns one prepared statement handle. It keeps two XSQLDA descriptors whose sqlvar entries point
 * into the byte buffers of its Var vectors, so describe must run before bind or value can touch
 * them. Calls go prepare, then setParam, then execute, then fetch and value, and free resets all
 * of this. Query wraps a Statement that it creates on first use and reuses. It copies each fetched
 * row into its own vector and closes itself when its transaction reports that it ended.
 */
#include "fbstatement.h"

#include "cp1250.h"
#include "wallclock.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

#include <cmath>
#include <cstring>
#include <limits>

namespace fb {

namespace {

// Every prepare, describe, execute and fetch call in this file passes this same dialect, so the
// server reads and describes each statement the same way.
constexpr short kDialect = 3;
constexpr qint64 kJulianDayOfBaseDate = 2400001;  // 1858-11-17, day 0 of ISC_DATE
constexpr qint64 kTimeUnitsPerMs = 10;            // ISC_TIME counts 1/10000 s

// ":name" parameters to "?", outside string literals, quoted names and comments.
QString positionalSql(const QString &sql, QStringList &names)
{
    // Example: "a = :id and b = 'x:y' -- :z" becomes "a = ? and b = 'x:y' -- :z" and names gets
    // one entry, "ID". Names holds one entry per "?" written, in order, so index i of names
    // matches input parameter i of the prepared statement.
    QString out;
    out.reserve(sql.size());
    const qsizetype n = sql.size();
    for (qsizetype i = 0; i < n;) {
        const QChar c = sql[i];
        // A doubled quote inside the literal ('it''s') is skipped as a pair so that it does not
        // end the literal. An unterminated literal runs to the end of the text.
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            const qsizetype start = i++;
            while (i < n) {
                if (sql[i] == c) {
                    if (i + 1 < n && sql[i + 1] == c) {
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                ++i;
            }
            out += sql.mid(start, i - start);
        } else if (c == QLatin1Char('-') && i + 1 < n && sql[i + 1] == QLatin1Char('-')) {
            const qsizetype start = i;
            while (i < n && sql[i] != QLatin1Char('\n'))
                ++i;
            out += sql.mid(start, i - start);
        } else if (c == QLatin1Char('/') && i + 1 < n && sql[i + 1] == QLatin1Char('*')) {
            const qsizetype end = sql.indexOf(QLatin1String("*/"), i + 2);
            const qsizetype stop = end < 0 ? n : end + 2;
            out += sql.mid(i, stop - i);
            i = stop;
        } else if (c == QLatin1Char(':') && i + 1 < n
                   && (sql[i + 1].isLetter() || sql[i + 1] == QLatin1Char('_'))) {
            // A name starts with a letter or '_' and may go on with letters, digits, '_' and '$'.
            // A ':' followed by anything else is copied unchanged.
            qsizetype j = i + 1;
            while (j < n && (sql[j].isLetterOrNumber() || sql[j] == QLatin1Char('_') || sql[j] == QLatin1Char('$')))
                ++j;
            names.append(sql.mid(i + 1, j - i - 1).toUpper());
            out += QLatin1Char('?');
            i = j;
        } else if (c == QLatin1Char('?')) {
            // A plain "?" gets an empty name, which keeps names aligned with positions. Only
            // positional setParam can reach it.
            names.append(QString());
            out += c;
            ++i;
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

bool isTextType(short type)
{
    return type == SQL_TEXT || type == SQL_VARYING;
}

bool isIntegerType(short type)
{
    return type == SQL_SHORT || type == SQL_LONG || type == SQL_INT64;
}

qint64 powerOf10(int exponent)
{
    // An exponent of 0 or below gives 1.
    qint64 p = 1;
    for (int i = 0; i < exponent; ++i)
        p *= 10;
    return p;
}

// value * 10^(-scale) as an integer, rounded half away from zero.
qint64 rescale(qint64 value, int fromScale, int toScale)
{
    if (fromScale == toScale)
        return value;
    // Moving to a finer scale multiplies, and the bound check throws before the product could
    // overflow. Example: 12345 at scale -2 to scale -4 gives f = 100 and the result 1234500.
    if (fromScale > toScale) {
        const qint64 f = powerOf10(fromScale - toScale);
        if (value > std::numeric_limits<qint64>::max() / f || value < std::numeric_limits<qint64>::min() / f)
            throw Error(QStringLiteral("Liczba poza zakresem."));
        return value * f;
    }
    // Moving to a coarser scale divides and rounds on the remainder. Example: 12345 at -2 to 0
    // gives q 123, r 45, 90 < 100, so 123. 12350 gives 124, and -12350 gives -124.
    const qint64 f = powerOf10(toScale - fromScale);
    const qint64 q = value / f;
    const qint64 r = value % f;
    if (2 * (r < 0 ? -r : r) >= f)
        return q + (value < 0 ? -1 : 1);
    return q;
}

Error conversionError(const QVariant &value, const Column &column)
{
    return Error(QStringLiteral("„%1” nie jest poprawną wartością pola %2.")
                     .arg(value.toString(), column.name.isEmpty() ? QStringLiteral("?") : column.name));
}

// The value as an integer with the column's scale.
qint64 scaledInteger(const QVariant &value, const Column &column)
{
    const int scale = column.scale;
    // A Decimal2 carries its hundredths exactly, so it is only rescaled, with no trip through
    // double.
    if (value.metaType() == QMetaType::fromType<Decimal2>())
        return rescale(value.value<Decimal2>().hundredths, -2, scale);
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Bool:
        // Bool arrives here as 0 or 1, scaled like any other integer.
        return rescale(value.toLongLong(), 0, scale);
    case QMetaType::ULongLong:
    case QMetaType::ULong: {
        const qulonglong v = value.toULongLong();
        if (v > qulonglong(std::numeric_limits<qint64>::max()))
            throw conversionError(value, column);
        return rescale(qint64(v), 0, scale);
    }
    case QMetaType::Double:
    case QMetaType::Float: {
        // The double is multiplied by 10^(-scale) and rounded to the nearest integer. The bound
        // keeps llround inside the qint64 range.
        const double scaled = value.toDouble() * std::pow(10.0, -scale);
        if (!std::isfinite(scaled) || std::fabs(scaled) > 9.2e18)
            throw conversionError(value, column);
        return qint64(std::llround(scaled));
    }
    case QMetaType::QString: {
        const QString text = value.toString();
        // With scale -2 or coarser the text is parsed exactly by Decimal2::parse. A finer scale
        // such as -4 goes through a C-locale double and recurses into the Double case.
        if (scale >= -2) {
            if (const auto d = Decimal2::parse(text))
                return rescale(d->hundredths, -2, scale);
            throw conversionError(value, column);
        }
        bool ok = false;
        const double d = QLocale::c().toDouble(text.trimmed(), &ok);
        if (!ok)
            throw conversionError(value, column);
        return scaledInteger(QVariant(d), column);
    }
    default:
        throw conversionError(value, column);
    }
}

ISC_DATE toIscDate(const QDate &d)
{
    // The base date itself maps to 0 and the next day maps to 1. Dates before it give negative
    // values.
    return ISC_DATE(d.toJulianDay() - kJulianDayOfBaseDate);
}

ISC_TIME toIscTime(const QTime &t)
{
    // Example: 12:00:00.000 is 43,200,000 ms, which gives 432,000,000 units.
    return ISC_TIME(qint64(t.msecsSinceStartOfDay()) * kTimeUnitsPerMs);
}

QDate fromIscDate(ISC_DATE d)
{
    return QDate::fromJulianDay(qint64(d) + kJulianDayOfBaseDate);
}

QTime fromIscTime(ISC_TIME t)
{
    // Dividing by 10 drops the tenth-of-millisecond digit, because QTime only holds milliseconds.
    return QTime::fromMSecsSinceStartOfDay(int(qint64(t) / kTimeUnitsPerMs));
}

// Text for the database in its code page. A character the code page lacks
// is refused with a message naming it and the parameter (`name`; empty for
// the statement's own text), never sent as '?'.
QByteArray databaseText(const QString &text, const QString &name)
{
    qsizetype bad = -1;
    // On failure, bad holds the index of the first character the code page cannot hold.
    // describeCharacter uses it to name that character in the message.
    if (std::optional<QByteArray> bytes = cp1250::fromUnicodeStrict(text, &bad))
        return *bytes;
    const QString character = cp1250::describeCharacter(text, bad);
    if (name.isEmpty())
        throw Error(QStringLiteral("Polecenie SQL zawiera znak %1, którego nie ma w stronie kodowej "
                                   "Windows-1250 bazy danych.")
                        .arg(character));
    throw Error(QStringLiteral("Tekst „%1” (pole %2) zawiera znak %3, którego nie ma w stronie kodowej "
                               "Windows-1250 bazy danych; baza danych nie może go zapisać.")
                    .arg(text, name, character));
}

XSQLDA *allocSqlda(int n)
{
    // The buffer is zeroed and always has room for at least one XSQLVAR. The caller owns it and
    // releases it with std::free, as free() and describe do.
    const int count = n < 1 ? 1 : n;
    auto *sqlda = static_cast<XSQLDA *>(std::calloc(1, XSQLDA_LENGTH(count)));
    sqlda->version = SQLDA_VERSION1;
    sqlda->sqln = short(count);
    return sqlda;
}

} // namespace

QVariant convertToColumn(const QVariant &value, const Column &column)
{
    // Both an invalid QVariant and a null one become an invalid QVariant, which bind sends as
    // NULL.
    if (!value.isValid() || value.isNull())
        return QVariant();
    const short type = column.type;
    // SQL_NULL: a parameter whose type the statement leaves open (":p is null").
    if (isTextType(type) || type == SQL_BLOB || type == SQL_NULL)
        return value.toString();
    // An empty text in a column that is not a text column means no value.
    if (value.typeId() == QMetaType::QString && value.toString().trimmed().isEmpty())
        return QVariant();
    // Integer columns with a scale are scaled exactly first. Example: "12.345" for a scale -3
    // column gives 12345, which is returned as 12.345. At scale -2 a Decimal2 comes back instead.
    // With scale 0 a non-INT64 column must fit in int, or it throws.
    if (isIntegerType(type)) {
        const qint64 v = scaledInteger(value, column);
        if (column.scale == -2)
            return QVariant::fromValue(Decimal2::fromHundredths(v));
        if (column.scale < 0)
            return QVariant(double(v) / double(powerOf10(-column.scale)));
        if (type == SQL_INT64)
            return QVariant(qlonglong(v));
        if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
            throw conversionError(value, column);
        return QVariant(int(v));
    }
    switch (type) {
    case SQL_FLOAT:
    case SQL_DOUBLE:
    case SQL_D_FLOAT: {
        bool ok = false;
        double d = 0;
        // Text is tried in the current locale first, so "1,5" works where the comma is the decimal
        // separator, and then in the C locale ("1.5").
        if (value.typeId() == QMetaType::QString) {
            QString text = value.toString().trimmed();
            d = QLocale().toDouble(text, &ok);
            if (!ok)
                d = QLocale::c().toDouble(text, &ok);
        } else {
            d = value.toDouble(&ok);
        }
        if (!ok)
            throw conversionError(value, column);
        return QVariant(d);
    }
    case SQL_TIMESTAMP: {
        // A QDateTime is passed on as it is. A QDate becomes midnight of that day as wall-clock
        // time.
        if (value.typeId() == QMetaType::QDateTime) {
            const QDateTime dt = value.toDateTime();
            if (!dt.isValid())
                throw conversionError(value, column);
            return QVariant(dt);
        }
        if (value.typeId() == QMetaType::QDate) {
            if (!value.toDate().isValid())
                throw conversionError(value, column);
            return QVariant(wallClockDateTime(value.toDate(), QTime(0, 0)));
        }
        if (value.typeId() == QMetaType::QString) {
            // ISO text with optional milliseconds is tried first, then "yyyy-MM-dd HH:mm". Either
            // result keeps only its date and time fields.
            QDateTime dt = QDateTime::fromString(value.toString().trimmed(), Qt::ISODateWithMs);
            if (!dt.isValid())
                dt = QDateTime::fromString(value.toString().trimmed(), QStringLiteral("yyyy-MM-dd HH:mm"));
            if (!dt.isValid())
                throw conversionError(value, column);
            return QVariant(wallClockDateTime(dt.date(), dt.time()));
        }
        throw conversionError(value, column);
    }
    case SQL_TYPE_DATE: {
        const QDate d = value.typeId() == QMetaType::QString
                            ? QDate::fromString(value.toString().trimmed(), Qt::ISODate)
                            : value.toDate();
        if (!d.isValid())
            throw conversionError(value, column);
        return QVariant(d);
    }
    case SQL_TYPE_TIME: {
        const QTime t = value.typeId() == QMetaType::QString
                            ? QTime::fromString(value.toString().trimmed(), Qt::ISODateWithMs)
                            : value.toTime();
        if (!t.isValid())
            throw conversionError(value, column);
        return QVariant(t);
    }
    case SQL_BOOLEAN:
        return QVariant(value.toBool());
    default:
        throw Error(QStringLiteral("Nieobsługiwany typ %1 pola %2.").arg(type).arg(column.name));
    }
}

// ---------------------------------------------------------------------------

Statement::Statement(Database &db, Transaction &tr) : m_db(db), m_tr(tr) {}

Statement::~Statement()
{
    // free() does not throw, so the destructor cannot throw from it.
    free();
}

// Releases the server handle and both descriptors and resets every member to the unprepared state.
// prepare calls it before preparing again, and the error paths of prepare call it too.
void Statement::free()
{
    if (m_handle) {
        ISC_STATUS_ARRAY status = {};
        // After the attachment ended the handle is gone already; ignore that.
        isc_dsql_free_statement(status, &m_handle, DSQL_drop);
        m_handle = 0;
    }
    std::free(m_in);
    std::free(m_out);
    m_in = m_out = nullptr;
    m_params.clear();
    m_columns.clear();
    m_paramValues.clear();
    m_paramNames.clear();
    m_isSelect = false;
    m_cursorOpen = false;
    m_hasOutputRow = false;
}

// The first call describes into room for one variable. When the server reports more (sqld > sqln),
// the descriptor is reallocated at that size and described again. Vars are then filled with each
// variable's column facts.
void Statement::describe(XSQLDA *&sqlda, std::vector<Var> &vars, bool output)
{
    ISC_STATUS_ARRAY status = {};
    sqlda = allocSqlda(1);
    auto run = [&] {
        const ISC_STATUS r = output ? isc_dsql_describe(status, &m_handle, kDialect, sqlda)
                                    : isc_dsql_describe_bind(status, &m_handle, kDialect, sqlda);
        if (r)
            throw Error::fromStatus(status);
    };
    run();
    if (sqlda->sqld > sqlda->sqln) {
        const int n = sqlda->sqld;
        std::free(sqlda);
        sqlda = allocSqlda(n);
        run();
    }
    vars.resize(sqlda->sqld);
    for (int i = 0; i < sqlda->sqld; ++i) {
        XSQLVAR &x = sqlda->sqlvar[i];
        Var &v = vars[i];
        v.column.name = QString::fromUtf8(x.aliasname, x.aliasname_length);
        v.column.relation = QString::fromUtf8(x.relname, x.relname_length);
        // The low bit of sqltype is the nullable flag. It is stripped from type and kept in
        // nullable.
        v.column.type = short(x.sqltype & ~1);
        v.column.subType = x.sqlsubtype;
        v.column.scale = x.sqlscale;
        v.column.length = x.sqllen;
        v.column.nullable = (x.sqltype & 1) != 0;
        if (output) {
            // Each output column gets its own buffer: sqllen bytes, two more for the VARYING
            // length prefix, plus eight spare bytes. Setting the null flag makes the server report
            // NULL through indicator instead of failing on a NULL value. Input vars get no buffer
            // here; bind supplies one on each execute.
            v.data.assign(size_t(x.sqllen) + (v.column.type == SQL_VARYING ? 2 : 0) + 8, 0);
            x.sqldata = v.data.data();
            x.sqltype = short(x.sqltype | 1);
            x.sqlind = &v.indicator;
        }
    }
}

void Statement::prepare(const QString &sql)
{
    free();
    m_db.checkConnected();
    // The transaction is started when it is not active, because isc_dsql_prepare needs a
    // transaction handle.
    m_tr.ensureActive();
    QStringList names;
    // The text sent to the server is the positional form, so names ends up holding one entry per
    // placeholder.
    const QByteArray text = databaseText(positionalSql(sql, names), QString());
    ISC_STATUS_ARRAY status = {};
    if (isc_dsql_allocate_statement(status, m_db.handle(), &m_handle))
        throw Error::fromStatus(status);
    try {
        if (isc_dsql_prepare(status, m_tr.handle(), &m_handle, 0, text.constData(), kDialect, nullptr))
            throw Error::fromStatus(status);
        describe(m_out, m_columns, true);
        describe(m_in, m_params, false);
        // The placeholders found in the text must match the input count the server reports. A
        // mismatch throws and leaves the statement freed.
        if (int(m_params.size()) != names.size())
            throw Error(QStringLiteral("Parametry polecenia SQL nie zgadzają się z jego treścią."));
        m_paramNames = names;
        m_paramValues.assign(m_params.size(), QVariant());

        // The reply has the form: item byte, 2-byte little-endian length, then the value. Only
        // select and select-for-update statements open a cursor in execute.
        const char items[] = {isc_info_sql_stmt_type};
        char buffer[16] = {};
        if (isc_dsql_sql_info(status, &m_handle, sizeof items, items, sizeof buffer, buffer))
            throw Error::fromStatus(status);
        if (buffer[0] == isc_info_sql_stmt_type) {
            const short len = short(isc_vax_integer(buffer + 1, 2));
            const ISC_LONG type = isc_vax_integer(buffer + 3, len);
            m_isSelect = type == isc_info_sql_stmt_select || type == isc_info_sql_stmt_select_for_upd;
        }
    } catch (...) {
        // On any failure the half-prepared handle and descriptors are released, so a failed
        // prepare leaves isPrepared() false.
        free();
        throw;
    }
}

void Statement::clearParams()
{
    // Every value becomes invalid, so the next execute binds NULL for all parameters.
    for (QVariant &v : m_paramValues)
        v = QVariant();
}

void Statement::setParam(int i, const QVariant &value)
{
    // at() throws std::out_of_range for an index outside the prepared parameters.
    m_paramValues.at(size_t(i)) = value;
}

bool Statement::hasParam(const QString &name) const
{
    return m_paramNames.contains(name.toUpper());
}

void Statement::setParam(const QString &name, const QVariant &value)
{
    const QString upper = name.toUpper();
    bool found = false;
    // A name used twice in the SQL fills every position that carries it.
    for (int i = 0; i < m_paramNames.size(); ++i) {
        if (m_paramNames[i] == upper) {
            m_paramValues[size_t(i)] = value;
            found = true;
        }
    }
    if (!found)
        throw Error(QStringLiteral("Nie ma parametru %1.").arg(name));
}

int Statement::columnIndex(const QString &name) const
{
    for (size_t i = 0; i < m_columns.size(); ++i) {
        // The match is case-insensitive against the alias name. The first match wins when two
        // columns share a name.
        if (m_columns[i].column.name.compare(name, Qt::CaseInsensitive) == 0)
            return int(i);
    }
    return -1;
}

void Statement::bind(Var &var, XSQLVAR &x, const QVariant &raw, const QString &name)
{
    const Column &col = var.column;
    // The value is converted and checked against the described column before anything is written.
    // A conversion error therefore leaves the descriptor as the last execute left it.
    const QVariant value = convertToColumn(raw, col);
    x.sqlind = &var.indicator;
    x.sqlscale = col.scale;
    x.sqlsubtype = col.subType;
    if (!value.isValid()) {
        // NULL is sent as the column's own type with the null flag, indicator -1 and a zeroed
        // buffer.
        var.indicator = -1;
        var.data.assign(8, 0);
        x.sqltype = short(col.type | 1);
        x.sqllen = col.length;
        x.sqldata = var.data.data();
        return;
    }
    var.indicator = 0;
    // put copies the bytes into the Var's own buffer and points the XSQLVAR at it, so the bytes
    // stay alive until the next bind. At least one byte is allocated, so sqldata never points into
    // an empty vector.
    auto put = [&](short type, const void *bytes, size_t size) {
        var.data.assign(size ? size : 1, 0);
        if (size)
            std::memcpy(var.data.data(), bytes, size);
        x.sqltype = short(type | 1);
        x.sqllen = short(size);
        x.sqldata = var.data.data();
    };
    if (isTextType(col.type) || col.type == SQL_BLOB || col.type == SQL_NULL) {
        const QByteArray bytes = databaseText(value.toString(), name);
        // The byte count of the encoded text is checked, not its character count.
        if (bytes.size() > 32765)
            throw Error(QStringLiteral("Tekst jest za długi dla pola %1.").arg(col.name));
        // Text, blob and untyped parameters are all sent as SQL_TEXT, and the server converts them
        // to the target type.
        put(SQL_TEXT, bytes.constData(), size_t(bytes.size()));
        // Text goes as the connection's character set.
        x.sqlsubtype = 0;
        if (col.type != SQL_TEXT && col.type != SQL_VARYING)
            x.sqlscale = 0;
        return;
    }
    if (isIntegerType(col.type)) {
        // Every integer column is sent as a 64-bit value carrying the column's scale, whatever its
        // declared width. The server narrows it.
        const qint64 v = scaledInteger(value, col);
        put(SQL_INT64, &v, sizeof v);
        x.sqlscale = col.scale;
        return;
    }
    switch (col.type) {
    case SQL_FLOAT:
    case SQL_DOUBLE:
    case SQL_D_FLOAT: {
        const double d = value.toDouble();
        put(SQL_DOUBLE, &d, sizeof d);
        return;
    }
    case SQL_TIMESTAMP: {
        const QDateTime dt = value.toDateTime();
        ISC_TIMESTAMP ts;
        ts.timestamp_date = toIscDate(dt.date());
        ts.timestamp_time = toIscTime(dt.time());
        put(SQL_TIMESTAMP, &ts, sizeof ts);
        return;
    }
    case SQL_TYPE_DATE: {
        const ISC_DATE d = toIscDate(value.toDate());
        put(SQL_TYPE_DATE, &d, sizeof d);
        return;
    }
    case SQL_TYPE_TIME: {
        const ISC_TIME t = toIscTime(value.toTime());
        put(SQL_TYPE_TIME, &t, sizeof t);
        return;
    }
    case SQL_BOOLEAN: {
        const FB_BOOLEAN b = value.toBool() ? FB_TRUE : FB_FALSE;
        put(SQL_BOOLEAN, &b, sizeof b);
        return;
    }
    default:
        throw Error(QStringLiteral("Nieobsługiwany typ parametru %1.").arg(col.type));
    }
}

void Statement::execute()
{
    if (!m_handle)
        throw Error(QStringLiteral("Polecenie SQL nie jest przygotowane."));
    m_db.checkConnected();
    m_tr.ensureActive();
    // Re-executing a select first closes the cursor the last run left open.
    closeCursor();
    for (size_t i = 0; i < m_params.size(); ++i)
        bind(m_params[i], m_in->sqlvar[i], m_paramValues[i],
             m_paramNames[qsizetype(i)].isEmpty() ? QString::number(i + 1) : m_paramNames[qsizetype(i)]);
    ISC_STATUS_ARRAY status = {};
    // The client library is given no input descriptor when the statement has no parameters.
    XSQLDA *in = m_params.empty() ? nullptr : m_in;
    m_hasOutputRow = false;
    if (m_isSelect) {
        if (isc_dsql_execute(status, m_tr.handle(), &m_handle, kDialect, in))
            throw Error::fromStatus(status);
        m_cursorOpen = true;
        // The transaction generation is remembered so that fetch can notice when the transaction
        // ended and restarted under the cursor.
        m_cursorTransaction = m_tr.generation();
    } else {
        XSQLDA *out = m_columns.empty() ? nullptr : m_out;
        // A non-select statement with output columns (one returning a single row) writes that row
        // straight into m_out. m_hasOutputRow then lets value() read it with no fetch.
        if (isc_dsql_execute2(status, m_tr.handle(), &m_handle, kDialect, in, out))
            throw Error::fromStatus(status);
        m_hasOutputRow = out != nullptr;
    }
}

bool Statement::fetch()
{
    if (!m_cursorOpen)
        return false;
    // A cursor from an earlier run of the transaction is treated as closed even when the
    // transaction is active again.
    if (!m_tr.isActive() || m_tr.generation() != m_cursorTransaction) {
        // The transaction ended: the server closed the cursor with it.
        m_cursorOpen = false;
        throw Error(QStringLiteral("Kursor jest zamknięty: jego transakcja się zakończyła."));
    }
    ISC_STATUS_ARRAY status = {};
    const ISC_STATUS r = isc_dsql_fetch(status, &m_handle, kDialect, m_out);
    // A zero result means the row is now in the output buffers, ready for value().
    if (r == 0) {
        m_hasOutputRow = true;
        return true;
    }
    m_hasOutputRow = false;
    // The end of rows closes the cursor and returns false. Any other result closes it too and
    // throws the server's error.
    if (r == 100) {
        closeCursor();
        return false;
    }
    closeCursor();
    throw Error::fromStatus(status);
}

void Statement::closeCursor()
{
    if (!m_cursorOpen)
        return;
    m_cursorOpen = false;
    m_hasOutputRow = false;
    ISC_STATUS_ARRAY status = {};
    // DSQL_close closes only the cursor and keeps the prepared statement for another execute. The
    // status is ignored, so this never throws.
    isc_dsql_free_statement(status, &m_handle, DSQL_close);
}

qint64 Statement::rowsAffected()
{
    if (!m_handle)
        return 0;
    const char items[] = {isc_info_sql_records};
    char buffer[128] = {};
    ISC_STATUS_ARRAY status = {};
    if (isc_dsql_sql_info(status, &m_handle, sizeof items, items, sizeof buffer, buffer))
        throw Error::fromStatus(status);
    // The reply nests its counts: the outer item, a 2-byte length, then entries of the form item
    // byte, 2-byte length, value. p starts past the outer header.
    if (buffer[0] != isc_info_sql_records)
        return 0;
    qint64 total = 0;
    const char *p = buffer + 3;
    const char *end = buffer + sizeof buffer;
    while (p < end && *p != isc_info_end) {
        const char item = *p++;
        const short len = short(isc_vax_integer(p, 2));
        p += 2;
        const ISC_LONG count = isc_vax_integer(p, len);
        p += len;
        // Insert, update and delete counts are summed and other entries are skipped. Example: 3
        // updated and 2 inserted gives 5.
        if (item == isc_info_req_insert_count || item == isc_info_req_update_count
            || item == isc_info_req_delete_count)
            total += count;
    }
    return total;
}

QVariant Statement::value(int i)
{
    // Until a fetch or an execute with output fills the buffers, every column reads as NULL.
    if (!m_hasOutputRow)
        return QVariant();
    const Var &v = m_columns.at(size_t(i));
    if (v.indicator < 0)
        return QVariant();
    const char *data = v.data.data();
    const Column &c = v.column;
    switch (c.type) {
    case SQL_TEXT:
        // CHAR is returned at its full described length, padding included. The octets subtype
        // comes back as raw bytes, and any other subtype is decoded from Windows-1250.
        if ((c.subType & 0xff) == 1)  // OCTETS
            return QByteArray(data, c.length);
        return cp1250::toUnicode(QByteArray(data, c.length));
    case SQL_VARYING: {
        short len = 0;
        std::memcpy(&len, data, 2);
        // The 2-byte length prefix is clamped to 0..length, so a bad prefix cannot read past the
        // buffer.
        len = std::clamp<short>(len, 0, c.length);
        if ((c.subType & 0xff) == 1)
            return QByteArray(data + 2, len);
        return cp1250::toUnicode(QByteArray(data + 2, len));
    }
    case SQL_SHORT:
    case SQL_LONG:
    case SQL_INT64: {
        qint64 raw = 0;
        if (c.type == SQL_SHORT) {
            ISC_SHORT s;
            std::memcpy(&s, data, sizeof s);
            raw = s;
        } else if (c.type == SQL_LONG) {
            ISC_LONG l;
            std::memcpy(&l, data, sizeof l);
            raw = l;
        } else {
            ISC_INT64 l;
            std::memcpy(&l, data, sizeof l);
            raw = l;
        }
        // Scale 0 gives int, or qlonglong for INT64. Scale -2 gives Decimal2. Any other scale
        // gives a double, e.g. raw 12345 at scale -3 gives 12.345.
        if (c.scale == 0)
            return c.type == SQL_INT64 ? QVariant(qlonglong(raw)) : QVariant(int(raw));
        if (c.scale == -2)
            return QVariant::fromValue(Decimal2::fromHundredths(raw));
        return QVariant(double(raw) * std::pow(10.0, c.scale));
    }
    case SQL_FLOAT: {
        float f;
        std::memcpy(&f, data, sizeof f);
        return QVariant(double(f));
    }
    case SQL_DOUBLE:
    case SQL_D_FLOAT: {
        double d;
        std::memcpy(&d, data, sizeof d);
        return QVariant(d);
    }
    case SQL_TIMESTAMP: {
        ISC_TIMESTAMP ts;
        std::memcpy(&ts, data, sizeof ts);
        return QVariant(wallClockDateTime(fromIscDate(ts.timestamp_date), fromIscTime(ts.timestamp_time)));
    }
    case SQL_TYPE_DATE: {
        ISC_DATE d;
        std::memcpy(&d, data, sizeof d);
        return QVariant(fromIscDate(d));
    }
    case SQL_TYPE_TIME: {
        ISC_TIME t;
        std::memcpy(&t, data, sizeof t);
        return QVariant(fromIscTime(t));
    }
    case SQL_BOOLEAN:
        return QVariant(*reinterpret_cast<const FB_BOOLEAN *>(data) != FB_FALSE);
    case SQL_BLOB: {
        ISC_QUAD id;
        std::memcpy(&id, data, sizeof id);
        ISC_STATUS_ARRAY status = {};
        isc_blob_handle blob = 0;
        // The column holds only the blob id. The contents are read now, in the statement's
        // transaction, which must still be the one the id came from.
        if (isc_open_blob2(status, m_db.handle(), m_tr.handle(), &blob, &id, 0, nullptr))
            throw Error::fromStatus(status);
        QByteArray bytes;
        char segment[8192];
        for (;;) {
            unsigned short got = 0;
            const ISC_STATUS r = isc_get_segment(status, &blob, &got, sizeof segment, segment);
            // isc_segment means the segment was larger than the buffer. The part read so far is
            // kept and the loop reads on. Only the end-of-blob result ends the loop cleanly.
            if (r != 0 && r != isc_segment) {
                if (r == isc_segstr_eof)
                    break;
                ISC_STATUS_ARRAY ignored = {};
                // On a read error the blob is closed with a separate status array, so the error
                // thrown is still the read error.
                isc_close_blob(ignored, &blob);
                throw Error::fromStatus(status);
            }
            bytes.append(segment, got);
        }
        isc_close_blob(status, &blob);
        // Blob subtype 1 (text) is decoded from Windows-1250. Other subtypes come back as raw
        // bytes.
        if (c.subType == 1)
            return cp1250::toUnicode(bytes);
        return bytes;
    }
    default:
        return QVariant();
    }
}

// ---------------------------------------------------------------------------

Query::Query(Database &db, Transaction &tr) : m_db(db), m_tr(tr) {}

Query::~Query()
{
    // The query unregisters from the transaction so the transaction does not call transactionEnded
    // on a destroyed object.
    close();
    m_tr.removeClient(this);
}

void Query::prepare()
{
    // The Statement is created once and then reused. close() only frees it.
    if (!m_statement)
        m_statement = std::make_unique<Statement>(m_db, m_tr);
    // The SQL lines are joined with newlines, so a "--" comment on one line ends at that line.
    m_statement->prepare(m_sql.join(QLatin1Char('\n')));
    for (int i = 0; i < m_statement->paramCount(); ++i)
        m_statement->setParam(i, m_paramValues.value(m_statement->paramName(i)));
}

void Query::open()
{
    close();
    m_db.checkConnected();
    m_tr.ensureActive();
    // Registering as a client makes the transaction call transactionEnded, which closes this
    // query, when the transaction ends.
    m_tr.addClient(this);
    prepare();
    // Only statements that return rows through a cursor are accepted here. Others are freed
    // unexecuted and refused.
    if (!m_statement->isSelect()) {
        m_statement->free();
        throw Error(QStringLiteral("Polecenie SQL nie zwraca wierszy."));
    }
    m_statement->execute();
    m_open = true;
    m_eof = false;
    // The first row is read at once, so eof() and value() are meaningful right after open().
    next();
}

void Query::next()
{
    if (!m_open || m_eof)
        return;
    // The whole row is copied out, blob contents included, so value() needs no further server
    // calls.
    m_row.clear();
    if (m_statement && m_statement->fetch()) {
        m_eof = false;
        m_row.reserve(size_t(m_statement->columnCount()));
        for (int i = 0; i < m_statement->columnCount(); ++i)
            m_row.push_back(m_statement->value(i));
    } else {
        m_eof = true;
    }
}

void Query::close()
{
    if (m_statement)
        m_statement->free();
    m_row.clear();
    m_open = false;
    m_eof = true;
}

void Query::execSql()
{
    close();
    m_db.checkConnected();
    m_tr.ensureActive();
    prepare();
    try {
        // The statement is freed whether execute succeeds or throws, so no handle outlives the
        // call.
        m_statement->execute();
    } catch (...) {
        m_statement->free();
        throw;
    }
    m_statement->free();
}

int Query::fieldCount() const
{
    return m_statement && m_statement->isPrepared() ? m_statement->columnCount() : 0;
}

int Query::fieldIndex(const QString &name) const
{
    return m_statement && m_statement->isPrepared() ? m_statement->columnIndex(name) : -1;
}

QVariant Query::value(int i) const
{
    // A negative index, such as -1 from fieldIndex for an unknown name, gives an invalid QVariant,
    // as does any read past the end.
    if (i < 0 || size_t(i) >= m_row.size())
        return QVariant();
    return m_row[size_t(i)];
}

QVariant Query::value(const QString &name) const
{
    return value(fieldIndex(name));
}

void Query::transactionEnded()
{
    // The server closes the cursor along with the transaction, so the query drops its state rather
    // than try to read on.
    close();
}

} // namespace fb
