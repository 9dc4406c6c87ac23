#pragma once

#include "importdanych.h"

#include <QString>

#include <functional>
#include <optional>

class QWidget;
class TDM;
class TfrmSplash;

// The main window's side of the import of a key dump: the import's state for
// the program's run, its messages as boxes over the main window, the waiting
// window and the command "Odczyt danych z pliku".
class ImportCommand : public ImportMessages
{
public:
    // window: the parent of the boxes and the open dialog; splash: the
    // waiting window of the file road.
    ImportCommand(TDM &dm, QWidget *window, TfrmSplash *splash);

    // PlikKlucza, OZNURZ, NRURZ, LiczbaZapisow, IloscDodanych.
    ImportState state;

    // Imports the dump named by state.PlikKlucza; the count is left in
    // state.IloscDodanych. The key-reading command calls it directly, without
    // the waiting window.
    void ImportujDane();
    int OdczytajNaglowek(const QString &fileName);
    void OdczytajStrony(int count, const QString &fileName);

    // Handler of acCzytajPlik: the open dialog, the import under the waiting
    // window, then the count message. Nothing happens when the dialog is
    // cancelled.
    void acCzytajPlikExecute();

    // The text of the count message.
    static QString countMessage(qint32 count);

    // The open dialog: the path chosen, or nothing when cancelled.
    using FileChooser = std::function<std::optional<QString>(QWidget *parent)>;
    void setFileChooser(FileChooser chooser) { m_chooseFile = std::move(chooser); }
    // The dialog the command uses unless told otherwise: dump files
    // ("Pliki TKF (*.tkf)"), and a typed name of a file that does not exist is
    // accepted too (the import then reports that it cannot read it). It
    // starts in the folder of the last file chosen in it (kept in the
    // program's settings), else in the user's home.
    static std::optional<QString> chooseDumpFile(QWidget *parent);

    // The dump a key copy has just saved (empty: none), until it is set
    // again: every error box of the import then says below its own text that
    // the key's fuellings are in that file, and one whose cause is the
    // database adds the command that imports them once it can be reached.
    void setDumpFromKey(const QString &dumpPath) { m_dumpFromKey = dumpPath; }

    void plainMessage(const QString &text) override;
    void errorBox(const QString &text) override;
    void databaseErrorBox(const QString &text) override;
    void hideWaitingWindow() override;

private:
    ImportDanych m_import;
    QWidget *m_window;
    TfrmSplash *m_splash;
    FileChooser m_chooseFile = &ImportCommand::chooseDumpFile;
    QString m_dumpFromKey;
};
