#include "splash.h"

#include "animationthread.h"
#include "paintnow.h"
#include "stripsurface.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>

namespace {

const QColor kCream(0xff, 0xfb, 0xf0);
constexpr int kWidth = 375;
constexpr int kHeight = 69;
constexpr int kStripHeight = 15;
constexpr int kBevelWidth = 1;
constexpr int kFrameInterval = 200;

QFont verdana(int pixelSize, bool bold)
{
    QFont f;
    f.setFamilies({QStringLiteral("Verdana"), QStringLiteral("DejaVu Sans")});
    f.setPixelSize(pixelSize);
    f.setBold(bold);
    return f;
}

} // namespace

TfrmSplash::TfrmSplash(QWidget *parent)
    : QWidget(parent, Qt::Dialog | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("frmSplash"));
    setFixedSize(kWidth, kHeight);
    setAutoFillBackground(true);
    // The user may not act on the program's other windows while the work runs.
    setWindowModality(Qt::ApplicationModal);

    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setGeometry(0, 0, kWidth, kHeight - kStripHeight);
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Panel1->setLineWidth(1);
    Panel1->setAutoFillBackground(true);
    QPalette red = Panel1->palette();
    red.setColor(QPalette::Window, Qt::red);
    red.setColor(QPalette::WindowText, kCream);
    Panel1->setPalette(red);

    Label2 = new QLabel(Panel1);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setGeometry(7, 3, 360, 28);
    Label2->setFont(verdana(11, false));
    Label2->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    Label2->setWordWrap(true);
    Label2->setTextFormat(Qt::PlainText);

    Label1 = new QLabel(QStringLiteral("Proszę czekać..."), Panel1);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(2, 30, kWidth - 4, 21);
    Label1->setFont(verdana(16, true));
    Label1->setAlignment(Qt::AlignCenter);

    Panel2 = new StripPanel(this);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    Panel2->setGeometry(0, kHeight - kStripHeight, kWidth, kStripHeight);
    Panel2->setFrameStyle(QFrame::NoFrame);
    Panel2->setAutoFillBackground(true);
    // On X11 the animation thread draws into the strip's own window.
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        Panel2->setAttribute(Qt::WA_NativeWindow);
}

TfrmSplash::~TfrmSplash() = default;

QColor TfrmSplash::barColor()
{
    return QColor(0, 0, 128);
}

QColor TfrmSplash::stripColor() const
{
    return Panel2->palette().color(QPalette::Window);
}

void TfrmSplash::Czekaj(const std::function<void()> &work, const QString &text)
{
    Label2->setText(text);
    if (QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->geometry().center() - rect().center());
    show();

    const QRect strip = Panel2->rect().adjusted(kBevelWidth, kBevelWidth, -kBevelWidth, -kBevelWidth);
    const StripRectangle area{strip.left(), strip.top(), strip.left() + strip.width(), strip.top() + strip.height()};
    PanelStripSurface surface(*Panel2);
    TAnimationThread thread(surface, area, stripColor(), barColor(), kFrameInterval);

    paintNow(this); // the window and its texts are on the screen before the work
    try {
        work();
    } catch (...) {
        dropInputAndHide();
        throw; // the thread stops and is waited for on the way out
    }
    dropInputAndHide();
}

// Clicks and keys given during the work were queued by the display; they are
// handled while this window still blocks the others, so they are dropped
// rather than acted upon once the window is gone.
void TfrmSplash::dropInputAndHide()
{
    QCoreApplication::processEvents(QEventLoop::ExcludeSocketNotifiers | QEventLoop::X11ExcludeTimers);
    hide();
}
