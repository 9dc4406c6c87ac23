#include <QtTest>

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

#include "animationthread.h"
#include "modal.h"
#include "splash.h"
#include "stripsurface.h"

#include <stdexcept>

namespace {

const QColor kNavy(0, 0, 128);

// Width of the bar in row y of a frame: navy pixels from x onwards.
int barWidth(const QImage &image, int x = 0, int y = 0)
{
    int w = 0;
    while (x + w < image.width() && QColor(image.pixel(x + w, y)) == kNavy)
        ++w;
    return w;
}

bool hasNavy(const QImage &image)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (QColor(image.pixel(x, y)) == kNavy)
                return true;
    return false;
}

// Records what the animation thread shows.
class RecordingSurface : public StripSurface
{
public:
    bool showFrame(const QImage &frame, const QPoint &at) override
    {
        QMutexLocker lock(&mutex);
        widths.append(barWidth(frame));
        frames.append(frame.copy());
        positions.append(at);
        events.append(QStringLiteral("frame"));
        return true;
    }
    void repaintStrip() override
    {
        QMutexLocker lock(&mutex);
        events.append(QStringLiteral("repaint"));
    }
    qsizetype frameCount()
    {
        QMutexLocker lock(&mutex);
        return widths.size();
    }

    QMutex mutex;
    QList<int> widths;
    QList<QImage> frames;
    QList<QPoint> positions;
    QStringList events;
};

bool waitFor(const std::function<bool()> &condition, int ms = 5000)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > ms)
            return false;
        QThread::msleep(2);
    }
    return true;
}

} // namespace

class SplashTest : public QObject
{
    Q_OBJECT
private slots:
    void barFrames_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("step");
        QTest::addColumn<QList<int>>("sweep"); // one whole sweep, from the first frame to the one without bar
        QList<int> w373;
        for (int pos = 7; pos <= 371; pos += 7)
            w373 << pos;
        w373 << 0;
        QList<int> w350;
        for (int pos = 7; pos <= 350; pos += 7)
            w350 << pos;
        w350 << 0;
        QList<int> w100;
        for (int pos = 2; pos <= 100; pos += 2)
            w100 << pos;
        w100 << 0;
        QTest::newRow("373 px (the waiting window)") << 373 << 7 << w373;
        QTest::newRow("350 px: a full-width frame") << 350 << 7 << w350;
        QTest::newRow("100 px") << 100 << 2 << w100;
        QTest::newRow("49 px: never a bar") << 49 << 0 << QList<int>{0};
        QTest::newRow("1 px") << 1 << 0 << QList<int>{0};
    }
    void barFrames()
    {
        QFETCH(int, width);
        QFETCH(int, step);
        QFETCH(QList<int>, sweep);
        BarFrames frames(width);
        QCOMPARE(frames.step(), step);
        // Three sweeps in a row: each ends with the frame without bar and the
        // next starts again from the left.
        for (int round = 0; round < 3; ++round) {
            QList<int> got;
            for (qsizetype i = 0; i < sweep.size(); ++i)
                got << frames.next();
            QCOMPARE(got, sweep);
        }
        if (width == 373)
            QCOMPARE(sweep.size(), 54);
    }

    void framePixels()
    {
        QImage frame(373, 13, QImage::Format_RGB32);
        const QColor strip(0xef, 0xef, 0xef);
        paintStripFrame(frame, 0, strip, kNavy);
        QVERIFY(!hasNavy(frame));
        QCOMPARE(QColor(frame.pixel(0, 0)), strip);

        paintStripFrame(frame, 21, strip, kNavy);
        for (int y = 0; y < frame.height(); ++y) {
            QCOMPARE(barWidth(frame, 0, y), 21);
            QCOMPARE(QColor(frame.pixel(21, y)), strip);
            QCOMPARE(QColor(frame.pixel(372, y)), strip);
        }

        paintStripFrame(frame, 373, strip, kNavy);
        QCOMPARE(barWidth(frame, 0, 12), 373);
    }

    // The thread shows frames of the bar area at its place in the strip, and
    // after a stop request the strip once more without bar.
    void threadRunsTheFrames()
    {
        RecordingSurface surface;
        {
            TAnimationThread thread(surface, StripRectangle{1, 1, 374, 14}, QColor(0xef, 0xef, 0xef), kNavy, 1);
            QVERIFY(waitFor([&] { return surface.frameCount() >= 60; }));
        }
        QMutexLocker lock(&surface.mutex);
        QCOMPARE(surface.widths.mid(0, 55).first(), 7);
        QCOMPARE(surface.widths.at(52), 371);
        QCOMPARE(surface.widths.at(53), 0);
        QCOMPARE(surface.widths.at(54), 7);
        QCOMPARE(surface.frames.first().size(), QSize(373, 13));
        QCOMPARE(surface.positions.first(), QPoint(1, 1));
        QCOMPARE(surface.events.last(), QStringLiteral("repaint"));
        QCOMPARE(surface.events.count(QStringLiteral("repaint")), 1);
    }

    // A narrow strip is painted but never gets a bar.
    void narrowStripNeverShowsABar()
    {
        RecordingSurface surface;
        {
            TAnimationThread thread(surface, StripRectangle{0, 0, 49, 5}, Qt::white, kNavy, 1);
            QVERIFY(waitFor([&] { return surface.frameCount() >= 60; }));
        }
        QMutexLocker lock(&surface.mutex);
        for (const QImage &frame : std::as_const(surface.frames)) {
            QVERIFY(!hasNavy(frame));
            QCOMPARE(QColor(frame.pixel(48, 4)), QColor(Qt::white));
        }
    }

    // A stop request also ends the pause between frames: with a pause far
    // longer than the test, the thread still ends at once, after the frame it
    // was showing, and repaints the strip.
    void stopCutsThePause()
    {
        RecordingSurface surface;
        TAnimationThread thread(surface, StripRectangle{1, 1, 374, 14}, Qt::white, kNavy, 600000);
        QVERIFY(waitFor([&] { return surface.frameCount() == 1; }));
        thread.requestStop();
        QVERIFY(thread.wait(QDeadlineTimer(30000)));
        QCOMPARE(surface.events, (QStringList{QStringLiteral("frame"), QStringLiteral("repaint")}));
        thread.requestStop(); // after the end: harmless
    }

    // No bitmap can be made of an empty area: the thread ends at once,
    // without frames and without touching the strip.
    void emptyAreaEndsTheThread()
    {
        RecordingSurface surface;
        TAnimationThread thread(surface, StripRectangle{5, 5, 5, 14}, Qt::white, kNavy, 1);
        QVERIFY(thread.wait(QDeadlineTimer(30000)));
        QVERIFY(surface.events.isEmpty());
        thread.requestStop();
    }

    void layout()
    {
        TfrmSplash splash;
        QCOMPARE(splash.size(), QSize(375, 69));
        QVERIFY(splash.windowFlags() & Qt::FramelessWindowHint);
        QVERIFY(!splash.isVisible());
        QCOMPARE(splash.Label1->text(), QStringLiteral("Proszę czekać..."));
        QVERIFY(splash.Label1->font().bold());
        QVERIFY(splash.Label1->font().pixelSize() > splash.Label2->font().pixelSize());
        QCOMPARE(splash.Label2->width(), 360);
        QVERIFY(splash.Label2->wordWrap());
        QVERIFY(splash.Label2->alignment() & Qt::AlignHCenter);
        QCOMPARE(splash.Label1->palette().color(QPalette::WindowText), QColor(0xff, 0xfb, 0xf0));
        QCOMPARE(splash.Panel1->palette().color(QPalette::Window), QColor(Qt::red));
        QCOMPARE(splash.Panel2->geometry(), QRect(0, 54, 375, 15));
        QCOMPARE(splash.stripColor(), splash.palette().color(QPalette::Window));
        QCOMPARE(TfrmSplash::barColor(), kNavy);
    }

    // While the work holds the thread, the window is up with the caller's
    // text, blocks the other windows and its bar keeps moving along the strip.
    void barMovesWhileTheWorkRuns()
    {
        TfrmSplash splash;
        QWidget other;
        auto *button = new QPushButton(QStringLiteral("Dodaj"), &other);
        int clicks = 0;
        connect(button, &QPushButton::clicked, [&] { ++clicks; });
        other.show();
        QVERIFY(QTest::qWaitForWindowExposed(&other));

        QList<int> seen;
        bool visible = false, modal = false;
        QString text;
        splash.Czekaj(
            [&] {
                visible = splash.isVisible();
                modal = QApplication::activeModalWidget() == &splash;
                text = splash.Label2->text();
                // A click on the other window, through the window system as
                // the user's would come.
                QTest::mouseClick(other.windowHandle(), Qt::LeftButton, {}, button->geometry().center());
                // The work never returns to the event loop; the strip is
                // grabbed as it would be painted now.
                waitFor([&] {
                    const int w = barWidth(splash.Panel2->grab().toImage(), 1, 1);
                    if (w > 0 && (seen.isEmpty() || seen.last() != w))
                        seen << w;
                    return seen.size() >= 3;
                });
            },
            QStringLiteral("Trwa odczyt danych z pliku"));

        QVERIFY(visible);
        QVERIFY(modal);
        QCOMPARE(text, QStringLiteral("Trwa odczyt danych z pliku"));
        QCOMPARE(seen.size(), 3);
        for (int i = 0; i < seen.size(); ++i) {
            QCOMPARE(seen[i] % 7, 0);
            if (i > 0)
                QVERIFY2(seen[i] > seen[i - 1], "the bar grows from the left");
        }
        QVERIFY(!splash.isVisible());
        QVERIFY2(!hasNavy(splash.Panel2->grab().toImage()), "the strip shows no bar after the work");
        QCoreApplication::processEvents();
        QCOMPARE(clicks, 0);
        QTest::mouseClick(other.windowHandle(), Qt::LeftButton, {}, button->geometry().center());
        QCOMPARE(clicks, 1); // the same click once the window is gone

        // A second call shows the window again with its own text.
        splash.Czekaj([&] { text = splash.Label2->text(); visible = splash.isVisible(); },
                      QStringLiteral("Drugi"));
        QCOMPARE(text, QStringLiteral("Drugi"));
        QVERIFY(visible);
        QVERIFY(!splash.isVisible());
    }

    // A failing work: the window goes away, the bar stops and the failure
    // reaches the caller unchanged.
    void failingWorkHidesTheWindow()
    {
        TfrmSplash splash;
        bool started = false;
        try {
            splash.Czekaj(
                [&] {
                    started = true;
                    waitFor([&] { return !splash.Panel2->shownFrame().isNull(); });
                    throw std::runtime_error("Błąd pliku");
                },
                QStringLiteral("Import"));
            QFAIL("the failure did not reach the caller");
        } catch (const std::runtime_error &e) {
            QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("Błąd pliku"));
        }
        QVERIFY(started);
        QVERIFY(!splash.isVisible());
        QVERIFY(splash.Panel2->shownFrame().isNull());
        QVERIFY(!hasNavy(splash.Panel2->grab().toImage()));
    }

    // A message box that the work shows comes up above the waiting window
    // and takes the user's answer.
    void messageBoxInsideTheWork()
    {
        TfrmSplash splash;
        int answer = 0;
        ModalAnswer ok([](QWidget *box) { qobject_cast<QMessageBox *>(box)->button(QMessageBox::Ok)->click(); });
        splash.Czekaj(
            [&] {
                QMessageBox box(QMessageBox::Warning, QStringLiteral("Warning"), QStringLiteral("Zły plik"),
                                QMessageBox::Ok);
                answer = box.exec();
            },
            QStringLiteral("Import"));
        QVERIFY(ok.seen());
        QCOMPARE(answer, int(QMessageBox::Ok));
    }

    // No timer of the program runs while the waiting window is up, not even
    // one that is due all the time.
    void noTimerRunsInside()
    {
        TfrmSplash splash;
        int ticks = 0;
        QTimer timer;
        timer.setInterval(0);
        connect(&timer, &QTimer::timeout, [&] { ++ticks; });
        timer.start();
        QTRY_VERIFY(ticks > 0);

        const int before = ticks;
        int duringWork = -1;
        splash.Czekaj(
            [&] {
                QThread::msleep(50);
                duringWork = ticks;
            },
            QStringLiteral("Czekam"));
        QCOMPARE(duringWork, before);
        QCOMPARE(ticks, before);
        QTRY_VERIFY(ticks > before);
    }
};

QTEST_MAIN(SplashTest)
#include "test_splash.moc"
