// The main window's filter and its commands that change the fuellings table
// by hand; the work is filtr's and recordediting's, the dialogs are
// TfrmUstawFiltr and TfrmEdycjaZapisu.
#include "bladpolecenia.h"
#include "edycjazapisu.h"
#include "filtr.h"
#include "mainwindow.h"
#include "messageboxes.h"
#include "pralvex.h"
#include "recordediting.h"
#include "tdm.h"
#include "ustawfiltr.h"

namespace {

const QString kRodzZapisu = QStringLiteral("RODZ_ZAPISU");

} // namespace

void TfrmMain::setDataModule(TDM &dm)
{
    m_dm = &dm;
    m_okres.sledz(dm);
}

void TfrmMain::acFiltrujExecute()
{
    if (!m_dm)
        return;
    filtr::WyborFiltra wybor;
    try {
        if (UstawFiltr(*m_dm, wybor, this) != 1)
            return;
    } catch (const std::exception &e) {
        showApplicationError(bladPolecenia(bledypolecen::kDaneFiltra, e), this);
        return;
    }
    try {
        m_okres.filtruj(*m_dm, wybor);
    } catch (const std::exception &e) {
        showApplicationError(bladPolecenia(bledypolecen::kFiltrowanie, e), this);
    }
}

void TfrmMain::acDodajExecute()
{
    if (!m_dm)
        return;
    try {
        EdytujZapis(*m_dm, recordediting::Dodaj, 0, this);
    } catch (const std::exception &e) {
        showApplicationError(bladPolecenia(bledypolecen::kDodanie, e), this);
    }
}

void TfrmMain::acPoprawExecute()
{
    if (!m_dm || m_dm->dstTankowania.isEmpty())
        return;
    const fb::Dataset &list = m_dm->dstTankowania;
    if (!recordediting::mozeEdytowac(list.asString(kRodzZapisu))) {
        PokazBlad(recordediting::kNieMoznaEdytowac, 0, this);
        return;
    }
    try {
        EdytujZapis(*m_dm, recordediting::Popraw, list.value(QStringLiteral("ID")).toLongLong(), this);
    } catch (const std::exception &e) {
        showApplicationError(bladPolecenia(bledypolecen::kPoprawienie, e), this);
    }
}

void TfrmMain::acKorektaExecute()
{
    if (!m_dm || m_dm->dstTankowania.isEmpty())
        return;
    if (!askYesNo(recordediting::kPytanieKorekta, this))
        return;
    try {
        recordediting::korygujDoZera(*m_dm, [this](const QString &text) { PokazBlad(text, 0, this); });
    } catch (const std::exception &e) {
        showApplicationError(bladPolecenia(bledypolecen::kKorekta, e), this);
    }
}

void TfrmMain::acKasujDaneExecute()
{
    if (!m_dm || m_dm->dstTankowania.isEmpty())
        return;
    if (!recordediting::mozeUsunac(m_dm->dstTankowania.asString(kRodzZapisu))) {
        PokazBlad(recordediting::kNieMoznaUsuwac, 0, this);
        return;
    }
    if (!askYesNo(recordediting::kPytanieUsun, this))
        return;
    try {
        recordediting::usun(*m_dm, [this](const QString &text) { PokazBlad(text, 0, this); });
    } catch (const std::exception &e) {
        showApplicationError(bladPolecenia(bledypolecen::kUsuniecie, e), this);
    }
}
