/*
 * Gathers the non-loopback interfaces with their addresses, gateway and DHCP state, and the list
 * of DNS servers, from the kernel, the shared system facts, resolv.conf and the lease files of
 * DHCP clients. ReadAdapters builds the records from getifaddrs, adds the gateway by interface
 * name, then lets ApplyNetworkFacts settle the DHCP fields. That order matters, because the lease
 * search needs the name, index and addresses already in place. The Parse functions work on bytes
 * and a given time and open no files themselves; an unreadable route or lease file reaches them as
 * empty bytes and gives an empty result.
 */
#include "platform/adapters.h"

#include "base/seam.h"

#include "platform/systemfacts.h"
#include "platform/systemfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netpacket/packet.h>

#include <algorithm>
#include <cstring>
#include <map>

namespace {
// getifaddrs keeps an AF_PACKET entry in room for a 24-byte address (glibc's
// sockaddr_ll_max, musl's sockaddr_ll_hack), more than sockaddr_ll declares:
// an InfiniBand address has 20 bytes.
constexpr size_t kGetifaddrsLinkRoom = 24;

// Reads up to room bytes from the start of sll_addr, which may run past the 8 bytes the struct
// declares. The caller must know that the storage behind link really is that long.
QByteArray LinkLayerAddress(const sockaddr_ll &link, size_t room)
{
    // The length the entry claims is capped by the room: a 20-byte InfiniBand address comes out
    // whole with room 24, but as its first 8 bytes with the declared size.
    const size_t n = qMin(size_t(link.sll_halen), room);
    return QByteArray(reinterpret_cast<const char *>(link.sll_addr), qsizetype(n));
}

QByteArray ReadSmallFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return ReadAtMost(f, 64 * 1024);
}

QString Dotted(const sockaddr *a)
{
    // getifaddrs may leave the netmask null, so null is an ordinary input here and gives an empty
    // string.
    if (!a || a->sa_family != AF_INET)
        return {};
    char text[INET_ADDRSTRLEN] = {};
    const auto *in = reinterpret_cast<const sockaddr_in *>(a);
    return inet_ntop(AF_INET, &in->sin_addr, text, sizeof text) ? QString::fromLatin1(text) : QString();
}

// /proc/net/route writes addresses as host-order hex of the network-order value.
QString RouteAddress(const QByteArray &hex)
{
    bool ok = false;
    const quint32 v = hex.toUInt(&ok, 16);
    // Eight digits are required, so a shorter number that still parses as hex is not taken for an
    // address.
    if (!ok || hex.size() != 8)
        return {};
    in_addr a{};
    // The value goes in without a byte swap, as the kernel printed it in host order. On a
    // little-endian machine "0101A8C0" is stored as the bytes C0 A8 01 01 and reads 192.168.1.1.
    a.s_addr = v;
    char text[INET_ADDRSTRLEN] = {};
    return inet_ntop(AF_INET, &a, text, sizeof text) ? QString::fromLatin1(text) : QString();
}

// A dotted IPv4 address as written again by inet_ntop; empty when text is none.
QString Ipv4(const QByteArray &text)
{
    // inet_pton accepts no surrounding blanks, so they go first. Writing the address back through
    // inet_ntop gives one spelling, which lets FindDhcpLease compare addresses as strings.
    const QByteArray t = text.trimmed();
    in_addr a{};
    if (inet_pton(AF_INET, t.constData(), &a) != 1)
        return {};
    char out[INET_ADDRSTRLEN] = {};
    return inet_ntop(AF_INET, &a, out, sizeof out) ? QString::fromLatin1(out) : QString();
}

// Takes four raw bytes in network order, not text; a char pointer selects this overload and a
// QByteArray the one above, so a C string passed here would be read as binary.
QString Ipv4(const char *bytes)
{
    in_addr a{};
    // Copied rather than cast, since the bytes sit at arbitrary offsets in a DHCP message and need
    // not be aligned.
    std::memcpy(&a, bytes, 4);
    char out[INET_ADDRSTRLEN] = {};
    return inet_ntop(AF_INET, &a, out, sizeof out) ? QString::fromLatin1(out) : QString();
}

QByteArray Unquoted(const QByteArray &text)
{
    // The size check keeps a lone quote from counting as both the opening and the closing one.
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
        return text.mid(1, text.size() - 2);
    return text;
}

// When a dhclient lease ends: "expire 4 2024/01/18 12:34:56" (UTC),
// "expire epoch 1705581296" or "expire never"; nothing when never or unknown.
std::optional<QDateTime> DhclientExpiry(const QList<QByteArray> &words)
{
    if (words.size() == 3 && words[1] == "epoch") {
        bool ok = false;
        const qint64 seconds = words[2].toLongLong(&ok);
        return ok ? std::optional(QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC)) : std::nullopt;
    }
    // The second word is the day of the week and is ignored; the date alone decides.
    if (words.size() == 4) {
        const QDate date = QDate::fromString(QString::fromLatin1(words[2]), QStringLiteral("yyyy/M/d"));
        const QTime time = QTime::fromString(QString::fromLatin1(words[3]), QStringLiteral("H:m:s"));
        if (date.isValid() && time.isValid())
            return QDateTime(date, time, Qt::UTC);
    }
    return std::nullopt;
}

// The files in folder whose names match one of filters, the newest first.
QStringList NewestFirst(const QString &folder, const QStringList &filters)
{
    QStringList files;
    // QDir::Time puts the latest modification first. The paths returned already include the
    // SystemFilePath result, so they are opened as they are. A folder that does not exist gives an
    // empty list.
    const QFileInfoList found = QDir(SystemFilePath(folder)).entryInfoList(filters, QDir::Files, QDir::Time);
    for (const QFileInfo &f : found)
        files.append(f.filePath());
    return files;
}

QByteArray ReadLeaseFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // dhclient appends to its file between rewrites; a few MiB is plenty.
    return ReadAtMost(f, 4 * 1024 * 1024);
}

class TLinuxAdapterSource : public IAdapterSource {
public:
    bool ReadAdapters(QList<TAdapterFacts> &adapters) override;
    bool ReadDnsServers(QStringList &servers) override;
};

bool TLinuxAdapterSource::ReadAdapters(QList<TAdapterFacts> &adapters)
{
    // Cleared first, so a failed call leaves an empty list and not the previous one.
    adapters.clear();
    ifaddrs *list = nullptr;
    if (getifaddrs(&list) != 0)
        return false;
    adapters = CollectAdapters(list);
    // The records hold their own copies of names and addresses, so the list can be freed before
    // they are used further.
    freeifaddrs(list);

    const QHash<QString, TIpv4Entry> gateways = ParseProcNetRoute(ReadSmallFile(QStringLiteral("/proc/net/route")));
    const TSystemFacts facts = TSystemFactsCache::Instance().Snapshot();
    // One time and one snapshot of the facts serve all adapters of this call, so they are judged
    // by the same state.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (TAdapterFacts &f : adapters) {
        // An interface without a default route gets an empty entry.
        f.Gateway = gateways.value(f.Name);
        ApplyNetworkFacts(f, facts, now);
    }
    return true;
}

bool TLinuxAdapterSource::ReadDnsServers(QStringList &servers)
{
    const TSystemFacts facts = TSystemFactsCache::Instance().Snapshot();
    // The resolver's list is taken as it stands, even when empty; resolv.conf is read just when
    // the facts say the resolver is not running.
    if (facts.ResolvedRuns) {
        servers = facts.ResolvedDns;
        return true;
    }
    QFile f(QStringLiteral("/etc/resolv.conf"));
    if (!f.open(QIODevice::ReadOnly)) {
        servers.clear();
        return false;
    }
    servers = ParseResolvConf(ReadAtMost(f, 256 * 1024));
    return true;
}

using TSwap = TSeam<IAdapterSource, TLinuxAdapterSource>;
} // namespace

IAdapterSource &AdapterSource()
{
    return TSwap::Current();
}

void SetAdapterSource(IAdapterSource *source)
{
    TSwap::Set(source);
}

QByteArray LinkLayerAddress(const sockaddr_ll &link)
{
    // With the declared 8 bytes as the limit this overload is fit for a plain sockaddr_ll, and a
    // longer address is cut.
    return LinkLayerAddress(link, sizeof link.sll_addr);
}

QList<TAdapterFacts> CollectAdapters(const ifaddrs *list)
{
    // getifaddrs gives a separate entry per address and family; keying by name merges them into
    // one record.
    std::map<QString, TAdapterFacts> byName;
    for (const ifaddrs *a = list; a; a = a->ifa_next) {
        if (!a->ifa_name || (a->ifa_flags & IFF_LOOPBACK))
            continue;
        // The record is created before the address is looked at, so an interface that has no
        // address at all is still listed.
        TAdapterFacts &f = byName[QString::fromLocal8Bit(a->ifa_name)];
        if (!a->ifa_addr)
            continue;
        if (a->ifa_addr->sa_family == AF_PACKET) {
            const auto *link = reinterpret_cast<const sockaddr_ll *>(a->ifa_addr);
            f.Index = quint32(link->sll_ifindex);
            f.Type = link->sll_hatype;
            f.HardwareAddress = LinkLayerAddress(*link, kGetifaddrsLinkRoom);
        } else if (a->ifa_addr->sa_family == AF_INET) {
            f.Addresses.append({Dotted(a->ifa_addr), Dotted(a->ifa_netmask)});
        }
    }
    QList<TAdapterFacts> adapters;
    for (auto &[name, f] : byName) {
        f.Name = name;
        // Without an AF_PACKET entry the index is still 0, so it is asked for by name.
        // if_nametoindex gives 0 on failure, and such an adapter then sorts first.
        if (f.Index == 0)
            f.Index = if_nametoindex(name.toLocal8Bit().constData());
        adapters.append(f);
    }
    // Stable, so adapters with equal indices stay in the name order the map gave them.
    std::stable_sort(adapters.begin(), adapters.end(),
                     [](const TAdapterFacts &a, const TAdapterFacts &b) { return a.Index < b.Index; });
    return adapters;
}

QHash<QString, TIpv4Entry> ParseProcNetRoute(const QByteArray &content)
{
    struct TBest {
        TIpv4Entry Entry;
        long Metric = 0;
    };
    constexpr uint kRouteUp = 0x1;
    constexpr uint kRouteGateway = 0x2;
    QHash<QString, TBest> best;
    const QList<QByteArray> lines = content.split('\n');
    // Starts at 1 to skip the column headings. The empty piece after the last newline falls out at
    // the field count check.
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> c = lines[i].simplified().split(' ');
        // Iface Destination Gateway Flags RefCnt Use Metric Mask ...
        if (c.size() < 8)
            continue;
        bool ok = false;
        const uint flags = c[3].toUInt(&ok, 16);
        // Both bits must be set: flags 0003 pass, while 0001, a directly connected network, does
        // not.
        if (!ok || !(flags & kRouteUp) || !(flags & kRouteGateway))
            continue;
        // Only the default route's next hop is the gateway; a route to one
        // network through a router is not.
        if (c[1] != "00000000" || c[7] != "00000000")
            continue;
        const QString gateway = RouteAddress(c[2]);
        if (gateway.isEmpty())
            continue;
        // Since the mask field was just required to be zero, the entry's mask is 0.0.0.0. The
        // metric is decimal, unlike the hex columns.
        TBest candidate{{gateway, RouteAddress(c[7])}, c[6].toLong()};
        const QString name = QString::fromLocal8Bit(c[0]);
        const auto it = best.constFind(name);
        // Strictly lower wins, so of two equal metrics the earlier line stays. With metrics 600
        // and then 100 for one interface, the second replaces the first.
        const bool better = it == best.constEnd() || candidate.Metric < it->Metric;
        if (better)
            best.insert(name, candidate);
    }
    QHash<QString, TIpv4Entry> result;
    for (auto it = best.constBegin(); it != best.constEnd(); ++it)
        result.insert(it.key(), it->Entry);
    return result;
}

QStringList ParseResolvConf(const QByteArray &content)
{
    QStringList servers;
    for (const QByteArray &raw : content.split('\n')) {
        const QList<QByteArray> w = raw.simplified().split(' ');
        // Joining blanks with simplified lets tabs and indentation through. The server is kept as
        // written and not parsed, so IPv6 addresses pass too.
        if (w.size() >= 2 && w[0] == "nameserver" && !w[1].startsWith('#') && !w[1].startsWith(';'))
            servers.append(QString::fromLatin1(w[1]));
    }
    return servers;
}

std::optional<TDhcpLease> ParseNetworkdLease(const QByteArray &content)
{
    TDhcpLease lease;
    for (const QByteArray &raw : content.split('\n')) {
        const QByteArray line = raw.trimmed();
        const qsizetype eq = line.indexOf('=');
        // Zero is refused along with -1, as a line starting with '=' has no key.
        if (line.startsWith('#') || eq <= 0)
            continue;
        const QByteArray key = line.left(eq);
        const QByteArray value = Unquoted(line.mid(eq + 1));
        if (key == "ADDRESS")
            lease.Address = Ipv4(value);
        else if (key == "SERVER_ADDRESS")
            lease.Server = Ipv4(value);
    }
    // One of the two is enough. A lease without an address is accepted by FindDhcpLease, which
    // then has nothing to compare.
    if (lease.Address.isEmpty() && lease.Server.isEmpty())
        return std::nullopt;
    return lease;
}

std::optional<TDhcpLease> ParseDhclientLeases(const QByteArray &content, const QString &interface, const QDateTime &now)
{
    // Statements end at ';', blocks open at '{' and close at '}'; a quoted
    // string or a # comment may hold any of them.
    std::optional<TDhcpLease> last;
    bool lastExpired = false;
    // Turns the statements of one finished lease block into a lease and keeps it if it belongs to
    // the wanted interface.
    const auto finish = [&](const QList<QByteArray> &statements) {
        TDhcpLease lease;
        QByteArray name;
        std::optional<QDateTime> expiry;
        for (const QByteArray &statement : statements) {
            // split returns at least one element even for an empty statement, so w[0] below
            // exists.
            const QList<QByteArray> w = statement.split(' ');
            if (w.size() == 2 && w[0] == "interface")
                name = Unquoted(w[1]);
            else if (w.size() == 2 && w[0] == "fixed-address")
                lease.Address = Ipv4(w[1]);
            else if (w.size() == 3 && w[0] == "option" && w[1] == "dhcp-server-identifier")
                lease.Server = Ipv4(w[2]);
            else if (w[0] == "expire")
                expiry = DhclientExpiry(w);
        }
        if (name.isEmpty() || QString::fromLocal8Bit(name) != interface)
            return;
        // A later block replaces an earlier one together with its expiry. If the last block has
        // expired the result is none, even when an earlier block would still run.
        last = lease;
        lastExpired = expiry && *expiry <= now;
    };

    QList<QByteArray> statements;
    QByteArray statement;
    int depth = 0;
    bool inLease = false;
    bool quoted = false;
    bool escaped = false;
    bool comment = false;
    for (const char c : content) {
        if (comment) {
            comment = c != '\n';
            continue;
        }
        // Quoted text is copied with its quotes and escapes, so a ';' or '}' inside it ends
        // nothing; Unquoted takes the outer quotes off later.
        if (quoted) {
            statement += c;
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                quoted = false;
            continue;
        }
        switch (c) {
        case '"':
            quoted = true;
            statement += c;
            break;
        case '#':
            comment = true;
            break;
        case ';':
            // Only depth 1 counts: statements of a block nested in the lease are dropped.
            if (inLease && depth == 1)
                statements.append(statement.simplified());
            statement.clear();
            break;
        case '{':
            if (depth == 0) {
                // Decided at the outermost brace, so other top-level blocks are walked for their
                // braces but yield no lease.
                inLease = statement.simplified() == "lease";
                statements.clear();
            }
            ++depth;
            statement.clear();
            break;
        case '}':
            // The depth test comes first so that a stray '}' cannot take the count below zero. A
            // lease block cut off before its closing brace is not reported.
            if (depth > 0 && --depth == 0 && inLease) {
                finish(statements);
                inLease = false;
            }
            statement.clear();
            break;
        default:
            statement += c;
        }
    }
    if (!last || lastExpired)
        return std::nullopt;
    return last;
}

std::optional<TDhcpLease> ParseDhcpMessage(const QByteArray &message, const QDateTime &written, const QDateTime &now)
{
    // A BOOTP reply: 236 bytes of fixed fields (the offered address at 16),
    // the magic cookie, then options as code, length, data.
    constexpr qsizetype kCookieAt = 236;
    constexpr uchar kBootReply = 2;
    constexpr int kLeaseTime = 51;
    constexpr int kMessageType = 53;
    constexpr int kServerId = 54;
    constexpr int kAck = 5;
    // The size is tested first, which makes the reads of the first byte, the address at 16 and the
    // cookie valid.
    if (message.size() < kCookieAt + 4 || uchar(message[0]) != kBootReply ||
        message.mid(kCookieAt, 4) != QByteArray::fromHex("63825363"))
        return std::nullopt;
    TDhcpLease lease;
    lease.Address = Ipv4(message.constData() + 16);
    // A reply that grants no address is no lease.
    if (lease.Address == QLatin1String("0.0.0.0"))
        return std::nullopt;
    int type = 0;
    std::optional<quint32> seconds;
    for (qsizetype i = kCookieAt + 4; i < message.size();) {
        const int code = uchar(message[i]);
        // Code 0 is padding and 255 the end mark; both are single bytes without a length, so they
        // are handled before the length is read.
        if (code == 0) {
            ++i;
            continue;
        }
        if (code == 255)
            break;
        if (i + 1 >= message.size())
            return std::nullopt;
        const int length = uchar(message[i + 1]);
        const char *data = message.constData() + i + 2;
        // data is not read until this check has passed. An option running past the end discards
        // the whole message, not just that option.
        if (i + 2 + length > message.size())
            return std::nullopt;
        if (code == kMessageType && length == 1)
            type = uchar(data[0]);
        else if (code == kServerId && length == 4)
            lease.Server = Ipv4(data);
        else if (code == kLeaseTime && length == 4)
            seconds = quint32(uchar(data[0])) << 24 | quint32(uchar(data[1])) << 16 | quint32(uchar(data[2])) << 8 |
                      quint32(uchar(data[3]));
        // Steps over code, length and data: the three bytes 53, 1, 5 move i by 3. Unknown options
        // are skipped the same way.
        i += 2 + length;
    }
    // Type 0 means the option was absent, as in a plain BOOTP reply, and is let through; any other
    // type than an ACK grants nothing.
    if (type != 0 && type != kAck)
        return std::nullopt;
    constexpr quint32 kInfinite = 0xFFFFFFFF;
    // All ones means a lease without end. A missing lease time or an invalid written time also
    // leaves the lease standing, as there is nothing to measure by.
    if (seconds && *seconds != kInfinite && written.isValid() && written.addSecs(*seconds) <= now)
        return std::nullopt;
    return lease;
}

std::optional<TDhcpLease> FindDhcpLease(const TAdapterFacts &adapter, const QDateTime &now)
{
    // A file left from another boot or another setup names an address the
    // adapter does not have.
    const auto held = [&](const std::optional<TDhcpLease> &lease) {
        if (!lease)
            return false;
        if (lease->Address.isEmpty())
            return true;
        return std::any_of(adapter.Addresses.begin(), adapter.Addresses.end(),
                           [&](const TIpv4Entry &e) { return e.Address == lease->Address; });
    };
    // The networkd file is named by index, so an adapter whose index is unknown goes straight to
    // the other clients.
    if (adapter.Index != 0) {
        const auto lease = ParseNetworkdLease(
            ReadSystemFile(QStringLiteral("/run/systemd/netif/leases/") + QString::number(adapter.Index)));
        if (held(lease))
            return lease;
    }
    const QString &name = adapter.Name;
    if (name.isEmpty())
        return std::nullopt;
    // Files are newest first within each folder, but all of the first folder come before the
    // second. The first lease that is held ends the search.
    QStringList dhclient = NewestFirst(QStringLiteral("/var/lib/dhcp"), {QStringLiteral("dhclient*.leases")});
    dhclient += NewestFirst(QStringLiteral("/var/lib/dhclient"), {QStringLiteral("*.lease*")});
    for (const QString &file : dhclient) {
        const auto lease = ParseDhclientLeases(ReadLeaseFile(file), name, now);
        if (held(lease))
            return lease;
    }
    // dhcpcd names its file after the interface, and a wireless one after
    // the network too.
    const QStringList dhcpcd =
        NewestFirst(QStringLiteral("/var/lib/dhcpcd"),
                    {name + QStringLiteral(".lease"), QStringLiteral("dhcpcd-") + name + QStringLiteral(".lease"),
                     name + QStringLiteral("-*.lease")});
    for (const QString &file : dhcpcd) {
        // The file's modification time stands for the moment the lease was granted, and the lease
        // time is counted from it.
        const auto lease = ParseDhcpMessage(ReadLeaseFile(file), QFileInfo(file).lastModified().toUTC(), now);
        if (held(lease))
            return lease;
    }
    return std::nullopt;
}

void ApplyNetworkFacts(TAdapterFacts &adapter, const TSystemFacts &facts, const QDateTime &now)
{
    for (const TNmDeviceFacts &d : facts.Devices) {
        if (d.Interface != adapter.Name)
            continue;
        // Set before the test below, and kept when the search falls through to the lease files.
        adapter.ConnectionName = d.ConnectionName;
        // A device NetworkManager leaves alone may be another client's.
        if (d.Dhcp4 || !d.ConnectionName.isEmpty()) {
            // NetworkManager's word is final here: a device with a connection name and Dhcp4 false
            // ends as not using DHCP, whatever lease files lie around.
            adapter.DhcpEnabled = d.Dhcp4;
            adapter.DhcpServer = d.DhcpServer;
            return;
        }
    }
    // Reached when no entry matched the interface or the matching one showed neither DHCP nor a
    // connection. Both fields are written either way, so old values do not survive.
    const auto lease = FindDhcpLease(adapter, now);
    adapter.DhcpEnabled = lease.has_value();
    adapter.DhcpServer = lease ? lease->Server : QString();
}
