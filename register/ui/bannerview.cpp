#include "bannerview.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebEngineDownloadRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>

#include <csignal>
#include <sys/types.h>
#include <unistd.h>

namespace {

// Every request of the page, its own address and each of its parts, passes
// here: only http(s) goes out. file:, qrc: (the program's own resources),
// data:, blob:, ftp: and any other scheme are refused.
class WebOnly : public QWebEngineUrlRequestInterceptor
{
public:
    explicit WebOnly(BannerView *view)
        : QWebEngineUrlRequestInterceptor(view)
        , m_view(view)
    {
    }
    void interceptRequest(QWebEngineUrlRequestInfo &info) override
    {
        if (BannerView::isWeb(info.requestUrl()))
            return;
        info.block(true);
        const QUrl url = info.requestUrl();
        QMetaObject::invokeMethod(m_view, [view = m_view, url] { emit view->refused(url); }, Qt::QueuedConnection);
    }

private:
    BannerView *m_view;
};

// The page stays where the banner put it: a link goes to the system's
// browser; a form, a move in the history or a non-web address goes nowhere.
class BannerPage : public QWebEnginePage
{
public:
    BannerPage(QWebEngineProfile *profile, QObject *parent)
        : QWebEnginePage(profile, parent)
    {
    }

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override
    {
        if (!BannerView::isWeb(url))
            return false;
        switch (type) {
        case NavigationTypeLinkClicked:
            QDesktopServices::openUrl(url);
            return false;
        case NavigationTypeFormSubmitted:
        case NavigationTypeBackForward:
            return false;
        default:
            return true;
        }
    }
    QWebEnginePage *createWindow(WebWindowType) override { return nullptr; }
    // What the page would log (the engine's own notes on what it refused)
    // stays out of the program's log.
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString &, int, const QString &) override {}
};

// Chromium's sandbox cannot run as root, and the engine does not start
// there with it on: for root alone the sandbox is off, as the engine's own
// switch (QTWEBENGINE_DISABLE_SANDBOX) sets it. Every other user keeps it.
void allowEngineAsRoot()
{
    if (geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
}

// The engine shares its OpenGL contexts with the program's windows; Qt asks
// for that before the application object is made.
void shareOpenGLContexts()
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}
Q_CONSTRUCTOR_FUNCTION(shareOpenGLContexts)

} // namespace

BannerView::BannerView(QWidget *parent)
    : QWidget(parent)
    , m_limit(new QTimer(this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_limit->setSingleShot(true);
    connect(m_limit, &QTimer::timeout, this, &BannerView::giveUp);
}

BannerView::~BannerView()
{
    // The pages go before the profile they use.
    qDeleteAll(findChildren<QWebEngineView *>(Qt::FindDirectChildrenOnly));
    m_view = nullptr;
}

bool BannerView::isWeb(const QUrl &url)
{
    return url.isValid() && (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"))
           && !url.host().isEmpty();
}

QWebEnginePage *BannerView::page() const
{
    return m_view ? m_view->page() : nullptr;
}

void BannerView::makeEngine()
{
    if (m_profile) {
        makeView();
        return;
    }
    allowEngineAsRoot();
    // A profile of its own that keeps nothing on disk: no cache, no cookies,
    // no history, no spelling dictionary.
    m_profile = new QWebEngineProfile(this);
    m_profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    m_profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    m_profile->setSpellCheckEnabled(false);
    m_profile->setUrlRequestInterceptor(new WebOnly(this));
    // A page cannot save anything to the user's folders.
    connect(m_profile, &QWebEngineProfile::downloadRequested, this,
            [](QWebEngineDownloadRequest *download) { download->cancel(); });

    QWebEngineSettings *s = m_profile->settings();
    s->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
    s->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    s->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
    s->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    s->setAttribute(QWebEngineSettings::PdfViewerEnabled, false);
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    s->setAttribute(QWebEngineSettings::LocalStorageEnabled, false);
    s->setAttribute(QWebEngineSettings::WebGLEnabled, false);
    s->setAttribute(QWebEngineSettings::Accelerated2dCanvasEnabled, false);
    s->setAttribute(QWebEngineSettings::ScreenCaptureEnabled, false);
    s->setAttribute(QWebEngineSettings::FullScreenSupportEnabled, false);
    s->setAttribute(QWebEngineSettings::HyperlinkAuditingEnabled, false);
    s->setAttribute(QWebEngineSettings::DnsPrefetchEnabled, false);
    s->setAttribute(QWebEngineSettings::AutoLoadIconsForPage, false);
    s->setAttribute(QWebEngineSettings::TouchIconsEnabled, false);
    s->setAttribute(QWebEngineSettings::NavigateOnDropEnabled, false);
    s->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
    s->setAttribute(QWebEngineSettings::AllowRunningInsecureContent, false);
    s->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, true);
    // The banner takes no keyboard focus from the list, and has no scroll bars.
    s->setAttribute(QWebEngineSettings::FocusOnNavigationEnabled, false);
    s->setAttribute(QWebEngineSettings::ShowScrollBars, false);
    s->setUnknownUrlSchemePolicy(QWebEngineSettings::DisallowUnknownUrlSchemes);
    makeView();
}

void BannerView::makeView()
{
    m_view = new QWebEngineView(this);
    m_view->setPage(new BannerPage(m_profile, m_view));
    m_view->setContextMenuPolicy(Qt::NoContextMenu);
    m_view->setAcceptDrops(false);
    m_view->setFocusPolicy(Qt::NoFocus);
    layout()->addWidget(m_view);
    connect(m_view, &QWebEngineView::loadFinished, this, [this] {
        m_limit->stop();
        emit pageShown();
    });
    // A page's renderer that crashed or was ended leaves the panel empty.
    connect(m_view, &QWebEngineView::renderProcessTerminated, this, [this] {
        if (m_limit->isActive()) {
            m_limit->stop();
            emit pageShown();
        }
    });
}

void BannerView::Navigate(const QUrl &url)
{
    m_page = url;
    if (!m_view)
        makeEngine();
    if (!isWeb(url)) {
        m_limit->stop();
        m_view->stop();
        QTimer::singleShot(0, this, &BannerView::pageShown);
        return;
    }
    m_limit->start(timeoutMs);
    m_view->load(url);
}

void BannerView::giveUp()
{
    if (!m_view)
        return;
    // A renderer stuck in a page answers nothing: it is ended with its page,
    // and the next page gets a new one of each.
    QWebEngineView *view = m_view;
    m_view = nullptr;
    view->disconnect(this);
    const qint64 renderer = view->page()->renderProcessPid();
    if (renderer > 0)
        ::kill(pid_t(renderer), SIGKILL);
    view->hide();
    view->deleteLater();
    emit pageShown();
}
