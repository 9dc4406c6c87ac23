// The main window's banners: the start when the window is first shown, the
// rotation on each tick of Timer1, and the panel that shows the page.

#include "banery.h"
#include "bannerview.h"
#include "mainwindow.h"
#include "pralvex.h"
#include "programsettings.h"

#include <QTimer>

void TfrmMain::makeBanners()
{
    m_banery = new Banery(this);
    connect(m_banery, &Banery::rotationStarted, Timer1, qOverload<>(&QTimer::start));
    connect(m_banery, &Banery::showBanner, this, [this](const QUrl &page) {
        setBannerVisible(true);
        WebBrowser1->Navigate(page);
    });
    connect(m_banery, &Banery::hideBanner, this, [this] { setBannerVisible(false); });
    // A page dropped (its renderer over the budget or ended) leaves the panel
    // hidden until the next page shows.
    connect(WebBrowser1, &BannerView::pageDropped, this, [this] { setBannerVisible(false); });
    connect(Timer1, &QTimer::timeout, this, &TfrmMain::Timer1Timer);
}

void TfrmMain::FormShow()
{
    // As root no page is shown, so nothing is asked of the banner server
    // either: the banners stay off as with no address set.
    m_banery->AdresBanerow = BannerView::engineAllowed() ? programsettings::bannerAddress() : QString();
    m_banery->agentName = programTitle();
    m_banery->start();
}

void TfrmMain::Timer1Timer()
{
    // A show step waits for the server with BanerGotowy off: the ticks meanwhile do nothing.
    if (m_banery->BanerGotowy)
        m_banery->PokazBaner();
}
