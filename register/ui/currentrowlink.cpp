#include "currentrowlink.h"

#include "tankowaniamodel.h"

#include <QAbstractItemView>
#include <QItemSelectionModel>

namespace {

const char kLinkName[] = "currentRowLink";

} // namespace

void CurrentRowLink::link(QAbstractItemView *view, TankowaniaModel *list)
{
    delete view->findChild<CurrentRowLink *>(QLatin1String(kLinkName), Qt::FindDirectChildrenOnly);
    if (list)
        new CurrentRowLink(view, list);
}

CurrentRowLink::CurrentRowLink(QAbstractItemView *view, TankowaniaModel *list)
    : QObject(view)
    , m_view(view)
    , m_list(list)
{
    setObjectName(QLatin1String(kLinkName));
    connect(list, &TankowaniaModel::currentRowChanged, this, &CurrentRowLink::followList);
    connect(view->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex &current) {
                if (current.isValid())
                    followView(current.row());
            });
    followList(list->currentRow());
}

void CurrentRowLink::followList(int row)
{
    const QModelIndex current = m_view->currentIndex();
    if (row < 0 || (current.isValid() && current.row() == row))
        return;
    QAbstractItemModel *model = m_view->model();
    if (row >= model->rowCount())
        return;
    m_view->setCurrentIndex(model->index(row, current.isValid() ? current.column() : 0));
}

void CurrentRowLink::followView(int row)
{
    if (m_list && row != m_list->currentRow())
        m_list->setCurrentRow(row);
}
