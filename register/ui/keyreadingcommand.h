#pragma once

// "Odczyt danych z klucza": one copy through the key-copier library, loaded
// for the call and unloaded after it, then the import of the dump it saved.

#include <QString>

class ImportCommand;
class QWidget;

class KeyReadingCommand
{
public:
    // window: the main window (its id goes to the copier, which posts its
    // message 1025 there); import: the import of the dump afterwards.
    KeyReadingCommand(ImportCommand &import, QWidget *window);

    // The library's name as the system's library search takes it
    // ("Tocklet": libTocklet.so).
    void setLibraryName(const QString &name) { m_libraryName = name; }
    const QString &libraryName() const { return m_libraryName; }

    // The folder handed to the copier for its dump (slot 18), with its
    // separator, unless set: the program's own folder when the user can write
    // there, else the user's dump folder (created with access for the user
    // alone when missing).
    void setDumpFolder(const QString &folder) { m_dumpFolder = folder; }
    QString dumpFolder() const;
    // The program's folder that dumpFolder() starts from (the executable's
    // unless set).
    void setProgramFolder(const QString &folder) { m_programFolder = folder; }
    // $XDG_DATA_HOME/Kalvort/Kolmira/dumps/
    static QString userDumpFolder();

    // Runs one copy through the library; the path of the dump it saved, or
    // empty when the library cannot be used or no dump was written.
    QString WywolajKopiarke();

    // The command: the copy, then the import of its dump and the count. An
    // error box of that import also names the dump, which then holds the
    // key's fuellings, and the command that imports it later.
    void acOdczytKluczaExecute();

private:
    ImportCommand &m_import;
    QWidget *m_window;
    QString m_libraryName = QStringLiteral("Tocklet");
    QString m_dumpFolder;
    QString m_programFolder;
};
