#include "startup.h"

#include "bladpolecenia.h"

#include "mainwindow.h"
#include "messageboxes.h"
#include "paintnow.h"
#include "terminationsignal.h"
#include "winieta.h"

#include <QApplication>
#include <QLoggingCategory>

#include <memory>

namespace {

// Off unless asked for (QT_LOGGING_RULES="kolmira.start.debug=true"): the
// moment the main window is up, for whoever drives the program from outside.
Q_LOGGING_CATEGORY(lcStart, "kolmira.start", QtInfoMsg)

} // namespace

TfrmMain *createProgramWindows(const StartupSequence &sequence)
{
    std::unique_ptr<QWidget> frmWinieta(sequence.createStartWindow ? sequence.createStartWindow()
                                                                   : new TfrmWinieta);
    frmWinieta->show();
    paintNow(frmWinieta.get());

    if (sequence.createDataModule)
        sequence.createDataModule();
    TfrmMain *frmMain = sequence.createMainWindow();
    if (sequence.createWaitingWindow)
        sequence.createWaitingWindow();

    frmWinieta->hide();
    return frmMain;
}

int runProgram(const StartupSequence &sequence)
{
    TfrmMain *frmMain = nullptr;
    try {
        frmMain = createProgramWindows(sequence);
    } catch (const std::exception &e) {
        const QString text = bladPolecenia(bledypolecen::kStart, e);
        if (sequence.reportFailure)
            sequence.reportFailure(text);
        else
            showApplicationError(text);
        return 1;
    }
    if (!frmMain || frmMain->endRequested())
        return 1;
    // Told to end while a box of the start was open: that box's loop took
    // the quit, and a main loop started now would run on regardless.
    if (terminationRequested())
        return 0;
    // Closing the main window ends the program.
    frmMain->setAttribute(Qt::WA_QuitOnClose);
    frmMain->show();
    qCDebug(lcStart, "the main window is up");
    enteringMainLoop();
    const int exitCode = QApplication::exec();
    leftMainLoop();
    return exitCode;
}
