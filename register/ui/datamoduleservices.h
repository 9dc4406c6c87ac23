#pragma once

#include "mainwindowservices.h"
#include "sprawdzportklucza.h"

class QWidget;
class TDM;

// The main window's services over the data module DM: the start-up
// connection with its dialog and messages, the key port check with its
// warning box, and the fuellings list of the module.
class DataModuleServices : public MainWindowServices, public KeyPortUi
{
public:
    // Message boxes and the parameter dialog go over `parent` (none: the
    // application's).
    explicit DataModuleServices(TDM &dm, QWidget *parent = nullptr);

    int PolaczZBaza() override;
    void checkKeyPort() override;
    QString info1Label() override;
    QString info2Label() override;
    QAbstractItemModel *openList() override;
    std::optional<QDateTime> firstFuelling() override;
    std::optional<QDateTime> lastFuelling() override;
    int sortBy(const QString &fieldName, qint64 currentId) override;

    void PokazOstrzezenie(const QString &text, int helpContext) override;

protected:
    TDM &dm() const { return m_dm; }

private:
    TDM &m_dm;
    QWidget *m_parent;
};
