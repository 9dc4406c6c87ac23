#include "desktopopener.h"

#include "messageboxes.h"

#include <QCoreApplication>
#include <QPointer>
#include <QProcess>
#include <QWidget>

QString openerFailure(bool started, int exitCode)
{
    if (!started)
        return QStringLiteral("Nie znaleziono programu xdg-open, który otwiera pliki (pakiet xdg-utils).");
    switch (exitCode) {
    case 2: return QStringLiteral("Plik nie istnieje.");
    case 3: return QStringLiteral("W systemie nie ma programu, który otwiera pliki tego rodzaju.");
    default:
        return QStringLiteral("Program otwierający pliki (xdg-open) zakończył się błędem (kod %1).").arg(exitCode);
    }
}

void openWithDesktop(const QString &path, const QString &lead, QWidget *parent)
{
    // Owned by the application, not by the window: a viewer the opener
    // waits for may outlive the window. Deleting the process ends only the
    // opener, never the viewer it started.
    auto *opener = new QProcess(QCoreApplication::instance());
    opener->setProgram(QStringLiteral("xdg-open"));
    opener->setArguments({path});
    opener->setProcessChannelMode(QProcess::ForwardedChannels);
    opener->setStandardInputFile(QProcess::nullDevice());
    QPointer<QWidget> window(parent);
    auto failed = [=](const QString &reason) {
        showApplicationError(lead + QLatin1Char('\n') + path + QStringLiteral("\n\n") + reason, window);
    };
    QObject::connect(opener, &QProcess::errorOccurred, opener, [=](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        opener->deleteLater();
        failed(openerFailure(false, 0));
    });
    QObject::connect(opener, &QProcess::finished, opener, [=](int exitCode, QProcess::ExitStatus status) {
        opener->deleteLater();
        if (status == QProcess::NormalExit && exitCode == 0)
            return;
        failed(openerFailure(true, status == QProcess::NormalExit ? exitCode : -1));
    });
    opener->start();
}
