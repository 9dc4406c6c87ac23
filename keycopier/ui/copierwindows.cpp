#include "copierwindows.h"

#include "aboutbox.h"
#include "copierglobals.h"
#include "portform.h"
#include "tkgenform.h"

#include <QTimer>

CopierWindows::CopierWindows(CopierMessages &messages)
{
    TkGenForm = new TTkGenForm(messages);
    PortForm = new TPortForm(&messages);
    // Shown without modality from the copier window's menu; as the window's
    // child it takes input while the window runs application-modal.
    AboutBox = new TAboutBox(TkGenForm);
    AboutBox->setWindowFlag(Qt::Window);

    TTkGenForm *form = TkGenForm;
    TPortForm *port = PortForm;
    TAboutBox *about = AboutBox;
    form->core.checkPortStep = [port] { return port->CheckPort(); };
    form->core.portText = [port] { return port->PortText(); };
    form->core.endPortCheck = [port] { port->core().endCheckSession(); };
    form->core.portDialogToSavedPort = [port] {
        port->core().DialogPortNum = SavedPortNum;
        port->core().DialogPortType = SavedPortType;
    };
    port->core().setIdleTimer = [form](bool running) {
        if (running)
            form->IdleTimer->start();
        else
            form->IdleTimer->stop();
    };
    form->showAboutBox = [about] {
        about->show();
        about->raise();
    };
}

CopierWindows::~CopierWindows()
{
    delete AboutBox;
    // The port dialog ends a session its check still holds as it goes.
    TkGenForm->core.endPortCheck = nullptr;
    delete PortForm;
    delete TkGenForm;
}

void CopierWindows::run()
{
    TkGenForm->IdleTimer->start();
    TkGenForm->runModal();
}
