// A loopback HTTP server in a thread of its own that answers each request
// as a test function says and records what came in: for redirects, resumed
// downloads, servers that lie, and as a proxy (a proxy gets the request
// line in absolute form, "GET http://host:port/path HTTP/1.1").
#pragma once

#include "common/loopbacklisten.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

// One request as Parse split it; a part the client did not send stays empty, because
// QList::value() past the end gives an empty array.
struct TScriptedRequest {
    QByteArray Line; // "GET /path HTTP/1.1"
    QByteArray Method;
    QByteArray Target; // as sent: a path, an absolute URL or host:port
    QList<QPair<QByteArray, QByteArray>> Headers;
    // The first match wins when a header is repeated. A missing header and one with an empty value
    // both read as empty; HasHeader tells them apart.
    QByteArray Header(const QByteArray &name) const
    {
        for (const auto &[n, v] : Headers)
            if (n.compare(name, Qt::CaseInsensitive) == 0)
                return v;
        return {};
    }
    bool HasHeader(const QByteArray &name) const
    {
        for (const auto &h : Headers)
            if (h.first.compare(name, Qt::CaseInsensitive) == 0)
                return true;
        return false;
    }
};

struct TScriptedAnswer {
    int Status = 200;
    QList<QPair<QByteArray, QByteArray>> Headers; // besides Connection: close
    QByteArray Body;
    bool SendLength = true; // a Content-Length of the whole body
    qint64 CutAt = -1;      // when >= 0: only so many body bytes, then the connection closes
};

// Serves one connection at a time on its worker thread. The handler runs on that thread too, so
// whatever it shares with the test needs its own locking.
class TScriptedHttpServer {
public:
    using THandler = std::function<TScriptedAnswer(const TScriptedRequest &, int index)>;

    explicit TScriptedHttpServer(THandler handler) : handler_(std::move(handler)) {}
    // Serve sees the flag after at most one 50 ms poll when idle. The join comes before the close,
    // so the thread does not poll a descriptor that is already closed.
    ~TScriptedHttpServer()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        if (fd_ >= 0)
            ::close(fd_);
    }
    TScriptedHttpServer(const TScriptedHttpServer &) = delete;
    TScriptedHttpServer &operator=(const TScriptedHttpServer &) = delete;

    // Call it once: assigning over a running std::thread ends the program. Port, Host and Url mean
    // something after it has returned true.
    bool Listen()
    {
        if (!ListenOnLoopback(fd_, port_, 16))
            return false;
        thread_ = std::thread([this] { Serve(); });
        return true;
    }
    quint16 Port() const { return port_; }
    QString Host() const { return QStringLiteral("127.0.0.1:%1").arg(port_); }
    QString Url(const QString &path) const { return QStringLiteral("http://") + Host() + path; }

    // Returns a copy made under the lock, so a test can look through it while the server appends
    // more.
    QList<TScriptedRequest> Requests() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return requests_;
    }

private:
    // send may take part of the data, hence the loop. MSG_NOSIGNAL turns a client that hung up
    // into an error return instead of a SIGPIPE that kills the test.
    static bool Send(int c, const char *data, qint64 n)
    {
        while (n > 0) {
            const ssize_t put = ::send(c, data, size_t(n), MSG_NOSIGNAL);
            if (put <= 0)
                return false;
            data += put;
            n -= put;
        }
        return true;
    }

    static TScriptedRequest Parse(const QByteArray &head)
    {
        TScriptedRequest r;
        const QList<QByteArray> lines = head.split('\n');
        r.Line = lines.value(0).trimmed();
        const QList<QByteArray> parts = r.Line.split(' ');
        r.Method = parts.value(0);
        r.Target = parts.value(1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines.at(i).trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon > 0)
                r.Headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
        }
        return r;
    }

    void Serve()
    {
        for (int index = 0; !stop_;) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0)
                continue;
            // A client that never hangs up must not hold the server for ever.
            timeval wait{5, 0};
            ::setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
            QByteArray head;
            char buf[4096];
            while (!head.contains("\r\n\r\n") && head.size() < 65536) {
                const ssize_t n = ::recv(c, buf, sizeof buf, 0);
                if (n <= 0)
                    break;
                head.append(buf, n);
            }
            const TScriptedRequest request = Parse(head.left(head.indexOf("\r\n\r\n")));
            {
                // Recorded before the handler runs, so a client that has its answer finds its
                // request in Requests(). The lock ends before the handler call, which lets the
                // handler call Requests() itself.
                std::lock_guard<std::mutex> lock(mutex_);
                requests_.append(request);
            }
            const TScriptedAnswer a = handler_(request, index++);
            QByteArray out = "HTTP/1.1 " + QByteArray::number(a.Status) + " X\r\nConnection: close\r\n";
            for (const auto &[n, v] : a.Headers)
                out += n + ": " + v + "\r\n";
            if (a.SendLength)
                out += "Content-Length: " + QByteArray::number(a.Body.size()) + "\r\n";
            out += "\r\n";
            // The announced length stays that of the whole body: 1000 bytes with CutAt 400 send
            // Content-Length: 1000 and then 400 bytes, which the client sees as a broken transfer.
            const qint64 body = a.CutAt >= 0 ? std::min<qint64>(a.CutAt, a.Body.size()) : a.Body.size();
            if (Send(c, out.constData(), out.size()))
                Send(c, a.Body.constData(), body);
            ::shutdown(c, SHUT_WR);
            // Reads until the client closes or the receive timeout strikes. Closing with unread
            // input can reset the connection and cost the client the end of the answer.
            while (::recv(c, buf, sizeof buf, 0) > 0) {
            }
            ::close(c);
        }
    }

    THandler handler_;
    int fd_ = -1;
    quint16 port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    mutable std::mutex mutex_;
    QList<TScriptedRequest> requests_;
};
