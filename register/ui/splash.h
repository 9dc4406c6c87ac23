#pragma once

#include <QWidget>

#include <functional>

class QFrame;
class QLabel;
class StripPanel;

// The waiting window: covers a long piece of work that holds the
// user-interface thread. It shows "Proszę czekać...", the caller's text and a
// bar that its own thread keeps moving along the strip at the bottom.
class TfrmSplash : public QWidget
{
    Q_OBJECT
public:
    explicit TfrmSplash(QWidget *parent = nullptr);
    ~TfrmSplash() override;

    // Shows the window with the text, runs the work on this thread and hides
    // the window again, also when the work throws (the failure goes on to the
    // caller). No other handler of the program runs while the window is up,
    // apart from those of message boxes that the work itself shows, and the
    // user cannot act on the other windows meanwhile.
    void Czekaj(const std::function<void()> &work, const QString &text);

    // The colours of the bar and its strip.
    static QColor barColor();
    QColor stripColor() const;

    QFrame *Panel1;
    QLabel *Label1;
    QLabel *Label2;
    StripPanel *Panel2;

private:
    void dropInputAndHide();
};
