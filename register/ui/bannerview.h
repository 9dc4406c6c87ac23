#pragma once

// The banner panel's page view: shows a web page and its images fetched over
// HTTP. Nothing of the page runs (no scripts); only the page and its images
// are fetched, and a link opens in the system's browser. No fetch blocks the
// window: the page shows when it has arrived, each image as it arrives.

#include <QHash>
#include <QImage>
#include <QSet>
#include <QTextBrowser>
#include <QUrl>

class QNetworkAccessManager;
class QNetworkReply;

class BannerView : public QTextBrowser
{
    Q_OBJECT
public:
    explicit BannerView(QWidget *parent = nullptr);
    ~BannerView() override;

    // Shows the page at url, dropping whatever was still on its way.
    void Navigate(const QUrl &url);
    QUrl pageUrl() const { return m_page; }

    // A fetch that gets no byte for this long is given up (the page shows
    // empty, an image stays out); one still going after four times as long too.
    int timeoutMs = 8000;

    QVariant loadResource(int type, const QUrl &name) override;

signals:
    // The page is in, with every image it asked for that could be had.
    void pageShown();

private:
    void abortAll();
    QNetworkReply *get(const QUrl &url, qint64 limit);
    void showPage(const QUrl &url, const QByteArray &body, const QByteArray &contentType);
    void fetchImage(const QUrl &url);
    void settle();
    QUrl resolved(const QUrl &name) const;

    QNetworkAccessManager *m_net;
    QUrl m_page;
    QHash<QUrl, QImage> m_images;
    QSet<QUrl> m_pending;
    QSet<QUrl> m_failed;
    bool m_loading = false;
};
