#pragma once

// The port dialog: the user picks the 1-Wire port type (one tab per installed
// driver type) and the port number, and sees the driver's description of the
// type. The port check that shows it lives in PortFormCore (core/portcheck.h).

#include "portcheck.h"

#include <QDialog>

class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QTabBar;

class TPortForm : public QDialog, public PortFormView
{
    Q_OBJECT
public:
    // Builds the dialog and runs its creation handler (FormCreate): with no
    // port type installed that shows its error box through messages and
    // terminates the library's application. messages must outlive the dialog.
    explicit TPortForm(CopierMessages *messages, QWidget *parent = nullptr);

    PortFormCore &core() { return m_core; }
    const PortFormCore &core() const { return m_core; }

    // One step of the port check (the copier window's state 5).
    bool CheckPort() { return m_core.CheckPort(); }
    // The checked port as the copier's status bar shows it.
    QString PortText() const { return m_core.PortText; }

    QGroupBox *PortGroup;
    QLabel *PortTypeLabel;
    QLabel *AdapterLabel;
    QSpinBox *PortNumSpin;
    QGroupBox *AdvanceGroup;
    QLabel *VersionLabel;
    QLabel *DateLabel;
    QPlainTextEdit *MiscMemo;
    QLabel *MessureLabel;
    QTabBar *DeviceTab;
    QPushButton *OkButton;
    QPushButton *CancelButton;

    // PortFormView
    void tabSelected(int index) override;
    void descriptionChanged() override;
    void portNumberChanged(int number) override;
    bool dialogVisible() const override;
    void showModal() override;
    void hideDialog() override;

public slots:
    // Escape does not leave the dialog: only "OK" and "Anuluj" do.
    void reject() override {}

private:
    PortFormCore m_core;
};
