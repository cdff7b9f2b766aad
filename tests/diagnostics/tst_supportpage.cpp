/*
 * Checks the support page from its raw sources up to the finished rows: MAC formatting, adapters
 * from getifaddrs entries, the route and resolver parsers, DHCP facts from NetworkManager or lease
 * files, and the page itself. The page tests create fake adapter, process and unit sources on the
 * stack; these are not passed to BuildSupportPage(), so they must exist before it is called. The
 * lease test writes files under a temporary system root and follows the result through
 * ApplyNetworkFacts() to the page. The last two tests use no fakes and look at the running
 * machine, so they check form, not particular values.
 */
#include "common/fakediagnostics.h"
#include "common/testenv.h"
#include "core/appstate.h"
#include "diagnostics/ipinfo.h"
#include "diagnostics/supportpage.h"
#include "platform/systemfacts.h"
#include "platform/systemfiles.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <netpacket/packet.h>

#include <cstring>

namespace {
// Builds the facts of one adapter with a fixed hardware address. An address entry is added when
// either the address or the mask is given, so an empty ip alone leaves Addresses empty.
// DhcpEnabled follows from a non-empty server, and Index is left for the caller to set.
TAdapterFacts Adapter(const QString &name, const QString &ip, const QString &mask = {}, const QString &gateway = {},
                      const QString &dhcp = {})
{
    TAdapterFacts f;
    f.Name = name;
    f.HardwareAddress = QByteArray::fromHex("001a2b3c4d5e");
    if (!ip.isEmpty() || !mask.isEmpty())
        f.Addresses.append({ip, mask});
    f.Gateway = {gateway, gateway.isEmpty() ? QString() : QStringLiteral("0.0.0.0")};
    f.DhcpEnabled = !dhcp.isEmpty();
    f.DhcpServer = dhcp;
    return f;
}

// Returns the first row with that parameter. The marker keeps an absent row apart from one with an
// empty value, which dnsOrder() expects in two of its cases.
QString Value(const QList<TSupportRow> &rows, const QString &parameter)
{
    for (const TSupportRow &r : rows)
        if (r.Parameter == parameter)
            return r.Value;
    return QStringLiteral("<missing>");
}

// A file under the system root, written ageSeconds before the test's "now".
struct TFixtureFile {
    QString Path;
    QByteArray Content;
    // The age becomes the file's modification time. It decides which dhclient file is the newest,
    // and it is the start of a dhcpcd lease, whose reply holds only a length.
    int AgeSeconds = 60;
};

// The reply dhcpcd keeps: a BOOTP header, the magic cookie and options.
QByteArray DhcpReply(const char *offered, const QByteArray &options, char op = 2)
{
    // The fixed part of a BOOTP message is 236 bytes long: 28 bytes up to the hardware address, 16
    // for that address, 64 for the server name and 128 for the boot file name.
    QByteArray m(236, '\0');
    // The first byte tells the direction: 2 is a reply and 1 a request.
    m[0] = op;
    in_addr a{};
    inet_pton(AF_INET, offered, &a);
    // The offered address lies at offset 16, after 4 bytes of header fields, the 4-byte
    // transaction id, 4 bytes of seconds and flags, and the client's own address. inet_pton
    // already gives network byte order, so the bytes are copied as they are.
    std::memcpy(m.data() + 16, &a, 4);
    // Code 255 ends the options.
    return m + QByteArray::fromHex("63825363") + options + char(255);
}

// Encodes one DHCP option as code, length and data: Option(51, "00000e10") gives the bytes 33 04
// 00 00 0e 10 in hex. The inner parentheses matter, since adding the two chars first would be
// integer addition and not two bytes side by side.
QByteArray Option(int code, const QByteArray &hex)
{
    const QByteArray data = QByteArray::fromHex(hex);
    return char(code) + (char(data.size()) + data);
}

// Makes a link-level entry as getifaddrs would give it. claimedLength lets the stated length
// differ from the bytes really supplied; a negative value means the true length.
sockaddr_ll Link(int index, const QByteArray &address, int claimedLength = -1)
{
    sockaddr_ll link{};
    link.sll_family = AF_PACKET;
    link.sll_ifindex = index;
    link.sll_hatype = ARPHRD_ETHER;
    link.sll_halen = uchar(claimedLength < 0 ? address.size() : claimedLength);
    // sll_addr holds 8 bytes, so the copy is capped there even when more bytes are supplied.
    std::memcpy(link.sll_addr, address.constData(), size_t(qMin(address.size(), qsizetype(sizeof link.sll_addr))));
    return link;
}

sockaddr_in Inet(const char *dotted)
{
    sockaddr_in in{};
    in.sin_family = AF_INET;
    inet_pton(AF_INET, dotted, &in.sin_addr);
    return in;
}

// Accepts IPv4 or IPv6 text; the 16-byte buffer fits the larger of the two. Empty text is no
// address, so callers that allow a missing value test for that first.
bool IsAddress(const QString &text)
{
    const QByteArray a = text.toLatin1();
    unsigned char buf[16];
    return inet_pton(AF_INET, a.constData(), buf) == 1 || inet_pton(AF_INET6, a.constData(), buf) == 1;
}
} // namespace

class TestSupportPage : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { testenv::PrepareHome(); }
    void init()
    {
        ResetAppState();
        // A fixed identity makes the system rows of the page the same on whatever machine runs the
        // tests.
        TSysIdentity &id = AppState().SysIdentity;
        id.OsGeneration = osLinux;
        id.OsName = QStringLiteral("Linux 6.1.0");
        id.OsServicePack = QStringLiteral("Debian GNU/Linux 12");
        id.ComputerName = QStringLiteral("host");
        id.UserName = QStringLiteral("ivan");
    }

    void macAddress_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("six bytes") << QByteArray::fromHex("001a2b3c4d5e") << "00-1A-2B-3C-4D-5E";
        QTest::newRow("none") << QByteArray() << "";
        QTest::newRow("one byte") << QByteArray::fromHex("0f") << "0F";
        // Twenty bytes show that the formatter does not stop at the six of Ethernet.
        QTest::newRow("twenty bytes") << QByteArray(20, '\xff') << QStringList(20, QStringLiteral("FF")).join(u'-');
    }
    void macAddress()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        QCOMPARE(FormatMacAddress(bytes, int(bytes.size())), text);
        // The length argument decides, not the array: a length of zero gives empty text even when
        // bytes are there.
        if (!bytes.isEmpty())
            QCOMPARE(FormatMacAddress(bytes, 0), QString());
    }

    // The page's MAC comes from the link entry getifaddrs gives: as many
    // bytes as it says, never past the address it holds.
    void macAddressOfALinkEntry_data()
    {
        QTest::addColumn<QByteArray>("address");
        QTest::addColumn<int>("claimed"); // -1: the address's own length
        QTest::addColumn<QString>("text");
        QTest::newRow("ethernet") << QByteArray::fromHex("021a2b3c4d5e") << -1 << "02-1A-2B-3C-4D-5E";
        QTest::newRow("none (a tunnel)") << QByteArray() << -1 << "";
        // Eight bytes are stored but two are claimed, so only 0A-0B may appear; the rest of the
        // field is not part of the address.
        QTest::newRow("shorter than the field") << QByteArray::fromHex("0a0b0c0d0e0f1011") << 2 << "0A-0B";
        // Twenty bytes are claimed but the field has eight. The text must stop after 08 and not
        // run on into the memory behind the field.
        QTest::newRow("longer than the field")
            << QByteArray::fromHex("0102030405060708") << 20 << "01-02-03-04-05-06-07-08";
    }
    void macAddressOfALinkEntry()
    {
        QFETCH(QByteArray, address);
        QFETCH(int, claimed);
        QFETCH(QString, text);
        QCOMPARE(FormatMacAddress(Link(3, address, claimed)), text);
    }

    // The adapter list takes index, type and hardware address from the link
    // entries: inside a network namespace /sys/class/net names no such
    // interface, or one of the host's under the same name.
    void adaptersFromTheirLinkEntries()
    {
        // The indexes 7, 3 and 1 are out of order on purpose, so that the result shows sorting and
        // not the order of the list.
        sockaddr_ll links[3] = {Link(7, QByteArray::fromHex("02aabbccddee")),
                                Link(3, QByteArray::fromHex("02abcdef0102")), Link(1, QByteArray(6, '\0'))};
        // A type other than Ethernet shows that it is read from the entry and not assumed.
        links[1].sll_hatype = ARPHRD_INFINIBAND;
        sockaddr_in address = Inet("10.1.2.3");
        sockaddr_in mask = Inet("255.255.255.0");
        // The entries below only point at these names and at the socket addresses above, so these
        // locals have to stay alive and unmoved until CollectAdapters() returns.
        QByteArray names[3] = {"kvtns-a0", "kvtns-b0", "lo"};
        ifaddrs entries[4] = {};
        entries[0].ifa_name = names[0].data();
        entries[0].ifa_addr = reinterpret_cast<sockaddr *>(&links[0]);
        entries[1].ifa_name = names[1].data();
        entries[1].ifa_addr = reinterpret_cast<sockaddr *>(&links[1]);
        entries[2].ifa_name = names[2].data();
        // The loopback entry must not become an adapter: three interfaces go in and two come out.
        entries[2].ifa_flags = IFF_LOOPBACK;
        entries[2].ifa_addr = reinterpret_cast<sockaddr *>(&links[2]);
        // getifaddrs gives an interface one entry per address, so a name can come up again. This
        // IPv4 entry has to join the adapter made from the first link entry and not start another
        // one.
        entries[3].ifa_name = names[0].data();
        entries[3].ifa_addr = reinterpret_cast<sockaddr *>(&address);
        entries[3].ifa_netmask = reinterpret_cast<sockaddr *>(&mask);
        // Links the four entries in a chain. The last ifa_next stays null from the zero
        // initialisation, and that ends the list.
        for (int i = 0; i < 3; ++i)
            entries[i].ifa_next = &entries[i + 1];

        const QList<TAdapterFacts> adapters = CollectAdapters(entries);
        QCOMPARE(adapters.size(), 2);
        QCOMPARE(adapters[0].Name, QStringLiteral("kvtns-b0")); // index order
        QCOMPARE(adapters[0].Index, 3u);
        QCOMPARE(adapters[0].Type, quint32(ARPHRD_INFINIBAND));
        // An interface with a link entry but no IPv4 address is still listed, with no addresses.
        QVERIFY(adapters[0].Addresses.isEmpty());
        QCOMPARE(adapters[1].Name, QStringLiteral("kvtns-a0"));
        QCOMPARE(adapters[1].Index, 7u);
        QCOMPARE(adapters[1].Type, quint32(ARPHRD_ETHER));
        QCOMPARE(adapters[1].Addresses.size(), 1);
        QCOMPARE(adapters[1].Addresses[0].Address, QStringLiteral("10.1.2.3"));
        QCOMPARE(adapters[1].Addresses[0].Mask, QStringLiteral("255.255.255.0"));
        QCOMPARE(TAdapter::FromFacts(adapters[1]).MacAddress, QStringLiteral("02-AA-BB-CC-DD-EE"));
        QCOMPARE(TAdapter::FromFacts(adapters[0]).MacAddress, QStringLiteral("02-AB-CD-EF-01-02"));
    }

    void oneConnectedAdapter()
    {
        TFakeAdapterSource source;
        TFakeProcessList processes;
        TFakeSystemdUnits units;
        TAdapterFacts a =
            Adapter(QStringLiteral("enp3s0"), QStringLiteral("192.168.1.10"), QStringLiteral("255.255.255.0"),
                    QStringLiteral("192.168.1.1"), QStringLiteral("192.168.1.1"));
        a.ConnectionName = QStringLiteral("Проводное подключение 1");
        source.Adapters = {a};
        source.Dns = {QStringLiteral("10.0.0.1"), QStringLiteral("10.0.0.2")};
        // Only this flag is set after the reset. The internet row therefore reads as passed, while
        // the provider ping, which depends on ServerReachable, reads as failed.
        AppState().NetConnected = true;
        const TSupportPageContent page = BuildSupportPage(AppState());
        QCOMPARE(page.Sheets.size(), 1);
        const TInterfaceSheet &s = page.Sheets[0];
        QCOMPARE(s.Caption, QStringLiteral("Интерфейс 1"));
        // The connection's name follows the interface name in brackets.
        QCOMPARE(s.Name, QStringLiteral("enp3s0 (Проводное подключение 1)"));
        QStringList rows;
        for (const TSupportRow &r : s.Rows)
            rows << r.Parameter + u'=' + r.Value;
        QCOMPARE(rows, (QStringList{"MAC адрес=00-1A-2B-3C-4D-5E", "IP адрес=192.168.1.10", "IP маска=255.255.255.0",
                                    "IP шлюза=192.168.1.1", "Маска шлюза=0.0.0.0", "DHCP статус=включен",
                                    "DHCP сервер=192.168.1.1"}));
        QCOMPARE(s.ActiveText, QStringLiteral("подключен"));
        QCOMPARE(s.ActiveColor, 0x008000u);

        rows.clear();
        for (const TSupportRow &r : page.SystemInfo)
            rows << r.Parameter + u'=' + r.Value;
        // The process and unit fakes are left empty, so neither an antivirus nor a firewall is
        // found and both rows show the placeholder.
        QCOMPARE(rows, (QStringList{"ОС=Linux 6.1.0 Debian GNU/Linux 12", "Компьютер=host", "Пользователь=ivan",
                                    "Антивирус=<не определен>", "Брандмауэр=<не определен>"}));
        rows.clear();
        for (const TSupportRow &r : page.NetworkInfo)
            rows << r.Parameter + u'=' + r.Value;
        QCOMPARE(rows, (QStringList{"Подключение интернета=пройден", "Пинг сервера провайдера=не пройден",
                                    "Локальный IP адрес=192.168.1.10", "Локальный DHCP адрес=192.168.1.1",
                                    "Локальный DNS адрес=10.0.0.2; 10.0.0.1", "Локальный адрес Шлюза=192.168.1.1"}));
    }

    // Adapters as (name, address, gateway, dhcp server); "" for none.
    void gatheredValues_data()
    {
        QTest::addColumn<QList<TAdapterFacts>>("adapters");
        QTest::addColumn<QStringList>("active");
        QTest::addColumn<QString>("ip");
        QTest::addColumn<QString>("dhcp");
        QTest::addColumn<QString>("gateway");
        const QString m = QStringLiteral("255.0.0.0");
        QTest::newRow("disconnected first")
            << QList<TAdapterFacts>{Adapter("a", "0.0.0.0", "0.0.0.0", "10.9.9.9", "10.9.9.8"),
                                    Adapter("b", "10.0.0.5", m, "10.0.0.1", "10.0.0.2")}
            << QStringList{"интерфейс не активен", "подключен"} << "10.0.0.5"
            << "10.0.0.2"
            << "10.0.0.1";
        QTest::newRow("no address at all counts as 0.0.0.0")
            << QList<TAdapterFacts>{Adapter("a", ""), Adapter("b", "10.0.0.5", m)}
            << QStringList{"интерфейс не активен", "подключен"} << "10.0.0.5"
            << "0.0.0.0"
            << "0.0.0.0";
        // The values are looked up separately: the address comes from the first adapter, while the
        // gateway, which that one lacks, comes from the second.
        QTest::newRow("gateway from the second connected adapter")
            << QList<TAdapterFacts>{Adapter("a", "10.0.0.5", m), Adapter("b", "172.16.0.2", m, "172.16.0.1")}
            << QStringList{"подключен", "подключен"} << "10.0.0.5"
            << "0.0.0.0"
            << "172.16.0.1";
        QTest::newRow("gateway 0.0.0.0 skipped")
            << QList<TAdapterFacts>{Adapter("a", "10.0.0.5", m, "0.0.0.0"), Adapter("b", "10.1.0.5", m, "10.1.0.1")}
            << QStringList{"подключен", "подключен"} << "10.0.0.5"
            << "0.0.0.0"
            << "10.1.0.1";
        QTest::newRow("DHCP server 0.0.0.0 counts") << QList<TAdapterFacts>{Adapter("a", "10.0.0.5", m, {}, "0.0.0.0"),
                                                                            Adapter("b", "10.1.0.5", m, {}, "10.1.0.2")}
                                                    << QStringList{"подключен", "подключен"} << "10.0.0.5"
                                                    << "0.0.0.0"
                                                    << "0.0.0.0";
        QList<TAdapterFacts> six;
        for (int i = 0; i < 5; ++i)
            six << Adapter(QStringLiteral("dummy%1").arg(i), QString());
        six << Adapter("sixth", "10.6.0.5", m, "10.6.0.1", "10.6.0.2");
        QTest::newRow("sixth adapter neither shown nor counted")
            << six << QStringList(5, QStringLiteral("интерфейс не активен")) << "0.0.0.0"
            << "0.0.0.0"
            << "0.0.0.0";
        QTest::newRow("no adapters") << QList<TAdapterFacts>() << QStringList() << "0.0.0.0"
                                     << "0.0.0.0"
                                     << "0.0.0.0";
    }
    void gatheredValues()
    {
        QFETCH(QList<TAdapterFacts>, adapters);
        QFETCH(QStringList, active);
        QFETCH(QString, ip);
        QFETCH(QString, dhcp);
        QFETCH(QString, gateway);
        TFakeAdapterSource source;
        TFakeProcessList processes;
        TFakeSystemdUnits units;
        source.Adapters = adapters;
        const TSupportPageContent page = BuildSupportPage(AppState());
        QStringList shown;
        for (const TInterfaceSheet &s : page.Sheets) {
            shown << s.ActiveText;
            QCOMPARE(s.ActiveColor, s.ActiveText == QStringLiteral("подключен") ? 0x008000u : 0x800000u);
            // The MAC and DHCP status rows hold no IP address, so the filler for empty values does
            // not concern them.
            for (const TSupportRow &r : s.Rows)
                if (r.Parameter != QStringLiteral("MAC адрес") && r.Parameter != QStringLiteral("DHCP статус"))
                    QVERIFY2(!r.Value.isEmpty(), qPrintable(r.Parameter)); // empty shows as 0.0.0.0
        }
        QCOMPARE(shown, active);
        QCOMPARE(Value(page.NetworkInfo, QStringLiteral("Локальный IP адрес")), ip);
        QCOMPARE(Value(page.NetworkInfo, QStringLiteral("Локальный DHCP адрес")), dhcp);
        QCOMPARE(Value(page.NetworkInfo, QStringLiteral("Локальный адрес Шлюза")), gateway);
    }

    void dnsOrder_data()
    {
        QTest::addColumn<QStringList>("servers");
        QTest::addColumn<bool>("readable");
        QTest::addColumn<QString>("shown");
        QTest::newRow("last first") << QStringList{"10.0.0.1", "10.0.0.2", "10.0.0.3"} << true
                                    << "10.0.0.3; 10.0.0.2; 10.0.0.1";
        QTest::newRow("one") << QStringList{"10.0.0.1"} << true << "10.0.0.1";
        QTest::newRow("none") << QStringList() << true << "";
        // The source still holds a server here, but reading it fails, so the server must not be
        // shown.
        QTest::newRow("unreadable") << QStringList{"10.0.0.1"} << false << "";
    }
    void dnsOrder()
    {
        QFETCH(QStringList, servers);
        QFETCH(bool, readable);
        QFETCH(QString, shown);
        TFakeAdapterSource source;
        TFakeProcessList processes;
        TFakeSystemdUnits units;
        source.Dns = servers;
        source.DnsOk = readable;
        // The flag separates two cases with the same empty text: with no servers configured it
        // must become true, and with an unreadable source it must be false.
        bool ok = false;
        QCOMPARE(GetDnsServers(&ok), shown);
        QCOMPARE(ok, readable);
        QCOMPARE(Value(BuildSupportPage(AppState()).NetworkInfo, QStringLiteral("Локальный DNS адрес")), shown);
    }

    void inventoryFailureLeavesTheRest()
    {
        TFakeAdapterSource source;
        TFakeProcessList processes;
        TFakeSystemdUnits units;
        // Both network sources fail, yet the rows that come from processes, units and AppState()
        // must keep their values. The page then has no sheets but still its six network rows.
        source.AdaptersOk = false;
        source.DnsOk = false;
        processes.Paths = {QStringLiteral("/usr/sbin/clamd")};
        units.Active = {QStringLiteral("nftables.service")};
        AppState().ServerReachable = true;
        const TSupportPageContent page = BuildSupportPage(AppState());
        QVERIFY(page.Sheets.isEmpty());
        QCOMPARE(Value(page.SystemInfo, QStringLiteral("Антивирус")), QStringLiteral("ClamAV"));
        QCOMPARE(Value(page.SystemInfo, QStringLiteral("Брандмауэр")), QStringLiteral("Брандмауэр nftables"));
        QCOMPARE(Value(page.NetworkInfo, QStringLiteral("Пинг сервера провайдера")), QStringLiteral("пройден"));
        QCOMPARE(page.NetworkInfo.size(), 6);
    }

    void parsers()
    {
        // The addresses are hexadecimal with the lowest byte first: 010200C0 reads backwards as C0
        // 00 02 01, which is 192.0.2.1. In the flags, 1 means the route is up and 2 that it uses a
        // gateway, so a usable default route has 0003 and a zero destination and mask.
        const QByteArray route = "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
                                 "eth0\t000200C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n"
                                 "eth0\t0000000A\t0100000A\t0003\t0\t0\t0\t000000FF\t0\t0\t0\n"
                                 "eth0\t00000000\t010200C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n"
                                 "wlan0\t00000000\t0101A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n"
                                 "wlan0\t00000000\t0201A8C0\t0003\t0\t0\t50\t00000000\t0\t0\t0\n"
                                 "tun0\t00000000\t0101A8C0\t0002\t0\t0\t0\t00000000\t0\t0\t0\n"
                                 // A route to one network through a router, and no default route.
                                 "eth1\t0000630A\t0101A8C0\t0003\t0\t0\t0\t0000FFFF\t0\t0\t0\n";
        const QHash<QString, TIpv4Entry> gw = ParseProcNetRoute(route);
        // Only eth0 and wlan0 remain. tun0 has a default route whose flags, 0002, lack the up bit,
        // and eth1 has no default route.
        QCOMPARE(gw.size(), 2);
        QVERIFY(!gw.contains("eth1"));
        QCOMPARE(gw.value("eth0").Address, QStringLiteral("192.0.2.1")); // the default route wins
        QCOMPARE(gw.value("eth0").Mask, QStringLiteral("0.0.0.0"));
        // Of the two default routes the one with metric 50 beats the one with 600, although it
        // comes later in the table.
        QCOMPARE(gw.value("wlan0").Address, QStringLiteral("192.168.1.2")); // then the lower metric
        // Spaces around the keyword and the address are tolerated; comments, other keywords and a
        // nameserver line without an address add nothing.
        QCOMPARE(ParseResolvConf("# c\nnameserver 10.0.0.1\nsearch x\n nameserver  ::1 \nnameserver\n"),
                 (QStringList{"10.0.0.1", "::1"}));
    }

    // Where NetworkManager does not run the interface, the DHCP client's
    // lease files tell: systemd-networkd's, then dhclient's, then dhcpcd's.
    // The adapter is eth0, index 4, address 10.0.0.5; now is 2024-01-18 12:00 UTC.
    void dhcpFromLeaseFiles_data()
    {
        QTest::addColumn<QList<TFixtureFile>>("files");
        QTest::addColumn<QList<TNmDeviceFacts>>("devices"); // NetworkManager's
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("server");
        const QList<TNmDeviceFacts> noNm;
        // systemd-networkd names its lease files by interface index, so 4 has to match the index
        // given to the adapter in the test.
        const QString networkd = QStringLiteral("/run/systemd/netif/leases/4");
        const QByteArray networkdLease = "# This is private data. Do not parse.\n"
                                         "ADDRESS=10.0.0.5\nNETMASK=255.255.255.0\nROUTER=10.0.0.1\n"
                                         "SERVER_ADDRESS=10.0.0.2\nLIFETIME=3600\n";
        const QString debian = QStringLiteral("/var/lib/dhcp/dhclient.eth0.leases");
        // Writes one dhclient lease block. The domain name contains a semicolon and braces inside
        // its quotes, which would break a reader that splits on them without minding the quotes.
        // In the time lines the digit before the date is the day of the week.
        const auto dhclient = [](const char *iface, const char *address, const char *server, const char *expire) {
            return QByteArray("lease {\n  interface \"") + iface + "\";\n  fixed-address " + address +
                   ";\n  option subnet-mask 255.255.255.0;\n  option routers 10.0.0.1;\n"
                   "  option dhcp-lease-time 86400;\n  option dhcp-server-identifier " +
                   server + ";\n  option domain-name \"home; {lan}\";\n  renew 4 2024/01/18 11:00:00;\n  expire " +
                   expire + ";\n}\n";
        };
        const QByteArray future = "4 2024/01/18 20:00:00";
        // One second before the test's "now", so the lease has just expired.
        const QByteArray past = "4 2024/01/18 11:59:59";
        const QString dhcpcd = QStringLiteral("/var/lib/dhcpcd/eth0.lease");
        const QByteArray ack = Option(53, "05") + Option(54, "0a000003") + Option(51, "00000e10"); // 3600 s

        QTest::newRow("no client's files") << QList<TFixtureFile>() << noNm << false << "";
        QTest::newRow("networkd") << QList<TFixtureFile>{{networkd, networkdLease}} << noNm << true << "10.0.0.2";
        QTest::newRow("networkd, another interface's index")
            << QList<TFixtureFile>{{QStringLiteral("/run/systemd/netif/leases/5"), networkdLease}} << noNm << false
            << "";
        QTest::newRow("networkd, an address the adapter has not")
            << QList<TFixtureFile>{{networkd, QByteArray(networkdLease).replace("10.0.0.5", "10.0.0.9")}} << noNm
            << false << "";
        QTest::newRow("dhclient, the interface's last lease")
            << QList<TFixtureFile>{{debian, "default-duid \"\\000\\001\";\n" +
                                                dhclient("eth0", "10.0.0.5", "10.0.0.7", future) +
                                                dhclient("eth0", "10.0.0.5", "10.0.0.3", future) +
                                                dhclient("wlan0", "10.0.0.5", "10.0.0.8", future) +
                                                "lease6 {\n  interface \"eth0\";\n  ia-na 1a:2b { starts 1; }\n}\n"}}
            << noNm << true << "10.0.0.3";
        // The last lease decides even when it has expired: the reader must not fall back to the
        // earlier block, although that one is still valid.
        QTest::newRow("dhclient, the last lease expired")
            << QList<TFixtureFile>{{debian, dhclient("eth0", "10.0.0.5", "10.0.0.7", future) +
                                                dhclient("eth0", "10.0.0.5", "10.0.0.3", past)}}
            << noNm << false << "";
        // 1705608000 is 28800 seconds, or eight hours, after the test's "now".
        QTest::newRow("dhclient, epoch time")
            << QList<TFixtureFile>{{debian, dhclient("eth0", "10.0.0.5", "10.0.0.3", "epoch 1705608000")}} << noNm
            << true << "10.0.0.3";
        // The expiry equals "now" exactly, and that already counts as expired. The comment after
        // the semicolon must not upset the reading of the number.
        QTest::newRow("dhclient, epoch time passed")
            << QList<TFixtureFile>{{debian, dhclient("eth0", "10.0.0.5", "10.0.0.3",
                                                     "epoch 1705579200; # Thu Jan 18 12:00:00 2024")}}
            << noNm << false << "";
        QTest::newRow("dhclient, never expires")
            << QList<TFixtureFile>{{debian, dhclient("eth0", "10.0.0.5", "10.0.0.3", "never")}} << noNm << true
            << "10.0.0.3";
        QTest::newRow("dhclient, another interface only")
            << QList<TFixtureFile>{{debian, dhclient("eth1", "10.0.0.5", "10.0.0.3", future)}} << noNm << false << "";
        QTest::newRow("dhclient, the Red Hat folder")
            << QList<TFixtureFile>{{QStringLiteral("/var/lib/dhclient/dhclient-5d0b-eth0.lease"),
                                    dhclient("eth0", "10.0.0.5", "10.0.0.3", future)}}
            << noNm << true << "10.0.0.3";
        QTest::newRow("dhclient, the newest file")
            << QList<TFixtureFile>{{QStringLiteral("/var/lib/dhcp/dhclient.leases"),
                                    dhclient("eth0", "10.0.0.5", "10.0.0.7", future), 3600},
                                   {debian, dhclient("eth0", "10.0.0.5", "10.0.0.3", future), 60}}
            << noNm << true << "10.0.0.3";
        // The file is 600 seconds old and the lease runs for 3600, so it is still valid.
        QTest::newRow("dhcpcd") << QList<TFixtureFile>{{dhcpcd, DhcpReply("10.0.0.5", ack), 600}} << noNm << true
                                << "10.0.0.3";
        // An age equal to the lease time is already too old: 3600 seconds have passed out of 3600.
        QTest::newRow("dhcpcd, the lease time run out")
            << QList<TFixtureFile>{{dhcpcd, DhcpReply("10.0.0.5", ack), 3600}} << noNm << false << "";
        // A lease time of ffffffff means without end, so the file's great age does not matter.
        // Added to the file time as a plain number of seconds it would be a finite expiry.
        QTest::newRow("dhcpcd, an endless lease")
            << QList<TFixtureFile>{{dhcpcd, DhcpReply("10.0.0.5", Option(54, "0a000003") + Option(51, "ffffffff")),
                                    999999}}
            << noNm << true << "10.0.0.3";
        // For a wireless network the file name carries the network's name after the interface, so
        // looking for eth0.lease alone would miss it.
        QTest::newRow("dhcpcd, a wireless network's file")
            << QList<TFixtureFile>{{QStringLiteral("/var/lib/dhcpcd/eth0-Home Net.lease"), DhcpReply("10.0.0.5", ack)}}
            << noNm << true << "10.0.0.3";
        // The header and cookie take 240 bytes, option 53 three and option 54 six, which makes
        // 249. Cutting at 250 leaves option 51 with its code but no length or data; the whole
        // reply is rejected, although the server could already be read.
        QTest::newRow("dhcpcd, cut short")
            << QList<TFixtureFile>{{dhcpcd, DhcpReply("10.0.0.5", ack).left(250)}} << noNm << false << "";
        QTest::newRow("dhcpcd, a request not a reply")
            << QList<TFixtureFile>{{dhcpcd, DhcpReply("10.0.0.5", ack, 1)}} << noNm << false << "";
        // Message type 6 is a refusal, so the server it names has granted nothing.
        QTest::newRow("dhcpcd, a refusal")
            << QList<TFixtureFile>{{dhcpcd, DhcpReply("10.0.0.5", Option(53, "06") + Option(54, "0a000003"))}} << noNm
            << false << "";
        QTest::newRow("networkd before dhclient and dhcpcd")
            << QList<TFixtureFile>{{networkd, networkdLease},
                                   {debian, dhclient("eth0", "10.0.0.5", "10.0.0.3", future)},
                                   {dhcpcd, DhcpReply("10.0.0.5", ack)}}
            << noNm << true << "10.0.0.2";
        QTest::newRow("NetworkManager's word first")
            << QList<TFixtureFile>{{networkd, networkdLease}}
            << QList<TNmDeviceFacts>{{QStringLiteral("eth0"), QStringLiteral("Проводное"), true, "10.0.0.9"}} << true
            << "10.0.0.9";
        // A connection name shows that NetworkManager runs the device. Its answer that DHCP is off
        // is then final, and the lease file must not turn it on.
        QTest::newRow("NetworkManager's static connection")
            << QList<TFixtureFile>{{networkd, networkdLease}}
            << QList<TNmDeviceFacts>{{QStringLiteral("eth0"), QStringLiteral("Проводное"), false, {}}} << false << "";
        // Without a connection name the device is not NetworkManager's, so its false says nothing
        // about DHCP and the lease files are asked after all.
        QTest::newRow("a device NetworkManager leaves alone")
            << QList<TFixtureFile>{{networkd, networkdLease}}
            << QList<TNmDeviceFacts>{{QStringLiteral("eth0"), {}, false, {}}} << true << "10.0.0.2";
    }
    void dhcpFromLeaseFiles()
    {
        QFETCH(QList<TFixtureFile>, files);
        QFETCH(QList<TNmDeviceFacts>, devices);
        QFETCH(bool, enabled);
        QFETCH(QString, server);
        QTemporaryDir root;
        QVERIFY(root.isValid());
        SetSystemRoot(root.path());
        // The system root outlives the test function, and a failed check returns early. The guard
        // resets it in either case, and being declared after the folder it runs before the folder
        // is deleted.
        const auto restore = qScopeGuard([] { SetSystemRoot({}); });
        const QDateTime now(QDate(2024, 1, 18), QTime(12, 0), Qt::UTC);
        for (const TFixtureFile &f : files) {
            const QString path = SystemFilePath(f.Path);
            QVERIFY(QDir().mkpath(QFileInfo(path).path()));
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QCOMPARE(file.write(f.Content), f.Content.size());
            QVERIFY(file.flush()); // before the time is set, or the write would set it again
            QVERIFY(file.setFileTime(now.addSecs(-f.AgeSeconds), QFileDevice::FileModificationTime));
        }
        TAdapterFacts adapter = Adapter(QStringLiteral("eth0"), QStringLiteral("10.0.0.5"),
                                        QStringLiteral("255.255.255.0"), QStringLiteral("10.0.0.1"));
        // Matches the 4 in the networkd lease path; the file named 5 must stay without effect.
        adapter.Index = 4;
        TSystemFacts facts;
        facts.Gathered = true;
        // A row without devices stands for a system where NetworkManager does not run.
        facts.NetworkManagerRuns = !devices.isEmpty();
        facts.Devices = devices;
        // The time is passed in, so the expiry cases do not depend on the clock of the machine.
        ApplyNetworkFacts(adapter, facts, now);
        QCOMPARE(adapter.DhcpEnabled, enabled);
        QCOMPARE(adapter.DhcpServer, server);

        // As the page shows it.
        TFakeAdapterSource source;
        TFakeProcessList processes;
        TFakeSystemdUnits units;
        // The adapter goes to the page with the facts just applied, so the page rows must agree
        // with them; an empty server is shown as 0.0.0.0.
        source.Adapters = {adapter};
        const TSupportPageContent page = BuildSupportPage(AppState());
        QCOMPARE(Value(page.Sheets.value(0).Rows, QStringLiteral("DHCP статус")),
                 enabled ? QStringLiteral("включен") : QStringLiteral("выключен"));
        QCOMPARE(Value(page.Sheets.value(0).Rows, QStringLiteral("DHCP сервер")),
                 server.isEmpty() ? QStringLiteral("0.0.0.0") : server);
    }

    void linuxSourcesOnThisMachine()
    {
        QList<TAdapterFacts> adapters;
        QVERIFY(AdapterSource().ReadAdapters(adapters));
        // Starting from zero, the strict comparison below demands that the indexes are non-zero,
        // rising and without duplicates.
        quint32 last = 0;
        for (const TAdapterFacts &a : adapters) {
            QVERIFY(!a.Name.isEmpty());
            QVERIFY(a.Name != QStringLiteral("lo"));
            QVERIFY2(a.Index > last, qPrintable(a.Name));
            last = a.Index;
            for (const TIpv4Entry &e : a.Addresses)
                QVERIFY(IsAddress(e.Address) && IsAddress(e.Mask));
            QVERIFY(a.Gateway.Address.isEmpty() || IsAddress(a.Gateway.Address));
            QVERIFY(a.HardwareAddress.size() <= 32);
        }
        QStringList dns;
        // A machine may have no readable DNS settings, so a failure is accepted here, whereas
        // reading the adapters must succeed.
        if (AdapterSource().ReadDnsServers(dns))
            for (const QString &s : dns)
                QVERIFY2(IsAddress(s), qPrintable(s));

        const QStringList units{QStringLiteral("ufw.service"), QStringLiteral("nftables.service")};
        const TSystemFacts facts = GatherSystemFacts(units, 300, 1500);
        QVERIFY(facts.Gathered);
        // Each unit asked for must have an entry. Its state is not compared, since that depends on
        // what the machine has installed and running.
        for (const QString &u : units)
            QVERIFY(facts.UnitActiveStates.contains(u));
        for (const TNmDeviceFacts &d : facts.Devices)
            QVERIFY(!d.Interface.isEmpty());
        for (const QString &s : facts.ResolvedDns)
            QVERIFY2(IsAddress(s), qPrintable(s));
    }

    void cacheDeliversInTheBackground()
    {
        TSystemFactsCache &cache = TSystemFactsCache::Instance();
        (void)cache.Snapshot();
        // The first gathering ends and the next look has its facts.
        QTRY_VERIFY_WITH_TIMEOUT(cache.Snapshot().Gathered, 10000);
    }
};

QTEST_GUILESS_MAIN(TestSupportPage)
#include "tst_supportpage.moc"
