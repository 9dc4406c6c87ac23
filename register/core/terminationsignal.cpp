#include "terminationsignal.h"

#include <QCoreApplication>

#include <ibase.h>

namespace {

// Runs on the client library's shutdown thread once the connections are closed.
int afterShutdown(const int reason, const int, void *)
{
    if (reason == fb_shutrsn_signal) {
        if (QCoreApplication *app = QCoreApplication::instance())
            QMetaObject::invokeMethod(app, &QCoreApplication::quit, Qt::QueuedConnection);
    }
    return 0;
}

} // namespace

void quitOnTerminationSignal()
{
    ISC_STATUS_ARRAY status;
    fb_shutdown_callback(status, afterShutdown, fb_shut_finish, nullptr);
}
