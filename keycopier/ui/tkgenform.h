#pragma once

// The copier window: its design, the view of the copy's state, the 20 ms
// timer that steps the state machine, and the menu commands. The logic is
// TkGenCore's.

#include "tkgencore.h"

#include <QDialog>

#include <functional>
#include <memory>

class PageLabels;
class QAction;
class QLabel;
class QListWidget;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QStatusBar;
class QTabWidget;
class QTimer;
class QWidget;

class TTkGenForm : public QDialog, private TkGenView
{
    Q_OBJECT
public:
    // Creates the window and runs its creation handler (FormCreate).
    explicit TTkGenForm(CopierMessages &messages, QWidget *parent = nullptr);
    // Runs the destruction handler (FormDestroy): the settings are stored.
    ~TTkGenForm() override;

    TkGenCore core;

    // Runs the window modally until it is closed or the library's application
    // is terminated (then at once when it already is).
    void runModal();

    // The commands.
    void ReadButtonClick();
    void MenuPortClick();
    void MenuAboutClick();
    void MenuExitClick();
    void IdleTimerTimer();
    void GetSizePos();

    // Set by the entry: the port dialog's step and about box.
    std::function<void()> showAboutBox;

    int16_t SizePosTop = 0;
    int16_t SizePosLeft = 0;
    int16_t SizePosWidth = 0;
    int16_t SizePosHeight = 0;

    QWidget *TopPanel;
    QLabel *Label1;
    QLabel *NoDeviceLabel;
    QLabel *WLabel;
    QTabWidget *NoteBook;
    QWidget *SetupPage;
    QPlainTextEdit *Memo;
    QProgressBar *ProgressBar;
    QPushButton *ReadButton;
    QPushButton *WriteButton;
    QPlainTextEdit *DataMemo;
    QListWidget *PageList;
    QLabel *TypeLabel;
    QLabel *StatusLabel;
    QStatusBar *StatusBar;
    QAction *MenuAbout;
    QAction *MenuExit;
    QAction *Rozpocznij1;
    QAction *MenuPort;
    QTimer *IdleTimer;
    std::unique_ptr<PageLabels> PageView;

protected:
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void reject() override;

private:
    void FormCreate();
    void FormDestroy();
    void FormCloseQuery();
    void FormResize();
    void endModalRun();

    // TkGenView
    void logCleared() override;
    void logLineAdded(const QString &line) override;
    void progressChanged(int position) override;
    void progressMaximumChanged(int maximum) override;
    void readButtonCaptionChanged(const QString &caption) override;
    void statusTextChanged(const QString &text) override;
    void noDeviceChanged(bool shown) override;
    void pageListChanged() override;
    void pageShown(int index) override;
    void statusLabelChanged(const QString &text) override;
    void processEvents() override;

    bool m_closing = false;
    bool m_stopped = false;
};
