// Takes the screenshots of the port dialog (two port types installed), of
// the about box, and of the copier window during a reading and after a copy
// of a dispenser key, under a private X server, over a driver configuration
// and a simulated port of its own:
//   build/release/bin/keycopier_screenshots docs/screenshots
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QScreen>
#include <QTemporaryDir>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <QWindow>

#include "../windows/screenshot.h"
#include "../windows/xvfb.h"

#include "aboutbox.h"
#include "copierwindows.h"
#include "simulated/deviceimage.h"
#include "portsettings.h"
#include "tkgenform.h"
#include "copiermessageboxes.h"
#include "copierglobals.h"
#include "driverconfig.h"
#include "keytool.h"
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

// Boxes on the screen, with a picture of the copier window taken when the
// copy's end is announced.
class ShootingMessages : public CopierMessageBoxes
{
public:
    std::function<void()> beforeCompletion;
    CopierAnswer messageBox(const QString &text, CopierIcon icon, CopierButtons buttons) override
    {
        if (icon == CopierIcon::Information && beforeCompletion)
            beforeCompletion();
        return CopierAnswer::Ok;
    }
};

// A dispenser's key with twenty fuellings, as onewire-key lays one.
bool layDispenserKey(const QString &network)
{
    onewire::DeviceImage image = *onewire::DeviceImage::blank(onewire::RomId::make(0x0C, 0x0000'0123'45ABull));
    QString error;
    if (!keytool::fillDispenser(image, keytool::Dispenser(), &error)) {
        fprintf(stderr, "%s\n", qPrintable(error));
        return false;
    }
    QDir().mkpath(network);
    return image.save(QDir(network).filePath(image.fileName()));
}

} // namespace

int main(int argc, char **argv)
{
    XvfbServer xvfb;
    if (!xvfb.useForApplication())
        return 1;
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
        saveScreenshot(&form, out.filePath(QStringLiteral("port-dialog.png")));
    }
    {
        TAboutBox about;
        about.show();
        settle(&about);
        saveScreenshot(&about, out.filePath(QStringLiteral("about-box.png")));
    }

    // The copier window over the stored port, reading a dispenser's key.
    if (!layDispenserKey(dir.filePath(QStringLiteral("net"))))
        return 1;
    qputenv("XDG_CONFIG_HOME", dir.filePath(QStringLiteral("config")).toLocal8Bit());
    portsettings::WriteRegDWord(QStringLiteral("PortNum"), 1);
    portsettings::WriteRegDWord(QStringLiteral("PortType"), 1);
    resetCopierGlobals();
    QStringList params(30);
    params[18] = dir.path() + QLatin1Char('/');
    QStringList *list = &params;
    HostParams = &list;
    {
        ShootingMessages shooting;
        CopierWindows windows(shooting);
        TTkGenForm &form = *windows.TkGenForm;
        shooting.beforeCompletion = [&] {
            form.repaint();
            settle(&form);
            saveScreenshot(&form, out.filePath(QStringLiteral("copier-after-copy.png")));
        };
        bool started = false;
        bool duringTaken = false;
        QTimer user;
        user.setInterval(10);
        QObject::connect(&user, &QTimer::timeout, [&] {
            if (!started && form.core.IdleState == 0 && form.StatusBar->currentMessage().contains(QLatin1Char('<'))) {
                started = true;
                form.ReadButton->click();
            } else if (started && !duringTaken && form.core.IdleState == 2 && form.core.Pages.count() >= 9) {
                duringTaken = true;
                saveScreenshot(&form, out.filePath(QStringLiteral("copier-reading.png")));
            }
        });
        user.start();
        windows.run();
    }
    HostParams = nullptr;
    return 0;
}
