#include "fbfixture.h"

#include "fbstatement.h"

#include <QFile>
#include <QProcess>
#include <QStringList>

namespace {

bool createDatabase(const QString &path, bool sample, QString &error)
{
    QStringList args{QStringLiteral(KOLMIRA_SOURCE_DIR "/scripts/create-db.sh"), path};
    if (sample)
        args << QStringLiteral("--sample");
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("bash"), args);
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        error = QString::fromLocal8Bit(p.readAll());
        return false;
    }
    return true;
}

// The script runs once per process and kind of database; every fixture gets
// a copy of its result (a database file with no attachment may be copied).
QString templateDatabase(bool sample, QString &error)
{
    static QTemporaryDir dir;
    static QString made[2];
    QString &path = made[sample ? 1 : 0];
    if (path.isEmpty()) {
        const QString candidate = dir.filePath(sample ? QStringLiteral("sample.fdb") : QStringLiteral("empty.fdb"));
        if (!dir.isValid() || !createDatabase(candidate, sample, error))
            return QString();
        path = candidate;
    }
    return path;
}

} // namespace

TestDatabase::TestDatabase(bool sample, const QString &name)
{
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary folder");
        return;
    }
    m_path = m_dir.filePath(name);
    const QString source = templateDatabase(sample, m_error);
    if (source.isEmpty())
        return;
    if (!QFile::copy(source, m_path)) {
        m_error = QStringLiteral("cannot copy %1 to %2").arg(source, m_path);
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

QVariant TestDatabase::scalar(const QString &sql) const
{
    fb::Database db;
    connect(db);
    fb::Transaction tr(db);
    fb::Query q(db, tr);
    q.sql() << sql;
    q.open();
    const QVariant v = q.value(0);
    q.close();
    tr.commit();
    return v;
}

bool embeddedEngineAvailable()
{
    return qEnvironmentVariableIsSet("KOLMIRA_FB_EMBEDDED");
}
