#include "banery.h"

#include "cp1250.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkReply>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <QTimer>

#include <memory>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char kProbeAgent[] = "KALVORT";
constexpr qint64 kMaxListBytes = Banery::kMaxListBytes;
constexpr qint64 kReadBlock = 1024;

// A local file as it is on disk, read without following a link: Missing,
// Refused (a link, a folder, a device, a pipe, larger than kMaxListBytes or
// unreadable) or Read with its bytes.
enum class Local { Missing, Refused, Read };
Local readLocal(const QString &path, QByteArray *data)
{
    // O_NONBLOCK: a pipe planted under the name does not hold the open.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? Local::Missing : Local::Refused;
    struct stat st = {};
    Local result = Local::Refused;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kMaxListBytes) {
        data->resize(qsizetype(st.st_size));
        qint64 got = 0;
        for (;;) {
            if (got == data->size())
                data->resize(got + 1); // one byte more shows a file that has grown
            const ssize_t n = ::read(fd, data->data() + got, size_t(data->size() - got));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                if (n == 0)
                    result = Local::Read;
                break;
            }
            got += n;
            if (got > kMaxListBytes)
                break;
        }
        data->resize(got);
    }
    ::close(fd);
    return result;
}

// The new local file: written to a temporary file of its own beside the
// name, which then takes the name's place (a link under the name is
// replaced, never followed). Gone unless committed.
class NewLocalFile
{
public:
    explicit NewLocalFile(const QString &path)
        : m_path(path)
        , m_file(path + QStringLiteral(".XXXXXX"))
    {
    }
    bool open() { return QDir().mkpath(QFileInfo(m_path).absolutePath()) && m_file.open(); }
    bool write(const QByteArray &data) { return m_file.write(data) == data.size(); }
    bool commit()
    {
        if (!m_file.flush() || ::fsync(m_file.handle()) != 0)
            return false;
        if (::rename(QFile::encodeName(m_file.fileName()).constData(), QFile::encodeName(m_path).constData()) != 0)
            return false;
        m_file.setAutoRemove(false);
        return true;
    }

private:
    QString m_path;
    QTemporaryFile m_file;
};

int httpStatus(QNetworkReply *reply)
{
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    return status.isValid() ? status.toInt() : 0;
}

bool isWholeNumber(const QByteArray &text)
{
    if (text.isEmpty())
        return false;
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    bool ok = false;
    text.toLongLong(&ok);
    return ok;
}

// The first byte of a Content-Range "bytes first-last/length"; -1 when the
// header is missing or not of that form.
qint64 rangeStart(const QByteArray &contentRange)
{
    static const QRegularExpression form(QStringLiteral("^bytes\\s+(\\d+)-(\\d+)/(\\d+|\\*)$"));
    const QRegularExpressionMatch m = form.match(QString::fromLatin1(contentRange.trimmed()));
    if (!m.hasMatch())
        return -1;
    bool ok = false;
    const qint64 first = m.captured(1).toLongLong(&ok);
    return ok ? first : -1;
}

// The lines of a text file as a string list takes them: CR LF, LF or CR ends
// a line, and a break at the end opens no further line.
QStringList textLines(const QString &text)
{
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\r|\n"));
    QStringList lines = text.split(lineBreak);
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// Answers once with the server's status (0: no answer) as soon as it is
// known, then drops the reply. A redirection is followed first.
void awaitStatus(QObject *context, QNetworkReply *reply, std::function<void(int)> done)
{
    auto answered = std::make_shared<bool>(false);
    auto answer = [reply, answered, done = std::move(done)] {
        if (*answered)
            return;
        const int status = httpStatus(reply);
        if (!reply->isFinished() && (status == 0 || (status >= 300 && status < 400)))
            return;
        *answered = true;
        // Deleting the reply closes its connection.
        reply->disconnect();
        reply->deleteLater();
        done(status);
    };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, context, answer);
    QObject::connect(reply, &QNetworkReply::finished, context, answer);
}

} // namespace

Banery::Banery(QObject *parent)
    : QObject(parent)
    , m_net(new QNetworkAccessManager(this))
{
    m_net->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
}

Banery::~Banery()
{
    // No answer reaches a half-destroyed object.
    const QList<QNetworkReply *> replies = m_net->findChildren<QNetworkReply *>();
    for (QNetworkReply *reply : replies) {
        reply->disconnect();
        reply->abort();
    }
}

QNetworkRequest Banery::request(const QString &url) const
{
    QNetworkRequest request{QUrl(url)};
    request.setTransferTimeout(timeoutMs);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    return request;
}

void Banery::limitTime(QNetworkReply *reply)
{
    QTimer::singleShot(qint64(timeoutMs) * kTotalTimeoutFactor, reply, [reply] { reply->abort(); });
}

QString Banery::adresStrony(int n) const
{
    return AdresBanerow + QString::number(n) + QStringLiteral(".html");
}

void Banery::start()
{
    LiczbaBanerow = 0;
    BanerGotowy = true;
    StanBanera = 0;
    NumerBanera = 0;
    ListaBanerow.clear();
    Polaczono = false;

    const QUrl base(AdresBanerow);
    if (AdresBanerow.trimmed().isEmpty() || !base.isValid()
        || (base.scheme() != QLatin1String("http") && base.scheme() != QLatin1String("https"))) {
        QTimer::singleShot(0, this, [this] { emit started(false); });
        return;
    }
    SprawdzPolaczenie([this] {
        if (!Polaczono) {
            emit started(false);
            return;
        }
        GetFileFromServer(QLatin1String(kListName), [this](int result) {
            if (result != FetchDone) {
                emit hideBanner();
                emit started(false);
                return;
            }
            if (!loadList()) {
                emit started(false);
                return;
            }
            emit rotationStarted();
            emit started(true);
        });
    });
}

QString Banery::listFolder()
{
    // A relative XDG_CACHE_HOME is ignored, as the XDG base directory rules ask
    // (Qt 6.4's QStandardPaths would take it).
    QString cache = qEnvironmentVariable("XDG_CACHE_HOME");
    if (cache.isEmpty() || !QDir::isAbsolutePath(cache))
        cache = QDir::homePath() + QStringLiteral("/.cache");
    return QDir::cleanPath(cache + QStringLiteral("/Kalvort/Kolmira"));
}

bool Banery::loadList()
{
    QByteArray data;
    if (readLocal(listFolder() + QLatin1Char('/') + QLatin1String(kListName), &data) != Local::Read)
        return false;
    ListaBanerow = textLines(cp1250::toUnicode(data));
    if (ListaBanerow.isEmpty())
        return false;
    bool ok = false;
    const int count = ListaBanerow.first().trimmed().toInt(&ok, 10);
    if (!ok)
        return false;
    LiczbaBanerow = count;
    return true;
}

void Banery::SprawdzPolaczenie(std::function<void()> done)
{
    Polaczono = false;
    QNetworkRequest probe = request(AdresBanerow);
    probe.setRawHeader("User-Agent", kProbeAgent);
    probe.setRawHeader("Accept", "*/*");
    QNetworkReply *reply = m_net->get(probe);
    limitTime(reply);
    // Any answer of the server counts, whatever its status.
    awaitStatus(this, reply, [this, done = std::move(done)](int status) {
        Polaczono = status > 0;
        done();
    });
}

void Banery::SprawdzAdres(const QString &url, std::function<void(bool)> done)
{
    QNetworkRequest probe = request(url);
    probe.setRawHeader("User-Agent", agentName.toLatin1());
    QNetworkReply *reply = m_net->get(probe);
    limitTime(reply);
    awaitStatus(this, reply, [done = std::move(done)](int status) { done(status == 200 || status == 401); });
}

void Banery::GetFileFromServer(const QString &name, std::function<void(int)> done)
{
    const QString path = listFolder() + QLatin1Char('/') + name;
    auto old = std::make_shared<QByteArray>();
    if (readLocal(path, old.get()) == Local::Refused) {
        QTimer::singleShot(0, this, [done = std::move(done)] { done(FetchFailed); });
        return;
    }
    const qint64 have = old->size();

    QNetworkRequest fetch = request(AdresBanerow + name);
    fetch.setRawHeader("User-Agent", kProbeAgent);
    fetch.setRawHeader("Accept", "*/*");
    // An existing copy is continued from its length, never replaced.
    if (have > 0)
        fetch.setRawHeader("Range", "bytes=" + QByteArray::number(have) + "-");
    QNetworkReply *reply = m_net->get(fetch);
    limitTime(reply);

    struct Transfer
    {
        qint64 have = 0;
        qint64 skip = 0;       // bytes of the answer the local copy holds already
        qint64 received = 0;
        qint64 added = 0;      // bytes put after the copy
        bool checked = false;
        bool nothingNew = false;
        bool failed = false;
        std::unique_ptr<NewLocalFile> file; // the new list, put in place when complete
    };
    auto t = std::make_shared<Transfer>();
    t->have = have;

    // Whether the answer is the list (or its continuation): 200 or 206 with a
    // whole-number Content-Length, a 206 starting where the copy ends.
    auto check = [t, reply] {
        t->checked = true;
        const int status = httpStatus(reply);
        if (status == 416 && t->have > 0) {
            // The server's file is no longer than the local copy.
            t->nothingNew = true;
            return true;
        }
        if (status != 200 && status != 206)
            return false;
        if (!isWholeNumber(reply->rawHeader("Content-Length").trimmed()))
            return false;
        if (status == 206)
            return rangeStart(reply->rawHeader("Content-Range")) == t->have;
        // The whole file: what the copy holds is skipped.
        t->skip = t->have;
        return true;
    };
    auto openFile = [t, path, old] {
        t->file = std::make_unique<NewLocalFile>(path);
        return t->file->open() && t->file->write(*old);
    };
    // Takes what has arrived, in blocks of up to 1024 bytes; false on a failure.
    auto take = [t, reply, openFile] {
        while (reply->bytesAvailable() > 0) {
            QByteArray block = reply->read(kReadBlock);
            if (block.isEmpty())
                break;
            t->received += block.size();
            if (t->received > kMaxListBytes)
                return false;
            if (t->nothingNew)
                continue;
            if (t->skip > 0) {
                const qint64 dropped = qMin<qint64>(t->skip, block.size());
                block.remove(0, dropped);
                t->skip -= dropped;
                if (block.isEmpty())
                    continue;
            }
            // The copy and what is added to it stay within the cap.
            t->added += block.size();
            if (t->have + t->added > kMaxListBytes)
                return false;
            if (!t->file && !openFile())
                return false;
            if (!t->file->write(block))
                return false;
        }
        return true;
    };

    connect(reply, &QNetworkReply::readyRead, this, [t, reply, check, take] {
        if (t->failed)
            return;
        if ((!t->checked && !check()) || !take()) {
            t->failed = true;
            // An error answer ends by itself (or on the time limits); a
            // refused success is broken off.
            if (httpStatus(reply) / 100 == 2)
                reply->abort();
        }
    });
    connect(reply, &QNetworkReply::finished, this, [t, reply, check, take, openFile, done = std::move(done)] {
        reply->deleteLater();
        int result = FetchDone;
        if (httpStatus(reply) == 0)
            result = FetchNoAnswer;
        else if (t->failed || (!t->checked && !check()) || !take())
            result = FetchFailed;
        else if (t->nothingNew)
            result = FetchDone;
        else if (reply->error() != QNetworkReply::NoError)
            result = FetchFailed;
        else if (!t->file && t->have == 0 && !openFile())
            result = FetchFailed; // an empty list is still the server's list
        else if (t->file && !t->file->commit())
            result = FetchFailed;
        t->file.reset();
        done(result);
    });
}

int Banery::LosujNumerBanera(int liczba, QRandomGenerator &random)
{
    if (liczba <= 0)
        return 0;
    const qint64 drawn = random.bounded(qint64(liczba) + 1);
    return drawn == 0 ? 1 : int(drawn);
}

void Banery::PokazBaner()
{
    if (StanBanera == 0) {
        QRandomGenerator random{quint32(QDateTime::currentMSecsSinceEpoch())};
        NumerBanera = LosujNumerBanera(LiczbaBanerow, random);
        BanerGotowy = true;
        if (NumerBanera > 0)
            StanBanera = 2;
        return;
    }
    if (StanBanera == 2) {
        BanerGotowy = false;
        StanBanera = 0;
        const QString page = adresStrony(NumerBanera);
        SprawdzAdres(page, [this, page](bool answers) {
            if (answers)
                emit showBanner(QUrl(page));
            else
                emit hideBanner();
            BanerGotowy = true;
        });
    }
}
