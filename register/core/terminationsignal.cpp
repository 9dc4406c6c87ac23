#include "terminationsignal.h"

#include <QCoreApplication>

#include <atomic>

#include <ibase.h>

namespace {

std::atomic<bool> requested{false};
bool inMainLoop = false; // the main thread's alone

// Runs on the client library's shutdown thread once the connections are closed.
int afterShutdown(const int reason, const int, void *)
{
    if (reason == fb_shutrsn_signal)
        requestTermination();
    return 0;
}

} // namespace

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

void quitOnTerminationSignal()
{
    ISC_STATUS_ARRAY status;
    fb_shutdown_callback(status, afterShutdown, fb_shut_finish, nullptr);
}
