#include "diagnostics/ipinfo.h"

QString TInfoIPAddress::AsText() const
{
    if (IPAddress.isEmpty() && IPMask.isEmpty())
        return {};
    return IPAddress + u'/' + IPMask;
}

TAdapter TAdapter::FromFacts(const TAdapterFacts &f)
{
    TAdapter a;
    a.AdapterName = f.Name;
    a.Description = f.ConnectionName.isEmpty() ? f.Name : f.Name + QStringLiteral(" (") + f.ConnectionName + u')';
    a.AddressLength = quint32(f.HardwareAddress.size());
    a.MacAddress = FormatMacAddress(f.HardwareAddress, int(a.AddressLength));
    a.AdapterIndex = f.Index;
    a.AdapterType = f.Type;
    a.DhcpEnabled = f.DhcpEnabled;
    for (const TIpv4Entry &e : f.Addresses)
        a.IPAddresses.append(TInfoIPAddress{e.Address, e.Mask});
    if (!f.Addresses.isEmpty())
        a.CurrentIPAddress = a.IPAddresses.first();
    else
        a.IPAddresses.append(TInfoIPAddress());
    a.Gateways.append(TInfoIPAddress{f.Gateway.Address, f.Gateway.Mask});
    a.DhcpServer.IPAddress = f.DhcpServer;
    return a;
}

TIPInfo::TIPInfo() : TIPInfo(AdapterSource()) {}

TIPInfo::TIPInfo(IAdapterSource &source)
{
    QList<TAdapterFacts> facts;
    ok_ = source.ReadAdapters(facts);
    if (!ok_)
        return;
    Adapters.reserve(facts.size());
    for (const TAdapterFacts &f : facts)
        Adapters.append(TAdapter::FromFacts(f));
}

QString FormatMacAddress(const QByteArray &bytes, int count)
{
    QString text;
    const int n = qMin(count, int(bytes.size()));
    for (int i = 0; i < n; ++i) {
        if (i > 0)
            text += u'-';
        text += QStringLiteral("%1").arg(uchar(bytes[i]), 2, 16, QLatin1Char('0')).toUpper();
    }
    return text;
}

QString FormatMacAddress(const sockaddr_ll &link)
{
    const QByteArray bytes = LinkLayerAddress(link);
    return FormatMacAddress(bytes, int(bytes.size()));
}

QString GetDnsServers(IAdapterSource &source, bool *ok)
{
    QStringList servers;
    const bool read = source.ReadDnsServers(servers);
    if (ok)
        *ok = read;
    if (!read)
        return {};
    QString result;
    for (const QString &s : servers)
        result = s + QStringLiteral("; ") + result;
    result.chop(2);
    return result;
}

QString GetDnsServers(bool *ok)
{
    return GetDnsServers(AdapterSource(), ok);
}
