#pragma once

#include "polaczzbaza.h"

class QWidget;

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
