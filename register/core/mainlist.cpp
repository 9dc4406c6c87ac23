#include "mainlist.h"

#include "tdm.h"

namespace {

constexpr int kOrderLine = 2;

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

} // namespace

namespace mainlist {

QString bazaLabel(TDM &dm, const QString &field)
{
    if (!dm.dstBaza.isOpen())
        dm.dstBaza.open();
    // The first row read stays current: dstBaza is never moved.
    if (dm.dstBaza.isEmpty())
        return QString();
    return dm.dstBaza.asString(field);
}

void openList(TDM &dm)
{
    dm.dstTankowania.open();
}

std::optional<QDateTime> firstFuelling(TDM &dm)
{
    return singleTimestamp(dm, QStringLiteral("select min(DataGodz) from tankowania"));
}

std::optional<QDateTime> lastFuelling(TDM &dm)
{
    return singleTimestamp(dm, QStringLiteral("select max(DataGodz) from tankowania"));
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

int sortBy(TDM &dm, const QString &fieldName, qint64 currentId)
{
    fb::Dataset &list = dm.dstTankowania;
    list.close();
    list.setSelectLine(kOrderLine, QStringLiteral("order by ") + fieldName);
    list.open();
    if (currentId != 0)
        list.locate(QStringLiteral("ID"), QVariant(qlonglong(currentId)));
    return list.currentRow();
}

} // namespace mainlist
