/*
 * Gets the animation thread's frames onto the waiting window's strip. StripPanel keeps the last
 * frame and its position under a mutex and draws it over its own background whenever it paints.
 * PanelStripSurface stores each frame there first, then either sends it straight to the strip's
 * native window through a NativeWindowPainter or queues an update for the user-interface thread.
 * The X11 painter uses a display connection of its own, draws only after checking that the
 * window's pixels match a 32-bit QImage, and splits each image into requests the server accepts.
 */
#include "stripsurface.h"

#include <QGuiApplication>
#include <QMetaObject>
#include <QMutexLocker>
#include <QPainter>
#include <QSysInfo>

#ifdef KOLMIRA_HAVE_XCB
#include <xcb/xcb.h>
#endif

StripPanel::StripPanel(QWidget *parent)
    : QFrame(parent)
{
}

void StripPanel::setShownFrame(const QImage &frame, const QPoint &at)
{
    // The animation thread sets the frame while the user-interface thread paints it, so both go
    // through this mutex.
    QMutexLocker lock(&m_frameMutex);
    m_frame = frame;
    m_frameAt = at;
}

void StripPanel::clearShownFrame()
{
    QMutexLocker lock(&m_frameMutex);
    // With a null frame, paintEvent draws only the frame's background, an empty strip.
    m_frame = QImage();
}

QImage StripPanel::shownFrame(QPoint *at) const
{
    QMutexLocker lock(&m_frameMutex);
    if (at)
        *at = m_frameAt;
    // Frame and position are taken under one lock, so a painter never pairs one frame with
    // another's position.
    return m_frame;
}

void StripPanel::paintEvent(QPaintEvent *event)
{
    // The background goes first; the kept frame is drawn on top of it.
    QFrame::paintEvent(event);
    QPoint at;
    const QImage frame = shownFrame(&at);
    if (!frame.isNull()) {
        QPainter p(this);
        p.drawImage(at, frame);
    }
}

#ifdef KOLMIRA_HAVE_XCB
namespace {

// X11 lets any client draw into any window of the display: the frame is sent
// as an image over a connection that only this painter uses.
class XcbWindowPainter final : public NativeWindowPainter
{
public:
    static std::unique_ptr<NativeWindowPainter> open(xcb_window_t window)
    {
        // A null display name opens the display named by the DISPLAY environment variable, on a
        // connection separate from the toolkit's.
        xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
        // xcb_connect can return a connection in an error state rather than null; it must still be
        // disconnected.
        if (!connection || xcb_connection_has_error(connection)) {
            if (connection)
                xcb_disconnect(connection);
            return nullptr;
        }
        std::unique_ptr<XcbWindowPainter> painter(new XcbWindowPainter(connection, window));
        // On failure the unique_ptr destroys the painter, whose destructor disconnects it.
        if (!painter->prepare())
            return nullptr;
        return painter;
    }

    ~XcbWindowPainter() override
    {
        // m_gc stays 0 when prepare gave up before making it.
        if (m_gc)
            xcb_free_gc(m_connection, m_gc);
        xcb_disconnect(m_connection);
    }

    bool putImage(const QImage &image, const QPoint &at) override
    {
        if (xcb_connection_has_error(m_connection))
            return false;
        // Depth 32 takes ARGB32, depth 24 RGB32; both store 4 bytes a pixel in host order, the
        // layout prepare demanded.
        const QImage pixels = image.convertToFormat(m_depth == 32 ? QImage::Format_ARGB32 : QImage::Format_RGB32);
        const qsizetype bytesPerLine = pixels.bytesPerLine();
        // About 64 bytes are kept for the request's header and the rest is filled with whole rows,
        // at least one. For a 262140-byte limit and 1492-byte rows: (262140 − 64) / 1492 = 175
        // rows a request.
        const int rowsPerRequest = int(qMax<qsizetype>(1, (m_maxRequestBytes - 64) / bytesPerLine));
        for (int y = 0; y < pixels.height(); y += rowsPerRequest) {
            // The last request may carry fewer rows.
            const int rows = qMin(rowsPerRequest, pixels.height() - y);
            // Each piece lands y rows below the image's top, so the pieces join up on the screen.
            xcb_put_image(m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP, m_window, m_gc, uint16_t(pixels.width()),
                          uint16_t(rows), int16_t(at.x()), int16_t(at.y() + y), 0, m_depth,
                          uint32_t(bytesPerLine * rows), pixels.constScanLine(y));
        }
        // Without the flush the requests would stay in xcb's buffer.
        xcb_flush(m_connection);
        // Drains the errors so they do not pile up on the connection.
        discardEvents();
        return !xcb_connection_has_error(m_connection);
    }

    void invalidate() override
    {
        // exposures set to 1 makes the server send the window an Expose; a width and height of 0
        // clear the whole window.
        xcb_clear_area(m_connection, 1, m_window, 0, 0, 0, 0);
        xcb_flush(m_connection);
        discardEvents();
    }

private:
    XcbWindowPainter(xcb_connection_t *connection, xcb_window_t window)
        : m_connection(connection)
        , m_window(window)
    {
    }

    // Takes the window's depth and pixel layout; only 32-bit true-colour
    // pixels in the host's byte order match a QImage row for row.
    bool prepare()
    {
        xcb_generic_error_t *error = nullptr;
        xcb_get_geometry_reply_t *geometry =
            xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, m_window), &error);
        // free on a null pointer does nothing, so the error is freed whether or not one came.
        free(error);
        if (!geometry)
            return false;
        m_depth = geometry->depth;
        free(geometry);
        xcb_get_window_attributes_reply_t *attributes = xcb_get_window_attributes_reply(
            m_connection, xcb_get_window_attributes(m_connection, m_window), &error);
        free(error);
        if (!attributes)
            return false;
        const xcb_visualid_t visual = attributes->visual;
        free(attributes);

        const xcb_setup_t *setup = xcb_get_setup(m_connection);
        const bool hostLittle = QSysInfo::ByteOrder == QSysInfo::LittleEndian;
        // The server must read the 32-bit pixels in the same byte order that QImage wrote them.
        if ((setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST) != hostLittle)
            return false;
        bool format32 = false;
        // The pixmap format of the window's depth tells how many bits each pixel takes in an image
        // request.
        for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem; xcb_format_next(&f))
            if (f.data->depth == m_depth)
                format32 = f.data->bits_per_pixel == 32;
        if (!format32 || (m_depth != 24 && m_depth != 32) || !trueColour(setup, visual))
            return false;

        // put_image needs a graphics context; one with default values is enough here.
        m_gc = xcb_generate_id(m_connection);
        xcb_create_gc(m_connection, m_gc, m_window, 0, nullptr);
        // The length comes in 4-byte units; times 4 gives bytes.
        m_maxRequestBytes = qsizetype(xcb_get_maximum_request_length(m_connection)) * 4;
        return !xcb_connection_has_error(m_connection);
    }

    static bool trueColour(const xcb_setup_t *setup, xcb_visualid_t visual)
    {
        // Every screen's depths and visuals are searched for the window's visual.
        for (auto s = xcb_setup_roots_iterator(setup); s.rem; xcb_screen_next(&s))
            for (auto d = xcb_screen_allowed_depths_iterator(s.data); d.rem; xcb_depth_next(&d))
                for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v))
                    if (v.data->visual_id == visual)
                        return v.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR && v.data->red_mask == 0xff0000
                            && v.data->green_mask == 0xff00 && v.data->blue_mask == 0xff;
        return false;
    }

    // Errors (a window already gone) arrive as events on this connection.
    void discardEvents()
    {
        while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection))
            free(event);
    }

    xcb_connection_t *m_connection;
    xcb_window_t m_window;
    xcb_gcontext_t m_gc = 0;
    uint8_t m_depth = 0;
    qsizetype m_maxRequestBytes = 0;
};

} // namespace
#endif

std::unique_ptr<NativeWindowPainter> NativeWindowPainter::forWindow(WId window)
{
#ifdef KOLMIRA_HAVE_XCB
    // Only on the xcb platform is a WId an X window id.
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        return XcbWindowPainter::open(xcb_window_t(window));
#else
    Q_UNUSED(window);
#endif
    // On other platforms, or in builds without xcb, the strip falls back to queued updates.
    return nullptr;
}

PanelStripSurface::PanelStripSurface(StripPanel &panel)
    : m_panel(panel)
{
    // winId() creates the native window when the strip has none, which is why this runs on the
    // user-interface thread.
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        m_native = NativeWindowPainter::forWindow(panel.winId());
}

PanelStripSurface::~PanelStripSurface() = default;

bool PanelStripSurface::showFrame(const QImage &frame, const QPoint &at)
{
    // The frame is kept even when drawn directly, so a later repaint of the strip redraws the bar
    // instead of wiping it.
    m_panel.setShownFrame(frame, at);
    if (m_native)
        return m_native->putImage(frame, at);
    // No way to the screen without the user-interface thread: the strip
    // shows the frame the next time that thread paints.
    QMetaObject::invokeMethod(&m_panel, [panel = &m_panel] { panel->update(); }, Qt::QueuedConnection);
    return true;
}

void PanelStripSurface::repaintStrip()
{
    // Cleared first, so the repaint that follows shows an empty strip.
    m_panel.clearShownFrame();
    if (m_native)
        m_native->invalidate();
    else
        QMetaObject::invokeMethod(&m_panel, [panel = &m_panel] { panel->update(); }, Qt::QueuedConnection);
}
