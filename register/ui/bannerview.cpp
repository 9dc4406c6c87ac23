#include "bannerview.h"

#include "rendererbudget.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebEngineDownloadRequest>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>

#include <csignal>
#include <cstring>
#include <sys/types.h>
#include <unistd.h>

namespace {

// Every request of the page, its own address and each of its parts, passes
// here: only http(s) goes out, and no sound or video. file:, qrc: (the
// program's own resources), data:, blob:, ftp: and any other scheme are
// refused.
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
        // Sound and video are never fetched: a banner plays no media (and
        // the engine starts no audio process for it).
        if (BannerView::isWeb(info.requestUrl()) && info.resourceType() != QWebEngineUrlRequestInfo::ResourceTypeMedia)
            return;
        info.block(true);
        const QUrl url = info.requestUrl();
        QMetaObject::invokeMethod(m_view, [view = m_view, url] { emit view->refused(url); }, Qt::QueuedConnection);
    }

private:
    BannerView *m_view;
};

// Only the page the view was asked for loads, through the redirects its
// server answers on the way: a navigation the page starts itself (a
// refresh, a link, a form, a move in the history) or one inside a frame is
// refused; a link clicked goes to the system's browser instead.
class BannerPage : public QWebEnginePage
{
public:
    BannerPage(QWebEngineProfile *profile, QObject *parent)
        : QWebEnginePage(profile, parent)
    {
        // The navigation asked for has ended when its document is in (or
        // when it failed): no redirect belongs to it after that.
        connect(this, &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo &info) {
            if (info.status() != QWebEngineLoadingInfo::LoadStartedStatus)
                m_loading = false;
        });
    }
    // The next navigation to url is the view's own.
    void expect(const QUrl &url)
    {
        m_expected = url;
        m_awaiting = true;
        m_loading = false;
    }

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override
    {
        if (!BannerView::isWeb(url) || !isMainFrame)
            return false;
        // The view's own load, once.
        if (m_awaiting && type == NavigationTypeTyped && url == m_expected) {
            m_awaiting = false;
            m_loading = true;
            return true;
        }
        // A redirect while that load runs is its server's answer. A refresh
        // comes as a redirect too, but only from a loaded page: a page's
        // refresh waits for its load to end.
        if (m_loading && type == NavigationTypeRedirect)
            return true;
        if (type == NavigationTypeLinkClicked)
            QDesktopServices::openUrl(url);
        return false;
    }
    QWebEnginePage *createWindow(WebWindowType) override { return nullptr; }
    // What the page would log (the engine's own notes on what it refused)
    // stays out of the program's log.
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString &, int, const QString &) override {}

private:
    QUrl m_expected;
    bool m_awaiting = false; // the view's own navigation has not yet asked
    bool m_loading = false;  // it runs: the server's redirects belong to it
};

// What a page's document may not hold, taken out as the parser puts it in,
// before it loads anything (its loads wait for a task of their own, this
// runs at the end of the parser's): a sound or video element, whatever its
// source (a data: address is never asked of the network, so the request
// interceptor does not see it), and the document of a srcdoc frame, which
// comes with the page rather than through a navigation that could be
// refused, so the frame stays empty as every other. It runs in a world of
// its own, which the page's scripts (off anyway) never see.
const char kEmptyMediaAndFrames[] = R"(
new MutationObserver(function (changes) {
    for (const change of changes)
        for (const node of change.addedNodes) {
            if (!(node instanceof Element))
                continue;
            for (const e of [node, ...node.querySelectorAll('audio, video, iframe[srcdoc]')]) {
                if (e instanceof HTMLMediaElement) {
                    e.removeAttribute('src');
                    e.preload = 'none';
                    e.autoplay = false;
                    e.remove();
                } else if (e instanceof HTMLIFrameElement && e.hasAttribute('srcdoc')) {
                    e.removeAttribute('srcdoc');
                }
            }
        }
}).observe(document, {childList: true, subtree: true});
)";

// The engine's switches are the program's alone: what the environment would
// add (QTWEBENGINE_CHROMIUM_FLAGS: no sandbox, a single process, ...; Qt's
// own switch for the sandbox; a debugging port; another helper program to
// run as the engine's processes) is dropped before the engine starts, and
// the engine's processes inherit the environment so cleaned.
//
// Of the program's own: the audio service, should the engine ever start it,
// runs under its seccomp filter, forked from the engine's process that the
// budget confines (without the switch Qt starts it unsandboxed, beside the
// sandbox, as a child of the register).
const char kEngineSwitches[] = "--enable-features=AudioServiceSandbox";

void ownSwitchesOnly()
{
    for (const char *name : {"QTWEBENGINE_DISABLE_SANDBOX", "QTWEBENGINE_REMOTE_DEBUGGING", "QTWEBENGINEPROCESS_PATH"})
        qunsetenv(name);
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", kEngineSwitches);
}

const char kEngineArguments[] = "--webEngineArgs";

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
    , m_budget(new RendererBudget(this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_limit->setSingleShot(true);
    connect(m_limit, &QTimer::timeout, this, &BannerView::giveUp);
    // A renderer over its budget is ended by the budget; when it was the
    // page's, the page goes with it.
    connect(m_budget, &RendererBudget::ended, this, [this](qint64 pid, const QString &why) {
        qWarning("A banner page's renderer went over its budget (%s) and was ended", qPrintable(why));
        if (m_view && m_view->page()->renderProcessPid() == pid)
            dropView();
    });
}

BannerView::~BannerView()
{
    // The pages go before the profile they use.
    qDeleteAll(findChildren<QWebEngineView *>(Qt::FindDirectChildrenOnly));
    m_view = nullptr;
}

bool BannerView::engineAllowed()
{
    // The engine takes switches from the program's arguments after
    // --webEngineArgs: a program that has not dropped them shows no page.
    return ::geteuid() != 0 && ::getuid() != 0
           && !QCoreApplication::arguments().contains(QLatin1String(kEngineArguments));
}

void BannerView::dropEngineArguments(int &argc, char **argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], kEngineArguments) == 0) {
            argc = i;
            argv[argc] = nullptr;
            return;
        }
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
    ownSwitchesOnly();
    // A profile of its own that keeps nothing on disk: no cache, no cookies,
    // no history, no spelling dictionary.
    m_profile = new QWebEngineProfile(this);
    m_profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    m_profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    m_profile->setSpellCheckEnabled(false);
    m_profile->setUrlRequestInterceptor(new WebOnly(this));
    QWebEngineScript empty;
    empty.setName(QStringLiteral("no media, no srcdoc"));
    empty.setWorldId(QWebEngineScript::ApplicationWorld);
    empty.setInjectionPoint(QWebEngineScript::DocumentCreation);
    empty.setRunsOnSubFrames(true);
    empty.setSourceCode(QString::fromLatin1(kEmptyMediaAndFrames));
    m_profile->scripts()->insert(empty);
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
    auto *page = new BannerPage(m_profile, m_view);
    page->setAudioMuted(true);
    m_view->setPage(page);
    m_view->setContextMenuPolicy(Qt::NoContextMenu);
    m_view->setAcceptDrops(false);
    m_view->setFocusPolicy(Qt::NoFocus);
    layout()->addWidget(m_view);
    connect(m_view, &QWebEngineView::loadFinished, this, [this] {
        m_limit->stop();
        emit pageShown();
    });
    // The engine's processes are confined as soon as they run (they start
    // with the engine), and the page's renderer is watched as it comes.
    m_budget->confineEngine();
    connect(page, &QWebEnginePage::renderProcessPidChanged, this, [this](qint64 pid) {
        m_budget->confineEngine();
        m_budget->watch(pid);
    });
    // A page's renderer that crashed, ran out of its memory or was ended
    // takes the page with it.
    connect(m_view, &QWebEngineView::renderProcessTerminated, this,
            [this](QWebEnginePage::RenderProcessTerminationStatus status, int code) {
                qWarning("A banner page's renderer ended (status %d, code %d): the page is dropped", int(status), code);
                dropView();
            });
}

void BannerView::Navigate(const QUrl &url)
{
    m_page = url;
    if (!engineAllowed() || !isWeb(url)) {
        m_limit->stop();
        if (m_view)
            m_view->stop();
        QTimer::singleShot(0, this, &BannerView::pageShown);
        return;
    }
    if (!m_view)
        makeEngine();
    m_limit->start(timeoutMs);
    static_cast<BannerPage *>(m_view->page())->expect(url);
    m_view->load(url);
}

void BannerView::giveUp()
{
    if (!m_view)
        return;
    // A renderer stuck in a page answers nothing: it is ended with its page,
    // and the next page gets a new one of each.
    endView();
    emit pageShown();
}

void BannerView::dropView()
{
    if (!m_view)
        return;
    const bool loading = m_limit->isActive();
    m_limit->stop();
    endView();
    emit pageDropped();
    if (loading)
        emit pageShown();
}

void BannerView::endView()
{
    QWebEngineView *view = m_view;
    m_view = nullptr;
    view->disconnect(this);
    view->page()->disconnect(this);
    const qint64 renderer = view->page()->renderProcessPid();
    if (renderer > 0)
        m_budget->end(renderer);
    view->hide();
    view->deleteLater();
}
