#pragma once

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QThread>

#include <condition_variable>
#include <mutex>

// Where the bar of the waiting window ends in each frame. The bar grows from
// the left edge by a fiftieth of the area's width a frame; when it would pass
// the right edge, one frame shows no bar and the sweep starts again. An area
// narrower than 50 pixels never shows a bar.
class BarFrames
{
public:
    explicit BarFrames(qint32 width);

    qint32 step() const { return m_step; }
    qint32 position() const { return m_pos; }
    // Moves to the next frame and returns the bar's right end (0: no bar).
    qint32 next();

private:
    qint32 m_width;
    qint32 m_step;
    qint32 m_pos = 0;
};

// One frame: the whole image in stripColor, then the bar from (0, 0) to
// (pos, height) in barColor.
void paintStripFrame(QImage &frame, qint32 pos, const QColor &stripColor, const QColor &barColor);

// The bar area inside the strip, in the strip's own coordinates; right and
// bottom lie just outside the area.
struct StripRectangle
{
    qint32 left = 0;
    qint32 top = 0;
    qint32 right = 0;
    qint32 bottom = 0;
};

// Where the animation thread shows its frames. Both calls come from the
// animation thread.
class StripSurface
{
public:
    virtual ~StripSurface() = default;
    // Shows the frame with its top-left corner at `at` of the strip; false when
    // the frame could not be shown.
    virtual bool showFrame(const QImage &frame, const QPoint &at) = 0;
    // Has the whole strip painted again with its background and no bar.
    virtual void repaintStrip() = 0;
};

// Moves the bar of the waiting window while the user-interface thread is busy
// with the work. The thread is started by the constructor and runs frames
// until stopped; destroying the object stops it and waits for its end.
class TAnimationThread final : public QThread
{
public:
    TAnimationThread(StripSurface &stripWindow, const StripRectangle &stripRect, const QColor &stripColor,
                     const QColor &barColor, qint32 frameInterval);
    ~TAnimationThread() override;

    // Asks the thread to stop; it ends after the frame it is drawing, without
    // waiting out its pause. Harmless when the thread has already ended.
    void requestStop();

protected:
    void run() override;

private:
    void Execute();
    // Pauses for FrameInterval milliseconds; false when a stop request ends the pause.
    bool pause();
    bool stopRequested();

    StripSurface &StripWindow;
    const StripRectangle StripRect;
    const QColor StripColor;
    const QColor BarColor;
    const qint32 FrameInterval;

    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
};
