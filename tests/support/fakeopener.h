#pragma once

// The desktop's opener (xdg-open) replaced, while the object lives, by a
// script that notes its arguments and ends with a given exit code; or, with
// no exit code, by no opener at all. The search path names only the
// script's folder meanwhile.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtGlobal>

#include <optional>

class FakeOpener
{
public:
    explicit FakeOpener(std::optional<int> exitCode)
        : m_oldPath(qgetenv("PATH"))
    {
        if (exitCode) {
            QFile script(m_dir.filePath(QStringLiteral("xdg-open")));
            if (!script.open(QIODevice::WriteOnly))
                qFatal("cannot write the fake opener");
            script.write(QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$@\" >> '%1'\nexit %2\n")
                             .arg(argumentsFile())
                             .arg(*exitCode)
                             .toUtf8());
            script.close();
            script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        qputenv("PATH", QFile::encodeName(m_dir.path()));
    }
    ~FakeOpener() { qputenv("PATH", m_oldPath); }
    FakeOpener(const FakeOpener &) = delete;
    FakeOpener &operator=(const FakeOpener &) = delete;

    // The arguments the opener got, one a line, over all its runs.
    QStringList arguments() const
    {
        QFile f(argumentsFile());
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

private:
    QString argumentsFile() const { return m_dir.filePath(QStringLiteral("arguments")); }
    QTemporaryDir m_dir;
    QByteArray m_oldPath;
};
