#include <QtTest>

#include <QLabel>

#include "splash.h"
#include "stripsurface.h"
#include "xvfb.h"

#include <xcb/xcb.h>

// The waiting window on a real X server: what the screen shows while the
// work holds the user-interface thread, read back from the server.
namespace {

const QColor kNavy(0, 0, 128);

// The window's pixels as the X server has them (24-bit true colour, 32 bits a pixel).
QImage screenPixels(xcb_connection_t *c, WId window, const QSize &size)
{
    xcb_get_image_reply_t *reply = xcb_get_image_reply(
        c,
        xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, xcb_drawable_t(window), 0, 0, uint16_t(size.width()),
                      uint16_t(size.height()), ~0u),
        nullptr);
    if (!reply)
        return QImage();
    const QImage image(xcb_get_image_data(reply), size.width(), size.height(), size.width() * 4,
                       QImage::Format_RGB32);
    QImage copy = image.copy();
    free(reply);
    return copy;
}

int barWidth(const QImage &image, int x, int y)
{
    int w = 0;
    while (x + w < image.width() && QColor(image.pixel(x + w, y)) == kNavy)
        ++w;
    return w;
}

int count(const QImage &image, const QColor &colour)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += QColor(image.pixel(x, y)) == colour;
    return n;
}

} // namespace

class SplashX11Test : public QObject
{
    Q_OBJECT
private slots:
    void barReachesTheScreenWhileTheWorkRuns()
    {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        xcb_connection_t *c = xcb_connect(nullptr, nullptr);
        QVERIFY(!xcb_connection_has_error(c));

        TfrmSplash splash;
        QList<int> seen;
        QImage upper;
        bool direct = false;
        splash.Czekaj(
            [&] {
                direct = PanelStripSurface(*splash.Panel2).drawsDirectly();
                upper = screenPixels(c, splash.winId(), QSize(375, 54));
                QElapsedTimer clock;
                clock.start();
                while (seen.size() < 3 && clock.elapsed() < 10000) {
                    const int w = barWidth(screenPixels(c, splash.Panel2->winId(), QSize(375, 15)), 1, 1);
                    if (w > 0 && (seen.isEmpty() || seen.last() != w))
                        seen << w;
                    QThread::msleep(5);
                }
            },
            QStringLiteral("Trwa odczyt danych z pliku"));
        xcb_disconnect(c);

        QVERIFY(direct);
        // The window and its texts were painted before the work began.
        QVERIFY(count(upper, Qt::red) > 375 * 54 / 2);
        QVERIFY2(count(upper, QColor(0xff, 0xfb, 0xf0)) > 50, "cream texts on the red area");
        // The bar moved on the screen with the thread busy in the work.
        QCOMPARE(seen.size(), 3);
        for (int i = 0; i < seen.size(); ++i) {
            QCOMPARE(seen[i] % 7, 0);
            if (i > 0)
                QVERIFY(seen[i] > seen[i - 1]);
        }
        QVERIFY(!splash.isVisible());
        QVERIFY(splash.Panel2->shownFrame().isNull());
    }
};

int main(int argc, char **argv)
{
    XvfbServer xvfb;
    if (xvfb.display().isEmpty()) {
        fprintf(stderr, "Xvfb could not be started (scripts/install-deps.sh installs it)\n");
        return 1;
    }
    qputenv("DISPLAY", xvfb.display());
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    SplashX11Test test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_splash_x11.moc"
