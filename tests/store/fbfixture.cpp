#include "fbfixture.h"

#include <QProcess>
#include <QStringList>

TestDatabase::TestDatabase(bool sample, const QString &name)
{
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary folder");
        return;
    }
    m_path = m_dir.filePath(name);
    QStringList args{QStringLiteral(KOLMIRA_SOURCE_DIR "/scripts/create-db.sh"), m_path};
    if (sample)
        args << QStringLiteral("--sample");
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("bash"), args);
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        m_error = QString::fromLocal8Bit(p.readAll());
        return;
    }
    m_ok = true;
}

QStringList TestDatabase::params()
{
    return {QStringLiteral("user_name=SYSDBA"), QStringLiteral("password=unused"),
            QStringLiteral("lc_ctype=WIN1250")};
}

void TestDatabase::connect(fb::Database &db) const
{
    db.setDatabaseName(m_path);
    db.setParams(params());
    db.connect();
}

bool TestDatabase::runIsql(const QString &sql, QString *output) const
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("isql-fb"), {QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("-ch"),
                                        QStringLiteral("UTF8"), QStringLiteral("-u"), QStringLiteral("SYSDBA"),
                                        m_path});
    p.write(sql.toUtf8());
    p.closeWriteChannel();
    const bool finished = p.waitForFinished(60000);
    if (output)
        *output = QString::fromUtf8(p.readAll());
    return finished && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

bool embeddedEngineAvailable()
{
    return qEnvironmentVariableIsSet("KOLMIRA_FB_EMBEDDED");
}
