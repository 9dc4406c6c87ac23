#pragma once

#include <QObject>
#include <QPointer>

#include "tankowaniamodel.h"

class QAbstractItemView;

// Keeps a view's current row and the current row of the fuellings list's
// dataset in step, both ways: a row the user makes current becomes the
// dataset's current row, and a row the dataset moves to (open, locate,
// deletion, recovery) becomes the view's. The view's model shows the list's
// rows in the list's order (the list itself or a proxy that keeps its rows).
class CurrentRowLink : public QObject
{
    Q_OBJECT
public:
    // Links the view to the list, replacing the link the view had; a null
    // list only removes it. The view takes the list's current row at once.
    static void link(QAbstractItemView *view, TankowaniaModel *list);

private:
    CurrentRowLink(QAbstractItemView *view, TankowaniaModel *list);
    void followList(int row);
    void followView(int row);

    QAbstractItemView *m_view;
    QPointer<TankowaniaModel> m_list;
};
