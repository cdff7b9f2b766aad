// A loopback HTTP server for one request with a canned body, in a thread of
// its own so that blocking clients can be tested on the main thread.
#pragma once

#include "common/loopbacklisten.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// Answers one request on loopback with a canned body; "endless" sends until
// the client hangs up.
class TCannedHttpServer {
public:
    QByteArray Body;
    bool Endless = false;
    std::atomic<qint64> Sent{0};

    ~TCannedHttpServer()
    {
        if (fd_ >= 0)
            ::shutdown(fd_, SHUT_RDWR);
        if (thread_.joinable())
            thread_.join();
        if (fd_ >= 0)
            ::close(fd_);
    }

    bool Listen()
    {
        if (!ListenOnLoopback(fd_, port_, 4))
            return false;
        thread_ = std::thread([this] { Serve(); });
        return true;
    }
    QString Host() const { return QStringLiteral("127.0.0.1:%1").arg(port_); }
    QString Url() const { return QStringLiteral("http://") + Host() + QStringLiteral("/feed.xml"); }

private:
    bool Send(int c, const QByteArray &bytes)
    {
        qsizetype at = 0;
        while (at < bytes.size()) {
            const ssize_t n = ::send(c, bytes.constData() + at, size_t(bytes.size() - at), MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            at += n;
            Sent += n;
        }
        return true;
    }

    void Serve()
    {
        const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0)
            return;
        QByteArray request;
        char buf[4096];
        while (!request.contains("\r\n\r\n")) {
            const ssize_t n = ::recv(c, buf, sizeof buf, 0);
            if (n <= 0)
                break;
            request.append(buf, n);
        }
        QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nConnection: close\r\n";
        if (!Endless)
            head += "Content-Length: " + QByteArray::number(Body.size()) + "\r\n";
        bool ok = Send(c, head + "\r\n" + Body);
        // Keep sending until the client gives up (256 MiB at most, as a guard).
        const QByteArray more(1 << 20, 'x');
        while (ok && Endless && Sent < (qint64(256) << 20))
            ok = Send(c, more);
        ::shutdown(c, SHUT_WR);
        while (::recv(c, buf, sizeof buf, 0) > 0) {
        }
        ::close(c);
    }

    int fd_ = -1;
    quint16 port_ = 0;
    std::thread thread_;
};
