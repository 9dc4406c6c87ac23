// The port dialog, the about box, the copier's message boxes and its modal
// run, as widgets (offscreen).

#include "portcheckfixture.h"

#include "../windows/modal.h"

#include "aboutbox.h"
#include "copiermessageboxes.h"
#include "copiermodal.h"
#include "portform.h"

#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QTabBar>
#include <QtTest>

namespace {

// Collects every item's text in row order so a whole list can be compared with one QCOMPARE; an
// empty list gives an empty QStringList.
QStringList listLines(const QListWidget *list)
{
    QStringList lines;
    for (int i = 0; i < list->count(); ++i)
        lines << list->item(i)->text();
    return lines;
}

QString driverVersionText()
{
    // The buffer is zero-filled, so if Get_Version writes nothing the decoded text is empty rather
    // than stack bytes; the about box test expects this text after "Drajwer: ".
    char buffer[TMEX_BUFFER_SIZE] = {};
    Get_Version(buffer);
    return QString::fromUtf8(buffer);
}

// Loads the port's driver config, replaces the description of one port type and saves it back;
// QVERIFY only returns from this helper on failure, so the calling test goes on and fails later at
// its own checks.
void setDescription(const CopierPort &port, int16_t type, const QString &description)
{
    portsettings::DriverConfig c = portsettings::DriverConfig::load(port.config);
    c.setPortType(type, description);
    QVERIFY(c.save(port.config));
}

} // namespace

// init and cleanup both call freshCopierLoad, so each test starts from a new copier load and
// leaves none behind; the terminate mark, which stays for the rest of a load, thus does not carry
// over into the next test.
class PortFormTest : public QObject
{
    Q_OBJECT

private slots:
    void init() { freshCopierLoad(); }
    void cleanup() { freshCopierLoad(); }

    void dialogBuiltFromDriver()
    {
        // Types 0 and 1 are installed for the test's life; the dialog builds one tab per installed
        // type, giving the two tabs checked below.
        CopierPort port({0, 1});
        ScriptedMessages messages;
        TPortForm form(&messages);
        QCOMPARE(form.windowTitle(), QStringLiteral("Wymierz MicroLan port komunikacyjny"));
        // Without close button and system menu the dialog can be left only through OK or Anuluj.
        QVERIFY(!(form.windowFlags() & Qt::WindowCloseButtonHint));
        QVERIFY(!(form.windowFlags() & Qt::WindowSystemMenuHint));
        QCOMPARE(form.DeviceTab->count(), 2);
        QCOMPARE(form.DeviceTab->tabText(0), QStringLiteral(" DS1410E "));
        QCOMPARE(form.DeviceTab->tabText(1), QStringLiteral(" DS9097U "));
        QCOMPARE(form.PortNumSpin->minimum(), 0);
        QCOMPARE(form.PortNumSpin->maximum(), 15);
        QCOMPARE(form.PortNumSpin->value(), 1);
        // The spin's text field is read-only, so the number changes only by the arrows, within 0
        // to 15.
        QVERIFY(form.PortNumSpin->findChild<QLineEdit *>()->isReadOnly());
        QVERIFY(form.MessureLabel->isHidden());
        QCOMPARE(form.OkButton->text(), QStringLiteral("OK"));
        QCOMPARE(form.CancelButton->text(), QStringLiteral("Anuluj"));
        // Building the dialog with a driver present shows no message box at all.
        QVERIFY(messages.boxes.isEmpty());
        // Escape does not leave the dialog.
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QTest::keyClick(&form, Qt::Key_Escape);
        QVERIFY(form.isVisible());
    }

    void selectPortAndTabClicks()
    {
        CopierPort port({0, 1});
        // The first four space-separated words fill the port type, adapter, version and date
        // labels and the rest goes to the memo, as the checks after the tab click show; 120 W's
        // are far wider than the memo, so it has to wrap.
        setDescription(port, 0, QStringLiteral("LPT DS1410E 3.10 11.02.2001 ") + QString(120, QLatin1Char('W')));
        ScriptedMessages messages;
        TPortForm form(&messages);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // SelectPort switches the tab itself, so TabChanging is checked afterward: a select that
        // changes the tab must not leave the flag raised.
        QVERIFY(form.core().SelectPort(3, 1));
        QCOMPARE(form.DeviceTab->currentIndex(), 1);
        QCOMPARE(form.PortTypeLabel->text(), QStringLiteral("COM"));
        QCOMPARE(form.AdapterLabel->text(), QStringLiteral("DS9097U"));
        QCOMPARE(form.VersionLabel->text(), QStringLiteral("4.00"));
        QCOMPARE(form.DateLabel->text(), QStringLiteral("05.03.2004"));
        QCOMPARE(form.MiscMemo->toPlainText(), QStringLiteral("Simulated 1-Wire network"));
        // A horizontal scroll maximum of 0 means the memo wraps instead of scrolling sideways.
        QCOMPARE(form.MiscMemo->horizontalScrollBar()->maximum(), 0);
        QCOMPARE(form.PortNumSpin->value(), 3);
        QVERIFY(!form.core().TabChanging);
        // At the dialog's design size every caption and value shows whole.
        QCOMPARE(form.size(), QSize(425, 318));
        // A visible label whose size hint is wider than its geometry would be cut off; the label's
        // text names the failing one.
        for (QLabel *label : form.findChildren<QLabel *>())
            if (label->isVisible())
                QVERIFY2(label->sizeHint().width() <= label->width(), qPrintable(label->text()));
        // The user picks the other tab: its description, port 1, and the
        // long free text over several lines, none cut at the right edge.
        QTest::mouseClick(form.DeviceTab, Qt::LeftButton, {}, form.DeviceTab->tabRect(0).center());
        QCOMPARE(form.DeviceTab->currentIndex(), 0);
        QCOMPARE(form.PortTypeLabel->text(), QStringLiteral("LPT"));
        QCOMPARE(form.AdapterLabel->text(), QStringLiteral("DS1410E"));
        QCOMPARE(form.PortNumSpin->value(), 1);
        QCOMPARE(form.MiscMemo->toPlainText(), QString(120, QLatin1Char('W')));
        QCOMPARE(form.MiscMemo->horizontalScrollBar()->maximum(), 0);
        // A vertical scroll maximum above 0 shows the 120 W's took more lines than the memo holds.
        QVERIFY(form.MiscMemo->verticalScrollBar()->maximum() > 0);
        // The arrows change the number the check takes.
        QTest::keyClick(form.PortNumSpin, Qt::Key_Up);
        // The core's port number follows the spin at once, before any check is run: 1 plus one
        // arrow step gives 2.
        QCOMPARE(form.core().PortNumSpin, 2);
    }

    void checkPortThroughTheDialog()
    {
        CopierPort port({0, 1});
        ScriptedMessages messages;
        TPortForm form(&messages);
        // With PortCheckState at 1 the first CheckPort does not pass and runs the form modally,
        // where the answer below clicks OK.
        PortCheckState = 1;
        // The ModalAnswer callback runs once a modal widget is up; it must be the form itself,
        // already on tab 1, and seen() proves it ran.
        ModalAnswer answer([&form](QWidget *w) {
            QCOMPARE(w, &form);
            QCOMPARE(form.DeviceTab->currentIndex(), 1);
            QTest::mouseClick(form.OkButton, Qt::LeftButton);
        });
        QVERIFY(!form.CheckPort());
        QVERIFY(answer.seen());
        QVERIFY(!form.isVisible());
        // A result of 1 is QDialog::Accepted, set by the OK click.
        QCOMPARE(form.result(), 1);
        bool passed = false;
        // Up to five further checks are allowed, so the test does not fix how many calls the
        // simulated port needs before it passes.
        for (int i = 0; i < 5 && !passed; ++i)
            passed = form.CheckPort();
        QVERIFY(passed);
        // The port text is the adapter between spaces, then port type and number in angle
        // brackets; the check also stores both, here type 1 on port 1.
        QCOMPARE(form.PortText(), QStringLiteral(" DS9097U <COM1>"));
        QCOMPARE(SavedPortNum, int16_t(1));
        QCOMPARE(SavedPortType, int16_t(1));
    }

    void anulujEndsTheDialogsModalRun()
    {
        CopierPort port({1});
        ScriptedMessages messages;
        TPortForm form(&messages);
        PortCheckState = 1;
        ModalAnswer answer([&form](QWidget *) { QTest::mouseClick(form.CancelButton, Qt::LeftButton); });
        QVERIFY(!form.CheckPort());
        QVERIFY(answer.seen());
        // Anuluj does not only close the dialog: it marks the application terminated, while
        // Cancelled stays false.
        QVERIFY(applicationTerminated());
        QVERIFY(!form.isVisible());
        QVERIFY(!form.core().Cancelled);
    }

    void noDriverInTheDialog()
    {
        // An empty type list stands for no installed driver: no tabs, exactly one error box, and
        // the application marked terminated.
        CopierPort port(QList<int16_t>{});
        ScriptedMessages messages;
        TPortForm form(&messages);
        QCOMPARE(form.DeviceTab->count(), 0);
        QCOMPARE(messages.boxes.size(), 1);
        // The trailing space is part of the expected text, so the comparison is exact.
        QCOMPARE(messages.boxes[0].text, QStringLiteral("BŁĄD, brak strowników Tocklet-TMEX "));
        QVERIFY(applicationTerminated());
    }

    void modalRunEnds_data()
    {
        QTest::addColumn<bool>("terminate");
        QTest::newRow("window closed") << false;
        QTest::newRow("terminated") << true;
    }
    void modalRunEnds()
    {
        QFETCH(bool, terminate);
        QWidget window;
        bool modalDuringRun = false;
        // The timer fires inside runCopierModal's run, so it can see whether the window is the
        // active modal widget before ending the run one way or the other.
        QTimer::singleShot(50, &window, [&] {
            modalDuringRun = QApplication::activeModalWidget() == &window;
            if (terminate)
                terminateApplication();
            else
                window.close();
        });
        const ModalEnd end = runCopierModal(&window);
        QVERIFY(modalDuringRun);
        // Closing the window ends the run as Hidden, terminating ends it as Terminated; either way
        // the window is hidden afterward.
        QCOMPARE(end, terminate ? ModalEnd::Terminated : ModalEnd::Hidden);
        QCOMPARE(applicationTerminated(), terminate);
        QVERIFY(!window.isVisible());
    }

    void modalRunAfterTerminateEndsAtOnce()
    {
        terminateApplication();
        QWidget window;
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(runCopierModal(&window), ModalEnd::Terminated);
        // An already set terminate mark makes the run return at once; 2000 ms only leaves slack
        // for a slow machine.
        QVERIFY(clock.elapsed() < 2000);
        QVERIFY(!window.isVisible());
        // The mark stays for the rest of the load.
        QVERIFY(applicationTerminated());
    }

    void modalRunOfDestroyedWindow()
    {
        auto *window = new QWidget;
        // Closing deletes this window inside the run, so the test does not touch it after
        // runCopierModal returns.
        window->setAttribute(Qt::WA_DeleteOnClose);
        QTimer::singleShot(50, window, [window] { window->close(); });
        QCOMPARE(runCopierModal(window), ModalEnd::Hidden);
    }

    void aboutBox_data()
    {
        QTest::addColumn<QString>("installed");
        QTest::addColumn<QStringList>("typeLines");
        // portTypes turns a space-separated list into type numbers; an empty string installs none,
        // leaving only the driver line in the list.
        QTest::newRow("no port type") << "" << QStringList{};
        QTest::newRow("types 0 and 5")
            << "0 5"
            << QStringList{QStringLiteral("Typ 0: ") + kParallelDescription,
                           QStringLiteral("Typ 5: USB DS9490 5.00 01.01.2005 Port type 5")};
    }
    void aboutBox()
    {
        QFETCH(QString, installed);
        QFETCH(QStringList, typeLines);
        CopierPort port(portTypes(installed));
        TAboutBox box;
        QCOMPARE(box.windowTitle(), QStringLiteral(" Informacje o "));
        QCOMPARE(box.size(), QSize(361, 417));
        QCOMPARE(box.ProductName->text(), QStringLiteral("Replivo"));
        QVERIFY(box.ProductName->font().bold());
        QCOMPARE(box.Version->text(), QStringLiteral("Version 3.10Beta9"));
        QCOMPARE(box.TMEXLabel->text(), QStringLiteral("Tocklet TMEX Driver Version: "));
        QVERIFY(box.VersionList->font().italic());
        // The first line is always the driver version, then one "Typ N: " line per installed type,
        // in the order installed.
        const QStringList lines = QStringList{QStringLiteral("Drajwer: ") + driverVersionText()} + typeLines;
        QCOMPARE(listLines(box.VersionList), lines);
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        // A line longer than the list is wide goes on over the next lines:
        // nothing to scroll sideways, each item as tall as its text needs.
        QCOMPARE(box.VersionList->horizontalScrollBar()->maximum(), 0);
        const QFontMetrics metrics(box.VersionList->font());
        for (int i = 0; i < box.VersionList->count(); ++i) {
            const QRect item = box.VersionList->visualItemRect(box.VersionList->item(i));
            QVERIFY(item.right() < box.VersionList->viewport()->width());
            const int width = metrics.horizontalAdvance(box.VersionList->item(i)->text());
            // The item must be at least as tall as its wrapped lines: text 500 px wide in a 200 px
            // item needs 500/200 + 1 = 3 line heights.
            QVERIFY2(item.height() >= (width / item.width() + 1) * metrics.height(),
                     qPrintable(box.VersionList->item(i)->text()));
        }
        QTest::mouseClick(box.OKButton, Qt::LeftButton);
        QVERIFY(!box.isVisible());
        // Not refreshed: a type installed meanwhile is not listed.
        port.install({0, 1, 5});
        box.show();
        QVERIFY(box.isVisible());
        QCOMPARE(listLines(box.VersionList), lines);
    }

    // The copier window runs application-modal: the about box that its menu
    // shows without modality answers only as the window's child.
    void aboutBoxDuringTheWindowsModalRun_data()
    {
        QTest::addColumn<bool>("child");
        QTest::newRow("child of the window") << true;
        QTest::newRow("window of its own") << false;
    }
    void aboutBoxDuringTheWindowsModalRun()
    {
        QFETCH(bool, child);
        CopierPort port;
        QWidget window;
        // Only the parent differs between the rows; the about box itself is not modal.
        TAboutBox about(child ? &window : nullptr);
        bool hiddenByOk = false;
        QTimer::singleShot(50, &window, [&] {
            about.show();
            QVERIFY(QTest::qWaitForWindowExposed(&about));
            // Through the window system, where modality applies.
            const QPoint ok = about.OKButton->mapTo(&about, about.OKButton->rect().center());
            QTest::mouseClick(about.windowHandle(), Qt::LeftButton, {}, ok);
            hiddenByOk = !about.isVisible();
            // Hiding and closing run in both rows, so the modal run ends as Hidden whether or not
            // OK answered.
            about.hide();
            window.close();
        });
        QCOMPARE(runCopierModal(&window), ModalEnd::Hidden);
        QCOMPARE(hiddenByOk, child);
    }

    void messageBoxes_data()
    {
        QTest::addColumn<int>("icon");
        QTest::addColumn<int>("buttons");
        QTest::addColumn<int>("click");
        QTest::addColumn<int>("shownIcon");
        QTest::addColumn<int>("answer");
        // Error maps to Critical, Exclamation to Warning and Information to Information; the
        // returned answer follows the button clicked.
        QTest::newRow("error, Retry") << int(CopierIcon::Error) << int(CopierButtons::RetryCancel)
                                      << int(QMessageBox::Retry) << int(QMessageBox::Critical)
                                      << int(CopierAnswer::Retry);
        QTest::newRow("error, Cancel") << int(CopierIcon::Error) << int(CopierButtons::RetryCancel)
                                       << int(QMessageBox::Cancel) << int(QMessageBox::Critical)
                                       << int(CopierAnswer::Cancel);
        QTest::newRow("exclamation, OK") << int(CopierIcon::Exclamation) << int(CopierButtons::Ok)
                                         << int(QMessageBox::Ok) << int(QMessageBox::Warning)
                                         << int(CopierAnswer::Ok);
        QTest::newRow("information, OK") << int(CopierIcon::Information) << int(CopierButtons::Ok)
                                         << int(QMessageBox::Ok) << int(QMessageBox::Information)
                                         << int(CopierAnswer::Ok);
    }
    void messageBoxes()
    {
        QFETCH(int, icon);
        QFETCH(int, buttons);
        QFETCH(int, click);
        QFETCH(int, shownIcon);
        QFETCH(int, answer);
        CopierMessageBoxes boxes;
        // Trailing spaces and "\n\r" must reach the box unchanged, since its text is compared
        // exactly.
        const QString text = QStringLiteral("Brak urządzenia na wskazanym porcie    \n\r");
        ModalAnswer reply([&](QWidget *w) {
            auto *box = qobject_cast<QMessageBox *>(w);
            QVERIFY(box);
            QVERIFY(box->windowTitle().isEmpty());
            QCOMPARE(box->text(), text);
            QCOMPARE(int(box->icon()), shownIcon);
            const QMessageBox::StandardButtons expected =
                buttons == int(CopierButtons::RetryCancel) ? QMessageBox::Retry | QMessageBox::Cancel : QMessageBox::Ok;
            QCOMPARE(box->standardButtons(), expected);
            box->button(QMessageBox::StandardButton(click))->click();
        });
        // messageBox blocks until the callback clicks a button and returns that button as a
        // CopierAnswer.
        QCOMPARE(int(boxes.messageBox(text, CopierIcon(icon), CopierButtons(buttons))), answer);
        QVERIFY(reply.seen());
    }

    void plainMessage()
    {
        CopierMessageBoxes boxes;
        ModalAnswer reply([](QWidget *w) {
            auto *box = qobject_cast<QMessageBox *>(w);
            QVERIFY(box);
            // showMessage gives a box without icon that closes with its OK button.
            QCOMPARE(box->icon(), QMessageBox::NoIcon);
            QCOMPARE(box->text(), QStringLiteral("Kopiowanie zakończone"));
            box->button(QMessageBox::Ok)->click();
        });
        boxes.showMessage(QStringLiteral("Kopiowanie zakończone"));
        QVERIFY(reply.seen());
    }
};

QTEST_MAIN(PortFormTest)
#include "test_portform.moc"
