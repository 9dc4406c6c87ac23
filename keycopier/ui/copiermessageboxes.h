#pragma once

#include "copiermessages.h"

// The copier's message boxes on the screen: system message boxes with an
// empty title over the active window, and the system's beep for each sound.
class CopierMessageBoxes : public CopierMessages
{
public:
    void beep(CopierBeep kind) override;
    CopierAnswer messageBox(const QString &text, CopierIcon icon, CopierButtons buttons) override;
    void showMessage(const QString &text) override;
};
