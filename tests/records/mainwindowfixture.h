#pragma once

// The main window created over the data module on a test database, with the
// filter and record commands working on the module (the key port is not
// checked).

#include "datamoduleservices.h"
#include "mainwindow.h"
#include "recordsfixture.h"
#include "tankowaniagrid.h"

#include <QTableView>

#include <memory>

class TestServices : public DataModuleServices
{
public:
    TestServices(TDM &dm, const TestDatabase &db)
        : DataModuleServices(dm)
        , m_db(db)
    {
    }
    int PolaczZBaza() override
    {
        if (!dm().DB.isConnected())
            m_db.connect(dm().DB);
        return 0;
    }
    void checkKeyPort() override {}

private:
    const TestDatabase &m_db;
};

struct MainWindow : Records
{
    explicit MainWindow(const QString &sql = QString(), bool sample = true)
        : Records(sql, sample)
        , services(dm, db)
    {
        window.setDataModule(dm);
        window.FormCreate(services);
    }
    // A grid column's texts (trimmed), in the grid's order.
    QStringList gridColumn(int column)
    {
        QStringList values;
        const QAbstractItemModel *m = window.Grid->model();
        for (int r = 0; r < m->rowCount(); ++r)
            values << m->index(r, column).data().toString().trimmed();
        return values;
    }
    int gridRows() { return window.Grid->model()->rowCount(); }
    qint64 gridId() { return window.currentId(); }

    TestServices services;
    TfrmMain window;
};
