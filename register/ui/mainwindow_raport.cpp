// The main window's reports: the report-kind dialog, the printed report in a
// print preview and the HTML report opened in the desktop's web viewer. Both
// read the list as it stands, through reportrows, not the grid.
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

int DrukujRaport(TDM &dm, const QString &okres, const QString &dystrybutor, const QString &pojazd,
                 const QString &operator_, QWidget *parent)
{
    const Filtry filtry{okres, dystrybutor, pojazd, operator_};
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(QStringLiteral("ZESTAWIENIE TANKOWAŃ"));
    QPrintPreviewDialog preview(&printer, parent);
    preview.setObjectName(QStringLiteral("qrepRaport"));
    // The preview asks for the pages again whenever it needs them (and for
    // printing): each time the rows are read anew.
    QObject::connect(&preview, &QPrintPreviewDialog::paintRequested, &preview, [&](QPrinter *target) {
        try {
            ReportRows rows(dm);
            printedreport::print(*target, rows, filtry);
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
        DrukujRaport(*m_dm, filtry().FiltrOkres, filtry().FiltrDystrybutor, filtry().FiltrPojazd,
                     filtry().FiltrOperator, this);
    else if (kind == 1)
        GenRaportHTML();
}

void TfrmMain::GenRaportHTML()
{
    if (!m_dm)
        return;
    try {
        const htmlreport::Result result = htmlreport::generate(*m_dm, filtry(), QDir::tempPath());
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
