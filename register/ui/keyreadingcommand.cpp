#include "keyreadingcommand.h"

#include "importcommand.h"
#include "tocklethost.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibrary>
#include <QWidget>

#include <dlfcn.h>

#include <memory>

namespace {

// The loaded library's handle as a number, the stand-in for a module handle.
quint64 moduleHandle(const QLibrary &library)
{
    void *handle = dlopen(QFile::encodeName(library.fileName()).constData(), RTLD_LAZY | RTLD_NOLOAD);
    if (!handle)
        return 0;
    dlclose(handle);
    return quint64(reinterpret_cast<quintptr>(handle));
}

} // namespace

KeyReadingCommand::KeyReadingCommand(ImportCommand &import, QWidget *window) : m_import(import), m_window(window) {}

QString KeyReadingCommand::dumpFolder() const
{
    if (!m_dumpFolder.isEmpty())
        return m_dumpFolder;
    return QDir::toNativeSeparators(QCoreApplication::applicationDirPath()) + QDir::separator();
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
    const quint64 window = m_window ? quint64(m_window->window()->winId()) : 0;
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
    m_import.setErrorNote(importtexts::zapisyWPliku(m_import.state.PlikKlucza));
    m_import.ImportujDane();
    m_import.setErrorNote(QString());
    m_import.plainMessage(ImportCommand::countMessage(m_import.state.IloscDodanych));
}
