#pragma once

#include "tankowaniacolumns.h"

#include <QAbstractProxyModel>
#include <QHeaderView>
#include <QPersistentModelIndex>
#include <QStyledItemDelegate>

// The grid of the main window over any model of the fuellings list (see
// tankowaniacolumns.h): the eight columns the grid shows, in its order and
// with its titles, and each row's background by its record kind.
class TankowaniaGridModel : public QAbstractProxyModel
{
    Q_OBJECT
public:
    struct GridColumn
    {
        tankowania::Column field;
        QString title;
        int width; // pixels; 0: the grid's default
    };
    static const QList<GridColumn> &gridColumns();

    explicit TankowaniaGridModel(QObject *parent = nullptr);

    void setSourceModel(QAbstractItemModel *source) override;

    // The field a grid column shows, and the grid column of a field (-1: none).
    static tankowania::Column fieldOf(int gridColumn);
    static int gridColumnOf(int field);
    static QString fieldNameOf(int gridColumn);

    QString title(int gridColumn) const;
    void setTitle(int gridColumn, const QString &title);

    // The record kind and ID of a grid row.
    QString recordKind(int row) const;
    qint64 rowId(int row) const;

    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex mapToSource(const QModelIndex &proxyIndex) const override;
    QModelIndex mapFromSource(const QModelIndex &sourceIndex) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    QVariant sourceRowValue(int row, int field, int role) const;

    QStringList m_titles;
    QList<QMetaObject::Connection> m_connections;
    QList<QPersistentModelIndex> m_layoutSource;
    QModelIndexList m_layoutProxy;
};

// The row colour of a record kind: "I" (imported) the tool-tip background,
// "K" (correction to zero) gray, "*" (added or changed by the user) red; any
// other kind the grid's own colour, the tool-tip background.
QColor recordKindColour(const QString &kind);

// Draws the grid's cells: the selected row in the selection colour with white
// text whatever its kind, the others on their row colour.
class TankowaniaRowDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override;
};

// The grid's title row: bold, centred, wrapping titles; the title of the
// column the list is sorted by bold and underlined in red.
class TitleHeader : public QHeaderView
{
    Q_OBJECT
public:
    explicit TitleHeader(QWidget *parent = nullptr);

    // Marks the section; every other title takes othersColour.
    void setSortMark(int section, const QColor &othersColour);
    int sortMark() const { return m_marked; }
    QFont sectionFont(int section) const;
    QColor sectionColour(int section) const;

protected:
    void paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const override;

private:
    int m_marked = -1;
    QColor m_othersColour;
};
