#include "reportrows.h"

#include "okreslisty.h"
#include "tdm.h"

namespace {

// Ends the report's transaction; it only read, so nothing is lost when the
// server refuses.
void endQuietly(fb::Transaction &tr)
{
    if (!tr.isActive())
        return;
    try {
        tr.commit();
    } catch (const fb::Error &) {
        try {
            tr.rollback();
        } catch (const fb::Error &) {
        }
    }
}

} // namespace

ReportRows::ReportRows(TDM &dm)
    : ReportRows(dm, dm.trTankowania)
{
}

ReportRows::ReportRows(TDM &dm, fb::Transaction &tr)
    : m_select(std::make_unique<fb::Statement>(dm.DB, tr))
{
    fb::Dataset &list = dm.dstTankowania;
    m_select->prepare(list.selectSql().join(QLatin1Char('\n')));
    for (int i = 0; i < m_select->paramCount(); ++i)
        m_select->setParam(i, list.params().value(m_select->paramName(i)));
    for (int c = 0; c < tankowania::ColumnCount; ++c) {
        const QString name(tankowania::fieldName(c));
        m_index[c] = m_select->columnIndex(name);
        if (m_index[c] < 0)
            throw fb::Error(QStringLiteral("Lista nie ma kolumny %1.").arg(name));
        const int field = list.fieldIndex(name);
        if (field >= 0)
            m_formats[c] = list.field(field).displayFormat;
    }
    m_select->execute();
}

ReportRows::~ReportRows() = default;

bool ReportRows::next()
{
    if (!m_select->isCursorOpen() || !m_select->fetch()) {
        m_values.fill(QVariant());
        return false;
    }
    for (int c = 0; c < tankowania::ColumnCount; ++c)
        m_values[c] = m_select->value(m_index[c]);
    return true;
}

QString ReportRows::displayText(tankowania::Column column) const
{
    return fb::displayText(m_values[column], m_formats[column]);
}

ReportSnapshot::ReportSnapshot(TDM &dm, OkresListy &okres)
    : m_tr(dm.trRaport)
{
    // A snapshot left over from a report that failed half-way is not this one.
    endQuietly(m_tr);
    try {
        m_tr.start();
        m_filtry = okres.okresMigawki(dm, m_tr);
        m_rows = std::make_unique<ReportRows>(dm, m_tr);
    } catch (...) {
        m_rows.reset();
        endQuietly(m_tr);
        throw;
    }
}

ReportSnapshot::~ReportSnapshot()
{
    m_rows.reset();
    endQuietly(m_tr);
}
