#pragma once

// The banner panel's page view: shows a web page from the banner server in
// Qt WebEngine, which lays out and paints it in a process of its own, so no
// page can stall the window or grow the register's own memory. Nothing of
// the page runs (no scripts, no plugins), nothing but http(s) is ever loaded
// (no local file, no resource of the program), nothing is kept on disk, and
// a link opens in the system's browser. The engine starts with the first
// page, not before, and never for root: Chromium's sandbox does not run as
// root, and pages are not rendered without it.
//
// Only the page asked for loads, with the server's redirects on the way to
// it: a navigation the page starts itself (a refresh, a link, a form) or one
// in a frame is refused, and frames stay empty. No sound or video plays. The
// engine's switches are the program's own, whatever the command line or the
// environment ask. Its renderer is held to a budget of memory and CPU
// (RendererBudget); over it, the page is dropped.

#include <QPointer>
#include <QUrl>
#include <QWidget>

class QWebEnginePage;
class QWebEngineProfile;
class QWebEngineView;
class QTimer;
class RendererBudget;

class BannerView : public QWidget
{
    Q_OBJECT
public:
    explicit BannerView(QWidget *parent = nullptr);
    ~BannerView() override;

    // Shows the page at url (http or https; anything else shows nothing),
    // dropping whatever was still on its way.
    void Navigate(const QUrl &url);
    QUrl pageUrl() const { return m_page; }

    // A page still loading after this long is given up: its loading stops and
    // the process that renders it is ended.
    int timeoutMs = 32000;

    // The engine's page, once the first page was asked for (else null).
    QWebEnginePage *page() const;
    QWebEngineView *view() const { return m_view; }

    // Whether a web address may be loaded for a banner: http or https only.
    static bool isWeb(const QUrl &url);
    // Whether this program may run the engine at all: not as root, and not
    // with engine switches left in its arguments.
    static bool engineAllowed();
    // Drops --webEngineArgs and every argument after it (the switches Qt
    // would hand to the engine) from a program's arguments; called before
    // the application object is made.
    static void dropEngineArguments(int &argc, char **argv);

    RendererBudget *budget() const { return m_budget; }

signals:
    // The page has loaded, failed or been given up.
    void pageShown();
    // A request the page made was refused (not http or https, or sound or video).
    void refused(const QUrl &url);
    // The page's renderer ended (over the budget, crashed or killed): the
    // page is gone, the panel that shows it is to be hidden until the next.
    void pageDropped();

private:
    void makeEngine();
    void makeView();
    void giveUp();
    void dropView();
    void endView();

    QWebEngineProfile *m_profile = nullptr;
    QWebEngineView *m_view = nullptr;
    QTimer *m_limit = nullptr;
    RendererBudget *m_budget = nullptr;
    QUrl m_page;
};
