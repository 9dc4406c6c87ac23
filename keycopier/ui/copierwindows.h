#pragma once

// The three windows of one copy run, made in the order the copy needs them
// (the copier window, the port dialog, the about box), wired together, run,
// and freed in the reverse order.

class CopierMessages;
class TAboutBox;
class TPortForm;
class TTkGenForm;

class CopierWindows
{
public:
    // messages must outlive the windows.
    explicit CopierWindows(CopierMessages &messages);
    // Frees the about box, the port dialog, then the copier window (whose
    // destruction stores the port and window settings).
    ~CopierWindows();
    CopierWindows(const CopierWindows &) = delete;
    CopierWindows &operator=(const CopierWindows &) = delete;

    // Turns the copier window's timer on and runs the window modally, until
    // it is closed or the library's application is terminated.
    void run();

    TTkGenForm *TkGenForm;
    TPortForm *PortForm;
    TAboutBox *AboutBox;
};
