#pragma once

// Fixtures of the port check's tests: a simulated port whose driver has the
// port types a test asks for, scripted message boxes, a scripted port dialog
// and a tick counter that gives the bus test's reset times.

#include "../onewire/simport.h"

#include "copierglobals.h"
#include "copiermessages.h"
#include "portcheck.h"

#include <QList>
#include <QStringList>

#include <functional>
#include <memory>

// Starts a test as from a fresh load of the library, ending a session that
// an earlier step left open.
inline void freshCopierLoad()
{
    if (SessionHandle > 0)
        TMEndSession(SessionHandle);
    resetCopierGlobals();
}

// Port types from a text of decimal numbers ("0 1").
inline QList<int16_t> portTypes(const QString &text)
{
    QList<int16_t> types;
    for (const QString &word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        types << int16_t(word.toInt());
    return types;
}

// The descriptions the test driver gives for its port types.
inline const QString kSerialDescription = QStringLiteral("COM DS9097U 4.00 05.03.2004 Simulated 1-Wire network");
inline const QString kParallelDescription = QStringLiteral("LPT DS1410E 3.10 11.02.2001 Parallel port adapter");

// SimPort with a chosen set of installed port types: type 1 (a serial port
// whose port 1 leads to the network folder), type 0 (a parallel port whose
// port 1 leads to a folder that does not exist) and any other type with a
// description only.
class CopierPort : public SimPort
{
public:
    explicit CopierPort(const QList<int16_t> &types = {1}) { install(types); }

    void install(const QList<int16_t> &types) const
    {
        portsettings::DriverConfig c;
        c.setDriverValue(QStringLiteral("DefaultPortNum"), QStringLiteral("1"));
        for (int16_t type : types) {
            if (type == 1) {
                c.setPortType(1, kSerialDescription);
                c.setNetworkFolder(1, 1, network);
            } else if (type == 0) {
                c.setPortType(0, kParallelDescription);
                c.setNetworkFolder(0, 1, dir.filePath(QStringLiteral("missing")));
            } else {
                c.setPortType(type, QStringLiteral("USB DS9490 %1.00 01.01.2005 Port type %1").arg(type));
            }
        }
        if (!c.save(config))
            qFatal("cannot write the driver configuration");
    }

    void setNetworkFaults(const std::function<void(onewire::sim::NetworkFaults &)> &edit) const
    {
        onewire::sim::FaultFile faults = onewire::sim::FaultFile::load(network);
        edit(faults.network);
        if (!faults.save(network))
            qFatal("cannot write the fault file");
    }
    onewire::sim::NetworkFaults networkFaults() const { return onewire::sim::FaultFile::load(network).network; }
};

// Message boxes answered from a list (Cancel, or OK for an OK box, when it
// runs out), with every beep and box recorded.
class ScriptedMessages : public CopierMessages
{
public:
    struct Box
    {
        QString text;
        CopierIcon icon;
        CopierButtons buttons;
    };

    void beep(CopierBeep kind) override { beeps << kind; }
    CopierAnswer messageBox(const QString &text, CopierIcon icon, CopierButtons buttons) override
    {
        boxes << Box{text, icon, buttons};
        if (onBox)
            onBox();
        if (!answers.isEmpty())
            return answers.takeFirst();
        return buttons == CopierButtons::Ok ? CopierAnswer::Ok : CopierAnswer::Cancel;
    }
    void showMessage(const QString &text) override { messages << text; }

    QList<CopierBeep> beeps;
    QList<Box> boxes;
    QStringList messages;
    QList<CopierAnswer> answers;
    std::function<void()> onBox;
};

// The port dialog as a test plays it: each modal show records what the dialog
// showed and runs the next step of the script (OK when the script has run
// out). A show ended by the terminate mark hides the dialog, as the real
// modal run does.
class ScriptedPortDialog : public PortFormView
{
public:
    struct Shown
    {
        int tab;
        int spin;
        QString portType;
        QString adapter;
    };
    using Step = std::function<void(PortFormCore &)>;

    PortFormCore *core = nullptr;
    QList<Step> script;
    QList<Shown> shown;
    bool visible = false;

    bool dialogVisible() const override { return visible; }
    void hideDialog() override { visible = false; }
    void showModal() override
    {
        visible = true;
        shown << Shown{core->TabIndex, core->PortNumSpin, core->PortTypeLabel, core->AdapterLabel};
        if (script.isEmpty())
            core->OkButtonClick();
        else
            script.takeFirst()(*core);
        if (applicationTerminated())
            visible = false;
    }

    static Step ok() { return [](PortFormCore &c) { c.OkButtonClick(); }; }
    static Step cancel() { return [](PortFormCore &c) { c.CancelButtonClick(); }; }
    // The user picks a tab and a port number, then "OK".
    static Step choose(int tab, int number)
    {
        return [tab, number](PortFormCore &c) {
            c.DeviceTabChange(tab);
            c.setPortNumSpin(number);
            c.OkButtonClick();
        };
    }
};

// A port dialog core with its scripted dialog and messages, created as the
// copy run creates it (after the saved port is set).
struct PortCheckRig
{
    ScriptedMessages messages;
    ScriptedPortDialog dialog;
    PortFormCore core{&dialog, &messages};
    QList<bool> timer; // the copier window's timer: false stopped, true started

    PortCheckRig()
    {
        dialog.core = &core;
        core.setIdleTimer = [this](bool running) { timer << running; };
        core.FormCreate();
    }

    // The menu command "Konfiguracja MicroLan": the dialog on the saved port.
    void startFromMenu()
    {
        core.DialogPortNum = SavedPortNum;
        core.DialogPortType = SavedPortType;
        PortCheckState = 1;
    }

    // Steps the check until it gives True, the run is terminated, an error
    // box is due (state 10, not stepped) or maxSteps steps were taken.
    bool runUntilDone(int maxSteps = 60)
    {
        for (int i = 0; i < maxSteps; ++i) {
            if (PortCheckState == 10 || applicationTerminated())
                return false;
            if (core.CheckPort())
                return true;
        }
        return false;
    }
};

// The tick counter of the bus test: the readings come in pairs around each
// reset, and reset i takes elapsed[i] milliseconds (0 past the list), with
// 1 ms between resets. The counter starts at start and wraps at 2^32.
struct ResetClock
{
    uint32_t now = 0;
    QList<uint32_t> elapsed;
    int readings = 0;

    static std::shared_ptr<ResetClock> install(uint32_t start, QList<uint32_t> elapsed = {})
    {
        auto clock = std::make_shared<ResetClock>();
        clock->now = start;
        clock->elapsed = std::move(elapsed);
        setTickCountSource([clock] { return clock->read(); });
        return clock;
    }

    uint32_t read()
    {
        const int reset = readings / 2;
        const bool before = readings % 2 == 0;
        ++readings;
        const uint32_t value = now;
        now += before ? (reset < elapsed.size() ? elapsed.at(reset) : 0u) : 1u;
        return value;
    }
};
