#pragma once

// A temporary folder made the current folder for one test, where the banner
// list is written; the previous current folder comes back when it goes.

#include <QDir>
#include <QTemporaryDir>

class TemporaryCurrentFolder
{
public:
    TemporaryCurrentFolder()
        : m_previous(QDir::currentPath())
    {
        m_ok = m_dir.isValid() && QDir::setCurrent(m_dir.path());
    }
    ~TemporaryCurrentFolder() { QDir::setCurrent(m_previous); }
    TemporaryCurrentFolder(const TemporaryCurrentFolder &) = delete;
    TemporaryCurrentFolder &operator=(const TemporaryCurrentFolder &) = delete;

    bool ok() const { return m_ok; }
    // The names in the folder (hidden ones too): a test sees that no
    // temporary file was left behind.
    static QStringList entries()
    {
        return QDir::current().entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    }

private:
    QString m_previous;
    QTemporaryDir m_dir;
    bool m_ok = false;
};
