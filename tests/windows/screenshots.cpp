// Takes the screenshots of the register's windows under a private X server:
// the start-up window, the main window over the sample database, the filter
// dialog and the record dialog over it, the choice of the report's kind, and
// the waiting window with its bar at two moments of one piece of work.
//   scripts/with-test-services.sh build/release/bin/windows_screenshots docs/screenshots
#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QTimeEdit>
#include <QDir>
#include <QScreen>
#include <QTableView>
#include <QThread>
#include <QWindow>

#include "edycjazapisu.h"
#include "fbfixture.h"
#include "filtr.h"
#include "mainwindow.h"
#include "paintnow.h"
#include "programlocale.h"
#include "splash.h"
#include "tankowaniagrid.h"
#include "tdm.h"
#include "ustawfiltr.h"
#include "winieta.h"
#include "wybierzrodzajrap.h"
#include "screenshot.h"
#include "xvfb.h"

namespace {


} // namespace

int main(int argc, char **argv)
{
    XvfbServer xvfb;
    if (!xvfb.useForApplication())
        return 1;
    QApplication app(argc, argv);
    // The program's own conventions, as at its start.
    useProgramLocale();
    const QDir out(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("."));
    out.mkpath(QStringLiteral("."));

    {
        TfrmWinieta winieta;
        winieta.show();
        paintNow(&winieta);
        saveScreenshot(&winieta, out.filePath(QStringLiteral("start-up-window.png")));
    }

    TestDatabase db(true);
    if (!db.ok()) {
        fprintf(stderr, "%s\n", qPrintable(db.error()));
        return 1;
    }
    TDM dm;
    db.connect(dm.DB);
    dm.dstTankowania.open();
    TfrmMain main;
    main.setListModel(&dm.dsTankowania);
    main.setFieldTitle(QStringLiteral("NRREJ"), QStringLiteral("Nr rej. pojazdu"));
    main.setFieldTitle(QStringLiteral("OPERATOR"), QStringLiteral("Operator / Kierowca"));
    main.setFiltry(startFilter(QStringLiteral("2007-06-14  --  2007-06-17")));
    main.GridTitles->setSortMark(3, main.palette().color(QPalette::WindowText));
    main.show();
    paintNow(&main);
    main.Grid->selectRow(2);
    paintNow(&main);
    saveScreenshot(&main, out.filePath(QStringLiteral("main-window.png")));

    {
        TfrmUstawFiltr filter;
        filter.wypelnij(filtr::czytajDaneFiltra(dm));
        filter.cbNrDystr->setCurrentIndex(1);
        filter.show();
        paintNow(&filter);
        saveScreenshot(&filter, out.filePath(QStringLiteral("filter-dialog.png")));
    }
    {
        // Editing the row the user added on 2007-06-16.
        dm.dstTankowania.locate(QStringLiteral("RODZ_ZAPISU;NRUZYTK"),
                                QVariantList{QStringLiteral("*"), QStringLiteral("02")});
        TfrmEdycjaZapisu record(dm.dstTankowania);
        record.wypelnijListy(recordediting::czytajListy(dm));
        record.setWindowTitle(QStringLiteral("Edycja zapisu"));
        const QDateTime moment = recordediting::rozpocznij(dm, recordediting::Popraw, QDateTime());
        record.dtpData->setDate(moment.date());
        record.dtpGodz->setTime(moment.time());
        record.wczytaj();
        record.show();
        paintNow(&record);
        saveScreenshot(&record, out.filePath(QStringLiteral("record-dialog.png")));
        recordediting::anuluj(dm);
    }

    {
        TfrmWybierzRodzajRap kind;
        kind.show();
        paintNow(&kind);
        saveScreenshot(&kind, out.filePath(QStringLiteral("report-kind.png")));
    }

    TfrmSplash splash;
    splash.Czekaj(
        [&] {
            for (int frame : {1, 2}) {
                QThread::msleep(frame == 1 ? 450 : 1400);
                saveScreenshot(&splash, out.filePath(QStringLiteral("waiting-window-%1.png").arg(frame)), 8);
            }
        },
        QStringLiteral("Trwa odczyt danych z pliku..."));
    return 0;
}
