// The adapter inventory shown on the support page.
#pragma once

#include "platform/adapters.h"

#include <QList>
#include <QString>

struct TInfoIPAddress {
    QString IPAddress;
    QString IPMask;
    // "address/mask" when either is set, else empty.
    QString AsText() const;
};

struct TAdapter {
    QString AdapterName;
    QString Description;
    quint32 AddressLength = 0;
    QString MacAddress;
    quint32 AdapterIndex = 0;
    quint32 AdapterType = 0;
    bool DhcpEnabled = false;
    TInfoIPAddress CurrentIPAddress;
    QList<TInfoIPAddress> IPAddresses; // never empty
    QList<TInfoIPAddress> Gateways;    // never empty
    TInfoIPAddress DhcpServer;
    bool HaveWins = false;
    TInfoIPAddress PrimaryWinsServer;
    TInfoIPAddress SecondaryWinsServer;

    static TAdapter FromFacts(const TAdapterFacts &facts);
};

class TIPInfo {
public:
    // Reads the adapters; Ok() tells whether they could be read.
    TIPInfo();
    explicit TIPInfo(IAdapterSource &source);
    bool Ok() const { return ok_; }
    int Count() const { return int(Adapters.size()); }
    const TAdapter &Adapter(int i) const { return Adapters.at(i); }

    QList<TAdapter> Adapters;

private:
    bool ok_ = false;
};

// Two upper-case hex digits per byte, joined by "-".
QString FormatMacAddress(const QByteArray &bytes, int count);
// A link-layer (AF_PACKET) entry's hardware address, written as above.
QString FormatMacAddress(const sockaddr_ll &link);
// The DNS servers joined by "; ", the last of the system's list first. ok is
// false when the list cannot be read.
QString GetDnsServers(bool *ok = nullptr);
QString GetDnsServers(IAdapterSource &source, bool *ok = nullptr);
