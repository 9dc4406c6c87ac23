#pragma once

// Answers a modal window (a message box, a dialog) from the event loop that
// the window itself runs.
#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <functional>

class ModalAnswer : public QObject
{
public:
    explicit ModalAnswer(std::function<void(QWidget *)> answer)
        : m_answer(std::move(answer))
    {
        m_timer.setInterval(5);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            if (QWidget *w = QApplication::activeModalWidget()) {
                m_timer.stop();
                m_seen = true;
                m_answer(w);
            }
        });
        m_timer.start();
    }
    // Whether a modal window came up.
    bool seen() const { return m_seen; }

private:
    std::function<void(QWidget *)> m_answer;
    QTimer m_timer;
    bool m_seen = false;
};
