#include "keyreadingcommand.h"

#include "importcommand.h"
#include "tocklethost.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <QStandardPaths>
#include <QWidget>

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

namespace {

// The loaded library's handle as a number, the stand-in for a module handle.
qint64 moduleHandle(const QLibrary &library)
{
    void *handle = dlopen(QFile::encodeName(library.fileName()).constData(), RTLD_LAZY | RTLD_NOLOAD);
    if (!handle)
        return 0;
    dlclose(handle);
    return qint64(reinterpret_cast<quintptr>(handle));
}

} // namespace

KeyReadingCommand::KeyReadingCommand(ImportCommand &import, QWidget *window) : m_import(import), m_window(window) {}

QString KeyReadingCommand::userDumpFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
           + QStringLiteral("/Kalvort/Kolmira/dumps/");
}

QString KeyReadingCommand::dumpFolder() const
{
    if (!m_dumpFolder.isEmpty())
        return m_dumpFolder;
    const QString program = m_programFolder.isEmpty() ? QCoreApplication::applicationDirPath() : m_programFolder;
    const QByteArray programName = QFile::encodeName(program);
    if (QFileInfo(program).isDir() && ::access(programName.constData(), W_OK | X_OK) == 0)
        return QDir::toNativeSeparators(program) + QDir::separator();

    // An installed program's folder: the dumps go to the user's own folder,
    // which others cannot read. When it cannot be made the copier finds no
    // folder to save in, and then leaves the key as it is.
    const QString folder = userDumpFolder();
    QDir().mkpath(QDir::cleanPath(folder + QStringLiteral("/..")));
    ::mkdir(QFile::encodeName(folder).constData(), 0700);
    return folder;
}

QString KeyReadingCommand::WywolajKopiarke()
{
    auto HostParams = std::make_unique<HostParamsList>();
    for (int i = 0; i < 30; ++i)
        HostParams->append(QString());
    (*HostParams)[kSlotDumpFolder] = dumpFolder();

    QLibrary library(m_libraryName);
    if (!library.load())
        return {};
    const qint64 window = m_window ? qint64(m_window->window()->winId()) : 0;
    (*HostParams)[kSlotWindow] = handleText(window);
    (*HostParams)[kSlotPostedNumber] = handleText(moduleHandle(library));

    auto entry = reinterpret_cast<TockletCopyGoFunction>(library.resolve(kTockletCopyEntry));
    if (!entry) {
        library.unload();
        return {};
    }
    HostParamsList *list = HostParams.get();
    entry(&list);
    const QString result = HostParams->at(kSlotDumpPath);
    library.unload();
    return result;
}

void KeyReadingCommand::acOdczytKluczaExecute()
{
    m_import.state.PlikKlucza = WywolajKopiarke();
    if (m_import.state.PlikKlucza.isEmpty())
        return;
    // The key holds no records any more: a failed import says where they are.
    m_import.setDumpFromKey(m_import.state.PlikKlucza);
    m_import.ImportujDane();
    m_import.setDumpFromKey(QString());
    m_import.plainMessage(ImportCommand::countMessage(m_import.state.IloscDodanych));
}
