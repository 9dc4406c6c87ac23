#pragma once

// The port dialog's fields and logic without widgets, and the port check: the
// state machine that the copier window's timer steps once per tick while the
// copier checks its port (PortCheckState: 1 show the dialog, 2 wait for it,
// 3 open a session on the dialog's port, 4 test the adapter and the bus,
// 10 error box).
//
// The dialog (ui/portform.h) owns one PortFormCore and shows what it holds;
// tests drive the core through a scripted PortFormView.

#include "copiermessages.h"

#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <functional>

// What the check needs of the dialog's window. Every call has a default for a
// core without a window: nothing shown, never visible.
class PortFormView
{
public:
    virtual ~PortFormView() = default;

    // The core selected tab index (SelectPort, with TabChanging set).
    virtual void tabSelected(int index) {}
    // The labels, the description memo and its measure label changed.
    virtual void descriptionChanged() {}
    // The port number spin was set.
    virtual void portNumberChanged(int number) {}
    // Whether the dialog is on the screen.
    virtual bool dialogVisible() const { return false; }
    // Shows the dialog modally; returns when it is hidden (OK, "Anuluj") or
    // when the library's application is terminating.
    virtual void showModal() {}
    // Hides the dialog, ending its modal display.
    virtual void hideDialog() {}
};

// Word n of a blank-separated text (words from 0; only the blank separates
// them); n = 255 gives the rest of the text from the first character of word
// 4 on. A word that is not there gives an empty text.
QString getToken(const QString &text, int16_t n);

// The texts of the check's error boxes.
QString noDriverText();                        // no port type installed
QString noSessionText(const QString &portText); // eleven failed session starts
QString busFailedText(const QString &portText); // adapter or bus test failed

class PortFormCore
{
public:
    static constexpr int kTabSlots = 16;
    static constexpr int kResetCount = 21;
    static constexpr uint32_t kResetLimitMs = 180;
    // The range of the port number spin.
    static constexpr int kPortNumMin = 0;
    static constexpr int kPortNumMax = 15;

    // view and messages must outlive the core; either may be null.
    explicit PortFormCore(PortFormView *view = nullptr, CopierMessages *messages = nullptr);
    // Ends the check's session if one is still open.
    ~PortFormCore();
    PortFormCore(const PortFormCore &) = delete;
    PortFormCore &operator=(const PortFormCore &) = delete;

    // ---- the dialog's fields ----
    int16_t TryCount = 0;
    // The limit of TryCount. 10 from the start, so a check that starts with
    // the stored port (state 3) also gets its ten tries.
    int16_t MaxTries = 10;
    QString ErrorText;
    bool NoValidPort = false;
    std::array<int16_t, kTabSlots> TabPortTypes{};
    bool TabChanging = false;
    bool Cancelled = false;
    QString PortText;
    int16_t DialogPortNum = 0;
    int16_t DialogPortType = 0;

    // ---- what the dialog shows ----
    // Captions of DeviceTab's tabs and the selected tab (-1: none; the tab
    // set selects its first tab when it gets one).
    QStringList Tabs;
    int TabIndex = -1;
    QString PortTypeLabel;
    QString AdapterLabel;
    QString VersionLabel;
    QString DateLabel;
    // The hidden measure label, whose text the description memo shows.
    QString MessureLabel;
    int PortNumSpin = 1;

    // The copier window's timer, stopped while the error box is shown
    // (false) and started again after it (true). Empty: no timer.
    std::function<void(bool running)> setIdleTimer;

    // The creation handler: tabs of the installed port types 0 and 1, the
    // dialog's starting port. No tab: error box and the application's
    // termination.
    void FormCreate();
    // Selects the tab of the type, shows the driver's description of it and
    // sets the spin to the number; false when the type cannot be shown.
    bool SelectPort(int16_t number, int16_t type);
    // One step of the port check: true when the check is over and the copier
    // may go idle, showing PortText.
    bool CheckPort();

    void OkButtonClick();
    void CancelButtonClick();
    // The user (or SelectPort) moved DeviceTab to newTab.
    void DeviceTabChange(int newTab);
    // The user changed the spin.
    void setPortNumSpin(int value) { PortNumSpin = qBound(kPortNumMin, value, kPortNumMax); }

    // 1 when more than ten of the 21 resets answered within 180 ms, else 2.
    int16_t busTest() const;

    // Ends the session that step 3 opened for step 4, when the check is left
    // between them (a command, or the window closed): the port is free again.
    // CheckPort calls it itself when it is set back to another step.
    void endCheckSession();

private:
    int16_t selectedTabType() const;
    QString portTextOf(int16_t portNum) const;
    int16_t checkAdapter();

    PortFormView *m_view;
    CopierMessages *m_messages;
    // The session step 3 opened and step 4 ends; 0 when none is open.
    int32_t m_checkSession = 0;
};
