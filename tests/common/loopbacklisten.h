// A listening TCP socket on 127.0.0.1 with a port the system picks, for the
// small servers the tests start.
#pragma once

#include <QtGlobal>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// The socket (fd stays set, to be closed by the caller, even on failure)
// and its port; false when any step failed.
inline bool ListenOnLoopback(int &fd, quint16 &port, int backlog = 4)
{
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || ::listen(fd, backlog) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) != 0)
        return false;
    port = ntohs(a.sin_port);
    return true;
}
