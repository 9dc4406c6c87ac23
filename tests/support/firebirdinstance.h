#pragma once

// A Firebird server of a test's own on a free loopback port
// (scripts/firebird-instance.sh), which the test may stop and start again, and
// a database on it made by scripts/create-db.sh.

#include "fb.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

// A private Firebird server in a folder of its own, removed at the end.
class FirebirdInstance
{
public:
    FirebirdInstance()
    {
        if (!m_parent.isValid())
            return;
        // As root the server runs as the firebird user, which must pass
        // through the folder.
        QFile::setPermissions(m_parent.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                   | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther
                                                   | QFile::ExeOther);
        m_dir = m_parent.filePath(QStringLiteral("instance"));
    }
    ~FirebirdInstance()
    {
        if (!m_dir.isEmpty())
            script({QStringLiteral("remove"), m_dir});
    }

    bool start() { return script({QStringLiteral("start"), m_dir}) && readEnvironment(); }
    bool stop() { return script({QStringLiteral("stop"), m_dir}); }

    QString server;
    QString folder;
    QString password;
    QString output;

private:
    bool script(const QStringList &args)
    {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(QStringLiteral(KOLMIRA_SOURCE_DIR "/scripts/firebird-instance.sh"), args);
        const bool ok = p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
        output = QString::fromLocal8Bit(p.readAll());
        return ok;
    }
    bool readEnvironment()
    {
        QProcess p;
        p.start(QStringLiteral("bash"),
                {QStringLiteral("-c"), QStringLiteral(". \"$1/instance.env\" && printf '%s\\n' "
                                                      "\"$KOLMIRA_FB_SERVER\" \"$KOLMIRA_FB_SERVER_DB_DIR\" "
                                                      "\"$KOLMIRA_SYSDBA_PASSWORD\""),
                 QStringLiteral("instance-env"), m_dir});
        if (!p.waitForFinished(30000) || p.exitCode() != 0)
            return false;
        const QStringList lines = QString::fromLocal8Bit(p.readAllStandardOutput()).split(QLatin1Char('\n'));
        if (lines.size() < 3)
            return false;
        server = lines[0];
        folder = lines[1];
        password = lines[2];
        return !server.isEmpty();
    }

    QTemporaryDir m_parent;
    QString m_dir;
};

// Makes a database on the running instance (`--sample`: with the sample
// fuellings); its connection string, or empty after a warning.
inline QString createInstanceDatabase(const FirebirdInstance &instance, const QString &name, bool sample)
{
    const QString database = instance.server + QLatin1Char(':') + instance.folder + QLatin1Char('/') + name;
    QProcess create;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KOLMIRA_SYSDBA_PASSWORD"), instance.password);
    create.setProcessEnvironment(env);
    create.setProcessChannelMode(QProcess::MergedChannels);
    QStringList args{database};
    if (sample)
        args << QStringLiteral("--sample");
    create.start(QStringLiteral(KOLMIRA_SOURCE_DIR "/scripts/create-db.sh"), args);
    if (!create.waitForFinished(120000) || create.exitStatus() != QProcess::NormalExit || create.exitCode() != 0) {
        qWarning("create-db.sh: %s", create.readAll().constData());
        return {};
    }
    return database;
}

// Connects the database as the instance's administrator, as the register
// connects (WIN1250). Throws fb::Error.
inline void connectAsAdministrator(fb::Database &db, const FirebirdInstance &instance, const QString &database)
{
    db.setDatabaseName(database);
    db.setParams({QStringLiteral("user_name=SYSDBA"), QStringLiteral("password=") + instance.password,
                  QStringLiteral("lc_ctype=WIN1250")});
    db.connect();
}
