#include <QApplication>

#include "bannerview.h"
#include "datamoduleservices.h"
#include "fb.h"
#include "mainwindow.h"
#include "programlocale.h"
#include "qttexts.h"
#include "splash.h"
#include "startup.h"
#include "tdm.h"
#include "terminationsignal.h"

#include <memory>

int main(int argc, char *argv[])
{
    // Before anything else: from here on SIGINT and SIGTERM end the program
    // in order, never in the middle of its work.
    takeTerminationSignals();
    // The web engine's switches are the program's own, never the command line's.
    BannerView::dropEngineArguments(argc, argv);
    QApplication app(argc, argv);
    useProgramLocale();
    installQtPolishTexts(app);
    quitOnTerminationSignal();
    // Ends the database engine after everything made below is gone (their
    // connections detached) and before the application object goes.
    fb::EngineShutdown engine;

    // Made in this order and gone in the reverse one: the windows use DM.
    std::unique_ptr<TDM> DM;
    std::unique_ptr<DataModuleServices> services;
    std::unique_ptr<TfrmMain> frmMain;
    std::unique_ptr<TfrmSplash> frmSplash;

    StartupSequence start;
    start.createDataModule = [&] { DM = std::make_unique<TDM>(); };
    start.createMainWindow = [&] {
        frmMain = std::make_unique<TfrmMain>();
        services = std::make_unique<DataModuleServices>(*DM);
        frmMain->setDataModule(*DM);
        frmMain->FormCreate(*services);
        return frmMain.get();
    };
    start.createWaitingWindow = [&] {
        frmSplash = std::make_unique<TfrmSplash>();
        // The import of a dump file runs under the waiting window.
        frmMain->setImportServices(*DM, frmSplash.get());
    };
    return runProgram(start);
}
