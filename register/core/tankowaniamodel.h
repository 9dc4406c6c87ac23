#pragma once

#include "fbdataset.h"
#include "tankowaniacolumns.h"

#include <QAbstractTableModel>

// The fuellings list as a Qt table model over the dataset dstTankowania: one
// column per field in field order (ID, STLICZYDLA, DATAGODZ, NRUZYTK,
// PRZEBIEG, NRREJ, OPERATOR, OZNURZ, NRURZ, RODZ_ZAPISU), titled with the
// fields' display labels. DisplayRole gives the display text ("0.00" with
// the locale's separator, "yyyy-MM-dd HH:mm"), EditRole the raw value.
// It follows the dataset: opening, closing and cancelling reset it, pending
// inserts, edits and deletions show at once, and rows are read from the
// server a block at a time as the view scrolls (canFetchMore/fetchMore).
// The view keeps the dataset's current row in step through currentRow(),
// setCurrentRow() and currentRowChanged().
class TankowaniaModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Role {
        RecordKindRole = tankowania::RecordKindRole,  // RODZ_ZAPISU of the row, in any column
        IdRole = tankowania::IdRole,                  // ID of the row (invalid for a row not yet stored)
    };

    explicit TankowaniaModel(fb::Dataset *dataset, QObject *parent = nullptr);

    fb::Dataset *dataset() const { return m_dataset; }
    // The column of a field, -1 when none.
    int fieldColumn(const QString &name) const { return m_dataset->fieldIndex(name); }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool canFetchMore(const QModelIndex &parent) const override;
    // Reads the next block; a failure is reported through fetchFailed with
    // the text of its box (it never propagates into the view).
    void fetchMore(const QModelIndex &parent) override;

    // The dataset's current row (-1 when none) and moving it.
    int currentRow() const { return m_dataset->currentRow(); }
    void setCurrentRow(int row);

signals:
    void currentRowChanged(int row);
    void fetchFailed(const QString &message);

private:
    fb::Dataset *m_dataset;
};
