// The banners in the main window, against a small HTTP server on loopback:
// the start when the window is shown, the panel and its page view on the
// ticks of Timer1, and the window kept free while the server is slow.

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "banery.h"
#include "bannerview.h"
#include "closedport.h"
#include "currentfolder.h"
#include "httpserver.h"
#include "mainwindow.h"
#include "ordinaryuser.h"
#include "pagetext.h"
#include "programsettings.h"

namespace {

const QByteArray kBase = "/000000ABCDEF/banery/";
constexpr int kTimeoutMs = 1000;

QByteArray png(const QColor &colour, const QSize &size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return data;
}

int pixelsLike(const QImage &image, bool (*test)(QRgb))
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += test(image.pixel(x, y));
    return n;
}

bool isRed(QRgb p)
{
    return qRed(p) > 200 && qGreen(p) < 60 && qBlue(p) < 60;
}

void setBannerAddress(const QString &address)
{
    if (address.isNull())
        programsettings::open()->remove(QLatin1String(programsettings::BannerAddressKey));
    else
        programsettings::open()->setValue(QLatin1String(programsettings::BannerAddressKey), address);
}

// The main window as the program shows it, banners pointed at the server.
struct ShownWindow
{
    explicit ShownWindow(const QString &address)
    {
        setBannerAddress(address);
        window.banery()->timeoutMs = kTimeoutMs;
        QSignalSpy spy(window.banery(), &Banery::started);
        window.show();
        // A 20 ms timer keeps ticking while the window waits for the server.
        QTimer beat;
        QObject::connect(&beat, &QTimer::timeout, [this] { ++beats; });
        beat.start(20);
        QElapsedTimer clock;
        clock.start();
        if (spy.count() > 0 || spy.wait(20 * kTimeoutMs))
            rotating = spy.first().first().toBool();
        else
            timedOut = true;
        waited = clock.elapsed();
    }
    TfrmMain window;
    bool rotating = false;
    bool timedOut = false;
    int beats = 0;
    qint64 waited = 0;
};

bool visibleMessageBox()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (qobject_cast<QMessageBox *>(w) && w->isVisible())
            return true;
    return false;
}

} // namespace

class BannerWindowTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_config;
    std::unique_ptr<TemporaryCurrentFolder> m_folder;

    // A server with a list of one page and that page.
    static void serveOnePage(TestHttpServer &server, const QByteArray &page, int status = 200)
    {
        server.set(kBase, 200, "index");
        server.set(kBase + "banery.info", 200, "1\r\n");
        server.set(kBase + "1.html", status, page, "text/html; charset=utf-8");
    }

    // Both rotation steps, the show step run to its end.
    static bool draw_and_show(TfrmMain &w)
    {
        w.Timer1Timer();
        if (w.banery()->StanBanera != 2)
            return false;
        w.Timer1Timer();
        return QTest::qWaitFor([&] { return w.banery()->BanerGotowy; }, 10 * kTimeoutMs);
    }

private slots:
    void initTestCase()
    {
        // Settings of this run alone.
        QVERIFY(m_config.isValid());
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config.path()));
    }
    void init()
    {
        m_folder = std::make_unique<TemporaryCurrentFolder>();
        QVERIFY(m_folder->ok());
    }
    void cleanup() { m_folder.reset(); }

    // The window's first show fetches the list and starts the 10-second
    // timer; the first tick draws, the second shows the page with its
    // picture in the panel.
    void bannerFromLoopback()
    {
        TestHttpServer server;
        serveOnePage(server, "<html><body><table><tr><td><img src=\"red.png\"></td>"
                             "<td><b>Nowe dystrybutory</b> – zapraszamy</td></tr></table></body></html>");
        server.set(kBase + "red.png", 200, png(Qt::red, QSize(60, 30)), "image/png");
        ShownWindow shown(server.url(kBase));
        TfrmMain &w = shown.window;
        QVERIFY(!shown.timedOut);
        QVERIFY(shown.rotating);
        QVERIFY(w.Timer1->isActive());
        QCOMPARE(w.Timer1->interval(), 10000);
        QCOMPARE(w.banery()->LiczbaBanerow, 1);
        QVERIFY(QFile::exists(TemporaryCurrentFolder::listPath()));
        QCOMPARE(TemporaryCurrentFolder::entries(), QStringList{});
        QVERIFY(!w.bannerVisible());

        QSignalSpy page(w.WebBrowser1, &BannerView::pageShown);
        w.Timer1Timer();
        QVERIFY(!w.bannerVisible());
        QCOMPARE(w.banery()->NumerBanera, 1);
        QVERIFY(!server.lastTo(kBase + "1.html"));
        w.Timer1Timer();
        QTRY_VERIFY_WITH_TIMEOUT(w.bannerVisible(), 10 * kTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(page.count() >= 1, 10 * kTimeoutMs);
        QVERIFY(server.lastTo(kBase + "red.png"));
        QCOMPARE(w.WebBrowser1->pageUrl(), QUrl(server.url(kBase + "1.html")));
        QVERIFY(pageText(w.WebBrowser1).contains(QStringLiteral("Nowe dystrybutory – zapraszamy")));
        QTRY_VERIFY_WITH_TIMEOUT(pixelsLike(w.WebBrowser1->grab().toImage(), isRed) >= 60 * 30 * 8 / 10,
                                 5 * kTimeoutMs);
        QVERIFY(!visibleMessageBox());
    }

    // The timer's own ticks run the rotation.
    void timerTicks()
    {
        TestHttpServer server;
        serveOnePage(server, "<html><body>Baner</body></html>");
        ShownWindow shown(server.url(kBase));
        QVERIFY(shown.rotating);
        shown.window.Timer1->setInterval(50);
        QTRY_VERIFY_WITH_TIMEOUT(shown.window.bannerVisible(), 10 * kTimeoutMs);
        QTRY_VERIFY(pageText(shown.window.WebBrowser1).contains(QStringLiteral("Baner")));
    }

    // 200 and 401 show the page; 404 and 500 hide a panel shown before.
    void statusShowsOrHides_data()
    {
        addPageStatusRows();
    }
    void statusShowsOrHides()
    {
        QFETCH(int, status);
        QFETCH(bool, shown);
        TestHttpServer server;
        serveOnePage(server, "<html><body>Strona " + QByteArray::number(status) + "</body></html>", status);
        ShownWindow window(server.url(kBase));
        TfrmMain &w = window.window;
        QVERIFY(window.rotating);
        w.setBannerVisible(!shown);
        QVERIFY(draw_and_show(w));
        QCOMPARE(w.bannerVisible(), shown);
        if (shown)
            QTRY_VERIFY(pageText(w.WebBrowser1).contains(QStringLiteral("Strona %1").arg(status)));
    }

    // A page with a script is shown as a page: the script neither runs nor
    // shows, and nothing that it would fetch is fetched.
    void scriptIsNotRun()
    {
        TestHttpServer server;
        serveOnePage(server, "<html><head><script>document.title='SKRYPT';</script></head><body>"
                             "<p>Witaj</p>"
                             "<script type=\"text/javascript\">document.write('SKRYPT');"
                             "var i = new Image(); i.src = '/hit.png';</script>"
                             "<img src=\"/ok.png\" onload=\"location='/hit.html'\">"
                             "</body></html>");
        server.set("/ok.png", 200, png(Qt::blue, QSize(10, 10)), "image/png");
        server.set("/hit.png", 200, png(Qt::green, QSize(10, 10)), "image/png");
        ShownWindow window(server.url(kBase));
        TfrmMain &w = window.window;
        QVERIFY(window.rotating);
        QSignalSpy page(w.WebBrowser1, &BannerView::pageShown);
        QVERIFY(draw_and_show(w));
        QVERIFY(w.bannerVisible());
        QTRY_VERIFY_WITH_TIMEOUT(server.lastTo("/ok.png"), 10 * kTimeoutMs);
        QTRY_VERIFY(page.count() >= 1);
        QTest::qWait(200);
        const QString text = pageText(w.WebBrowser1);
        QVERIFY(text.contains(QStringLiteral("Witaj")));
        QVERIFY2(!text.contains(QStringLiteral("SKRYPT")) && !text.contains(QStringLiteral("document")),
                 qPrintable(text));
        QVERIFY(!server.lastTo("/hit.png"));
        QVERIFY(!server.lastTo("/hit.html"));
    }

    // Offline, with a server that never answers, or with no address set: no
    // banner, no message, no file, the timer off, and the window answers its
    // events all the while.
    void nothingToShow_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("nothing listens") << QStringLiteral("closed");
        QTest::newRow("never answers") << QStringLiteral("silent");
        QTest::newRow("list never comes") << QStringLiteral("silent list");
        QTest::newRow("no address set") << QString();
    }
    void nothingToShow()
    {
        QFETCH(QString, how);
        ClosedPort closed;
        TestHttpServer server;
        TestHttpServer::Answer silent;
        silent.silent = true;
        server.set(kBase, 200, "index");
        server.set(kBase + "banery.info", 200, "1\r\n");
        if (how == QLatin1String("silent"))
            server.set(kBase, silent);
        if (how == QLatin1String("silent list"))
            server.set(kBase + "banery.info", silent);
        const QString address = how == QLatin1String("closed")
                                    ? QStringLiteral("http://127.0.0.1:%1%2").arg(closed.port()).arg(QLatin1String(kBase))
                                : how.isEmpty() ? QString()
                                                : server.url(kBase);

        ShownWindow window(address);
        QVERIFY(!window.timedOut);
        QVERIFY(!window.rotating);
        QVERIFY(window.waited < 6 * kTimeoutMs);
        // A quarter of the beats a free loop gives, after half a second of
        // slack for the window's first show on a slow (sanitized, loaded) run.
        QVERIFY2(window.beats >= (window.waited - 500) / 20 / 4,
                 qPrintable(QStringLiteral("%1 beats in %2 ms").arg(window.beats).arg(window.waited)));
        QVERIFY(!window.window.Timer1->isActive());
        QVERIFY(!window.window.bannerVisible());
        QVERIFY(!visibleMessageBox());
        QCOMPARE(TemporaryCurrentFolder::entries(), QStringList{});
        QCOMPARE(TemporaryCurrentFolder::listEntries(), QStringList{});
        if (how.isEmpty())
            QVERIFY(server.requests.isEmpty());
    }

    // The start runs on the window's first show only.
    void startsOnce()
    {
        TestHttpServer server;
        serveOnePage(server, "<html><body>Baner</body></html>");
        ShownWindow window(server.url(kBase));
        QVERIFY(window.rotating);
        window.window.hide();
        window.window.show();
        QTest::qWait(200);
        QCOMPARE(server.paths(), (QList<QByteArray>{kBase, kBase + "banery.info"}));
    }
};

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // The banner view shows pages only to an ordinary user.
    if (runsAsRoot())
        return runAsNobody(app.arguments().mid(1));
    BannerWindowTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_bannerwindow.moc"
