#include "tankowaniamodel.h"

#include "bladpolecenia.h"

TankowaniaModel::TankowaniaModel(fb::Dataset *dataset, QObject *parent)
    : QAbstractTableModel(parent), m_dataset(dataset)
{
    connect(dataset, &fb::Dataset::aboutToReset, this, [this] { beginResetModel(); });
    connect(dataset, &fb::Dataset::reset, this, [this] { endResetModel(); });
    connect(dataset, &fb::Dataset::rowsAboutToBeInserted, this,
            [this](int first, int last) { beginInsertRows(QModelIndex(), first, last); });
    connect(dataset, &fb::Dataset::rowsInserted, this, [this] { endInsertRows(); });
    connect(dataset, &fb::Dataset::rowsAboutToBeRemoved, this,
            [this](int first, int last) { beginRemoveRows(QModelIndex(), first, last); });
    connect(dataset, &fb::Dataset::rowsRemoved, this, [this] { endRemoveRows(); });
    connect(dataset, &fb::Dataset::rowChanged, this, [this](int row) {
        if (row >= 0 && row < rowCount())
            emit dataChanged(index(row, 0), index(row, columnCount() - 1));
    });
    connect(dataset, &fb::Dataset::currentRowChanged, this, &TankowaniaModel::currentRowChanged);
}

int TankowaniaModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_dataset->rowCount();
}

int TankowaniaModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_dataset->fieldCount();
}

QVariant TankowaniaModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_dataset->rowCount())
        return QVariant();
    switch (role) {
    case Qt::DisplayRole:
        return m_dataset->displayText(index.row(), index.column());
    case Qt::EditRole:
        return m_dataset->value(index.row(), index.column());
    case RecordKindRole:
        return m_dataset->value(index.row(), fieldColumn(QStringLiteral("RODZ_ZAPISU")));
    case IdRole:
        return m_dataset->value(index.row(), fieldColumn(QStringLiteral("ID")));
    default:
        return QVariant();
    }
}

QVariant TankowaniaModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= columnCount())
        return QAbstractTableModel::headerData(section, orientation, role);
    return m_dataset->displayLabel(section);
}

bool TankowaniaModel::canFetchMore(const QModelIndex &parent) const
{
    return !parent.isValid() && m_dataset->canFetchMore();
}

void TankowaniaModel::fetchMore(const QModelIndex &parent)
{
    if (parent.isValid())
        return;
    try {
        m_dataset->fetchMore();
    } catch (const fb::Error &e) {
        emit fetchFailed(bladPolecenia(bledypolecen::kOdczytListy, e));
    }
}

void TankowaniaModel::setCurrentRow(int row)
{
    if (m_dataset->isOpen() && row != m_dataset->currentRow())
        m_dataset->setCurrentRow(row);
}
