#pragma once

// Plays the user of the copier window and of the boxes around it, from the
// event loops that those windows run: answers every message box with its
// default button (OK, Retry, Yes) and records its text, and presses
// "Rozpocznij odczyt" once the port check has put the port into the status bar.

#include "tkgenform.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>

#include <functional>

class CopierDriver : public QObject
{
public:
    CopierDriver()
    {
        m_poll.setInterval(5);
        connect(&m_poll, &QTimer::timeout, this, &CopierDriver::poll);
        m_poll.start();
    }

    // Texts of the boxes answered, in order, and how each showed its text.
    QStringList boxes;
    QList<Qt::TextFormat> formats;
    // How many readings were started.
    int readingsStarted = 0;
    // Whether to start the reading when the window is ready.
    bool startReading = true;
    // Called with the copier window at every poll while it is shown.
    std::function<void(TTkGenForm &)> onWindow;
    // The copier window seen last (null after it is gone).
    QPointer<TTkGenForm> window;

private:
    void poll()
    {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            auto *box = qobject_cast<QMessageBox *>(w);
            if (box && box->isVisible()) {
                // A deep copy: the text may live in the library, which the
                // host unloads after the call.
                const QString text = box->text();
                boxes << QString(text.constData(), text.size());
                formats << box->textFormat();
                QAbstractButton *button = box->defaultButton();
                if (!button)
                    button = box->button(QMessageBox::Ok);
                if (!button && !box->buttons().isEmpty())
                    button = box->buttons().constFirst();
                if (button)
                    button->click();
                return;
            }
        }
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (w->objectName() != QLatin1String("TkGenForm") || !w->isVisible())
                continue;
            // The form lives in the library: reach it through its widgets.
            window = static_cast<TTkGenForm *>(w);
            if (onWindow)
                onWindow(*window);
            if (startReading && readingsStarted == 0 && window->StatusBar->currentMessage().contains(QLatin1Char('<'))) {
                ++readingsStarted;
                window->ReadButton->click();
            }
        }
    }

    QTimer m_poll;
};
