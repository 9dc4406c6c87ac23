// The main window's reports: the report-kind dialog, the printed report in a
// print preview and the HTML report opened in the desktop's web viewer. Both
// read the list as it stands, through reportrows, not the grid: the rows and
// the period they state in one snapshot of the table (ReportSnapshot).
#include "bladpolecenia.h"
#include "desktopopener.h"
#include "htmlreport.h"
#include "mainwindow.h"
#include "messageboxes.h"
#include "printedreport.h"
#include "reportrows.h"
#include "tdm.h"
#include "wybierzrodzajrap.h"

#include <QDir>
#include <QPrintPreviewDialog>
#include <QPrinter>

int DrukujRaport(TDM &dm, OkresListy &okres, QWidget *parent)
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(QStringLiteral("ZESTAWIENIE TANKOWAŃ"));
    QPrintPreviewDialog preview(&printer, parent);
    preview.setObjectName(QStringLiteral("qrepRaport"));
    // The preview asks for the pages again whenever it needs them (and for
    // printing): each time the rows and their period are read anew.
    QObject::connect(&preview, &QPrintPreviewDialog::paintRequested, &preview, [&](QPrinter *target) {
        try {
            ReportSnapshot snapshot(dm, okres);
            printedreport::print(*target, snapshot.rows(), snapshot.filtry());
        } catch (const std::exception &e) {
            showApplicationError(bladPolecenia(bledypolecen::kWydrukRaportu, e), parent);
        }
    });
    preview.exec();
    return 0;
}

void TfrmMain::acRaportExecute()
{
    if (!m_dm || !m_dm->dstTankowania.isOpen() || m_dm->dstTankowania.isEmpty())
        return;
    quint8 kind = 0;
    if (WybierzRodzajRaportu(kind, this) != QDialog::Accepted)
        return;
    if (kind == 0)
        DrukujRaport(*m_dm, m_okres, this);
    else if (kind == 1)
        GenRaportHTML();
}

void TfrmMain::GenRaportHTML()
{
    if (!m_dm)
        return;
    try {
        htmlreport::Result result;
        {
            ReportSnapshot snapshot(*m_dm, m_okres);
            result = htmlreport::generate(m_dm->dstTankowania, snapshot.rows(), snapshot.filtry(), QDir::tempPath());
        }
        if (openReport)
            openReport(result.path);
        else
            openWithDesktop(result.path,
                            QStringLiteral("Nie udało się otworzyć raportu HTML w przeglądarce. Raport zapisano w pliku:"),
                            this);
    } catch (const std::exception &e) {
        showApplicationError(bladPolecenia(bledypolecen::kRaportHtml, e), this);
    }
}
