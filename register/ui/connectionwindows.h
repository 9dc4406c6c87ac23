#pragma once

#include "polaczzbaza.h"

class QWidget;
namespace fb {
class Database;
}

// The connection's dialog and messages as windows: the parameter dialog
// TfrmBazaParam and the plain message box.
class ConnectionWindows : public ConnectionUi
{
public:
    explicit ConnectionWindows(QWidget *parent = nullptr);

    DatabaseParameters PodajParametryBazy() override;
    void showMessage(const QString &text) override;

private:
    QWidget *m_parent;
};

// The start-up connection of the program: connects `db` with the parameters of
// "konf.dat" (the user's, else the program folder's) or of the dialog, the password store of
// the platform, the dialog and the messages as windows over `parent`.
// 0 when connected, 1 when not (the program then ends).
int PolaczZBaza(fb::Database &db, QWidget *parent = nullptr);
