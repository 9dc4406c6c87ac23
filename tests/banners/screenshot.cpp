// Takes the screenshot of the main window with a banner served from a small
// HTTP server on loopback, under a private X server:
//   build/release/bin/banner_screenshot docs/screenshots
#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QPainter>
#include <QPainterPath>
#include <QTest>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "banery.h"
#include "currentfolder.h"
#include "bannerview.h"
#include "fakelist.h"
#include "httpserver.h"
#include "mainwindow.h"
#include "paintnow.h"
#include "programsettings.h"
#include "tankowaniagrid.h"
#include "screenshot.h"
#include "xvfb.h"

#include <unistd.h>

namespace {

// The banner's picture: a fuel drop on the maker's colours.
QByteArray bannerPicture()
{
    QImage image(QSize(36, 36), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(0, 94, 170));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QRectF(2, 2, 32, 32));
    p.setBrush(QColor(255, 196, 0));
    QPainterPath drop;
    drop.moveTo(18, 7);
    drop.cubicTo(24, 16, 26, 20, 26, 23);
    drop.arcTo(QRectF(10, 15, 16, 16), 0, -180);
    drop.cubicTo(10, 20, 12, 16, 18, 7);
    p.drawPath(drop);
    p.end();
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return data;
}

} // namespace

int main(int argc, char **argv)
{
    // The register shows no banner as root.
    if (::geteuid() == 0) {
        fputs("as root no banner is shown: run this as an ordinary user\n", stderr);
        return 1;
    }
    XvfbServer xvfb;
    if (!xvfb.useForApplication())
        return 1;
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    QApplication app(argc, argv);
    const QDir out(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("."));
    out.mkpath(QStringLiteral("."));
    const QString outFile = out.absoluteFilePath(QStringLiteral("main-window-banner.png"));
    TemporaryCurrentFolder work;

    const QByteArray base = "/000000ABCDEF/banery/";
    TestHttpServer server;
    server.set(base, 200, "index");
    server.set(base + "banery.info", 200, "1\r\n");
    server.set(base + "1.html", 200,
               "<html><head><meta charset=\"utf-8\"></head><body style=\"margin:0\">"
               "<table cellspacing=\"0\" cellpadding=\"1\"><tr><td><img src=\"kropla.png\"></td>"
               "<td style=\"font-family:sans-serif; font-size:11px\">"
               "<b style=\"color:#005eaa\">Kalvort</b> – nowe dystrybutory z odczytem kluczy.<br>"
               "<a href=\"http://www.kalvort.example/\">Zobacz ofertę</a></td></tr></table></body></html>",
               "text/html; charset=utf-8");
    server.set(base + "kropla.png", 200, bannerPicture(), "image/png");
    programsettings::open()->setValue(QLatin1String(programsettings::BannerAddressKey), server.url(base));

    QStandardItemModel list;
    fillList(list, {{1, QStringLiteral("I"), QStringLiteral("WA 1234"), 15230},
                    {2, QStringLiteral("I"), QStringLiteral("KR 777"), 98211},
                    {3, QStringLiteral("K"), QStringLiteral("KR 777"), 98211},
                    {4, QStringLiteral("*"), QStringLiteral("GD 42"), 4410}});
    TfrmMain main;
    main.setListModel(&list);
    main.setFiltry(startFilter(QStringLiteral("2024-03-01  --  2024-03-04")));
    QSignalSpy started(main.banery(), &Banery::started);
    main.show();
    if (!started.wait(10000) || !started.first().first().toBool())
        return 1;
    QSignalSpy page(main.WebBrowser1, &BannerView::pageShown);
    main.Timer1Timer();
    main.Timer1Timer();
    if (!page.wait(10000))
        return 1;
    paintNow(&main);
    QTest::qWait(300);
    saveScreenshot(&main, outFile);
    return 0;
}
