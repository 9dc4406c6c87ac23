#include "passwordstore.h"

#include <QEventLoop>
#include <QLoggingCategory>

#include <qt6keychain/keychain.h>

namespace {

Q_LOGGING_CATEGORY(lcPasswords, "kolmira.passwords")

// Starts the job and waits for it to finish.
void runJob(QKeychain::Job &job)
{
    job.setAutoDelete(false);
    QEventLoop loop;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
    job.start();
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

} // namespace

KeychainPasswordStore::KeychainPasswordStore(QString service)
    : m_service(std::move(service))
{
}

QString KeychainPasswordStore::key(const QString &server, const QString &path)
{
    return server + QLatin1Char(':') + path;
}

std::optional<QString> KeychainPasswordStore::password(const QString &server, const QString &path)
{
    QKeychain::ReadPasswordJob job(m_service);
    job.setInsecureFallback(false);
    job.setKey(key(server, path));
    runJob(job);
    if (job.error() == QKeychain::NoError)
        return job.textData();
    if (job.error() != QKeychain::EntryNotFound)
        qCWarning(lcPasswords, "The password store cannot be read: %s", qPrintable(job.errorString()));
    return std::nullopt;
}

bool KeychainPasswordStore::setPassword(const QString &server, const QString &path, const QString &password,
                                        QString *error)
{
    QKeychain::WritePasswordJob job(m_service);
    job.setInsecureFallback(false);
    job.setKey(key(server, path));
    job.setTextData(password);
    runJob(job);
    if (job.error() == QKeychain::NoError)
        return true;
    if (error)
        *error = job.errorString();
    qCWarning(lcPasswords, "The password store cannot keep the password: %s", qPrintable(job.errorString()));
    return false;
}
