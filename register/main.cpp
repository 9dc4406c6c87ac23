#include <QApplication>

#include "mainwindow.h"
#include "splash.h"
#include "startup.h"

#include <memory>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);

    std::unique_ptr<TfrmMain> frmMain;
    std::unique_ptr<TfrmSplash> frmSplash;

    StartupSequence start;
    start.createDataModule = [] {
        // DM: the data module of the fuellings store.
    };
    start.createMainWindow = [&] {
        frmMain = std::make_unique<TfrmMain>();
        return frmMain.get();
    };
    start.createWaitingWindow = [&] { frmSplash = std::make_unique<TfrmSplash>(); };
    return runProgram(start);
}
