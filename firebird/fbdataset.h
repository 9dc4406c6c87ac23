#pragma once

// A dataset with cached updates over a select of one table, in the manner of
// IBX's TIBDataSet with CachedUpdates: the select's rows are fetched as they
// are needed, changes (insert, edit, delete) are kept as pending changes that
// the view shows at once, and applyUpdates() sends them to the server through
// the dataset's insert, modify and delete statements within its transaction.

#include "fb.h"
#include "fbstatement.h"

#include <QHash>
#include <QObject>
#include <QVariant>

#include <functional>
#include <memory>
#include <vector>

namespace fb {

// A field of the dataset: one column of the select.
struct Field
{
    QString name;          // upper case, as the select returns it
    Column column;
    QString displayLabel;  // empty: the name
    // Display format: for timestamps a QDateTime format ("yyyy-MM-dd HH:mm"),
    // for decimals a pattern like "0.00" (two decimals, the locale's
    // separator). Empty: the value as it is.
    QString displayFormat;
    // Width of a text column in characters; 0 for other columns.
    int size = 0;
};

// The display text of a field's value with its display format (Field): NULL
// "", decimals with the locale's separator, timestamps by the format, other
// values as they are.
QString displayText(const QVariant &value, const QString &format);

// The dataset. Its select is a list of lines addressed by index (changed only
// while closed). Values follow the conversions of fbstatement.h.
//
// Fetching: opening reads the first kFetchBlock rows; next(), locate(),
// fetchMore() and fetchAll() read further blocks as needed, so a list of a
// million rows is never read whole unless a caller walks or searches it all.
// The cursor stays open on the transaction until the last row was read or
// the dataset closes.
//
// Navigation, locate, applyUpdates and close post an insert or edit that is
// still open (close cancels it), as Delphi datasets do.
class Dataset : public QObject, public TransactionClient
{
    Q_OBJECT

public:
    static constexpr int kFetchBlock = 1000;
    enum class State { Inactive, Browse, Insert, Edit };

    Dataset(Database &db, Transaction &tr, QObject *parent = nullptr);
    ~Dataset() override;

    // --- statements ---------------------------------------------------------
    const QStringList &selectSql() const { return m_selectSql; }
    // Both throw a non-server fb::Error while the dataset is open.
    void setSelectSql(const QStringList &lines);
    void setSelectLine(int index, const QString &line);
    // Parameters of the select (":name" in its lines); they keep their values
    // for every later opening. A parameter with no value is NULL.
    void setParam(const QString &name, const QVariant &value);
    void clearParams() { m_params.clear(); }
    // The parameters' values by name (upper case).
    const QHash<QString, QVariant> &params() const { return m_params; }

    // Statements that make pending changes permanent. ":NAME" is the field's
    // value in the row, ":OLD_NAME" its stored value before the change.
    void setInsertSql(const QString &sql) { m_insertSql = sql; }
    void setModifySql(const QString &sql) { m_modifySql = sql; }
    void setDeleteSql(const QString &sql) { m_deleteSql = sql; }
    // The transaction applyUpdates() sends the changes in; by default the
    // dataset's own. A dataset that reads on a read-only transaction writes
    // through another one.
    void setUpdateTransaction(Transaction &tr) { m_updateTr = &tr; }
    Transaction &updateTransaction() { return m_updateTr ? *m_updateTr : m_tr; }

    // Decides whether an insert the server refused with `error` may be passed
    // over: true drops that row from the list (it counts as never inserted)
    // and the other changes go on; false (or no filter) fails applyUpdates.
    // `values` are the row's values in field order.
    using RefusedInsertFilter = std::function<bool(const Error &error, const QList<QVariant> &values)>;

    // --- fields -------------------------------------------------------------
    // When set, exactly these columns of the select are the fields, in this
    // order (other columns are left out; a missing one makes open() fail).
    // Otherwise every column of the select is a field.
    void setFieldNames(const QStringList &names);
    void setDisplayLabel(const QString &field, const QString &label);
    void setDisplayFormat(const QString &field, const QString &format);
    int fieldCount() const;
    QString fieldName(int index) const;
    int fieldIndex(const QString &name) const;  // -1 when none (case-insensitive)
    // Known after the first opening (names, labels and formats also before).
    Field field(int index) const;
    QString displayLabel(int index) const;

    // --- opening and moving -------------------------------------------------
    // Starts the transaction when it is not active, runs the select, reads the
    // first block and makes the first row current. Throws fb::Error.
    void open();
    // Drops the rows and every pending change. Never throws.
    void close();
    bool isOpen() const { return m_state != State::Inactive; }
    State state() const { return m_state; }
    // No row in the view (after reading the first block).
    bool isEmpty() const { return m_view.empty(); }
    void first();
    // Moves to the next row, reading the next block when needed; at the last
    // row it sets eof() and stays.
    void next();
    bool eof() const { return m_eof; }
    // The current row's index in the view, -1 when the view is empty.
    int currentRow() const { return m_current; }
    // Makes row current (clamped to the rows read); posts an open edit.
    void setCurrentRow(int row);

    // Rows in the view so far (stored rows read and pending inserts, less
    // pending deletions).
    int rowCount() const { return int(m_view.size()); }
    bool canFetchMore() const { return m_select && m_select->isCursorOpen(); }
    // Reads up to count more rows; returns how many came.
    int fetchMore(int count = kFetchBlock);
    void fetchAll();
    // Every row of the view; reads the whole result first.
    int recordCount();

    // Makes current the first row, in the view's order, whose named fields
    // ("A" or "A;B;C") equal the values (one value, or a QVariantList with
    // one per field): exact, texts case-sensitive and untrimmed, timestamps by
    // their date and time. Pending rows take part. Reads further blocks while
    // it searches (a search that finds nothing reads the whole result). On
    // failure the current row stays and the result is false.
    bool locate(const QString &fields, const QVariant &values);

    // --- changes ------------------------------------------------------------
    // A new empty row before the current one becomes current.
    void insert();
    // The current row becomes editable. Throws on an empty view.
    void edit();
    // The open insert or edit becomes a pending change (an edit always
    // counts as a change, whether or not a value differs).
    void post();
    // Drops the open insert or edit.
    void cancel();
    // The current row becomes a pending deletion and leaves the view (a
    // pending insert just disappears).
    void deleteRow();
    // Cancels an open insert or edit, drops every pending change; the rows
    // show their stored values again.
    void cancelUpdates();
    // Sends every pending change, in the order they were made, through the
    // insert, modify and delete statements within the update transaction
    // (started when not active). On success the changes become the rows'
    // stored values; on failure it throws and the changes stay pending (what
    // was already sent stays in the transaction: roll it back). A modify that
    // finds no row (changed or deleted meanwhile by another connection) is a
    // failure too. Inserts that passOver lets pass leave the list; the result
    // is their number.
    int applyUpdates(const RefusedInsertFilter &passOver = {});
    bool updatesPending() const { return !m_log.empty(); }

    // --- values of the current row ------------------------------------------
    // The open insert or edit shows its new values. No current row: NULL.
    QVariant value(const QString &field) const;
    bool isNull(const QString &field) const { return !value(field).isValid(); }
    QString asString(const QString &field) const;  // NULL: ""; decimals "12.50"
    int asInteger(const QString &field) const;     // NULL: 0
    Decimal2 asDecimal(const QString &field) const;
    double asDouble(const QString &field) const;
    QDateTime asDateTime(const QString &field) const;
    QString displayText(const QString &field) const;
    // Sets a field of the open insert or edit (throws otherwise): converted to
    // the column's type (non-server fb::Error when it cannot be), texts cut to
    // the column's width; an invalid QVariant, or an empty text in a column
    // that is not a text column, is NULL.
    void setValue(const QString &field, const QVariant &value);

    // --- any row of the view (for models) -----------------------------------
    QVariant value(int row, int field) const;
    QString displayText(int row, int field) const;
    // True when the row holds a pending insert or change (or is being edited).
    bool isRowPending(int row) const;

    void transactionEnded() override;

signals:
    // The view is about to be rebuilt / was rebuilt (open, close, cancel all,
    // applied changes).
    void aboutToReset();
    void reset();
    void rowsAboutToBeInserted(int first, int last);
    void rowsInserted(int first, int last);
    void rowsAboutToBeRemoved(int first, int last);
    void rowsRemoved(int first, int last);
    void rowChanged(int row);
    void currentRowChanged(int row);

private:
    enum class RowStatus { Stored, Inserted, Modified, Deleted };
    struct Row
    {
        QList<QVariant> stored;
        QList<QVariant> values;
        RowStatus status = RowStatus::Stored;
    };
    using RowPtr = std::shared_ptr<Row>;

    // Appends up to count rows of the cursor to rows; a failure throws with
    // the rows read before it already appended.
    void readRows(std::vector<RowPtr> &rows, int count);
    void checkClosed() const;
    void checkBrowseMode();
    int requireField(const QString &name) const;
    const QList<QVariant> *rowValues(int row) const;
    void setCurrent(int row);
    void removeFromView(int row);
    void logChange(const RowPtr &row);
    void bindRow(Statement &st, const Row &row);
    bool matches(const QList<QVariant> &values, const std::vector<int> &fields, const QList<QVariant> &keys) const;

    Database &m_db;
    Transaction &m_tr;
    Transaction *m_updateTr = nullptr;
    QStringList m_selectSql;
    QHash<QString, QVariant> m_params;
    QString m_insertSql, m_modifySql, m_deleteSql;
    QStringList m_fieldNames;             // persistent fields, when set
    QHash<QString, QString> m_labels;     // by upper-case name
    QHash<QString, QString> m_formats;
    std::vector<Field> m_fields;          // of the last opening
    std::vector<int> m_columnOfField;     // select column of each field

    std::unique_ptr<Statement> m_select;
    std::vector<RowPtr> m_fetched;        // stored rows in the order read
    std::vector<RowPtr> m_view;           // what the list shows
    std::vector<RowPtr> m_log;            // rows with pending changes, in order
    State m_state = State::Inactive;
    int m_current = -1;
    bool m_eof = true;
    QList<QVariant> m_editBuffer;         // Edit state: the new values
};

} // namespace fb
