#include "mainlist.h"

#include "tdm.h"

namespace {

constexpr int kOrderLine = 2;

// The list's text columns: they sort by the Polish alphabet.
bool isTextField(const QString &fieldName)
{
    static const char *const textFields[] = {"NRUZYTK", "NRREJ", "OPERATOR", "OZNURZ", "NRURZ", "RODZ_ZAPISU"};
    for (const char *f : textFields) {
        if (fieldName.compare(QLatin1String(f), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

std::optional<QDateTime> singleTimestamp(TDM &dm, const QString &sql)
{
    fb::Query &q = dm.IBQuery;
    q.close();
    q.sql().clear();
    q.sql() << sql;
    q.open();
    const QVariant value = q.eof() ? QVariant() : q.value(0);
    q.close();
    if (!value.isValid() || value.isNull())
        return std::nullopt;
    return value.toDateTime();
}

std::optional<QDateTime> singleTimestamp(TDM &dm, fb::Transaction &tr, const QString &sql)
{
    fb::Statement statement(dm.DB, tr);
    statement.prepare(sql);
    statement.execute();
    const QVariant value = statement.fetch() ? statement.value(0) : QVariant();
    statement.closeCursor();
    if (!value.isValid() || value.isNull())
        return std::nullopt;
    return value.toDateTime();
}

const QString kFirstFuelling = QStringLiteral("select min(DataGodz) from tankowania");
const QString kLastFuelling = QStringLiteral("select max(DataGodz) from tankowania");

} // namespace

namespace mainlist {

QString bazaLabel(TDM &dm, const QString &field)
{
    QString label;
    try {
        if (!dm.dstBaza.isOpen())
            dm.dstBaza.open();
        // The first row read is current: dstBaza is never moved.
        label = dm.dstBaza.isEmpty() ? QString() : dm.dstBaza.asString(field);
    } catch (...) {
        if (dm.trBaza.isActive()) {
            try {
                dm.trBaza.rollback();
            } catch (const fb::Error &) {
            }
        }
        throw;
    }
    // Nothing of baza is read again: its transaction ends (closing dstBaza)
    // instead of staying open as long as the program.
    dm.trBaza.commit();
    return label;
}

void openList(TDM &dm)
{
    dm.dstTankowania.open();
}

std::optional<QDateTime> firstFuelling(TDM &dm)
{
    return singleTimestamp(dm, kFirstFuelling);
}

std::optional<QDateTime> lastFuelling(TDM &dm)
{
    return singleTimestamp(dm, kLastFuelling);
}

FuellingSpan fuellingSpan(TDM &dm, fb::Transaction &tr)
{
    // Each aggregate alone, so the server answers each from its index.
    return FuellingSpan{singleTimestamp(dm, tr, kFirstFuelling), singleTimestamp(dm, tr, kLastFuelling)};
}

QStringList distinctValues(TDM &dm, const QString &sql)
{
    fb::Query &q = dm.IBQuery;
    q.close();
    q.sql().clear();
    q.sql() << sql;
    q.open();
    QStringList values;
    for (; !q.eof(); q.next()) {
        const QString value = q.asString(0);
        if (!value.trimmed().isEmpty())
            values << value;
    }
    return values;
}

QString orderLine(const QString &fieldName)
{
    QString line = QStringLiteral("order by ") + fieldName;
    if (isTextField(fieldName))
        line += QStringLiteral(" collate PXW_PLK");
    return line;
}

int sortBy(TDM &dm, const QString &fieldName, qint64 currentId)
{
    dm.restoreConnection();
    fb::Dataset &list = dm.dstTankowania;
    list.close();
    list.setSelectLine(kOrderLine, orderLine(fieldName));
    list.open();
    if (currentId != 0)
        list.locate(QStringLiteral("ID"), QVariant(qlonglong(currentId)));
    return list.currentRow();
}

} // namespace mainlist
