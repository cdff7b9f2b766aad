// The network adapters and DNS servers as the system reports them.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

struct ifaddrs;
struct sockaddr_ll;
struct TSystemFacts;

struct TIpv4Entry {
    QString Address; // dotted; empty when none
    QString Mask;
};

struct TAdapterFacts {
    QString Name;           // interface name
    QString ConnectionName; // the network manager's connection name, when known
    quint32 Index = 0;      // interface index
    quint32 Type = 0;       // ARPHRD_* link type
    QByteArray HardwareAddress;
    QList<TIpv4Entry> Addresses; // IPv4, in the system's order
    TIpv4Entry Gateway;          // first gateway route of the interface
    bool DhcpEnabled = false;    // NetworkManager's word, else a DHCP client's lease
    QString DhcpServer;
};

class IAdapterSource {
public:
    virtual ~IAdapterSource() = default;
    // Non-loopback adapters in interface index order; false when the system
    // cannot list them.
    virtual bool ReadAdapters(QList<TAdapterFacts> &adapters) = 0;
    // DNS servers in the system's order; false when they cannot be read.
    virtual bool ReadDnsServers(QStringList &servers) = 0;
};

IAdapterSource &AdapterSource();
// Tests put a fake in; null restores the system's source.
void SetAdapterSource(IAdapterSource *source);

// Pieces of the Linux source, open for tests.
// The link-layer address of an AF_PACKET entry, as long as it says.
QByteArray LinkLayerAddress(const sockaddr_ll &link);
// The non-loopback interfaces of a getifaddrs list, in index order: index,
// link type and hardware address from their AF_PACKET entries (the only
// source that follows the process into a network namespace), IPv4
// addresses from their AF_INET ones.
QList<TAdapterFacts> CollectAdapters(const ifaddrs *list);
// The first gateway per interface from /proc/net/route; the default route
// wins over others, then the lower metric.
QHash<QString, TIpv4Entry> ParseProcNetRoute(const QByteArray &content);
// "nameserver" lines of resolv.conf, in order.
QStringList ParseResolvConf(const QByteArray &content);

// What a DHCP client's lease file says.
struct TDhcpLease {
    QString Address; // the leased address; empty when not told
    QString Server;  // the server's identifier; empty when not told
    bool operator==(const TDhcpLease &) const = default;
};
// systemd-networkd's lease (/run/systemd/netif/leases/<ifindex>): KEY=value
// lines. It is there only while the lease is held.
std::optional<TDhcpLease> ParseNetworkdLease(const QByteArray &content);
// dhclient's lease file: the last "lease { }" block of interface; none when
// that one has expired by now.
std::optional<TDhcpLease> ParseDhclientLeases(const QByteArray &content, const QString &interface,
                                              const QDateTime &now);
// dhcpcd's lease file: the DHCP message that granted the lease, written at
// written; none when its lease time has run out by now or it is no DHCP reply.
std::optional<TDhcpLease> ParseDhcpMessage(const QByteArray &message, const QDateTime &written, const QDateTime &now);
// The lease files of systemd-networkd, dhclient and dhcpcd (in that order)
// under the system root; a lease counts only for an address the adapter has.
std::optional<TDhcpLease> FindDhcpLease(const TAdapterFacts &adapter, const QDateTime &now);
// The adapter's DHCP state: NetworkManager's when it knows the interface,
// else what a lease file says.
void ApplyNetworkFacts(TAdapterFacts &adapter, const TSystemFacts &facts, const QDateTime &now);
