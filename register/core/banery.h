#pragma once

// Banner pages from the maker's web server: the connection probe, the fetch
// of the banner list "banery.info" into the user's cache folder (continuing
// the copy an earlier run left), the status probe of a page, and the rotation
// that draws a page on one tick and shows it on the next.
//
// Everything runs on the caller's thread without blocking it: each network
// step answers through its callback once the server has answered, failed or
// run out of time.

#include <QNetworkAccessManager>
#include <QObject>
#include <QStringList>
#include <QUrl>

#include <functional>

class QRandomGenerator;

class Banery : public QObject
{
    Q_OBJECT
public:
    explicit Banery(QObject *parent = nullptr);
    ~Banery() override;

    // The local banner list, in listFolder().
    static constexpr char kListName[] = "banery.info";
    // The user's cache folder: $XDG_CACHE_HOME when it is an absolute path,
    // else ~/.cache.
    static QString cacheFolder();
    // The folder of the local files: Kalvort/Kolmira in the cache folder.
    // Its two levels are opened one at a time without following a link, and
    // made (mode 0700) when missing; a link, a file or a folder of another
    // user there is refused: then nothing is read or written in it, and the
    // list is fetched whole and kept in memory for the run.
    static QString listFolder();
    // A local file is a few lines, at most this long.
    static constexpr qint64 kMaxListBytes = 64 * 1024;

    // GetFileFromServer's results.
    enum { FetchDone = 0, FetchNoAnswer = -1, FetchFailed = -2 };

    // The banner base address (ends with "/"); empty: no banner server, the
    // banners stay off and nothing goes out.
    QString AdresBanerow;
    // The agent name of the status probe (the program's title).
    QString agentName;
    // A request that gets no byte for this long is given up; one that has
    // not ended after kTotalTimeoutFactor times as long is given up as well.
    int timeoutMs = 8000;
    static constexpr int kTotalTimeoutFactor = 4;

    // The rotation's state.
    int LiczbaBanerow = 0;
    bool BanerGotowy = true;
    int StanBanera = 0;
    int NumerBanera = 0;
    bool Polaczono = false;
    QStringList ListaBanerow;

    // The start when the main window is shown: the probe, the fetch of the
    // banner list and its first line. Ends with started(); rotationStarted()
    // before it when the timer is to run.
    void start();

    // Sets Polaczono: whether the server answers AdresBanerow at all.
    void SprawdzPolaczenie(std::function<void()> done);
    // Fetches AdresBanerow + name into name in listFolder(), continuing a
    // local copy from its length: FetchDone, FetchNoAnswer (no answer from
    // the server) or FetchFailed (an answer other than 200 or 206, a missing
    // or bad Content-Length, a broken transfer, a list past kMaxListBytes, a
    // local file that cannot be read or written or is not a plain file: a
    // link is never followed). A copy that cannot be continued within
    // kMaxListBytes (or is already past it), or that is not a banner list
    // (its first line no page count), is replaced by the whole list fetched
    // anew; when that too is past the cap, the copy is removed. The
    // local file changes only when a transfer has completed: it is written
    // whole to a new temporary file that then takes the name's place. After
    // FetchDone the list's bytes are those of the local file (or, in a
    // refused folder, of the fetch alone).
    void GetFileFromServer(const QString &name, std::function<void(int)> done);
    // Whether the server answers url with status 200 or 401.
    void SprawdzAdres(const QString &url, std::function<void(bool)> done);

    // One step of the rotation: a draw (StanBanera 0) or a show (StanBanera 2).
    void PokazBaner();
    // The page number of a draw: 0 to liczba drawn evenly, 0 taken as 1.
    static int LosujNumerBanera(int liczba, QRandomGenerator &random);

    // The address of banner page n.
    QString adresStrony(int n) const;

signals:
    void rotationStarted();
    void started(bool rotating);
    // A show step's outcome: the page answered (show it) or did not (hide the panel).
    void showBanner(const QUrl &page);
    void hideBanner();

private:
    QNetworkRequest request(const QString &url) const;
    void limitTime(class QNetworkReply *reply);
    bool loadList();
    // GetFileFromServer; whole: the copy is not continued but replaced.
    void fetchFile(const QString &name, bool whole, std::function<void(int)> done);
    // Removes the plain file name from listFolder().
    static void dropLocal(const QByteArray &name);

    QByteArray m_list; // the list's bytes after the last FetchDone

    QNetworkAccessManager *m_net;
};
