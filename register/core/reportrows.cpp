#include "reportrows.h"

#include "tdm.h"

ReportRows::ReportRows(TDM &dm)
    : m_select(std::make_unique<fb::Statement>(dm.DB, dm.trTankowania))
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
