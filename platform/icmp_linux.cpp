/*
 * Times a round trip to an IPv4 host, either with one ICMP echo or with a non-blocking TCP
 * connect. Both compute a deadline on the steady clock once and pass the time left to each poll,
 * so interrupted waits or unrelated packets do not extend the limit. For an echo, the request is
 * built with a process-wide sequence number, and received packets go through Classify until one
 * matches or time runs out.
 */
#include "platform/icmp.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

namespace {
using Clock = std::chrono::steady_clock;

// Owns one descriptor and closes it on every return path. Copying is deleted because two owners
// would close the same number twice; a negative value means the socket call failed and nothing is
// closed.
class TFd {
public:
    explicit TFd(int fd) : fd_(fd) {}
    ~TFd()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    TFd(const TFd &) = delete;
    TFd &operator=(const TFd &) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

bool ParseIpv4(const QString &text, in_addr &addr)
{
    return !text.isEmpty() && inet_pton(AF_INET, text.toLatin1().constData(), &addr) == 1;
}

// The Internet checksum: a one's complement sum of big-endian 16-bit words, with an odd last byte
// taken as the high half of a word.
quint16 Checksum(const unsigned char *data, size_t size)
{
    quint32 sum = 0;
    for (size_t i = 0; i + 1 < size; i += 2)
        sum += quint32(data[i]) << 8 | data[i + 1];
    if (size & 1)
        sum += quint32(data[size - 1]) << 8;
    // One fold may carry again: 0x2FFFF becomes 0x10001, then 0x0002, hence a loop.
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return quint16(~sum);
}

// Clamped at zero because poll takes a negative timeout as "wait for ever".
int RemainingMs(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? int(left) : 0;
}

int ElapsedMs(Clock::time_point start)
{
    return int(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// Every echo of this process gets its own sequence number, so concurrent
// pings on raw sockets (which see every ICMP packet) never take each other's
// replies.
std::atomic<quint16> g_sequence{0};

std::vector<unsigned char> EchoRequest(quint16 id, quint16 seq, int payloadBytes)
{
    std::vector<unsigned char> packet(sizeof(icmphdr) + size_t(payloadBytes));
    auto *h = reinterpret_cast<icmphdr *>(packet.data());
    h->type = ICMP_ECHO;
    h->code = 0;
    h->un.echo.id = htons(id);
    h->un.echo.sequence = htons(seq);
    // The payload repeats the letters a to w: index 22 gives 'w' and index 23 gives 'a' again.
    for (int i = 0; i < payloadBytes; ++i)
        packet[sizeof(icmphdr) + size_t(i)] = static_cast<unsigned char>('a' + i % 23);
    // The checksum covers its own field, which must be zero while the sum is taken. Checksum
    // returns host order, so htons puts it on the wire.
    h->checksum = 0;
    h->checksum = htons(Checksum(packet.data(), packet.size()));
    return packet;
}

bool IsIcmpError(quint8 type)
{
    return type == ICMP_DEST_UNREACH || type == ICMP_TIME_EXCEEDED || type == ICMP_PARAMETERPROB ||
           type == ICMP_SOURCE_QUENCH || type == ICMP_REDIRECT;
}

// What a received packet means for our echo. The raw socket hands over the IP
// header too and sees every ICMP packet on the host; the datagram socket gets
// only the ICMP part of the packets that belong to it.
enum class TMatch { Other, Reply, Error };

// Decides by sequence number first. The identifier is compared for raw sockets only, since Linux
// puts its own identifier into echoes sent through a datagram ICMP socket, so id would not match
// there. Packets too short for the headers read next count as Other, which keeps the caller
// waiting.
TMatch Classify(const unsigned char *buf, size_t size, bool withIpHeader, quint16 id, quint16 seq, in_addr target,
                in_addr from)
{
    size_t off = 0;
    if (withIpHeader) {
        if (size < sizeof(iphdr))
            return TMatch::Other;
        // ihl counts 32-bit words: the usual 5 puts the ICMP header at byte 20, and options move
        // it further.
        off = size_t(reinterpret_cast<const iphdr *>(buf)->ihl) * 4;
    }
    if (size < off + sizeof(icmphdr))
        return TMatch::Other;
    const auto *h = reinterpret_cast<const icmphdr *>(buf + off);
    if (h->type == ICMP_ECHOREPLY) {
        if (ntohs(h->un.echo.sequence) != seq)
            return TMatch::Other;
        if (withIpHeader && (ntohs(h->un.echo.id) != id || from.s_addr != target.s_addr))
            return TMatch::Other;
        return TMatch::Reply;
    }
    if (!IsIcmpError(h->type))
        return TMatch::Other;
    // An error quotes the IP header and the first 8 bytes of our request.
    const size_t inner = off + sizeof(icmphdr);
    if (size < inner + sizeof(iphdr))
        return TMatch::Other;
    const auto *ip = reinterpret_cast<const iphdr *>(buf + inner);
    const size_t quoted = inner + size_t(ip->ihl) * 4;
    // An error may come from a router on the way, so the destination in the quoted header is
    // compared with the target rather than the sender's address.
    if (ip->protocol != IPPROTO_ICMP || ip->daddr != target.s_addr || size < quoted + 8)
        return TMatch::Other;
    const auto *q = reinterpret_cast<const icmphdr *>(buf + quoted);
    if (q->type != ICMP_ECHO || ntohs(q->un.echo.sequence) != seq)
        return TMatch::Other;
    if (withIpHeader && ntohs(q->un.echo.id) != id)
        return TMatch::Other;
    return TMatch::Error;
}
} // namespace

TEchoResult IcmpEcho(TIcmpSocketKind kind, const QString &ipv4Address, int payloadBytes, int ttl, int timeoutMs)
{
    in_addr target{};
    // With 65000 bytes of payload, the 8-byte ICMP header and a 20-byte IP header make 65028,
    // below the IPv4 limit of 65535.
    if (!ParseIpv4(ipv4Address, target) || payloadBytes < 0 || payloadBytes > 65000)
        return {TEchoStatus::Failed, -1};
    const bool raw = kind == TIcmpSocketKind::Raw;
    TFd fd(::socket(AF_INET, (raw ? SOCK_RAW : SOCK_DGRAM) | SOCK_CLOEXEC, IPPROTO_ICMP));
    if (fd.get() < 0) {
        // errno is copied at once, before another call can change it. The codes below mean this
        // kind of socket is not available, which callers can tell apart from a local failure.
        const int e = errno;
        const bool refused = e == EACCES || e == EPERM || e == EPROTONOSUPPORT || e == ESOCKTNOSUPPORT;
        return {refused ? TEchoStatus::NotPermitted : TEchoStatus::Failed, -1};
    }
    setsockopt(fd.get(), IPPROTO_IP, IP_TTL, &ttl, sizeof ttl);

    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr = target;
    // A connected datagram socket reports a hard ICMP error on the next read
    // instead of leaving us to wait out the time limit.
    if (!raw && ::connect(fd.get(), reinterpret_cast<const sockaddr *>(&to), sizeof to) != 0)
        return {TEchoStatus::Failed, -1};

    const quint16 seq = ++g_sequence;
    const quint16 id = quint16(::getpid() & 0xFFFF);
    const std::vector<unsigned char> packet = EchoRequest(id, seq, payloadBytes);
    // The clock starts before the send, so the round trip includes the time spent in sendto.
    const auto start = Clock::now();
    const auto deadline = start + std::chrono::milliseconds(timeoutMs);
    if (::sendto(fd.get(), packet.data(), packet.size(), 0, reinterpret_cast<const sockaddr *>(&to), sizeof to) < 0)
        return {errno == EPERM || errno == EACCES ? TEchoStatus::NotPermitted : TEchoStatus::Failed, -1};

    std::vector<unsigned char> buf(65536);
    for (;;) {
        pollfd p{fd.get(), POLLIN, 0};
        const int ready = ::poll(&p, 1, RemainingMs(deadline));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return {TEchoStatus::NoReply, -1};
        sockaddr_in from{};
        socklen_t fromLen = sizeof from;
        const ssize_t n =
            ::recvfrom(fd.get(), buf.data(), buf.size(), 0, reinterpret_cast<sockaddr *>(&from), &fromLen);
        if (n < 0) {
            // Nothing was read in these cases, so the loop polls again with what is left of the
            // time.
            if (errno == EINTR || errno == EAGAIN)
                continue;
            // A connected datagram socket delivers ICMP errors this way.
            return {TEchoStatus::ErrorReply, -1};
        }
        switch (Classify(buf.data(), size_t(n), raw, id, seq, target, from.sin_addr)) {
        case TMatch::Reply:
            return {TEchoStatus::Reply, ElapsedMs(start)};
        case TMatch::Error:
            return {TEchoStatus::ErrorReply, -1};
        case TMatch::Other:
            break;
        }
        // Foreign packets already queued would keep poll returning at once even with a zero
        // timeout, so the deadline is checked here as well.
        if (RemainingMs(deadline) == 0)
            return {TEchoStatus::NoReply, -1};
    }
}

int TcpConnectTime(const QString &ipv4Address, quint16 port, int timeoutMs)
{
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    if (!ParseIpv4(ipv4Address, to.sin_addr))
        return -1;
    TFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (fd.get() < 0)
        return -1;
    const auto start = Clock::now();
    const auto deadline = start + std::chrono::milliseconds(timeoutMs);
    if (::connect(fd.get(), reinterpret_cast<const sockaddr *>(&to), sizeof to) == 0)
        return ElapsedMs(start);
    // EINPROGRESS is the normal answer of a non-blocking connect; other errors mean that it failed
    // at once.
    if (errno != EINPROGRESS)
        return -1;
    for (;;) {
        pollfd p{fd.get(), POLLOUT, 0};
        const int ready = ::poll(&p, 1, RemainingMs(deadline));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return -1;
        int err = 0;
        socklen_t len = sizeof err;
        // The socket also turns writable when the connection fails, so SO_ERROR has to tell
        // success (0) from a refusal.
        if (getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0)
            return -1;
        return ElapsedMs(start);
    }
}
