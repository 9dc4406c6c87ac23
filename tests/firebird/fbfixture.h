#pragma once

#include "fb.h"

#include <QString>
#include <QTemporaryDir>
#include <QVariant>

// A new fuellings database in a temporary folder, created from db/schema.sql
// by scripts/create-db.sh through the embedded engine (the test services set
// FIREBIRD and FIREBIRD_LOCK). Removed with the fixture.
class TestDatabase
{
public:
    // Creates it; sample loads db/sample.sql too. Check ok() (QVERIFY) after.
    explicit TestDatabase(bool sample = false, const QString &name = QStringLiteral("test.fdb"));
    bool ok() const { return m_ok; }
    QString error() const { return m_error; }
    QString path() const { return m_path; }
    // Parameter lines of a connection to it.
    static QStringList params();
    // Sets db's name and parameter lines to this database and connects it.
    void connect(fb::Database &db) const;
    // Runs SQL through isql-fb on the database (statements ended by ';').
    bool runIsql(const QString &sql, QString *output = nullptr) const;
    // The first column of the first row of a select, read through a
    // connection of its own: it sees what is committed. Throws fb::Error.
    QVariant scalar(const QString &sql) const;

private:
    QTemporaryDir m_dir;
    QString m_path;
    QString m_error;
    bool m_ok = false;
};

// True when the test services gave us the embedded engine.
bool embeddedEngineAvailable();
