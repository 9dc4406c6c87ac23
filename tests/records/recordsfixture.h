#pragma once

// The sample database, with more rows when a test asks, connected to a data
// module whose fuellings list is open.

#include "fbfixture.h"
#include "tdm.h"

#include <QtTest>

#include <memory>

struct Records
{
    explicit Records(const QString &sql = QString(), bool sample = true)
        : db(sample)
    {
        if (!db.ok())
            qFatal("%s", qPrintable(db.error()));
        if (!sql.isEmpty() && !db.runIsql(sql))
            qFatal("isql failed: %s", qPrintable(sql));
        db.connect(dm.DB);
        dm.dstTankowania.open();
    }

    fb::Dataset &list() { return dm.dstTankowania; }

    // A column of every row of the list, in its order (texts trimmed).
    QStringList column(const QString &field)
    {
        QStringList values;
        list().fetchAll();
        for (int r = 0; r < list().rowCount(); ++r)
            values << list().displayText(r, list().fieldIndex(field)).trimmed();
        return values;
    }
    // The readings of every row, in the list's order, written "12.50".
    QStringList readings()
    {
        QStringList values;
        list().fetchAll();
        for (int r = 0; r < list().rowCount(); ++r)
            values << list().value(r, list().fieldIndex(QStringLiteral("STLICZYDLA"))).value<Decimal2>().toString();
        return values;
    }
    qint64 currentId() { return list().value(QStringLiteral("ID")).toLongLong(); }
    // Makes the row with the reading (and kind) current; its ID.
    qint64 select(const QString &reading, const QString &kind)
    {
        if (!list().locate(QStringLiteral("STLICZYDLA;RODZ_ZAPISU"), QVariantList{QVariant::fromValue(*Decimal2::parse(reading)), kind}))
            qFatal("no row %s %s", qPrintable(reading), qPrintable(kind));
        return currentId();
    }
    // Rows of the table (committed).
    int tableCount(const QString &where = QStringLiteral("1 = 1"))
    {
        return db.scalar(QStringLiteral("select count(*) from tankowania where ") + where).toInt();
    }

    // DATAGODZ and ev_time of a stored row.
    QDateTime stored(qint64 id, const char *column = "datagodz")
    {
        return db.scalar(QStringLiteral("select %1 from tankowania where id = %2").arg(QLatin1String(column)).arg(id))
            .toDateTime();
    }

    TestDatabase db;
    TDM dm;
};

// Another workstation's transaction holding a row (an update not committed)
// until it is released.
struct RowLock
{
    RowLock(const TestDatabase &db, qint64 id)
        : holder(other)
    {
        db.connect(other);
        fb::Query lock(other, holder);
        lock.sql() << QStringLiteral("update tankowania set przebieg = przebieg where id = %1").arg(id);
        lock.execSql();
    }
    void release() { holder.rollback(); }

    fb::Database other;
    fb::Transaction holder;
};
