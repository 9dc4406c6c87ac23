#pragma once

#include <QDir>
#include <QProcess>
#include <QRandomGenerator>
#include <QString>
#include <QtTest>

// The Firebird server on loopback and the private keyring of
// scripts/with-test-services.sh.
struct ServerFixture
{
    QString server;   // host part of a connection string
    QString folder;   // a folder the server may read and write
    QString password; // SYSDBA's

    // A database of this test process: the name with the process's own tag,
    // so a test run again in the same test session (or beside another run)
    // never meets a file an earlier one left.
    QString path(const QString &name) const { return QDir(folder).filePath(tag() + QLatin1Char('-') + name); }

    static QString tag()
    {
        static const QString value = QStringLiteral("%1-%2")
                                         .arg(QCoreApplication::applicationPid())
                                         .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
        return value;
    }

    // Empty when the test services are there, else what is missing. The tests
    // never run against the user's own keyring or server.
    static QString missingServices()
    {
        for (const char *name : {"KOLMIRA_TEST_ROOT", "KOLMIRA_FB_SERVER", "KOLMIRA_FB_SERVER_DB_DIR",
                                 "KOLMIRA_SYSDBA_PASSWORD", "DBUS_SESSION_BUS_ADDRESS"}) {
            if (!qEnvironmentVariableIsSet(name))
                return QStringLiteral("%1 is not set: run under scripts/with-test-services.sh").arg(QLatin1String(name));
        }
        return {};
    }

    static ServerFixture fromEnvironment()
    {
        return {qEnvironmentVariable("KOLMIRA_FB_SERVER"), qEnvironmentVariable("KOLMIRA_FB_SERVER_DB_DIR"),
                qEnvironmentVariable("KOLMIRA_SYSDBA_PASSWORD")};
    }

    // Creates a fuellings database on the server with the project's script.
    bool createDatabase(const QString &name) const
    {
        QProcess p;
        p.setProcessChannelMode(QProcess::ForwardedChannels);
        p.start(QStringLiteral(KOLMIRA_SOURCE_DIR "/scripts/create-db.sh"), {server + QLatin1Char(':') + path(name)});
        return p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }
};
