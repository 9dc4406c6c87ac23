#pragma once

// A stand-in for the fuellings store: the list as a QStandardItemModel with
// the store's columns and roles, and the main window's services over it.
#include <QStandardItemModel>

#include "mainwindowservices.h"
#include "tankowaniacolumns.h"

#include <algorithm>
#include <stdexcept>

struct FakeRow
{
    qint64 id;
    QString kind;
    QString nrRej;
    int przebieg;
};

inline void addRow(QStandardItemModel &model, const FakeRow &r)
{
    using namespace tankowania;
    QList<QStandardItem *> items;
    for (int c = 0; c < ColumnCount; ++c) {
        auto *item = new QStandardItem;
        item->setData(r.kind, RecordKindRole);
        item->setData(r.id, IdRole);
        items << item;
    }
    items[ID]->setData(QString::number(r.id), Qt::DisplayRole);
    items[STLICZYDLA]->setData(QStringLiteral("%1.50").arg(r.id * 10), Qt::DisplayRole);
    items[DATAGODZ]->setData(QStringLiteral("2024-03-%1 08:15").arg(r.id, 2, 10, QChar('0')), Qt::DisplayRole);
    items[NRUZYTK]->setData(QString::number(100 + r.id), Qt::DisplayRole);
    items[PRZEBIEG]->setData(r.przebieg, Qt::DisplayRole);
    items[NRREJ]->setData(r.nrRej, Qt::DisplayRole);
    items[OPERATOR]->setData(QStringLiteral("Kierowca %1").arg(r.id), Qt::DisplayRole);
    items[OZNURZ]->setData(QStringLiteral("D%1").arg(r.id), Qt::DisplayRole);
    items[NRURZ]->setData(QStringLiteral("N%1").arg(r.id), Qt::DisplayRole);
    items[RODZ_ZAPISU]->setData(r.kind, Qt::DisplayRole);
    model.appendRow(items);
}

inline void fillList(QStandardItemModel &model, const QList<FakeRow> &rows)
{
    model.clear();
    model.setColumnCount(tankowania::ColumnCount);
    for (const FakeRow &r : rows)
        addRow(model, r);
}

class FakeServices : public MainWindowServices
{
public:
    int PolaczZBaza() override
    {
        calls << QStringLiteral("PolaczZBaza");
        return connectResult;
    }
    void checkKeyPort() override { calls << QStringLiteral("checkKeyPort"); }
    QString info1Label() override
    {
        calls << QStringLiteral("info1Label");
        if (failLabels)
            throw std::runtime_error("Table unknown BAZA");
        return info1;
    }
    QString info2Label() override
    {
        calls << QStringLiteral("info2Label");
        return info2;
    }
    QAbstractItemModel *openList() override
    {
        calls << QStringLiteral("openList");
        return &list;
    }
    std::optional<QDateTime> firstFuelling() override { return first; }
    std::optional<QDateTime> lastFuelling() override { return last; }
    // Reopens the list in the field's order (ties keep the order they had)
    // and finds the row of the ID.
    int sortBy(const QString &fieldName, qint64 currentId) override
    {
        calls << QStringLiteral("sortBy ") + fieldName;
        if (failSort)
            throw std::runtime_error("Column unknown");
        const auto key = [&](const FakeRow &r) -> QVariant {
            if (fieldName == QLatin1String("PRZEBIEG"))
                return r.przebieg;
            if (fieldName == QLatin1String("NRREJ"))
                return r.nrRej;
            if (fieldName == QLatin1String("RODZ_ZAPISU"))
                return r.kind;
            return r.id;
        };
        std::stable_sort(rows.begin(), rows.end(), [&](const FakeRow &a, const FakeRow &b) {
            return QVariant::compare(key(a), key(b)) == QPartialOrdering::Less;
        });
        fillList(list, rows);
        if (rows.isEmpty())
            return -1;
        for (int r = 0; r < rows.size(); ++r)
            if (rows[r].id == currentId)
                return r;
        return 0;
    }
    void setRows(const QList<FakeRow> &r)
    {
        rows = r;
        fillList(list, rows);
    }

    QList<FakeRow> rows;
    QStandardItemModel list;
    QStringList calls;
    int connectResult = 0;
    bool failLabels = false;
    bool failSort = false;
    QString info1 = QStringLiteral("Nr rejestracyjny");
    QString info2 = QStringLiteral("Kierowca");
    std::optional<QDateTime> first;
    std::optional<QDateTime> last;
};
