/*
 * Shows the store's list of fuel takings as a flat grid of eight columns in a fixed order, each
 * grid column standing for one source field. The proxy keeps the source's row numbers, forwards
 * its row signals unchanged, turns column changes into resets, colours each row by its record kind
 * and removes the editable flag. Its titles start from the column table and can be changed per
 * model. A row delegate keeps the selection colour the same when the grid loses focus, and a
 * header paints its titles itself: all bold, the marked one red and underlined.
 */
#include "tankowaniagrid.h"

#include "tankowaniamodel.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPalette>

using namespace tankowania;

// The store's model serves the roles the grid reads.
static_assert(TankowaniaModel::RecordKindRole == RecordKindRole);
static_assert(TankowaniaModel::IdRole == IdRole);

const QList<TankowaniaGridModel::GridColumn> &TankowaniaGridModel::gridColumns()
{
    // The list's order is the grid's order: grid column 0 is OZNURZ, column 3 DATAGODZ, column 7
    // OPERATOR. The table is built once, on the first call.
    static const QList<GridColumn> columns = {
        {OZNURZ, QStringLiteral("Ozn. dystr."), 63},
        {NRURZ, QStringLiteral("Nr dystr."), 74},
        {STLICZYDLA, QStringLiteral("Wskazanie liczydła"), 90},
        {DATAGODZ, QStringLiteral("Data i godz. tankowania"), 120},
        {NRUZYTK, QStringLiteral("Nr użytkownika"), 77},
        {PRZEBIEG, QStringLiteral("Przebieg pojazdu"), 93},
        {NRREJ, QStringLiteral("Nr rej. pojazdu"), 0},
        {OPERATOR, QStringLiteral("Operator"), 200},
    };
    return columns;
}

TankowaniaGridModel::TankowaniaGridModel(QObject *parent)
    : QAbstractProxyModel(parent)
{
    // Each model keeps its own titles, so setTitle never touches the shared table.
    for (const GridColumn &c : gridColumns())
        m_titles << c.title;
}

Column TankowaniaGridModel::fieldOf(int gridColumn)
{
    // A column outside the table gives ColumnCount instead of a field.
    return gridColumn >= 0 && gridColumn < gridColumns().size() ? gridColumns()[gridColumn].field : ColumnCount;
}

int TankowaniaGridModel::gridColumnOf(int field)
{
    // Fields not in the table, ID and RODZ_ZAPISU among them, give -1.
    for (int i = 0; i < gridColumns().size(); ++i)
        if (gridColumns()[i].field == field)
            return i;
    return -1;
}

QString TankowaniaGridModel::fieldNameOf(int gridColumn)
{
    return fieldName(fieldOf(gridColumn));
}

QString TankowaniaGridModel::title(int gridColumn) const
{
    // value() gives an empty string for a column out of range.
    return m_titles.value(gridColumn);
}

void TankowaniaGridModel::setTitle(int gridColumn, const QString &title)
{
    if (gridColumn < 0 || gridColumn >= m_titles.size())
        return;
    m_titles[gridColumn] = title;
    // Views repaint just that header section.
    emit headerDataChanged(Qt::Horizontal, gridColumn, gridColumn);
}

void TankowaniaGridModel::setSourceModel(QAbstractItemModel *source)
{
    // The whole swap happens inside one reset, so views never see rows counted against one source
    // and read from another.
    beginResetModel();
    // The old source's connections are dropped so it no longer drives this model.
    for (const QMetaObject::Connection &c : std::as_const(m_connections))
        disconnect(c);
    m_connections.clear();
    QAbstractProxyModel::setSourceModel(source);
    if (source) {
        auto &c = m_connections;
        c << connect(source, &QAbstractItemModel::modelAboutToBeReset, this, [this] { beginResetModel(); });
        c << connect(source, &QAbstractItemModel::modelReset, this, [this] { endResetModel(); });
        // Rows map one to one and the grid is flat, so the source's row numbers pass on unchanged
        // under the root.
        c << connect(source, &QAbstractItemModel::rowsAboutToBeInserted, this,
                     [this](const QModelIndex &, int first, int last) { beginInsertRows({}, first, last); });
        c << connect(source, &QAbstractItemModel::rowsInserted, this, [this] { endInsertRows(); });
        c << connect(source, &QAbstractItemModel::rowsAboutToBeRemoved, this,
                     [this](const QModelIndex &, int first, int last) { beginRemoveRows({}, first, last); });
        c << connect(source, &QAbstractItemModel::rowsRemoved, this, [this] { endRemoveRows(); });
        c << connect(source, &QAbstractItemModel::rowsAboutToBeMoved, this,
                     [this](const QModelIndex &, int first, int last, const QModelIndex &, int to) {
                         beginMoveRows({}, first, last, {}, to);
                     });
        c << connect(source, &QAbstractItemModel::rowsMoved, this, [this] { endMoveRows(); });
        // The list's columns never change; should they, everything is read anew.
        for (auto about : {&QAbstractItemModel::columnsAboutToBeInserted, &QAbstractItemModel::columnsAboutToBeRemoved})
            c << connect(source, about, this, [this] { beginResetModel(); });
        for (auto done : {&QAbstractItemModel::columnsInserted, &QAbstractItemModel::columnsRemoved})
            c << connect(source, done, this, [this] { endResetModel(); });
        c << connect(source, &QAbstractItemModel::columnsAboutToBeMoved, this, [this] { beginResetModel(); });
        c << connect(source, &QAbstractItemModel::columnsMoved, this, [this] { endResetModel(); });
        // A change anywhere in a row may change its kind, and so its colour.
        c << connect(source, &QAbstractItemModel::dataChanged, this,
                     [this](const QModelIndex &topLeft, const QModelIndex &bottomRight) {
                         // The whole row, across every grid column, is reported: the row's colour
                         // comes from its record kind, which no grid column shows.
                         emit dataChanged(index(topLeft.row(), 0), index(bottomRight.row(), columnCount() - 1));
                     });
        c << connect(source, &QAbstractItemModel::headerDataChanged, this,
                     [this](Qt::Orientation orientation, int first, int last) {
                         // Horizontal titles come from m_titles, so only the vertical header's
                         // changes are passed on.
                         if (orientation == Qt::Vertical)
                             emit headerDataChanged(orientation, first, last);
                     });
        c << connect(source, &QAbstractItemModel::layoutAboutToBeChanged, this, [this] {
            emit layoutAboutToBeChanged();
            // Each persistent proxy index is saved with its source counterpart, so after the
            // source reorders its rows each can be found again.
            m_layoutProxy = persistentIndexList();
            m_layoutSource.clear();
            for (const QModelIndex &i : std::as_const(m_layoutProxy))
                m_layoutSource << QPersistentModelIndex(mapToSource(i));
        });
        c << connect(source, &QAbstractItemModel::layoutChanged, this, [this] {
            for (qsizetype i = 0; i < m_layoutProxy.size(); ++i)
                changePersistentIndex(m_layoutProxy[i], mapFromSource(m_layoutSource[i]));
            m_layoutProxy.clear();
            m_layoutSource.clear();
            emit layoutChanged();
        });
    }
    endResetModel();
}

QModelIndex TankowaniaGridModel::index(int row, int column, const QModelIndex &parent) const
{
    if (parent.isValid() || row < 0 || row >= rowCount() || column < 0 || column >= columnCount())
        return QModelIndex();
    return createIndex(row, column);
}

QModelIndex TankowaniaGridModel::parent(const QModelIndex &) const
{
    return QModelIndex();
}

int TankowaniaGridModel::rowCount(const QModelIndex &parent) const
{
    // Without a source the grid has no rows.
    return parent.isValid() || !sourceModel() ? 0 : sourceModel()->rowCount();
}

int TankowaniaGridModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(gridColumns().size());
}

QModelIndex TankowaniaGridModel::mapToSource(const QModelIndex &proxyIndex) const
{
    if (!sourceModel() || !proxyIndex.isValid())
        return QModelIndex();
    // The row stays the same; the column becomes its field, e.g. grid column 3 becomes the
    // source's DATAGODZ column.
    return sourceModel()->index(proxyIndex.row(), fieldOf(proxyIndex.column()));
}

QModelIndex TankowaniaGridModel::mapFromSource(const QModelIndex &sourceIndex) const
{
    if (!sourceModel() || !sourceIndex.isValid())
        return QModelIndex();
    // A source column the grid does not show gives column -1 and so an invalid index.
    return index(sourceIndex.row(), gridColumnOf(sourceIndex.column()));
}

QVariant TankowaniaGridModel::sourceRowValue(int row, int field, int role) const
{
    if (!sourceModel())
        return QVariant();
    const QModelIndex i = sourceModel()->index(row, field);
    const QVariant value = i.data(role);
    // When the source does not serve the role, the field's EditRole value is used instead.
    return value.isValid() ? value : i.data(Qt::EditRole);
}

QString TankowaniaGridModel::recordKind(int row) const
{
    return sourceRowValue(row, RODZ_ZAPISU, RecordKindRole).toString();
}

qint64 TankowaniaGridModel::rowId(int row) const
{
    return sourceRowValue(row, ID, IdRole).toLongLong();
}

QVariant TankowaniaGridModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return QVariant();
    // Every cell of a row gets the colour of the row's record kind.
    if (role == Qt::BackgroundRole)
        return recordKindColour(recordKind(index.row()));
    return QAbstractProxyModel::data(index, role);
}

QVariant TankowaniaGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal) {
        // Horizontal sections show the model's own titles, centred, and nothing for other roles;
        // vertical ones come from the source.
        if (role == Qt::DisplayRole)
            return title(section);
        if (role == Qt::TextAlignmentRole)
            return int(Qt::AlignCenter);
        return QVariant();
    }
    return QAbstractProxyModel::headerData(section, orientation, role);
}

Qt::ItemFlags TankowaniaGridModel::flags(const QModelIndex &index) const
{
    // Nothing is changed through the grid.
    return QAbstractProxyModel::flags(index) & ~Qt::ItemIsEditable;
}

QColor recordKindColour(const QString &kind)
{
    // "K" rows are grey, "*" rows red, and any other kind takes the application palette's tooltip
    // background.
    if (kind == QLatin1String("K"))
        return QColor(0x80, 0x80, 0x80);
    if (kind == QLatin1String("*"))
        return QColor(0xff, 0x00, 0x00);
    return QGuiApplication::palette().color(QPalette::ToolTipBase);
}

void TankowaniaRowDelegate::initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    // The active highlight is used in the inactive group too, with white text, so a selected row
    // looks the same with or without focus.
    const QColor highlight = QGuiApplication::palette().color(QPalette::Active, QPalette::Highlight);
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        option->palette.setColor(group, QPalette::Highlight, highlight);
        option->palette.setColor(group, QPalette::HighlightedText, Qt::white);
    }
}

TitleHeader::TitleHeader(QWidget *parent)
    : QHeaderView(Qt::Horizontal, parent)
    , m_othersColour(palette().color(QPalette::WindowText))
{
    setSectionsClickable(true);
    // Selecting cells does not highlight the header's sections.
    setHighlightSections(false);
    setDefaultAlignment(Qt::AlignCenter);
}

void TitleHeader::setSortMark(int section, const QColor &othersColour)
{
    // A section that does not exist marks none, so every title takes othersColour.
    m_marked = section;
    m_othersColour = othersColour;
    viewport()->update();
}

QFont TitleHeader::sectionFont(int section) const
{
    QFont f = font();
    f.setBold(true);
    // Every title is bold; only the marked one is underlined.
    f.setUnderline(section == m_marked);
    return f;
}

QColor TitleHeader::sectionColour(int section) const
{
    return section == m_marked ? QColor(Qt::red) : m_othersColour;
}

// The style draws the section; the title is drawn here, so that each title
// keeps its own font and colour and wraps, whatever the style.
void TitleHeader::paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const
{
    if (!rect.isValid())
        return;
    QStyleOptionHeader opt;
    initStyleOption(&opt);
    // Fills the option for this section, its text included.
    initStyleOptionForIndex(&opt, logicalIndex);
    opt.rect = rect;
    const QString text = opt.text;
    // The text is cleared so the style draws the section without a title; the saved text is drawn
    // below.
    opt.text.clear();
    style()->drawControl(QStyle::CE_HeaderSection, &opt, painter, this);

    // Saving and restoring keeps the font and pen change from reaching the next section.
    painter->save();
    painter->setFont(sectionFont(logicalIndex));
    painter->setPen(sectionColour(logicalIndex));
    // A 1-pixel inset keeps the text off the section's border, and long titles wrap.
    painter->drawText(rect.adjusted(1, 1, -1, -1), Qt::AlignCenter | Qt::TextWordWrap, text);
    painter->restore();
}
