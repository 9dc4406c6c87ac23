#include "banery.h"

#include "cp1250.h"
#include "dumpsaving.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QNetworkReply>
#include <QRandomGenerator>
#include <QRegularExpression>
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

// A file descriptor closed when it goes.
class Fd
{
public:
    explicit Fd(int fd = -1)
        : m_fd(fd)
    {
    }
    ~Fd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    int get() const { return m_fd; }
    void reset(int fd)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd;
};

// The list's folder, opened from the cache folder one level at a time
// without following a link: Open (fd set), Missing (a level is not there and
// none was to be made), Refused (a level is a link, not a folder, or not the
// user's) or Failed (it cannot be opened or made).
enum class Folder { Open, Missing, Refused, Failed };

// Opens (and with create makes, mode 0700) the folder name inside parent.
Folder openLevel(int parent, const char *name, bool create, Fd *fd)
{
    constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    int opened = ::openat(parent, name, kFlags);
    if (opened < 0 && errno == ENOENT) {
        if (!create)
            return Folder::Missing;
        if (::mkdirat(parent, name, 0700) != 0 && errno != EEXIST)
            return Folder::Failed;
        opened = ::openat(parent, name, kFlags);
    }
    if (opened < 0)
        return (errno == ELOOP || errno == ENOTDIR) ? Folder::Refused : Folder::Failed;
    fd->reset(opened);
    struct stat st = {};
    if (::fstat(opened, &st) != 0)
        return Folder::Failed;
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() ? Folder::Open : Folder::Refused;
}

Folder openListFolder(bool create, Fd *fd)
{
    // The cache folder itself is the user's choice (it may be a link); the
    // levels below it are the program's own.
    const QString cache = Banery::cacheFolder();
    Fd base(::open(QFile::encodeName(cache).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (base.get() < 0 && errno == ENOENT) {
        if (!create)
            return Folder::Missing;
        if (!QDir().mkpath(cache))
            return Folder::Failed;
        base.reset(::open(QFile::encodeName(cache).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    }
    if (base.get() < 0)
        return Folder::Failed;
    Fd vendor;
    const Folder first = openLevel(base.get(), "Kalvort", create, &vendor);
    if (first != Folder::Open)
        return first;
    return openLevel(vendor.get(), "Kolmira", create, fd);
}

// A local file as it is on disk, read without following a link: Missing,
// Refused (a link, a folder, a device, a pipe or unreadable), TooLarge (a
// plain file larger than kMaxListBytes) or Read with its bytes.
enum class Local { Missing, Refused, TooLarge, Read };
Local readLocal(int folder, const QByteArray &name, QByteArray *data)
{
    // O_NONBLOCK: a pipe planted under the name does not hold the open.
    const int fd = ::openat(folder, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? Local::Missing : Local::Refused;
    struct stat st = {};
    Local result = Local::Refused;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        result = Local::TooLarge;
        if (st.st_size <= kMaxListBytes) {
            data->resize(qsizetype(st.st_size));
            qint64 got = 0;
            for (;;) {
                if (got == data->size())
                    data->resize(got + 1); // one byte more shows a file that has grown
                const ssize_t n = ::read(fd, data->data() + got, size_t(data->size() - got));
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0) {
                    result = n == 0 ? Local::Read : Local::Refused;
                    break;
                }
                got += n;
                if (got > kMaxListBytes)
                    break;
            }
            data->resize(got);
        }
    }
    ::close(fd);
    return result;
}

// Puts data in place under name in the folder: written whole to a new
// temporary file beside it, which then takes the name's place (a link under
// the name is replaced, never followed). Nothing is left behind on a failure.
bool writeLocal(int folder, const QByteArray &name, const QByteArray &data)
{
    QByteArray temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        temporary = name + '.' + QByteArray::number(QRandomGenerator::system()->generate64(), 36);
        fd = ::openat(folder, temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST)
            return false;
    }
    if (fd < 0)
        return false;
    const bool written = writeAll(fd, data) && ::fsync(fd) == 0;
    const bool closed = ::close(fd) == 0;
    if (written && closed && ::renameat(folder, temporary.constData(), folder, name.constData()) == 0)
        return true;
    ::unlinkat(folder, temporary.constData(), 0);
    return false;
}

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

// The number of pages on a list's first line, a whole decimal number; false
// (count untouched) when there is no such line.
bool pageCount(const QStringList &lines, int *count)
{
    if (lines.isEmpty())
        return false;
    bool ok = false;
    const int n = lines.first().trimmed().toInt(&ok, 10);
    if (ok)
        *count = n;
    return ok;
}

// Whether a local copy can be the start of a banner list: its first line
// (all of it, or as far as the copy goes) a page count. Anything else (a
// captive portal's page, an error text the server sent once) is no list to
// continue.
bool soundCopy(const QByteArray &copy)
{
    int count = 0;
    return pageCount(textLines(cp1250::toUnicode(copy)), &count);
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

QString Banery::cacheFolder()
{
    // A relative XDG_CACHE_HOME is ignored, as the XDG base directory rules ask
    // (Qt 6.4's QStandardPaths would take it).
    QString cache = qEnvironmentVariable("XDG_CACHE_HOME");
    if (cache.isEmpty() || !QDir::isAbsolutePath(cache))
        cache = QDir::homePath() + QStringLiteral("/.cache");
    return QDir::cleanPath(cache);
}

QString Banery::listFolder()
{
    return QDir::cleanPath(cacheFolder() + QStringLiteral("/Kalvort/Kolmira"));
}

bool Banery::loadList()
{
    ListaBanerow = textLines(cp1250::toUnicode(m_list));
    return pageCount(ListaBanerow, &LiczbaBanerow);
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
    fetchFile(name, false, std::move(done));
}

void Banery::fetchFile(const QString &name, bool whole, std::function<void(int)> done)
{
    m_list.clear();
    auto fail = [this, &done] { QTimer::singleShot(0, this, [done = std::move(done)] { done(FetchFailed); }); };
    // A name of the folder itself, never a path.
    const QByteArray fileName = QFile::encodeName(name);
    if (fileName.isEmpty() || fileName.contains('/') || fileName == "." || fileName == "..")
        return fail();

    struct Transfer
    {
        QByteArray data;       // the copy, then what is added to it
        qint64 have = 0;       // bytes of the copy the request continues
        qint64 skip = 0;       // bytes of the answer the local copy holds already
        qint64 received = 0;
        qint64 added = 0;      // bytes put after the copy
        bool keep = true;      // false: the folder is refused, the list stays in memory
        bool checked = false;
        bool nothingNew = false;
        bool failed = false;
        bool overCap = false;  // the answer would take the list past kMaxListBytes
    };
    auto t = std::make_shared<Transfer>();
    Fd folder;
    switch (openListFolder(false, &folder)) {
    case Folder::Failed:
        return fail();
    case Folder::Refused:
        // A link or another user's folder on the way: nothing is read or
        // written there, the list is fetched whole and kept in memory.
        t->keep = false;
        break;
    case Folder::Missing:
        break;
    case Folder::Open:
        switch (readLocal(folder.get(), fileName, &t->data)) {
        case Local::Refused:
            return fail();
        case Local::TooLarge:
            // Past the cap: nothing can be added to it, a new list replaces it.
            whole = true;
            break;
        case Local::Read:
            // A copy that is not a banner list is not continued: the whole
            // list replaces it, or every later run would add to it in vain.
            if (!t->data.isEmpty() && !soundCopy(t->data))
                whole = true;
            break;
        case Local::Missing:
            break;
        }
        break;
    }
    if (whole)
        t->data.clear();
    t->have = t->data.size();

    QNetworkRequest fetch = request(AdresBanerow + name);
    fetch.setRawHeader("User-Agent", kProbeAgent);
    fetch.setRawHeader("Accept", "*/*");
    // An existing copy is continued from its length.
    if (t->have > 0)
        fetch.setRawHeader("Range", "bytes=" + QByteArray::number(t->have) + "-");
    QNetworkReply *reply = m_net->get(fetch);
    limitTime(reply);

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
    // Takes what has arrived, in blocks of up to 1024 bytes; false on a failure.
    auto take = [t, reply] {
        while (reply->bytesAvailable() > 0) {
            QByteArray block = reply->read(kReadBlock);
            if (block.isEmpty())
                break;
            t->received += block.size();
            if (t->received > kMaxListBytes) {
                t->overCap = true;
                return false;
            }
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
            if (t->have + t->added > kMaxListBytes) {
                t->overCap = true;
                return false;
            }
            t->data.append(block);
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
    connect(reply, &QNetworkReply::finished, this,
            [this, t, reply, check, take, name, fileName, whole, done = std::move(done)]() mutable {
        reply->deleteLater();
        const int status = httpStatus(reply);
        int result = FetchDone;
        if (status == 0)
            result = FetchNoAnswer;
        else if (t->failed || (!t->checked && !check()) || !take())
            result = FetchFailed;
        else if (t->nothingNew)
            result = FetchDone;
        else if (reply->error() != QNetworkReply::NoError)
            result = FetchFailed;

        if (t->overCap) {
            // The copy cannot be continued within the cap: the whole list is
            // fetched again in its place. A whole list past the cap takes the
            // copy away, so that a later run starts afresh.
            if (status == 206 && !whole) {
                QTimer::singleShot(0, this, [this, name, done = std::move(done)]() mutable {
                    fetchFile(name, true, std::move(done));
                });
                return;
            }
            if (t->keep)
                dropLocal(fileName);
        } else if (result == FetchDone && t->keep && !t->nothingNew && (t->added > 0 || t->have == 0)) {
            // An empty list is still the server's list.
            Fd folder;
            switch (openListFolder(true, &folder)) {
            case Folder::Open:
                if (!writeLocal(folder.get(), fileName, t->data))
                    result = FetchFailed;
                break;
            case Folder::Refused:
                break; // kept in memory only
            case Folder::Missing:
            case Folder::Failed:
                result = FetchFailed;
                break;
            }
        }
        if (result == FetchDone)
            m_list = t->data;
        done(result);
    });
}

void Banery::dropLocal(const QByteArray &name)
{
    Fd folder;
    if (openListFolder(false, &folder) != Folder::Open)
        return;
    // Only a plain file goes; anything else under the name is left alone.
    struct stat st = {};
    if (::fstatat(folder.get(), name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
        ::unlinkat(folder.get(), name.constData(), 0);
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
