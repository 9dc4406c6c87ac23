#pragma once

// Answers the modal windows a command opens, one step per window, in the
// order they come up (a dialog, a box over it, the dialog again...). Each step
// runs from the event loop of the window it answers.
#include <QApplication>
#include <QTest>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <deque>
#include <functional>

class ModalScript : public QObject
{
public:
    using Step = std::function<void(QWidget *)>;

    explicit ModalScript(std::initializer_list<Step> steps = {})
        : m_steps(steps)
    {
        m_timer.setInterval(5);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            QWidget *w = QApplication::activeModalWidget();
            if (!w || w == m_last || !w->isVisible())
                return;
            m_last = w;
            ++m_seen;
            if (m_steps.empty()) {
                m_unexpected << w->windowTitle();
                w->close();
                return;
            }
            const Step step = m_steps.front();
            m_steps.pop_front();
            // Outside this timer's slot: a step that opens a further window
            // runs its loop there, and the timer must fire within that loop.
            QTimer::singleShot(0, w, [step, w] { step(w); });
        });
        m_timer.start();
    }
    // Windows that came up, and those that came with no step left (closed).
    int seen() const { return m_seen; }
    const QStringList &unexpected() const { return m_unexpected; }
    bool done() const { return m_steps.empty(); }

private:
    std::deque<Step> m_steps;
    QTimer m_timer;
    QPointer<QWidget> m_last;
    int m_seen = 0;
    QStringList m_unexpected;
};

// What a message box showed.
struct SeenBox
{
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
};

// A step that notes the box and presses the button.
inline ModalScript::Step pressOnBox(SeenBox *seen, QMessageBox::StandardButton button = QMessageBox::Ok)
{
    return [seen, button](QWidget *w) {
        auto *box = qobject_cast<QMessageBox *>(w);
        if (!box) {
            w->close();
            return;
        }
        if (seen) {
            seen->title = box->windowTitle();
            seen->text = box->text();
            seen->icon = box->icon();
            seen->defaultButton = box->defaultButton() ? box->standardButton(box->defaultButton())
                                                       : QMessageBox::NoButton;
        }
        box->button(button)->click();
    };
}

// A step for a window of class T. A check of the step that failed (which
// returns from it early) closes the window, so the test ends instead of
// waiting.
template<class T>
ModalScript::Step on(std::function<void(T *)> answer)
{
    return [answer](QWidget *w) {
        QPointer<QWidget> window(w);
        if (auto *t = qobject_cast<T *>(w))
            answer(t);
        if (window && window->isVisible() && (QTest::currentTestFailed() || !qobject_cast<T *>(w)))
            window->close();
    };
}
