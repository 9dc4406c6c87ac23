#include "bannerview.h"

#include "cp1250.h"

#include <QDesktopServices>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>

#include <memory>

namespace {

// What a banner may bring in: a page of some kilobytes and its pictures.
constexpr qint64 kMaxPageBytes = 1024 * 1024;
constexpr qint64 kMaxImageBytes = 4 * 1024 * 1024;
constexpr int kMaxImages = 32;

bool isWeb(const QUrl &url)
{
    return url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https");
}

// The page's character set as its answer or its own meta tag names it.
QString charsetOf(const QByteArray &body, const QByteArray &contentType)
{
    static const QRegularExpression named(QStringLiteral("charset\\s*=\\s*[\"']?([A-Za-z0-9_.:-]+)"),
                                          QRegularExpression::CaseInsensitiveOption);
    QRegularExpressionMatch m = named.match(QString::fromLatin1(contentType));
    if (!m.hasMatch())
        m = named.match(QString::fromLatin1(body.left(4096)));
    return m.hasMatch() ? m.captured(1).toLower() : QString();
}

QString decodePage(const QByteArray &body, const QByteArray &contentType)
{
    const QString charset = charsetOf(body, contentType);
    if (charset == QLatin1String("windows-1250") || charset == QLatin1String("cp1250")
        || charset == QLatin1String("x-cp1250"))
        return cp1250::toUnicode(body);
    if (!charset.isEmpty()) {
        QStringDecoder decoder(charset.toLatin1().constData());
        if (decoder.isValid())
            return decoder.decode(body);
    }
    QStringDecoder decoder = QStringDecoder::decoderForHtml(body);
    if (!decoder.isValid())
        decoder = QStringDecoder(QStringDecoder::Utf8);
    return decoder.decode(body);
}

} // namespace

BannerView::BannerView(QWidget *parent)
    : QTextBrowser(parent)
    , m_net(new QNetworkAccessManager(this))
{
    m_net->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    // A link leaves the banner for the system's browser.
    setOpenLinks(false);
    connect(this, &QTextBrowser::anchorClicked, this, [this](const QUrl &link) {
        const QUrl target = resolved(link);
        if (isWeb(target))
            QDesktopServices::openUrl(target);
    });
}

BannerView::~BannerView()
{
    abortAll();
}

void BannerView::abortAll()
{
    const QList<QNetworkReply *> replies = m_net->findChildren<QNetworkReply *>();
    // Deleting a reply closes its connection.
    for (QNetworkReply *reply : replies) {
        reply->disconnect();
        reply->deleteLater();
    }
}

QUrl BannerView::resolved(const QUrl &name) const
{
    return name.isRelative() ? m_page.resolved(name) : name;
}

// A GET of url that gives up on silence, on a long run, and past limit bytes.
QNetworkReply *BannerView::get(const QUrl &url, qint64 limit)
{
    QNetworkRequest request(url);
    request.setTransferTimeout(timeoutMs);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    QNetworkReply *reply = m_net->get(request);
    QTimer::singleShot(qint64(timeoutMs) * 4, reply, [reply] { reply->abort(); });
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply, limit](qint64 received, qint64) {
        if (received > limit)
            reply->abort();
    });
    return reply;
}

void BannerView::Navigate(const QUrl &url)
{
    abortAll();
    m_page = url;
    m_images.clear();
    m_pending.clear();
    m_failed.clear();
    m_loading = true;
    if (!isWeb(url)) {
        showPage(url, QByteArray(), QByteArray());
        return;
    }
    QNetworkReply *reply = get(url, kMaxPageBytes);
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        reply->deleteLater();
        // The browser shows whatever the server answered; an aborted or
        // oversized answer shows as an empty page.
        const QByteArray body = reply->error() == QNetworkReply::OperationCanceledError
                                    ? QByteArray()
                                    : reply->readAll().left(kMaxPageBytes);
        showPage(reply->url(), body, reply->header(QNetworkRequest::ContentTypeHeader).toByteArray());
    });
}

void BannerView::showPage(const QUrl &url, const QByteArray &body, const QByteArray &contentType)
{
    m_page = url;
    document()->setBaseUrl(url);
    setHtml(decodePage(body, contentType));
    // Every picture of the page is asked for at once, not when it is first laid out.
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            if (format.isImageFormat())
                loadResource(QTextDocument::ImageResource, QUrl(format.toImageFormat().name()));
        }
    }
    m_loading = false;
    settle();
}

QVariant BannerView::loadResource(int type, const QUrl &name)
{
    // Only pictures come in, and only over the web: no style sheet, no frame,
    // no local file.
    if (type != QTextDocument::ImageResource)
        return QVariant();
    const QUrl url = resolved(name);
    if (!isWeb(url))
        return QVariant();
    const auto found = m_images.constFind(url);
    if (found != m_images.constEnd())
        return *found;
    fetchImage(url);
    return QVariant();
}

void BannerView::fetchImage(const QUrl &url)
{
    if (m_pending.contains(url) || m_failed.contains(url) || m_pending.size() + m_images.size() >= kMaxImages)
        return;
    m_pending.insert(url);
    QNetworkReply *reply = get(url, kMaxImageBytes);
    connect(reply, &QNetworkReply::finished, this, [this, reply, url] {
        reply->deleteLater();
        m_pending.remove(url);
        QImage image;
        if (reply->error() == QNetworkReply::NoError)
            image.loadFromData(reply->readAll().left(kMaxImageBytes));
        if (image.isNull()) {
            m_failed.insert(url);
        } else {
            m_images.insert(url, image);
            // Laid out again, the document asks for the picture once more.
            document()->markContentsDirty(0, document()->characterCount());
            viewport()->update();
        }
        settle();
    });
}

void BannerView::settle()
{
    if (!m_loading && m_pending.isEmpty())
        emit pageShown();
}
