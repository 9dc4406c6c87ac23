// Takes the screenshots of the port dialog (two port types installed) and of
// the about box under a private X server, over a driver configuration of its
// own:
//   build/release/bin/keycopier_screenshots docs/screenshots
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QScreen>
#include <QTemporaryDir>
#include <QWindow>

#include "../windows/xvfb.h"

#include "aboutbox.h"
#include "copiermessageboxes.h"
#include "copierglobals.h"
#include "driverconfig.h"
#include "portform.h"

namespace {

void settle(QWidget *window)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 2000 && !(window->windowHandle() && window->windowHandle()->isExposed()))
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    while (clock.elapsed() < 2300)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
}

void save(QWidget *window, const QString &path)
{
    const QRect area = window->frameGeometry();
    QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(), area.height()).save(path);
    printf("%s\n", qPrintable(path));
}

} // namespace

int main(int argc, char **argv)
{
    XvfbServer xvfb;
    if (xvfb.display().isEmpty())
        return 1;
    qputenv("DISPLAY", xvfb.display());
    qputenv("QT_QPA_PLATFORM", "xcb");
    QTemporaryDir dir;
    const QString config = dir.filePath(QStringLiteral("onewire.conf"));
    portsettings::DriverConfig c;
    c.setDriverValue(QStringLiteral("DefaultPortNum"), QStringLiteral("1"));
    c.setPortType(0, QStringLiteral("LPT DS1410E 3.10 11.02.2001 Parallel port adapter"));
    c.setPortType(1, QStringLiteral("COM DS9097U 4.00 05.03.2004 Simulated 1-Wire network"));
    c.setNetworkFolder(1, 1, dir.filePath(QStringLiteral("net")));
    if (!c.save(config))
        return 1;
    qputenv("KOLMIRA_ONEWIRE_CONFIG", config.toLocal8Bit());

    QApplication app(argc, argv);
    const QDir out(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("."));
    out.mkpath(QStringLiteral("."));
    resetCopierGlobals();

    CopierMessageBoxes messages;
    {
        TPortForm form(&messages);
        form.core().SelectPort(1, 1);
        form.show();
        settle(&form);
        save(&form, out.filePath(QStringLiteral("port-dialog.png")));
    }
    {
        TAboutBox about;
        about.show();
        settle(&about);
        save(&about, out.filePath(QStringLiteral("about-box.png")));
    }
    return 0;
}
