// A loopback HTTP server that drips an endless body.
#pragma once

#include "common/loopbacklisten.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

// A loopback HTTP server that answers one request with a large body it
// sends a little at a time and never finishes, as a slow or hostile server
// would. It stops when the client hangs up or the server is destroyed.
class TTricklingServer {
public:
    explicit TTricklingServer(int bytesPerTick = 256, int tickMs = 250) : bytes_(bytesPerTick), tickMs_(tickMs) {}
    ~TTricklingServer()
    {
        stop_ = true;
        if (fd_ >= 0)
            ::shutdown(fd_, SHUT_RDWR);
        if (thread_.joinable())
            thread_.join();
        if (fd_ >= 0)
            ::close(fd_);
    }
    TTricklingServer(const TTricklingServer &) = delete;
    TTricklingServer &operator=(const TTricklingServer &) = delete;

    bool Listen()
    {
        if (!ListenOnLoopback(fd_, port_, 4))
            return false;
        thread_ = std::thread([this] { Serve(); });
        return true;
    }
    // A URL on this server; the path does not matter.
    QString Url() const { return QStringLiteral("http://127.0.0.1:%1/stat.gz").arg(port_); }

    std::atomic<qint64> Sent{0};         // body bytes sent
    std::atomic<bool> ClientGone{false}; // the client closed the connection

private:
    void Serve()
    {
        const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0)
            return;
        char buf[4096];
        QByteArray request;
        while (!request.contains("\r\n\r\n")) {
            const ssize_t n = ::recv(c, buf, sizeof buf, 0);
            if (n <= 0)
                break;
            request.append(buf, n);
        }
        const QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: application/x-gzip\r\n"
                                "Content-Length: 1073741824\r\nConnection: close\r\n\r\n";
        bool ok = ::send(c, head.constData(), size_t(head.size()), MSG_NOSIGNAL) == head.size();
        const QByteArray piece(bytes_, '\x1f');
        while (ok && !stop_) {
            ok = ::send(c, piece.constData(), size_t(piece.size()), MSG_NOSIGNAL) == piece.size();
            if (ok)
                Sent += piece.size();
            // Waits out the tick, watching for the client's hang-up.
            pollfd p{c, POLLIN, 0};
            if (ok && ::poll(&p, 1, tickMs_) > 0 && ::recv(c, buf, sizeof buf, 0) <= 0)
                ok = false;
        }
        if (!stop_)
            ClientGone = true;
        ::close(c);
    }

    int bytes_;
    int tickMs_;
    int fd_ = -1;
    quint16 port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};
