#include "importcommand.h"

#include "pralvex.h"
#include "programsettings.h"
#include "splash.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

ImportCommand::ImportCommand(TDM &dm, QWidget *window, TfrmSplash *splash)
    : m_import(dm, state, *this), m_window(window), m_splash(splash)
{
}

void ImportCommand::ImportujDane()
{
    m_import.ImportujDane();
}

int ImportCommand::OdczytajNaglowek(const QString &fileName)
{
    return m_import.OdczytajNaglowek(fileName);
}

void ImportCommand::OdczytajStrony(int count, const QString &fileName)
{
    m_import.OdczytajStrony(count, fileName);
}

QString ImportCommand::countMessage(qint32 count)
{
    return QStringLiteral("Ilość dodanych zapisów: ") + QString::number(count) + QLatin1Char('.');
}

void ImportCommand::acCzytajPlikExecute()
{
    const std::optional<QString> path = m_chooseFile(m_window);
    if (!path)
        return;
    state.PlikKlucza = *path;
    const QString text = QStringLiteral("Przetwarzanie danych... Proszę czekać!");
    if (m_splash)
        m_splash->Czekaj([this] { ImportujDane(); }, text);
    else
        ImportujDane();
    plainMessage(countMessage(state.IloscDodanych));
}

std::optional<QString> ImportCommand::chooseDumpFile(QWidget *parent)
{
    QFileDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("OpenDialog"));
    dialog.setNameFilter(QStringLiteral("Pliki TKF (*.tkf)"));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // A name of a missing file is accepted as well. Desktop dialogs in open
    // mode refuse one, so Qt's own dialog is used.
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    const std::unique_ptr<QSettings> settings = programsettings::open();
    const QString lastFolder = settings->value(QLatin1String(programsettings::LastDumpFolderKey)).toString();
    dialog.setDirectory(!lastFolder.isEmpty() && QFileInfo(lastFolder).isDir() ? lastFolder : QDir::homePath());
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    const QString chosen = dialog.selectedFiles().constFirst();
    settings->setValue(QLatin1String(programsettings::LastDumpFolderKey), QFileInfo(chosen).absolutePath());
    return chosen;
}

void ImportCommand::plainMessage(const QString &text)
{
    showPlainMessage(text, m_window);
}

void ImportCommand::errorBox(const QString &text)
{
    PokazBlad(m_dumpFromKey.isEmpty() ? text : text + QStringLiteral("\n\n") + importtexts::gdzieZapisy(m_dumpFromKey),
              0, m_window);
}

void ImportCommand::databaseErrorBox(const QString &text)
{
    PokazBlad(m_dumpFromKey.isEmpty() ? text
                                      : text + QStringLiteral("\n\n") + importtexts::zapisyWPliku(m_dumpFromKey),
              0, m_window);
}

void ImportCommand::hideWaitingWindow()
{
    if (m_splash)
        m_splash->hide();
}
