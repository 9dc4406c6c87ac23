#include "animationthread.h"

#include <QPainter>

#include <chrono>

BarFrames::BarFrames(qint32 width)
    : m_width(width)
    , m_step(width > 0 ? width / 50 : 0)
{
}

qint32 BarFrames::next()
{
    // pos + step > width, written so that it cannot overflow.
    if (m_pos > m_width - m_step)
        m_pos = 0;
    else
        m_pos += m_step;
    return m_pos;
}

void paintStripFrame(QImage &frame, qint32 pos, const QColor &stripColor, const QColor &barColor)
{
    frame.fill(stripColor);
    if (pos > 0) {
        QPainter p(&frame);
        p.fillRect(QRect(0, 0, pos, frame.height()), barColor);
    }
}

TAnimationThread::TAnimationThread(StripSurface &stripWindow, const StripRectangle &stripRect,
                                   const QColor &stripColor, const QColor &barColor, qint32 frameInterval)
    : StripWindow(stripWindow)
    , StripRect(stripRect)
    , StripColor(stripColor)
    , BarColor(barColor)
    , FrameInterval(frameInterval)
{
    setObjectName(QStringLiteral("TAnimationThread"));
    start();
}

TAnimationThread::~TAnimationThread()
{
    requestStop();
    wait();
}

void TAnimationThread::requestStop()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
}

bool TAnimationThread::stopRequested()
{
    std::lock_guard lock(m_mutex);
    return m_stop;
}

bool TAnimationThread::pause()
{
    std::unique_lock lock(m_mutex);
    return !m_wake.wait_for(lock, std::chrono::milliseconds(qMax(FrameInterval, 0)), [this] { return m_stop; });
}

void TAnimationThread::run()
{
    Execute();
}

void TAnimationThread::Execute()
{
    const qint64 width = qint64(StripRect.right) - StripRect.left;
    const qint64 height = qint64(StripRect.bottom) - StripRect.top;
    if (width <= 0 || height <= 0 || width > 0x7fff || height > 0x7fff)
        return; // no bitmap can be made: end without repainting the strip
    QImage bitmap(int(width), int(height), QImage::Format_RGB32);
    if (bitmap.isNull())
        return;

    BarFrames frames{qint32(width)};
    const QPoint at(StripRect.left, StripRect.top);
    while (!stopRequested()) {
        paintStripFrame(bitmap, frames.next(), StripColor, BarColor);
        StripWindow.showFrame(bitmap, at); // a frame that cannot be shown is skipped
        if (!pause())
            break;
    }
    bitmap = QImage();
    StripWindow.repaintStrip();
}
