#pragma once

// A small HTTP/1.1 server on 127.0.0.1 (a port the system picks) for the
// banner tests: each path answers as set, with or without ranges, whole,
// broken off, or never; every request is kept for the test to look at. One
// request per connection, answered on the test's own thread.

#include <QHash>
#include <QList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

class TestHttpServer : public QObject
{
public:
    struct Answer
    {
        int status = 200;
        QByteArray body;
        QByteArray contentType = "text/plain";
        QList<std::pair<QByteArray, QByteArray>> headers;
        bool contentLength = true; // a Content-Length header (of the body sent)
        bool ranges = true;        // a Range request gets 206 or 416
        bool silent = false;       // the connection is taken and nothing is ever sent
        bool brokenOff = false;    // half the body, then the connection closes
    };
    struct Request
    {
        QByteArray method;
        QByteArray path;
        QHash<QByteArray, QByteArray> headers; // names in lower case
    };

    TestHttpServer()
    {
        if (!m_server.listen(QHostAddress::LocalHost, 0))
            qFatal("cannot listen on loopback");
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                socket->setParent(this);
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
            }
        });
    }

    quint16 port() const { return m_server.serverPort(); }
    QString url(const QByteArray &path) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(QString::fromLatin1(path));
    }

    void set(const QByteArray &path, const Answer &answer) { m_answers.insert(path, answer); }
    void set(const QByteArray &path, int status, const QByteArray &body,
             const QByteArray &contentType = "text/plain")
    {
        Answer a;
        a.status = status;
        a.body = body;
        a.contentType = contentType;
        set(path, a);
    }

    QList<Request> requests;
    QList<QByteArray> paths() const
    {
        QList<QByteArray> out;
        for (const Request &r : requests)
            out << r.path;
        return out;
    }
    const Request *lastTo(const QByteArray &path) const
    {
        for (auto it = requests.crbegin(); it != requests.crend(); ++it)
            if (it->path == path)
                return &*it;
        return nullptr;
    }

private:
    static QByteArray reason(int status)
    {
        switch (status) {
        case 200: return "OK";
        case 206: return "Partial Content";
        case 301: return "Moved Permanently";
        case 401: return "Unauthorized";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 416: return "Range Not Satisfiable";
        case 500: return "Internal Server Error";
        default: return "Status";
        }
    }

    void read(QTcpSocket *socket)
    {
        QByteArray &buffer = m_buffers[socket];
        buffer += socket->readAll();
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        if (end < 0 || socket->property("answered").toBool())
            return;
        socket->setProperty("answered", true);
        const QList<QByteArray> lines = buffer.left(end).split('\n');
        Request request;
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        request.method = first.value(0);
        request.path = first.value(1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            if (colon > 0)
                request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
        }
        requests << request;
        answer(socket, request);
    }

    void answer(QTcpSocket *socket, const Request &request)
    {
        Answer notFound;
        notFound.status = 404;
        notFound.body = "<html><body>Not found</body></html>";
        notFound.contentType = "text/html";
        Answer a = m_answers.value(request.path, notFound);
        if (a.silent)
            return;
        QList<std::pair<QByteArray, QByteArray>> headers = a.headers;
        const QByteArray range = request.headers.value("range");
        if (a.ranges && a.status == 200 && range.startsWith("bytes=") && range.endsWith('-')) {
            const qsizetype from = range.mid(6, range.size() - 7).toLongLong();
            const qsizetype size = a.body.size();
            if (from < size) {
                a.status = 206;
                headers.append({"Content-Range", "bytes " + QByteArray::number(from) + '-'
                                                     + QByteArray::number(size - 1) + '/' + QByteArray::number(size)});
                a.body = a.body.mid(from);
            } else {
                a.status = 416;
                headers.append({"Content-Range", "bytes */" + QByteArray::number(size)});
                a.body.clear();
            }
        }
        QByteArray out = "HTTP/1.1 " + QByteArray::number(a.status) + ' ' + reason(a.status) + "\r\n";
        out += "Content-Type: " + a.contentType + "\r\n";
        if (a.contentLength)
            out += "Content-Length: " + QByteArray::number(a.body.size()) + "\r\n";
        for (const auto &[name, value] : headers)
            out += name + ": " + value + "\r\n";
        out += "Connection: close\r\n\r\n";
        out += a.brokenOff ? a.body.left(a.body.size() / 2) : a.body;
        socket->write(out);
        socket->disconnectFromHost();
    }

    QTcpServer m_server;
    QHash<QByteArray, Answer> m_answers;
    QHash<QTcpSocket *, QByteArray> m_buffers;
};

Q_DECLARE_METATYPE(TestHttpServer::Answer)

// The statuses of a banner page and whether the banner shows (columns
// "status" and "shown"): 200 and 401 show it, 404 and 500 hide it.
inline void addPageStatusRows()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("shown");
    QTest::newRow("200") << 200 << true;
    QTest::newRow("401") << 401 << true;
    QTest::newRow("404") << 404 << false;
    QTest::newRow("500") << 500 << false;
}
