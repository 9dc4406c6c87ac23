// The main window's commands and steps of the import of a key dump; the work
// is ImportCommand's.
#include "importcommand.h"
#include "keyreadingcommand.h"
#include "mainwindow.h"

void TfrmMain::setImportServices(TDM &dm, TfrmSplash *splash)
{
    m_okres.sledz(dm);
    m_import = std::make_unique<ImportCommand>(dm, this, splash);
    m_keyReading = std::make_unique<KeyReadingCommand>(*m_import, this);
}

void TfrmMain::acOdczytKluczaExecute()
{
    if (m_keyReading)
        m_keyReading->acOdczytKluczaExecute();
}

void TfrmMain::acCzytajPlikExecute()
{
    if (m_import)
        m_import->acCzytajPlikExecute();
}

void TfrmMain::ImportujDane()
{
    if (m_import)
        m_import->ImportujDane();
}

int TfrmMain::OdczytajNaglowek(const QString &fileName)
{
    return m_import ? m_import->OdczytajNaglowek(fileName) : -1;
}

void TfrmMain::OdczytajStrony(int count, const QString &fileName)
{
    if (m_import)
        m_import->OdczytajStrony(count, fileName);
}
