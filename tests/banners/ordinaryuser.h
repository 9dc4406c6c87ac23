#pragma once

// The banner view shows no page as root (the engine's sandbox does not run
// there), and the tests run as root in CI: a test that shows pages runs
// itself again as the user nobody. The child gets a home, runtime and
// temporary folder of its own (made here, handed to nobody, removed after),
// the rest of the environment as it is, and ends with its parent.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <csignal>
#include <grp.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

inline bool runsAsRoot()
{
    return ::geteuid() == 0;
}

// This program run as nobody with args: its exit status, or 1 when it did
// not start or did not end normally.
inline int runAsNobody(const QStringList &args)
{
    constexpr uid_t kNobody = 65534;
    QTemporaryDir home;
    if (!home.isValid() || !QDir(home.path()).mkdir(QStringLiteral("runtime")))
        return 1;
    for (const QString &path : {home.path(), home.path() + QStringLiteral("/runtime")}) {
        const QByteArray name = QFile::encodeName(path);
        if (::chmod(name.constData(), 0700) != 0 || ::chown(name.constData(), kNobody, kNobody) != 0)
            return 1;
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("TMPDIR"), home.path());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path() + QStringLiteral("/runtime"));
    for (const char *name : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"})
        env.remove(QString::fromLatin1(name));
    QProcess child;
    child.setProcessEnvironment(env);
    child.setWorkingDirectory(home.path());
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.setInputChannelMode(QProcess::ForwardedInputChannel);
    // Between fork and exec: system calls only.
    child.setChildProcessModifier([] {
        if (::setgroups(0, nullptr) != 0 || ::setresgid(kNobody, kNobody, kNobody) != 0
            || ::setresuid(kNobody, kNobody, kNobody) != 0)
            ::_exit(126);
        // Set after the change of user, which clears it.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    });
    child.start(QCoreApplication::applicationFilePath(), args);
    if (!child.waitForStarted(-1))
        return 1;
    child.waitForFinished(-1);
    return child.exitStatus() == QProcess::NormalExit ? child.exitCode() : 1;
}
