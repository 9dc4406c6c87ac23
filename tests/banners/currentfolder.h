#pragma once

// The folders of one banner test: a temporary folder made the current folder
// (where nothing may be written) and a temporary cache folder, the user's
// ($XDG_CACHE_HOME), where the banner list goes. The previous current folder
// and cache folder come back when it goes.

#include <QDir>
#include <QTemporaryDir>

#include "banery.h"

class TemporaryCurrentFolder
{
public:
    TemporaryCurrentFolder()
        : m_previous(QDir::currentPath())
        , m_previousCache(qgetenv("XDG_CACHE_HOME"))
        , m_hadCache(qEnvironmentVariableIsSet("XDG_CACHE_HOME"))
    {
        m_ok = m_dir.isValid() && m_cache.isValid() && QDir::setCurrent(m_dir.path());
        qputenv("XDG_CACHE_HOME", QFile::encodeName(m_cache.path()));
    }
    ~TemporaryCurrentFolder()
    {
        QDir::setCurrent(m_previous);
        if (m_hadCache)
            qputenv("XDG_CACHE_HOME", m_previousCache);
        else
            qunsetenv("XDG_CACHE_HOME");
    }
    TemporaryCurrentFolder(const TemporaryCurrentFolder &) = delete;
    TemporaryCurrentFolder &operator=(const TemporaryCurrentFolder &) = delete;

    bool ok() const { return m_ok; }
    QString cachePath() const { return m_cache.path(); }
    // The names in the current folder (hidden ones too).
    static QStringList entries() { return entriesOf(QDir::currentPath()); }
    // The names in the banner list's folder: a test sees that no temporary
    // file was left behind.
    static QStringList listEntries() { return entriesOf(Banery::listFolder()); }
    static QString listPath() { return Banery::listFolder() + QStringLiteral("/banery.info"); }

private:
    static QStringList entriesOf(const QString &path)
    {
        return QDir(path).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    }

    QString m_previous;
    QByteArray m_previousCache;
    bool m_hadCache;
    QTemporaryDir m_dir;
    QTemporaryDir m_cache;
    bool m_ok = false;
};
