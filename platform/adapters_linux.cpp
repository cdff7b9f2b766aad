#include "platform/adapters.h"

#include "base/seam.h"

#include "platform/systemfacts.h"

#include <QFile>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netpacket/packet.h>

#include <algorithm>
#include <map>

namespace {
QByteArray ReadSmallFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.read(64 * 1024);
}

QString Dotted(const sockaddr *a)
{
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
    if (!ok || hex.size() != 8)
        return {};
    in_addr a{};
    a.s_addr = v;
    char text[INET_ADDRSTRLEN] = {};
    return inet_ntop(AF_INET, &a, text, sizeof text) ? QString::fromLatin1(text) : QString();
}

class TLinuxAdapterSource : public IAdapterSource {
public:
    bool ReadAdapters(QList<TAdapterFacts> &adapters) override;
    bool ReadDnsServers(QStringList &servers) override;
};

bool TLinuxAdapterSource::ReadAdapters(QList<TAdapterFacts> &adapters)
{
    adapters.clear();
    ifaddrs *list = nullptr;
    if (getifaddrs(&list) != 0)
        return false;
    std::map<QString, TAdapterFacts> byName;
    for (const ifaddrs *a = list; a; a = a->ifa_next) {
        if (!a->ifa_name || (a->ifa_flags & IFF_LOOPBACK))
            continue;
        TAdapterFacts &f = byName[QString::fromLocal8Bit(a->ifa_name)];
        if (!a->ifa_addr)
            continue;
        if (a->ifa_addr->sa_family == AF_PACKET)
            f.Index = quint32(reinterpret_cast<const sockaddr_ll *>(a->ifa_addr)->sll_ifindex);
        else if (a->ifa_addr->sa_family == AF_INET)
            f.Addresses.append({Dotted(a->ifa_addr), Dotted(a->ifa_netmask)});
    }
    freeifaddrs(list);

    const QHash<QString, TIpv4Entry> gateways = ParseProcNetRoute(ReadSmallFile(QStringLiteral("/proc/net/route")));
    const TSystemFacts facts = TSystemFactsCache::Instance().Snapshot();
    for (auto &[name, f] : byName) {
        f.Name = name;
        if (f.Index == 0)
            f.Index = if_nametoindex(name.toLocal8Bit().constData());
        const QString sys = QStringLiteral("/sys/class/net/") + name;
        f.HardwareAddress = ParseHardwareAddress(ReadSmallFile(sys + QStringLiteral("/address")));
        f.Type = ReadSmallFile(sys + QStringLiteral("/type")).trimmed().toUInt();
        f.Gateway = gateways.value(name);
        for (const TNmDeviceFacts &d : facts.Devices) {
            if (d.Interface != name)
                continue;
            f.ConnectionName = d.ConnectionName;
            f.DhcpEnabled = d.Dhcp4;
            f.DhcpServer = d.DhcpServer;
        }
        adapters.append(f);
    }
    std::stable_sort(adapters.begin(), adapters.end(),
                     [](const TAdapterFacts &a, const TAdapterFacts &b) { return a.Index < b.Index; });
    return true;
}

bool TLinuxAdapterSource::ReadDnsServers(QStringList &servers)
{
    const TSystemFacts facts = TSystemFactsCache::Instance().Snapshot();
    if (facts.ResolvedRuns) {
        servers = facts.ResolvedDns;
        return true;
    }
    QFile f(QStringLiteral("/etc/resolv.conf"));
    if (!f.open(QIODevice::ReadOnly)) {
        servers.clear();
        return false;
    }
    servers = ParseResolvConf(f.read(256 * 1024));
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

QByteArray ParseHardwareAddress(const QByteArray &sysText)
{
    const QByteArray text = sysText.trimmed();
    if (text.isEmpty())
        return {};
    QByteArray bytes;
    for (const QByteArray &part : text.split(':')) {
        bool ok = false;
        const uint v = part.toUInt(&ok, 16);
        if (!ok || part.size() != 2 || v > 0xFF)
            return {};
        bytes.append(char(v));
    }
    return bytes;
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
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> c = lines[i].simplified().split(' ');
        // Iface Destination Gateway Flags RefCnt Use Metric Mask ...
        if (c.size() < 8)
            continue;
        bool ok = false;
        const uint flags = c[3].toUInt(&ok, 16);
        if (!ok || !(flags & kRouteUp) || !(flags & kRouteGateway))
            continue;
        // Only the default route's next hop is the gateway; a route to one
        // network through a router is not.
        if (c[1] != "00000000" || c[7] != "00000000")
            continue;
        const QString gateway = RouteAddress(c[2]);
        if (gateway.isEmpty())
            continue;
        TBest candidate{{gateway, RouteAddress(c[7])}, c[6].toLong()};
        const QString name = QString::fromLocal8Bit(c[0]);
        const auto it = best.constFind(name);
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
        if (w.size() >= 2 && w[0] == "nameserver" && !w[1].startsWith('#') && !w[1].startsWith(';'))
            servers.append(QString::fromLatin1(w[1]));
    }
    return servers;
}
