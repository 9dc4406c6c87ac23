#include "datamoduleservices.h"

#include "connectionwindows.h"
#include "mainlist.h"
#include "pralvex.h"
#include "tdm.h"

DataModuleServices::DataModuleServices(TDM &dm, QWidget *parent)
    : m_dm(dm)
    , m_parent(parent)
{
}

int DataModuleServices::PolaczZBaza()
{
    return ::PolaczZBaza(m_dm.DB, m_parent);
}

void DataModuleServices::checkKeyPort()
{
    ::checkKeyPort(*this);
}

QString DataModuleServices::info1Label()
{
    return mainlist::bazaLabel(m_dm, QStringLiteral("INFO1LABEL"));
}

QString DataModuleServices::info2Label()
{
    return mainlist::bazaLabel(m_dm, QStringLiteral("INFO2LABEL"));
}

QAbstractItemModel *DataModuleServices::openList()
{
    mainlist::openList(m_dm);
    return &m_dm.dsTankowania;
}

std::optional<QDateTime> DataModuleServices::firstFuelling()
{
    return mainlist::firstFuelling(m_dm);
}

std::optional<QDateTime> DataModuleServices::lastFuelling()
{
    return mainlist::lastFuelling(m_dm);
}

int DataModuleServices::sortBy(const QString &fieldName, qint64 currentId)
{
    return mainlist::sortBy(m_dm, fieldName, currentId);
}

void DataModuleServices::PokazOstrzezenie(const QString &text, int helpContext)
{
    ::PokazOstrzezenie(text, helpContext, m_parent);
}
