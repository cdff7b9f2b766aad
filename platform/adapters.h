// The network adapters and DNS servers as the system reports them.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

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
    bool DhcpEnabled = false;    // known only where a network manager tells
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
// "00:1a:2b:3c:4d:5e" -> six bytes; empty on anything else.
QByteArray ParseHardwareAddress(const QByteArray &sysText);
// The first gateway per interface from /proc/net/route; the default route
// wins over others, then the lower metric.
QHash<QString, TIpv4Entry> ParseProcNetRoute(const QByteArray &content);
// "nameserver" lines of resolv.conf, in order.
QStringList ParseResolvConf(const QByteArray &content);
