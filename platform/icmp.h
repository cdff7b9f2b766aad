// ICMP echo and the TCP connection that stands in for it where the system
// allows no ICMP socket.
#pragma once

#include <QString>

// Datagram ICMP sockets need net.ipv4.ping_group_range to include the user's
// group; raw sockets need CAP_NET_RAW.
enum class TIcmpSocketKind { Datagram, Raw };

enum class TEchoStatus {
    Reply,        // an echo reply came back in time
    NoReply,      // nothing usable within the time limit
    ErrorReply,   // the answer was an ICMP error (unreachable, time exceeded...)
    NotPermitted, // the system refused this kind of socket
    Failed        // a bad address or another local error
};

struct TEchoResult {
    TEchoStatus Status = TEchoStatus::Failed;
    int RoundTripMs = -1; // set with Reply only
};

// One echo request with payloadBytes of payload and the given TTL to a dotted
// IPv4 address, waiting at most timeoutMs for the matching reply.
TEchoResult IcmpEcho(TIcmpSocketKind kind, const QString &ipv4Address, int payloadBytes, int ttl, int timeoutMs);

// Milliseconds a TCP connection to ipv4Address:port took to be established,
// or -1 when it was refused, failed or did not complete within timeoutMs.
int TcpConnectTime(const QString &ipv4Address, quint16 port, int timeoutMs);
