/*
 * Implements a cached-update dataset over a prepared select. open() prepares and runs a Statement,
 * maps the field names to select columns, and reads rows in blocks into shared Row objects. Those
 * rows are held by both m_fetched (rows as read) and m_view (what the list shows). Insert, edit,
 * delete and post change rows in place, record each changed row once in m_log, and emit the
 * model-style signals a list view follows. applyUpdates() sends m_log in order and folds values
 * into stored; cancelUpdates() instead restores stored values and rebuilds the view from
 * m_fetched.
 */
#include "fbdataset.h"

#include <QDateTime>
#include <QLocale>

#include <algorithm>
#include <exception>

namespace fb {

namespace {

// Characters a text column holds: its length in bytes over the bytes per
// character of its character set (UTF8 4, UNICODE_FSS 3, the rest 1).
int textWidth(const Column &c)
{
    if (c.type != SQL_TEXT && c.type != SQL_VARYING)
        return 0;
    // The low byte of the subtype is taken as the character set and higher bits are ignored.
    // Example: a column of length 40 in the 4-byte set gives 40 / 4 = 10 characters.
    const int charset = c.subType & 0xff;
    const int bytesPerChar = charset == 4 ? 4 : charset == 3 ? 3 : 1;
    return c.length / bytesPerChar;
}

// Counts the '0' or '#' placeholders right after the first dot. For example, "#,##0.000" gives 3,
// "0.0#x" gives 2 because counting stops at the first other character, and a format with no dot
// gives 0.
int decimalsOf(const QString &format)
{
    const qsizetype dot = format.indexOf(QLatin1Char('.'));
    if (dot < 0)
        return 0;
    int n = 0;
    for (qsizetype i = dot + 1; i < format.size() && (format[i] == QLatin1Char('0') || format[i] == QLatin1Char('#'));
         ++i)
        ++n;
    return n;
}

} // namespace

// Keeps references to the database and transaction, so both must outlive the dataset.
Dataset::Dataset(Database &db, Transaction &tr, QObject *parent) : QObject(parent), m_db(db), m_tr(tr) {}

Dataset::~Dataset()
{
    // The destructor does not call close(), so no reset signals are emitted while the object is
    // destroyed.
    m_select.reset();
    m_tr.removeClient(this);
}

// --- statements --------------------------------------------------------------

void Dataset::checkClosed() const
{
    // Select lines and field names define the layout of the rows of an open cursor, so they may
    // change only between openings.
    if (isOpen())
        throw Error(QStringLiteral("Nie można zmienić polecenia otwartego zbioru danych."));
}

void Dataset::setSelectSql(const QStringList &lines)
{
    checkClosed();
    m_selectSql = lines;
}

void Dataset::setSelectLine(int index, const QString &line)
{
    checkClosed();
    // An index equal to the line count appends. With 2 lines, index 2 adds a third line and index
    // 3 throws.
    if (index < 0 || index > m_selectSql.size())
        throw Error(QStringLiteral("Nie ma wiersza %1 polecenia zbioru danych.").arg(index));
    if (index == m_selectSql.size())
        m_selectSql.append(line);
    else
        m_selectSql[index] = line;
}

void Dataset::setParam(const QString &name, const QVariant &value)
{
    // Stored under the upper-case name. open() looks values up by the statement's parameter names,
    // and a name with no entry gives an invalid QVariant, which is NULL.
    m_params.insert(name.toUpper(), value);
}

// --- fields ------------------------------------------------------------------

void Dataset::setFieldNames(const QStringList &names)
{
    checkClosed();
    m_fieldNames.clear();
    for (const QString &n : names)
        m_fieldNames.append(n.toUpper());
}

void Dataset::setDisplayLabel(const QString &field, const QString &label)
{
    m_labels.insert(field.toUpper(), label);
}

void Dataset::setDisplayFormat(const QString &field, const QString &format)
{
    m_formats.insert(field.toUpper(), format);
}

int Dataset::fieldCount() const
{
    // Field names set with setFieldNames give the count even before the first opening. Otherwise
    // the count comes from the last opening, and is 0 before any opening.
    return m_fieldNames.isEmpty() ? int(m_fields.size()) : int(m_fieldNames.size());
}

QString Dataset::fieldName(int index) const
{
    if (!m_fieldNames.isEmpty())
        return m_fieldNames.value(index);
    // An out-of-range index gives an empty name.
    return index >= 0 && size_t(index) < m_fields.size() ? m_fields[size_t(index)].name : QString();
}

int Dataset::fieldIndex(const QString &name) const
{
    const QString upper = name.toUpper();
    // Linear search against the upper-cased name; setFieldNames and open() keep all names upper
    // case.
    for (int i = 0; i < fieldCount(); ++i) {
        if (fieldName(i) == upper)
            return i;
    }
    return -1;
}

Field Dataset::field(int index) const
{
    // Before the first opening only the name is filled in. Labels and formats are looked up by
    // name in either case, so they can be set before opening.
    Field f;
    if (index >= 0 && size_t(index) < m_fields.size())
        f = m_fields[size_t(index)];
    else
        f.name = fieldName(index);
    f.displayLabel = m_labels.value(f.name);
    f.displayFormat = m_formats.value(f.name);
    return f;
}

QString Dataset::displayLabel(int index) const
{
    const QString name = fieldName(index);
    const QString label = m_labels.value(name);
    return label.isEmpty() ? name : label;
}

int Dataset::requireField(const QString &name) const
{
    const int i = fieldIndex(name);
    if (i < 0)
        throw Error(QStringLiteral("Nie ma pola „%1”.").arg(name));
    return i;
}

// --- opening and moving ------------------------------------------------------

void Dataset::open()
{
    // Opening an already open dataset keeps its rows, current row and pending changes.
    if (isOpen())
        return;
    m_db.checkConnected();
    m_tr.ensureActive();
    // The statement is prepared, checked, bound and executed in a local first. A failure in any of
    // these steps leaves every member as it was.
    auto select = std::make_unique<Statement>(m_db, m_tr);
    select->prepare(m_selectSql.join(QLatin1Char('\n')));
    if (!select->isSelect())
        throw Error(QStringLiteral("Polecenie zbioru danych nie zwraca wierszy."));

    QStringList names = m_fieldNames;
    if (names.isEmpty()) {
        for (int c = 0; c < select->columnCount(); ++c)
            names.append(select->column(c).name.toUpper());
    }
    std::vector<Field> fields;
    std::vector<int> columns;
    for (const QString &name : names) {
        // Each field's select column is recorded so readRows copies values in field order.
        // Example: names {B, A} over a select of A, B give columns {1, 0}.
        const int c = select->columnIndex(name);
        if (c < 0)
            throw Error(QStringLiteral("Polecenie zbioru danych nie zwraca pola „%1”.").arg(name));
        Field f;
        f.name = name;
        f.column = select->column(c);
        f.size = textWidth(f.column);
        fields.push_back(f);
        columns.push_back(c);
    }
    for (int i = 0; i < select->paramCount(); ++i)
        select->setParam(i, m_params.value(select->paramName(i)));
    select->execute();

    // All members are replaced between aboutToReset and reset, so a connected model sees one
    // reset.
    emit aboutToReset();
    m_select = std::move(select);
    m_fields = std::move(fields);
    m_columnOfField = std::move(columns);
    m_fetched.clear();
    m_view.clear();
    m_log.clear();
    m_editBuffer.clear();
    m_state = State::Browse;
    // Registering with the transaction makes the end of the transaction call transactionEnded(),
    // which closes the dataset.
    m_tr.addClient(this);
    try {
        readRows(m_fetched, kFetchBlock);
        // Copies the pointers only, so the view and m_fetched share the same Row objects.
        m_view = m_fetched;
    } catch (...) {
        m_current = -1;
        emit reset();
        close();
        throw;
    }
    m_current = m_view.empty() ? -1 : 0;
    m_eof = m_view.empty();
    emit reset();
    emit currentRowChanged(m_current);
}

void Dataset::close()
{
    if (!isOpen())
        return;
    emit aboutToReset();
    m_select.reset();
    m_fetched.clear();
    m_view.clear();
    m_log.clear();
    m_editBuffer.clear();
    m_state = State::Inactive;
    m_current = -1;
    m_eof = true;
    m_tr.removeClient(this);
    emit reset();
    emit currentRowChanged(-1);
}

void Dataset::transactionEnded()
{
    // The end of the transaction closes the dataset, and every pending change is dropped with it.
    close();
}

void Dataset::readRows(std::vector<RowPtr> &rows, int count)
{
    // Does nothing before opening (m_select is null) or once the cursor has closed after its last
    // row.
    if (!canFetchMore() || count <= 0)
        return;
    const size_t end = rows.size() + size_t(count);
    rows.reserve(end);
    // Stops early when fetch() reports the end of the result.
    while (rows.size() < end && m_select->fetch()) {
        auto row = std::make_shared<Row>();
        row->stored.reserve(qsizetype(m_columnOfField.size()));
        for (int c : m_columnOfField)
            row->stored.append(m_select->value(c));
        // stored keeps the values as read, which a deletion and the OLD_ parameters use later.
        row->values = row->stored;
        rows.push_back(std::move(row));
    }
}

int Dataset::fetchMore(int count)
{
    // The rows read before a failure (the cursor is closed then) stay in the
    // list; the failure is passed on after them.
    std::vector<RowPtr> rows;
    std::exception_ptr failure;
    try {
        readRows(rows, count);
    } catch (...) {
        // The error is held back so the rows read before it still enter both lists, with their
        // signals, before it is rethrown.
        failure = std::current_exception();
    }
    if (!rows.empty()) {
        // Fetched rows go to the end of the view, after any pending inserts. Example: with 1000
        // rows shown and 300 read, first is 1000 and last is 1299.
        const int first = int(m_view.size());
        const int last = first + int(rows.size()) - 1;
        emit rowsAboutToBeInserted(first, last);
        m_fetched.insert(m_fetched.end(), rows.begin(), rows.end());
        m_view.insert(m_view.end(), rows.begin(), rows.end());
        emit rowsInserted(first, last);
    }
    if (failure)
        std::rethrow_exception(failure);
    return int(rows.size());
}

void Dataset::fetchAll()
{
    // Stops at the first block that brings no rows, which means the cursor is exhausted.
    while (fetchMore(kFetchBlock) > 0) {
    }
}

int Dataset::recordCount()
{
    fetchAll();
    // The result counts pending inserts and leaves out pending deletions.
    return rowCount();
}

void Dataset::checkBrowseMode()
{
    if (!isOpen())
        throw Error(QStringLiteral("Lista jest zamknięta: nie można wykonać tej operacji."));
    if (m_state == State::Insert || m_state == State::Edit)
        post();
}

void Dataset::setCurrent(int row)
{
    m_current = row;
    emit currentRowChanged(row);
}

void Dataset::first()
{
    checkBrowseMode();
    setCurrent(m_view.empty() ? -1 : 0);
    m_eof = m_view.empty();
}

void Dataset::next()
{
    checkBrowseMode();
    // At the last row read, one more block is tried, so eof is set only when the cursor has no
    // more rows; the current row then stays.
    if (m_current + 1 >= rowCount())
        fetchMore(kFetchBlock);
    if (m_current + 1 < rowCount()) {
        setCurrent(m_current + 1);
        m_eof = false;
    } else {
        m_eof = true;
    }
}

void Dataset::setCurrentRow(int row)
{
    checkBrowseMode();
    if (m_view.empty()) {
        setCurrent(-1);
    } else {
        // Clamped to the rows already read, and no block is fetched. Example: with 1000 rows read,
        // 5000 becomes 999.
        setCurrent(std::clamp(row, 0, rowCount() - 1));
    }
    m_eof = m_view.empty();
}

// --- locate ------------------------------------------------------------------

bool Dataset::matches(const QList<QVariant> &values, const std::vector<int> &fields,
                      const QList<QVariant> &keys) const
{
    for (size_t i = 0; i < fields.size(); ++i) {
        // values is indexed by field index, keys by position in the fields list.
        const QVariant &a = values[fields[i]];
        const QVariant &k = keys[qsizetype(i)];
        if (!a.isValid() || !k.isValid()) {
            // NULL matches only NULL.
            if (a.isValid() != k.isValid())
                return false;
            continue;
        }
        if (a.typeId() == QMetaType::QDateTime) {
            // Compares the date and time parts instead of using QDateTime equality.
            const QDateTime x = a.toDateTime(), y = k.toDateTime();
            if (x.date() != y.date() || x.time() != y.time())
                return false;
        } else if (a.metaType() == QMetaType::fromType<Decimal2>()) {
            if (a.value<Decimal2>() != k.value<Decimal2>())
                return false;
        } else if (a.typeId() == QMetaType::QString) {
            if (a.toString() != k.toString())
                return false;
        } else if (a != k) {
            return false;
        }
    }
    return true;
}

bool Dataset::locate(const QString &fieldList, const QVariant &values)
{
    checkBrowseMode();
    std::vector<int> fields;
    // Every name is trimmed and must exist, or requireField throws before the search starts.
    for (const QString &name : fieldList.split(QLatin1Char(';')))
        fields.push_back(requireField(name.trimmed()));
    const QList<QVariant> given =
        values.typeId() == QMetaType::QVariantList ? values.toList() : QList<QVariant>{values};
    if (size_t(given.size()) != fields.size())
        throw Error(QStringLiteral("Szukanie: %1 pól, lecz %2 wartości.").arg(fields.size()).arg(given.size()));
    QList<QVariant> keys;
    for (size_t i = 0; i < fields.size(); ++i)
        keys.append(convertToColumn(given[qsizetype(i)], m_fields[size_t(fields[i])].column));

    // Scans the view from the top and fetches a block whenever the scan passes the rows read. It
    // returns false only when the cursor is also exhausted, and the current row stays.
    for (int row = 0;; ++row) {
        if (row >= rowCount() && fetchMore(kFetchBlock) == 0)
            return false;
        if (matches(m_view[size_t(row)]->values, fields, keys)) {
            setCurrent(row);
            m_eof = false;
            return true;
        }
    }
}

// --- changes -----------------------------------------------------------------

void Dataset::logChange(const RowPtr &row)
{
    // A row is logged once, at the position of its first change, so applyUpdates sends it once
    // with its final status and values.
    if (std::find(m_log.begin(), m_log.end(), row) == m_log.end())
        m_log.push_back(row);
}

// Removes the row from the view only. m_fetched still holds it, so cancelUpdates can bring it
// back.
void Dataset::removeFromView(int row)
{
    emit rowsAboutToBeRemoved(row, row);
    m_view.erase(m_view.begin() + row);
    emit rowsRemoved(row, row);
    m_eof = m_view.empty();
    // The current index stays, or moves to the new last row. Example: with 3 rows, removing row 2
    // while it is current makes row 1 current.
    setCurrent(m_view.empty() ? -1 : std::min(m_current, rowCount() - 1));
}

void Dataset::insert()
{
    checkBrowseMode();
    auto row = std::make_shared<Row>();
    for (int i = 0; i < fieldCount(); ++i)
        row->stored.append(QVariant());
    row->values = row->stored;
    row->status = RowStatus::Inserted;
    // The new row goes at the current index and pushes the current row down; an empty view inserts
    // at 0.
    const int pos = m_current < 0 ? 0 : m_current;
    emit rowsAboutToBeInserted(pos, pos);
    m_view.insert(m_view.begin() + pos, row);
    emit rowsInserted(pos, pos);
    // The row is logged only by post(); cancel() removes it unlogged.
    m_state = State::Insert;
    m_eof = false;
    setCurrent(pos);
}

void Dataset::edit()
{
    if (!isOpen())
        throw Error(QStringLiteral("Lista jest zamknięta: nie można wykonać tej operacji."));
    // Calling edit() during an open insert or edit keeps that insert or edit open.
    if (m_state == State::Insert || m_state == State::Edit)
        return;
    if (m_view.empty())
        throw Error(QStringLiteral("Nie można edytować: lista jest pusta."));
    // Changes go to a copy, and the row changes only at post(), so cancel() just drops the copy.
    m_editBuffer = m_view[size_t(m_current)]->values;
    m_state = State::Edit;
}

void Dataset::post()
{
    if (m_state == State::Insert) {
        // setValue wrote the insert's values into the row itself, so only logging remains.
        logChange(m_view[size_t(m_current)]);
    } else if (m_state == State::Edit) {
        const RowPtr &row = m_view[size_t(m_current)];
        row->values = m_editBuffer;
        m_editBuffer.clear();
        // A posted insert that is edited stays Inserted and is still sent as an insert.
        if (row->status == RowStatus::Stored)
            row->status = RowStatus::Modified;
        logChange(row);
    } else {
        return;
    }
    m_state = State::Browse;
    emit rowChanged(m_current);
}

void Dataset::cancel()
{
    if (m_state == State::Insert) {
        m_state = State::Browse;
        // An unposted insert was never logged, so removing it from the view leaves nothing behind.
        removeFromView(m_current);
    } else if (m_state == State::Edit) {
        m_state = State::Browse;
        m_editBuffer.clear();
        emit rowChanged(m_current);
    }
}

void Dataset::deleteRow()
{
    if (!isOpen())
        throw Error(QStringLiteral("Lista jest zamknięta: nie można wykonać tej operacji."));
    if (m_state == State::Insert) {
        // An open insert is dropped like cancel(), without a deletion.
        cancel();
        return;
    }
    if (m_state == State::Edit) {
        m_editBuffer.clear();
        m_state = State::Browse;
    }
    if (m_view.empty())
        throw Error(QStringLiteral("Nie można usunąć: lista jest pusta."));
    const RowPtr row = m_view[size_t(m_current)];
    if (row->status == RowStatus::Inserted) {
        // A posted insert never reached the server, so it leaves the log instead of becoming a
        // deletion.
        m_log.erase(std::remove(m_log.begin(), m_log.end(), row), m_log.end());
    } else {
        // A deletion finds its row by the values it was read with.
        row->values = row->stored;
        row->status = RowStatus::Deleted;
        // The deleted row stays in m_fetched and in the log until it is applied or cancelled.
        logChange(row);
    }
    removeFromView(m_current);
}

void Dataset::cancelUpdates()
{
    if (!isOpen())
        return;
    // An unposted insert leaves the view before the view is rebuilt.
    cancel();
    if (m_log.empty())
        return;
    emit aboutToReset();
    for (const RowPtr &row : m_log) {
        // Inserted rows are not reset; they vanish because m_fetched, which the view is rebuilt
        // from, never holds them.
        if (row->status != RowStatus::Inserted) {
            row->values = row->stored;
            row->status = RowStatus::Stored;
        }
    }
    m_log.clear();
    m_view = m_fetched;
    // The index is kept when still in range, otherwise clamped to the last row.
    m_current = m_view.empty() ? -1 : std::clamp(m_current, 0, rowCount() - 1);
    m_eof = m_view.empty();
    emit reset();
    emit currentRowChanged(m_current);
}

void Dataset::bindRow(Statement &st, const Row &row)
{
    // A name equal to a field binds the new value. Otherwise an OLD_ prefix is stripped and the
    // field's stored value is bound; for example, OLD_ID binds the value ID was read with. Any
    // other name throws. A field actually named OLD_X takes precedence over the prefix.
    for (int i = 0; i < st.paramCount(); ++i) {
        const QString name = st.paramName(i);
        int f = fieldIndex(name);
        if (f >= 0) {
            st.setParam(i, row.values[f]);
            continue;
        }
        if (name.startsWith(QLatin1String("OLD_")) && (f = fieldIndex(name.mid(4))) >= 0) {
            st.setParam(i, row.stored[f]);
            continue;
        }
        throw Error(QStringLiteral("Parametr „%1” nie odpowiada żadnemu polu.").arg(name));
    }
}

int Dataset::applyUpdates(const RefusedInsertFilter &passOver)
{
    if (!isOpen())
        return 0;
    // An open insert or edit is posted first, so it is sent too.
    checkBrowseMode();
    if (m_log.empty())
        return 0;
    Transaction &tr = updateTransaction();
    tr.ensureActive();
    // Each statement is prepared on its first use and reused for every row of its kind.
    Statement ins(m_db, tr), mod(m_db, tr), del(m_db, tr);
    std::vector<RowPtr> passed;
    for (const RowPtr &row : m_log) {
        Statement *st = nullptr;
        const QString *sql = nullptr;
        switch (row->status) {
        case RowStatus::Inserted: st = &ins; sql = &m_insertSql; break;
        case RowStatus::Modified: st = &mod; sql = &m_modifySql; break;
        case RowStatus::Deleted: st = &del; sql = &m_deleteSql; break;
        case RowStatus::Stored: continue;
        }
        if (!st->isPrepared()) {
            // A missing statement fails only when a row of that kind comes up.
            if (sql->trimmed().isEmpty())
                throw Error(QStringLiteral("Zbiór danych nie ma polecenia dla tej zmiany."));
            st->prepare(*sql);
        }
        bindRow(*st, *row);
        try {
            st->execute();
        } catch (const Error &e) {
            // A refused statement leaves nothing behind in the transaction.
            if (row->status != RowStatus::Inserted || !passOver || !passOver(e, row->values))
                throw;
            passed.push_back(row);
            continue;
        }
        // A modify that matches no row counts as a failure.
        if (row->status == RowStatus::Modified && st->rowsAffected() == 0)
            throw Error(QStringLiteral("Zmieniany zapis nie istnieje już w bazie danych."));
    }
    // Local state changes only after every row was sent; on a throw above, the log and rows stay
    // as they were.
    emit aboutToReset();
    for (const RowPtr &row : passed)
        m_view.erase(std::remove(m_view.begin(), m_view.end(), row), m_view.end());
    if (!passed.empty()) {
        m_current = m_view.empty() ? -1 : std::clamp(m_current, 0, rowCount() - 1);
        m_eof = m_view.empty();
    }
    for (const RowPtr &row : m_log) {
        if (row->status != RowStatus::Deleted) {
            // Sent inserts and modifies take their values as stored. Deleted rows are already out
            // of the view, so the rebuild of m_fetched below drops them.
            row->stored = row->values;
            row->status = RowStatus::Stored;
        }
    }
    m_log.clear();
    // Applied inserts become ordinary stored rows, so a later cancelUpdates returns to this state.
    m_fetched = m_view;
    emit reset();
    emit currentRowChanged(m_current);
    return int(passed.size());
}

// --- values ------------------------------------------------------------------

const QList<QVariant> *Dataset::rowValues(int row) const
{
    if (row < 0 || size_t(row) >= m_view.size())
        return nullptr;
    // While editing, the current row reads from the edit buffer, so views show values that are not
    // yet posted.
    if (row == m_current && m_state == State::Edit)
        return &m_editBuffer;
    return &m_view[size_t(row)]->values;
}

QVariant Dataset::value(int row, int field) const
{
    const QList<QVariant> *values = rowValues(row);
    // No row, or a field out of range, gives NULL.
    if (!values || field < 0 || field >= values->size())
        return QVariant();
    return values->at(field);
}

QVariant Dataset::value(const QString &field) const
{
    // With no current row, m_current is -1 and the value is NULL; an unknown name throws.
    return value(m_current, requireField(field));
}

QString Dataset::asString(const QString &field) const
{
    const QVariant v = value(field);
    if (!v.isValid())
        return QString();
    if (v.metaType() == QMetaType::fromType<Decimal2>())
        return v.value<Decimal2>().toString();
    if (v.typeId() == QMetaType::QDateTime)
        return v.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    return v.toString();
}

int Dataset::asInteger(const QString &field) const
{
    const QVariant v = value(field);
    if (!v.isValid())
        return 0;
    if (v.metaType() == QMetaType::fromType<Decimal2>())
        return int(v.value<Decimal2>().hundredths / 100);
    bool ok = false;
    // Text is trimmed before parsing, so " 42 " gives 42; anything not numeric throws.
    const int i = v.typeId() == QMetaType::QString ? v.toString().trimmed().toInt(&ok) : v.toInt(&ok);
    if (!ok)
        throw Error(QStringLiteral("„%1” nie jest poprawną liczbą całkowitą.").arg(v.toString()));
    return i;
}

Decimal2 Dataset::asDecimal(const QString &field) const
{
    const QVariant v = value(field);
    if (!v.isValid())
        return Decimal2{};
    if (v.metaType() == QMetaType::fromType<Decimal2>())
        return v.value<Decimal2>();
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
        // Integers are scaled to hundredths: 7 becomes 700.
        return Decimal2::fromHundredths(v.toLongLong() * 100);
    case QMetaType::Double:
        return Decimal2::fromDouble(v.toDouble());
    default:
        // Other types, text included, are parsed; a value that cannot be parsed throws.
        if (const auto d = Decimal2::parse(v.toString()))
            return *d;
        throw Error(QStringLiteral("„%1” nie jest poprawną liczbą.").arg(v.toString()));
    }
}

double Dataset::asDouble(const QString &field) const
{
    const QVariant v = value(field);
    if (v.metaType() == QMetaType::fromType<Decimal2>())
        return v.value<Decimal2>().toDouble();
    return v.toDouble();
}

QDateTime Dataset::asDateTime(const QString &field) const
{
    const QVariant v = value(field);
    if (v.typeId() == QMetaType::QDate)
        return v.toDate().startOfDay();
    return v.toDateTime();
}

QString displayText(const QVariant &v, const QString &format)
{
    if (!v.isValid())
        return QString();
    if (v.metaType() == QMetaType::fromType<Decimal2>()) {
        const Decimal2 d = v.value<Decimal2>();
        // No format, or two decimals, uses Decimal2's own locale text. Other counts go through
        // double; for example, "0.000" prints 3 decimals.
        if (format.isEmpty() || decimalsOf(format) == 2)
            return d.toString(QLocale());
        return QLocale().toString(d.toDouble(), 'f', decimalsOf(format));
    }
    switch (v.typeId()) {
    case QMetaType::QDateTime:
        return v.toDateTime().toString(format.isEmpty() ? QStringLiteral("yyyy-MM-dd HH:mm:ss") : format);
    case QMetaType::QDate:
        return v.toDate().toString(format.isEmpty() ? QStringLiteral("yyyy-MM-dd") : format);
    case QMetaType::Double:
        // With a format, only its decimal count is used: "#,##0.00" gives 2 decimals, and the rest
        // of the pattern is not applied.
        return format.isEmpty() ? QLocale().toString(v.toDouble())
                                : QLocale().toString(v.toDouble(), 'f', decimalsOf(format));
    default:
        return v.toString();
    }
}

QString Dataset::displayText(int row, int field) const
{
    // The format is looked up by the field's name.
    return fb::displayText(value(row, field), m_formats.value(fieldName(field)));
}

QString Dataset::displayText(const QString &field) const
{
    return displayText(m_current, requireField(field));
}

bool Dataset::isRowPending(int row) const
{
    if (row < 0 || size_t(row) >= m_view.size())
        return false;
    // A row is pending when its status is not Stored, or when it is the current row with an edit
    // open.
    return m_view[size_t(row)]->status != RowStatus::Stored || (row == m_current && m_state == State::Edit);
}

void Dataset::setValue(const QString &name, const QVariant &value)
{
    if (m_state != State::Insert && m_state != State::Edit)
        throw Error(QStringLiteral("Zapis nie jest edytowany ani dodawany."));
    const int f = requireField(name);
    const Field &def = m_fields[size_t(f)];
    QVariant v = convertToColumn(value, def.column);
    // Text is cut to the column's width. Example: a 12-character text in a 10-character column
    // keeps its first 10 characters.
    if (def.size > 0 && v.typeId() == QMetaType::QString && v.toString().size() > def.size)
        v = v.toString().left(def.size);
    // An edit writes to the buffer that post() copies into the row; an insert writes to the row
    // directly.
    QList<QVariant> &target = m_state == State::Edit ? m_editBuffer : m_view[size_t(m_current)]->values;
    target[f] = v;
    emit rowChanged(m_current);
}

} // namespace fb
