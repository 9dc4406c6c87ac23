#pragma once

#include <QString>

#include <functional>

class QWidget;
class TfrmMain;

// How the program's windows come up. Each step is a factory that keeps what
// it makes; the main window's factory runs FormCreate.
struct StartupSequence
{
    // The start-up window, owned by the sequence while the others are made.
    std::function<QWidget *()> createStartWindow;
    // The data module DM.
    std::function<void()> createDataModule;
    // The main window frmMain, FormCreate included.
    std::function<TfrmMain *()> createMainWindow;
    // The waiting window frmSplash (stays hidden).
    std::function<void()> createWaitingWindow;
    // Shows why the start failed (an error that a step threw).
    std::function<void(const QString &)> reportFailure;
};

// The start-up window (TfrmWinieta unless the sequence gives another) is
// shown and painted, then DM, frmMain and frmSplash are made in this order,
// and the start-up window goes away, also when a step throws (the error goes
// on to the caller). Returns the main window.
TfrmMain *createProgramWindows(const StartupSequence &sequence);

// The whole start: the windows, then the main window shown and the message
// loop until it closes. Returns the program's exit code: that of the message
// loop, or 1 when FormCreate asked for the end (no database) or a step of the
// start failed (reported through reportFailure). Told to end during the start
// (a termination signal), it returns 0 without showing the main window.
int runProgram(const StartupSequence &sequence);
