// The port dialog's start, getToken and the port check against the simulated
// network, with a scripted dialog and scripted message boxes.

#include "portcheckfixture.h"
#include "tkgencore.h"

#include <QtTest>

using onewire::sim::NetworkFaults;

namespace {

const QString kNoDevice = QStringLiteral("Brak urządzenia na wskazanym porcie    ");
const QString kSerialPortText = QStringLiteral(" DS9097U <COM1>");

QString k2(const QString &portText)
{
    return kNoDevice + portText + QStringLiteral("\n\r\n\rProszę zweryfikować ustawienia. \n\r");
}

QString k3(const QString &portText)
{
    return kNoDevice + portText + QStringLiteral("\n\rProszę sprawdzić usawienia\n\r");
}

} // namespace

class PortCheckTest : public QObject
{
    Q_OBJECT

private slots:
    void init() { freshCopierLoad(); }
    void cleanup() { freshCopierLoad(); }

    void getTokenWords_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("n");
        QTest::addColumn<QString>("word");
        const QString six = QStringLiteral("  COM DS9097U 4.00 05.03.2004 Simulated network ");
        QTest::newRow("six words, n 0") << six << 0 << "COM";
        QTest::newRow("six words, n 1") << six << 1 << "DS9097U";
        QTest::newRow("six words, n 5") << six << 5 << "network";
        QTest::newRow("six words, n 6") << six << 6 << "";
        QTest::newRow("six words, rest") << six << 255 << "Simulated network ";
        QTest::newRow("rest keeps inner blanks") << "a b c d e   f  " << 255 << "e   f  ";
        QTest::newRow("four words, rest") << "a b c d" << 255 << "";
        QTest::newRow("two letters, two blanks") << "a  b" << 1 << "b";
        QTest::newRow("tab joins words") << "a\tb c" << 0 << "a\tb";
        QTest::newRow("tab joins words, n 1") << "a\tb c" << 1 << "c";
        QTest::newRow("empty text") << "" << 0 << "";
        QTest::newRow("negative n") << "a b" << -1 << "";
    }
    void getTokenWords()
    {
        QFETCH(QString, text);
        QFETCH(int, n);
        QFETCH(QString, word);
        QCOMPARE(getToken(text, int16_t(n)), word);
    }

    void formCreateTabs_data()
    {
        QTest::addColumn<QString>("installed");
        QTest::addColumn<QStringList>("tabs");
        QTest::addColumn<QList<int16_t>>("tabTypes");
        QTest::newRow("types 0 and 1") << "0 1" << QStringList{" DS1410E ", " DS9097U "} << QList<int16_t>{0, 1};
        QTest::newRow("type 1 only") << "1" << QStringList{" DS9097U "} << QList<int16_t>{1};
        QTest::newRow("type 0 only") << "0" << QStringList{" DS1410E "} << QList<int16_t>{0};
        QTest::newRow("types 1 and 5") << "1 5" << QStringList{" DS9097U "} << QList<int16_t>{1};
    }
    void formCreateTabs()
    {
        QFETCH(QString, installed);
        QFETCH(QStringList, tabs);
        QFETCH(QList<int16_t>, tabTypes);
        CopierPort port(portTypes(installed));
        PortCheckRig rig;
        QCOMPARE(rig.core.Tabs, tabs);
        for (int i = 0; i < PortFormCore::kTabSlots; ++i)
            QCOMPARE(rig.core.TabPortTypes[std::size_t(i)], i < tabTypes.size() ? tabTypes.at(i) : int16_t(0));
        QCOMPARE(rig.core.DialogPortNum, int16_t(1));
        QCOMPARE(rig.core.DialogPortType, int16_t(1));
        QVERIFY(rig.core.NoValidPort);
        QVERIFY(rig.messages.boxes.isEmpty());
        QVERIFY(!applicationTerminated());
    }

    void noPortTypeEndsTheRun_data()
    {
        QTest::addColumn<QString>("installed");
        QTest::newRow("no type") << "";
        QTest::newRow("types 2 and 5 only") << "2 5";
    }
    void noPortTypeEndsTheRun()
    {
        QFETCH(QString, installed);
        CopierPort port(portTypes(installed));
        PortCheckRig rig;
        QVERIFY(rig.core.Tabs.isEmpty());
        QCOMPARE(rig.messages.beeps, QList<CopierBeep>{CopierBeep::Default});
        QCOMPARE(rig.messages.boxes.size(), 1);
        QCOMPARE(rig.messages.boxes[0].text, QStringLiteral("BŁĄD, brak strowników Tocklet-TMEX "));
        QCOMPARE(rig.messages.boxes[0].icon, CopierIcon::Error);
        QCOMPARE(rig.messages.boxes[0].buttons, CopierButtons::Ok);
        QVERIFY(applicationTerminated());
    }

    void noStoredPortOpensDialogOnPort1OfType1()
    {
        CopierPort port({0, 1});
        PortCheckRig rig;
        PortCheckState = 1;
        QVERIFY(!rig.core.CheckPort());
        QCOMPARE(rig.dialog.shown.size(), 1);
        QCOMPARE(rig.dialog.shown[0].tab, 1);
        QCOMPARE(rig.dialog.shown[0].spin, 1);
        QCOMPARE(rig.dialog.shown[0].portType, QStringLiteral("COM"));
        QCOMPARE(rig.dialog.shown[0].adapter, QStringLiteral("DS9097U"));
        QCOMPARE(rig.core.VersionLabel, QStringLiteral("4.00"));
        QCOMPARE(rig.core.DateLabel, QStringLiteral("05.03.2004"));
        QCOMPARE(rig.core.MessureLabel, QStringLiteral("Simulated 1-Wire network"));
        QCOMPARE(PortCheckState, int16_t(2));
        QVERIFY(!rig.core.CheckPort());
        QCOMPARE(PortCheckState, int16_t(3));
        QVERIFY(!rig.core.CheckPort());
        QCOMPARE(PortCheckState, int16_t(4));
        QVERIFY(SessionHandle > 0);
        QVERIFY(rig.core.CheckPort());
        QCOMPARE(SavedPortNum, int16_t(1));
        QCOMPARE(SavedPortType, int16_t(1));
        QVERIFY(!rig.core.NoValidPort);
        QCOMPARE(rig.core.PortText, kSerialPortText);
        QVERIFY(rig.messages.boxes.isEmpty());
        // The session of the check is ended: the port can be opened again.
        Session again;
        QVERIFY(again.handle > 0);
    }

    void storedPortWithoutTypeOpensDialogOnFirstTab_data()
    {
        QTest::addColumn<QString>("installed");
        QTest::addColumn<QString>("firstTabPortType");
        QTest::newRow("types 0 and 1") << "0 1" << "LPT";
        QTest::newRow("type 1 only") << "1" << "COM";
    }
    void storedPortWithoutTypeOpensDialogOnFirstTab()
    {
        QFETCH(QString, installed);
        QFETCH(QString, firstTabPortType);
        CopierPort port(portTypes(installed));
        // The register stores only the number; the type defaults to 5.
        SavedPortNum = 3;
        SavedPortType = 5;
        PortCheckState = 3;
        PortCheckRig rig;
        QCOMPARE(rig.core.DialogPortNum, int16_t(3));
        QVERIFY(!rig.core.CheckPort());
        QCOMPARE(PortCheckState, int16_t(1));
        QCOMPARE(rig.core.DialogPortNum, int16_t(1));
        QCOMPARE(rig.core.DialogPortType, rig.core.TabPortTypes[0]);
        rig.dialog.script << ScriptedPortDialog::cancel();
        rig.core.CheckPort();
        QCOMPARE(rig.dialog.shown.size(), 1);
        QCOMPARE(rig.dialog.shown[0].tab, 0);
        QCOMPARE(rig.dialog.shown[0].spin, 1);
        QCOMPARE(rig.dialog.shown[0].portType, firstTabPortType);
        QVERIFY(rig.messages.boxes.isEmpty());
    }

    void failedSessionStarts_data()
    {
        QTest::addColumn<bool>("fromDialog");
        QTest::addColumn<int>("failures");
        QTest::addColumn<bool>("passes");
        QTest::newRow("10 after the dialog") << true << 10 << true;
        QTest::newRow("11 after the dialog") << true << 11 << false;
        QTest::newRow("10 on the stored port") << false << 10 << true;
        QTest::newRow("11 on the stored port") << false << 11 << false;
    }
    void failedSessionStarts()
    {
        QFETCH(bool, fromDialog);
        QFETCH(int, failures);
        QFETCH(bool, passes);
        CopierPort port;
        port.setNetworkFaults([failures](NetworkFaults &n) { n.failSessionStarts = failures; });
        if (!fromDialog) {
            SavedPortNum = 1;
            SavedPortType = 1;
        }
        PortCheckState = fromDialog ? 1 : 3;
        PortCheckRig rig;
        QCOMPARE(rig.runUntilDone(), passes);
        if (passes) {
            QVERIFY(rig.messages.boxes.isEmpty());
            QCOMPARE(SavedPortNum, int16_t(1));
            QCOMPARE(port.networkFaults().failSessionStarts, 0);
            return;
        }
        QCOMPARE(PortCheckState, int16_t(10));
        QCOMPARE(rig.core.TryCount, int16_t(11));
        QCOMPARE(rig.core.ErrorText, k2(kSerialPortText));
        QVERIFY(rig.messages.boxes.isEmpty());
        // The box comes at the next step, with the timer stopped meanwhile.
        rig.messages.onBox = [&rig] { QCOMPARE(rig.timer, QList<bool>{false}); };
        QVERIFY(!rig.core.CheckPort());
        QCOMPARE(rig.messages.beeps, QList<CopierBeep>{CopierBeep::Error});
        QCOMPARE(rig.messages.boxes.size(), 1);
        QCOMPARE(rig.messages.boxes[0].text, k2(kSerialPortText));
        QCOMPARE(rig.messages.boxes[0].icon, CopierIcon::Error);
        QCOMPARE(rig.messages.boxes[0].buttons, CopierButtons::RetryCancel);
        QCOMPARE(rig.timer, (QList<bool>{false, true}));
        // Cancel while no port has passed ends the run.
        QVERIFY(applicationTerminated());
    }

    // Slow resets on the real clock: each of the first N resets takes 200 ms.
    void slowResets_data()
    {
        QTest::addColumn<int>("slow");
        QTest::addColumn<bool>("passes");
        QTest::newRow("11 of 21 good") << 10 << true;
        QTest::newRow("10 of 21 good") << 11 << false;
    }
    void slowResets()
    {
        QFETCH(int, slow);
        QFETCH(bool, passes);
        CopierPort port;
        port.setNetworkFaults([slow](NetworkFaults &n) {
            n.resetDelayMs = 200;
            n.resetDelayCount = slow;
        });
        SavedPortNum = 1;
        SavedPortType = 1;
        PortCheckState = 3;
        PortCheckRig rig;
        QCOMPARE(rig.runUntilDone(), passes);
        QCOMPARE(port.networkFaults().resetDelayCount, 0);
        if (!passes)
            QCOMPARE(rig.core.ErrorText, k3(kSerialPortText));
    }

    // Reset times from a scripted tick counter.
    void resetTimes_data()
    {
        QTest::addColumn<uint32_t>("start");
        QTest::addColumn<QList<uint32_t>>("elapsed");
        QTest::addColumn<bool>("passes");
        const QList<uint32_t> ten181 = QList<uint32_t>(10, 181) + QList<uint32_t>(11, 180);
        const QList<uint32_t> eleven181 = QList<uint32_t>(11, 181) + QList<uint32_t>(10, 0);
        QTest::newRow("180 ms each") << 1000u << QList<uint32_t>(21, 180) << true;
        QTest::newRow("10 of 181 ms") << 1000u << ten181 << true;
        QTest::newRow("11 of 181 ms") << 1000u << eleven181 << false;
        // Reset 10 (the 11th good one) starts 50 ms before the counter wraps.
        const uint32_t wrapAtReset10 = uint32_t(0) - 10 * (181 + 1) - 50;
        QTest::newRow("good reset across the wrap") << wrapAtReset10 << (QList<uint32_t>(10, 181) + QList<uint32_t>(11, 100))
                                                   << true;
        QTest::newRow("slow reset across the wrap")
            << uint32_t(0) - 50 << (QList<uint32_t>(11, 181) + QList<uint32_t>(10, 100)) << false;
    }
    void resetTimes()
    {
        QFETCH(uint32_t, start);
        QFETCH(QList<uint32_t>, elapsed);
        QFETCH(bool, passes);
        CopierPort port;
        SavedPortNum = 1;
        SavedPortType = 1;
        PortCheckState = 3;
        PortCheckRig rig;
        const std::shared_ptr<ResetClock> clock = ResetClock::install(start, elapsed);
        QCOMPARE(rig.runUntilDone(), passes);
        QCOMPARE(clock->readings, 2 * PortFormCore::kResetCount);
        if (!passes)
            QCOMPARE(rig.core.ErrorText, k3(kSerialPortText));
    }

    void setupResults_data()
    {
        QTest::addColumn<QList<int16_t>>("results");
        QTest::addColumn<bool>("busTested");
        QTest::addColumn<bool>("passes");
        QTest::newRow("0, 1, 1, 0: the last counts") << QList<int16_t>{0, 1, 1, 0} << false << false;
        QTest::newRow("0, 0, 0, 1") << QList<int16_t>{0, 0, 0, 1} << true << true;
        QTest::newRow("2: bus test as for 1") << QList<int16_t>{2} << true << true;
        QTest::newRow("3") << QList<int16_t>{3} << false << false;
    }
    void setupResults()
    {
        QFETCH(QList<int16_t>, results);
        QFETCH(bool, busTested);
        QFETCH(bool, passes);
        CopierPort port;
        port.setNetworkFaults([&results](NetworkFaults &n) { n.setupResults = results; });
        SavedPortNum = 1;
        SavedPortType = 1;
        PortCheckState = 3;
        PortCheckRig rig;
        const std::shared_ptr<ResetClock> clock = ResetClock::install(0);
        QCOMPARE(rig.runUntilDone(), passes);
        QVERIFY(port.networkFaults().setupResults.isEmpty());
        QCOMPARE(clock->readings, busTested ? 2 * PortFormCore::kResetCount : 0);
        if (!passes)
            QCOMPARE(rig.core.ErrorText, k3(kSerialPortText));
        // The session is ended whatever the result.
        Session again;
        QVERIFY(again.handle > 0);
    }

    void anulujInFirstDialogEndsTheRun_data()
    {
        QTest::addColumn<bool>("portStored");
        QTest::newRow("no stored port") << false;
        QTest::newRow("stored port") << true;
    }
    void anulujInFirstDialogEndsTheRun()
    {
        QFETCH(bool, portStored);
        CopierPort port;
        if (portStored) {
            SavedPortNum = 1;
            SavedPortType = 1;
        }
        PortCheckState = 1;
        PortCheckRig rig;
        rig.dialog.script << ScriptedPortDialog::cancel();
        QVERIFY(!rig.core.CheckPort());
        QVERIFY(applicationTerminated());
        QVERIFY(!rig.core.Cancelled);
        QCOMPARE(PortCheckState, int16_t(2));
        QCOMPARE(SavedPortNum, int16_t(portStored ? 1 : -1));
    }

    void anulujAfterPassedCheckKeepsSavedPort()
    {
        CopierPort port;
        PortCheckState = 1;
        PortCheckRig rig;
        QVERIFY(rig.runUntilDone());
        // The menu command: the dialog on the saved port; the user turns the
        // number, then leaves with "Anuluj".
        rig.startFromMenu();
        rig.dialog.script << [](PortFormCore &c) {
            c.setPortNumSpin(4);
            c.CancelButtonClick();
        };
        QVERIFY(!rig.core.CheckPort());
        QVERIFY(!rig.dialog.visible);
        QVERIFY(rig.core.Cancelled);
        QVERIFY(rig.core.CheckPort());
        QVERIFY(!rig.core.Cancelled);
        QCOMPARE(SavedPortNum, int16_t(1));
        QCOMPARE(SavedPortType, int16_t(1));
        QCOMPARE(rig.core.PortText, kSerialPortText);
        QVERIFY(!applicationTerminated());
    }

    void retryOpensDialogOnFailedPort()
    {
        CopierPort port;
        PortCheckState = 1;
        PortCheckRig rig;
        // Port 2 of type 1 has no network: every session start fails.
        rig.dialog.script << ScriptedPortDialog::choose(0, 2) << ScriptedPortDialog::cancel();
        QVERIFY(!rig.runUntilDone());
        QCOMPARE(rig.core.ErrorText, k2(QStringLiteral(" DS9097U <COM2>")));
        rig.messages.answers << CopierAnswer::Retry;
        QVERIFY(!rig.core.CheckPort());
        QCOMPARE(PortCheckState, int16_t(1));
        QCOMPARE(rig.timer, (QList<bool>{false, true}));
        QVERIFY(!applicationTerminated());
        rig.core.CheckPort();
        QCOMPARE(rig.dialog.shown.size(), 2);
        QCOMPARE(rig.dialog.shown[1].spin, 2);
        QCOMPARE(rig.dialog.shown[1].tab, 0);
    }

    void cancelInErrorBoxAfterMenuCheckShowsSavedPort()
    {
        CopierPort port({0, 1});
        PortCheckState = 1;
        PortCheckRig rig;
        QVERIFY(rig.runUntilDone());
        rig.startFromMenu();
        // Port 1 of the parallel type leads nowhere.
        rig.dialog.script << ScriptedPortDialog::choose(0, 1);
        QVERIFY(!rig.runUntilDone());
        QCOMPARE(rig.core.ErrorText, k2(QStringLiteral(" DS1410E <LPT1>")));
        QCOMPARE(rig.core.TabIndex, 0);
        QVERIFY(rig.core.CheckPort());
        QVERIFY(!applicationTerminated());
        QCOMPARE(SavedPortNum, int16_t(1));
        QCOMPARE(SavedPortType, int16_t(1));
        QCOMPARE(rig.core.TabIndex, 1);
        QCOMPARE(rig.core.PortNumSpin, 1);
        QCOMPARE(rig.core.PortTypeLabel, QStringLiteral("COM"));
        QCOMPARE(rig.core.PortText, kSerialPortText);
        QCOMPARE(rig.timer, (QList<bool>{false, true}));
    }

    void tabChangeShowsTypeOnPort1()
    {
        CopierPort port({0, 1});
        PortCheckRig rig;
        QVERIFY(rig.core.SelectPort(7, 1));
        QCOMPARE(rig.core.PortNumSpin, 7);
        rig.core.DeviceTabChange(0);
        QCOMPARE(rig.core.PortNumSpin, 1);
        QCOMPARE(rig.core.PortTypeLabel, QStringLiteral("LPT"));
        QCOMPARE(rig.core.AdapterLabel, QStringLiteral("DS1410E"));
        // A move made by SelectPort itself is not taken as the user's.
        rig.core.TabChanging = true;
        rig.core.DeviceTabChange(1);
        QCOMPARE(rig.core.PortTypeLabel, QStringLiteral("LPT"));
    }

    void selectPortOfMissingType()
    {
        // Only type 1: the unused entries hold type 0, which lies past the
        // last tab and falls back to port 1 of the first tab.
        CopierPort port({1});
        PortCheckRig rig;
        rig.core.DialogPortNum = 6;
        QVERIFY(!rig.core.SelectPort(6, 0));
        QCOMPARE(rig.core.DialogPortNum, int16_t(1));
        QCOMPARE(rig.core.DialogPortType, int16_t(1));
        QVERIFY(!rig.core.TabChanging);
        // A type no tab names changes nothing.
        QVERIFY(!rig.core.SelectPort(6, 5));
        QVERIFY(rig.core.PortTypeLabel.isEmpty());
        QCOMPARE(rig.core.PortNumSpin, 1);
    }

    void checkLeftBetweenItsStepsEndsItsSession_data()
    {
        QTest::addColumn<QString>("leave");
        QTest::newRow("read command in the check's messages") << "read";
        QTest::newRow("port command in the check's messages") << "port";
        QTest::newRow("window closed") << "close";
        QTest::newRow("windows freed") << "free";
    }
    // The copier window's machine runs the check with the stored port: its
    // step 3 opens the session that step 4 ends. However the check is left in
    // between, the port is free again, for the reading and for a later copy.
    void checkLeftBetweenItsStepsEndsItsSession()
    {
        QFETCH(QString, leave);
        CopierPort port;
        SavedPortNum = 1;
        SavedPortType = 1;
        PortCheckState = 3;
        auto rig = std::make_unique<PortCheckRig>();
        CommandView view;
        TkGenCore core(&view, &rig->messages);
        core.checkPortStep = [&rig] { return rig->core.CheckPort(); };
        core.endPortCheck = [&rig] { rig->core.endCheckSession(); };
        core.portDialogToSavedPort = [&rig] {
            rig->core.DialogPortNum = SavedPortNum;
            rig->core.DialogPortType = SavedPortType;
        };
        core.IdleState = 5;
        if (leave == u"read")
            view.onEvents = [&core] { core.ReadButtonClick(); };

        core.IdleTimerTimer(); // step 3: the session opens
        if (leave == u"read") {
            QCOMPARE(core.IdleState, int16_t(1));
        } else {
            QCOMPARE(PortCheckState, int16_t(4));
            QVERIFY(!portIsFree());
        }
        if (leave == u"port") {
            view.onEvents = [&core] { core.MenuPortClick(); };
            core.IdleTimerTimer(); // back to the dialog, not to step 4
            QCOMPARE(PortCheckState, int16_t(2));
            QVERIFY(portIsFree());
            for (int i = 0; i < 10 && core.IdleState == 5; ++i)
                core.IdleTimerTimer();
            QCOMPARE(core.IdleState, int16_t(0));
            QCOMPARE(rig->dialog.shown.size(), 1);
        } else if (leave == u"close") {
            core.FormCloseQuery();
        } else if (leave == u"free") {
            core.endPortCheck = nullptr;
            rig.reset();
        }
        QVERIFY(portIsFree());
        QVERIFY(rig == nullptr || rig->messages.boxes.isEmpty());
    }

private:
    // A view whose handling of waiting messages runs a command, once.
    struct CommandView : TkGenView
    {
        std::function<void()> onEvents;
        void processEvents() override
        {
            if (onEvents)
                std::exchange(onEvents, nullptr)();
        }
    };

    static bool portIsFree()
    {
        const int32_t h = TMExtendedStartSession(SimPort::kPort, SimPort::kType, nullptr);
        if (h > 0)
            TMEndSession(h);
        return h > 0;
    }
};

QTEST_GUILESS_MAIN(PortCheckTest)
#include "test_portcheck.moc"
