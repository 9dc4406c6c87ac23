#pragma once

// The copier's message boxes and sounds, as the core asks for them. The
// window layer shows real boxes (empty title); tests script the answers and
// record the texts.

#include <QString>

enum class CopierBeep {
    Default,     // the default beep
    Exclamation, // the exclamation sound
    Error,       // the error sound
};

enum class CopierIcon { None, Exclamation, Error, Information };

enum class CopierButtons { Ok, RetryCancel };

enum class CopierAnswer { Ok, Retry, Cancel };

class CopierMessages
{
public:
    virtual ~CopierMessages() = default;

    virtual void beep(CopierBeep kind) = 0;
    // A system message box with an empty title; returns when it is closed.
    virtual CopierAnswer messageBox(const QString &text, CopierIcon icon, CopierButtons buttons) = 0;
    // The plain message dialog: the text and an OK button.
    virtual void showMessage(const QString &text) = 0;

    // The error box of the copier window: the exclamation sound, then the
    // text with the exclamation icon and OK.
    void errorBox(const QString &text)
    {
        beep(CopierBeep::Exclamation);
        messageBox(text, CopierIcon::Exclamation, CopierButtons::Ok);
    }
};
