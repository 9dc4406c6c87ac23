#pragma once

// The store as the program has it before any import: a copy of the sample
// database, the data module connected to it and the fuellings list open.

#include "fbfixture.h"
#include "tdm.h"

#include <QtTest>

#include <memory>

struct OpenStore
{
    std::unique_ptr<TestDatabase> db;
    std::unique_ptr<TDM> dm;

    // Call from init() and check QTest::currentTestFailed() after.
    void open()
    {
        db = std::make_unique<TestDatabase>(true);
        QVERIFY2(db->ok(), qPrintable(db->error()));
        dm = std::make_unique<TDM>();
        db->connect(dm->DB);
        dm->dstTankowania.open();
    }

    void close()
    {
        dm.reset();
        db.reset();
    }
};
