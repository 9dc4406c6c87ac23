#include "terminationsignal.h"

#include "fb.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <unistd.h>

namespace {

std::atomic<bool> requested{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler sets it");
bool inMainLoop = false; // the main thread's alone

// The signal handler's way to the main thread: it writes a byte, the main
// thread's notifier reads it.
int wakeRead = -1;
int wakeWrite = -1;

void onTerminationSignal(int)
{
    const int savedErrno = errno;
    requested.store(true);
    if (wakeWrite >= 0) {
        const char c = 1;
        (void)!::write(wakeWrite, &c, 1); // a full pipe is already a wake-up
    }
    errno = savedErrno;
}

} // namespace

void takeTerminationSignals()
{
    if (wakeRead < 0) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
            wakeRead = fds[0];
            wakeWrite = fds[1];
        }
    }
    struct sigaction action = {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    fb::keepTerminationSignals();
}

void quitOnTerminationSignal()
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || wakeRead < 0)
        return;
    auto *notifier = new QSocketNotifier(wakeRead, QSocketNotifier::Read, app);
    QObject::connect(notifier, &QSocketNotifier::activated, app, [] {
        char buffer[64];
        while (::read(wakeRead, buffer, sizeof buffer) > 0) {
        }
        requestTermination();
    });
    // A signal taken before the application object existed.
    if (requested.load())
        requestTermination();
}

void requestTermination()
{
    requested.store(true);
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return;
    QMetaObject::invokeMethod(app, [] {
        // quit() does nothing outside the main loop; exit() ends whatever
        // loop runs, a start box's included.
        if (inMainLoop)
            QCoreApplication::quit();
        else
            QCoreApplication::exit(0);
    }, Qt::QueuedConnection);
}

void enteringMainLoop()
{
    inMainLoop = true;
}

void leftMainLoop()
{
    inMainLoop = false;
}

bool terminationRequested()
{
    return requested.load();
}
