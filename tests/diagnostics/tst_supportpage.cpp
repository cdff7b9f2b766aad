#include "common/fakediagnostics.h"
#include "common/testenv.h"
#include "core/appstate.h"
#include "diagnostics/ipinfo.h"
#include "diagnostics/supportpage.h"
#include "platform/systemfacts.h"

#include <QTest>

#include <arpa/inet.h>

namespace {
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

QString Value(const QList<TSupportRow> &rows, const QString &parameter)
{
    for (const TSupportRow &r : rows)
        if (r.Parameter == parameter)
            return r.Value;
    return QStringLiteral("<missing>");
}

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
        QTest::newRow("twenty bytes") << QByteArray(20, '\xff') << QStringList(20, QStringLiteral("FF")).join(u'-');
    }
    void macAddress()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        QCOMPARE(FormatMacAddress(bytes, int(bytes.size())), text);
        if (!bytes.isEmpty())
            QCOMPARE(FormatMacAddress(bytes, 0), QString());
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
        AppState().NetConnected = true;
        const TSupportPageContent page = BuildSupportPage(AppState());
        QCOMPARE(page.Sheets.size(), 1);
        const TInterfaceSheet &s = page.Sheets[0];
        QCOMPARE(s.Caption, QStringLiteral("Интерфейс 1"));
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
        QCOMPARE(ParseHardwareAddress("00:1a:2b:3c:4d:5e\n"), QByteArray::fromHex("001a2b3c4d5e"));
        QCOMPARE(ParseHardwareAddress("\n"), QByteArray());
        QCOMPARE(ParseHardwareAddress("00:1g:2b"), QByteArray());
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
        QCOMPARE(gw.size(), 2);
        QVERIFY(!gw.contains("eth1"));
        QCOMPARE(gw.value("eth0").Address, QStringLiteral("192.0.2.1")); // the default route wins
        QCOMPARE(gw.value("eth0").Mask, QStringLiteral("0.0.0.0"));
        QCOMPARE(gw.value("wlan0").Address, QStringLiteral("192.168.1.2")); // then the lower metric
        QCOMPARE(ParseResolvConf("# c\nnameserver 10.0.0.1\nsearch x\n nameserver  ::1 \nnameserver\n"),
                 (QStringList{"10.0.0.1", "::1"}));
    }

    void linuxSourcesOnThisMachine()
    {
        QList<TAdapterFacts> adapters;
        QVERIFY(AdapterSource().ReadAdapters(adapters));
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
        if (AdapterSource().ReadDnsServers(dns))
            for (const QString &s : dns)
                QVERIFY2(IsAddress(s), qPrintable(s));

        const QStringList units{QStringLiteral("ufw.service"), QStringLiteral("nftables.service")};
        const TSystemFacts facts = GatherSystemFacts(units, 300, 1500);
        QVERIFY(facts.Gathered);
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
