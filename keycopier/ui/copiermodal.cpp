#include "copiermodal.h"

#include "copierglobals.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace {

// How often the run looks at the terminate mark.
constexpr int kTerminatePollMs = 10;

// Ends the loop when the watched window is hidden (not merely minimized).
class HideWatcher : public QObject
{
public:
    HideWatcher(QWidget *window, QEventLoop *loop) : m_window(window), m_loop(loop) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_window && event->type() == QEvent::Hide && !m_window->isVisible())
            m_loop->quit();
        return false;
    }

private:
    QWidget *m_window;
    QEventLoop *m_loop;
};

} // namespace

ModalEnd runCopierModal(QWidget *window)
{
    if (!window)
        return applicationTerminated() ? ModalEnd::Terminated : ModalEnd::Hidden;
    QPointer<QWidget> guard(window);
    if (!window->isVisible())
        window->setWindowModality(Qt::ApplicationModal);
    window->show();

    if (applicationTerminated()) {
        QCoreApplication::processEvents();
    } else {
        QEventLoop loop;
        HideWatcher watcher(window, &loop);
        window->installEventFilter(&watcher);
        const QMetaObject::Connection destroyed =
            QObject::connect(window, &QObject::destroyed, &loop, &QEventLoop::quit);
        QTimer poll;
        poll.setInterval(kTerminatePollMs);
        QObject::connect(&poll, &QTimer::timeout, &loop, [&loop] {
            if (applicationTerminated())
                loop.quit();
        });
        poll.start();
        if (window->isVisible())
            loop.exec(QEventLoop::DialogExec);
        QObject::disconnect(destroyed);
        if (guard)
            window->removeEventFilter(&watcher);
    }

    const bool terminated = applicationTerminated();
    if (terminated && guard && guard->isVisible())
        guard->hide();
    return terminated ? ModalEnd::Terminated : ModalEnd::Hidden;
}
