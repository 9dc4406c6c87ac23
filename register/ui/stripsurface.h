#pragma once

#include "animationthread.h"

#include <QFrame>
#include <QMutex>

#include <memory>

// The strip at the bottom of the waiting window. It keeps the frame last
// shown by the animation thread and paints it whenever the strip is painted,
// so a repaint never wipes the bar.
class StripPanel : public QFrame
{
    Q_OBJECT
public:
    explicit StripPanel(QWidget *parent = nullptr);

    // Both may be called from any thread.
    void setShownFrame(const QImage &frame, const QPoint &at);
    void clearShownFrame();
    QImage shownFrame(QPoint *at = nullptr) const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    mutable QMutex m_frameMutex;
    QImage m_frame;
    QPoint m_frameAt;
};

// Draws into a native window of the display straight from any thread,
// through a display connection of its own, without the window's thread.
class NativeWindowPainter
{
public:
    virtual ~NativeWindowPainter() = default;
    // A painter for the window, or none when the platform does not let another
    // thread draw into a window (only X11 does).
    static std::unique_ptr<NativeWindowPainter> forWindow(WId window);

    virtual bool putImage(const QImage &image, const QPoint &at) = 0;
    // Clears the whole window and has the display send it an expose, so the
    // window's own thread paints it again when it next handles its events.
    virtual void invalidate() = 0;
};

// The strip as the animation thread sees it. On X11 each frame goes straight
// to the strip's window on the screen; elsewhere the frame is kept by the
// strip and shown whenever the user-interface thread paints next.
class PanelStripSurface final : public StripSurface
{
public:
    // Called on the user-interface thread: takes the strip's native window,
    // creating it when it has none yet.
    explicit PanelStripSurface(StripPanel &panel);
    ~PanelStripSurface() override;

    bool drawsDirectly() const { return m_native != nullptr; }

    bool showFrame(const QImage &frame, const QPoint &at) override;
    void repaintStrip() override;

private:
    StripPanel &m_panel;
    std::unique_ptr<NativeWindowPainter> m_native;
};
