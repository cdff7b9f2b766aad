// The D-Bus side of the support page against stand-in services on a private
// bus: NetworkManager, systemd-resolved and systemd.
#include "platform/adapters.h"
#include "platform/systemdunits.h"
#include "platform/systemfacts.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

#include <atomic>

// One DNS server as it travels on the bus: two integers and a byte array in one structure. The
// order of the fields in both operators is the wire format and must stay the same.
struct TDnsEntry {
    int Ifindex = 0;
    int Family = 0;
    QByteArray Address;
};
Q_DECLARE_METATYPE(TDnsEntry)

QDBusArgument &operator<<(QDBusArgument &arg, const TDnsEntry &e)
{
    // Without the structure markers the fields would go out as three separate values, and a list
    // of entries could not be built from them.
    arg.beginStructure();
    arg << e.Ifindex << e.Family << e.Address;
    arg.endStructure();
    return arg;
}

const QDBusArgument &operator>>(const QDBusArgument &arg, TDnsEntry &e)
{
    arg.beginStructure();
    arg >> e.Ifindex >> e.Family >> e.Address;
    arg.endStructure();
    return arg;
}

namespace {
const QString kNmPath = QStringLiteral("/org/freedesktop/NetworkManager");

// Plays all three services from one object. Calls are told apart by path and member alone; the
// interface and the name of the property asked for are not looked at.
class TFakeServices : public QDBusVirtualObject {
public:
    // Set by initTestCase to a real adapter of this machine where there is one, so the gathered
    // facts can be matched to it.
    QString DeviceName;
    QHash<QString, QString> UnitStates; // units systemd has loaded

    QString introspect(const QString &) const override { return {}; }
    // Sends the answer itself and returns true on every path, which tells Qt that the call has
    // been dealt with. The branches that send an error return early; the others fill reply and
    // share the send at the end.
    bool handleMessage(const QDBusMessage &m, const QDBusConnection &bus) override
    {
        const QString path = m.path();
        const QString member = m.member();
        const QList<QVariant> a = m.arguments();
        QList<QVariant> reply;
        if (path == kNmPath && member == QLatin1String("GetDevices")) {
            reply << QVariant::fromValue(QList<QDBusObjectPath>{QDBusObjectPath(kNmPath + "/Devices/1"),
                                                                QDBusObjectPath(kNmPath + "/Devices/2")});
        } else if (path == kNmPath + "/Devices/1" && member == QLatin1String("GetAll")) {
            reply << QVariantMap{
                {"Interface", DeviceName},
                {"ActiveConnection", QVariant::fromValue(QDBusObjectPath(kNmPath + "/ActiveConnection/7"))},
                {"Dhcp4Config", QVariant::fromValue(QDBusObjectPath(kNmPath + "/DHCP4Config/3"))}};
        } else if (path == kNmPath + "/Devices/2" && member == QLatin1String("GetAll")) {
            // The path "/" means "no object" here: this device has no connection and no DHCP data,
            // so the gathered entry must leave both empty.
            reply << QVariantMap{{"Interface", QStringLiteral("wlan9")},
                                 {"ActiveConnection", QVariant::fromValue(QDBusObjectPath("/"))},
                                 {"Dhcp4Config", QVariant::fromValue(QDBusObjectPath("/"))}};
        } else if (path == kNmPath + "/ActiveConnection/7" && member == QLatin1String("Get")) {
            // A property read returns a variant, so the value is wrapped in QDBusVariant; a bare
            // string would have another signature.
            reply << QVariant::fromValue(QDBusVariant(QStringLiteral("Проводное подключение 1")));
        } else if (path == kNmPath + "/DHCP4Config/3" && member == QLatin1String("Get")) {
            reply << QVariant::fromValue(
                QDBusVariant(QVariantMap{{"dhcp_server_identifier", QStringLiteral("192.168.1.1")},
                                         {"ip_address", QStringLiteral("192.168.1.10")}}));
        } else if (path == QLatin1String("/org/freedesktop/resolve1") && member == QLatin1String("Get")) {
            const QList<TDnsEntry> dns{{0, 2, QByteArray::fromHex("0a000001")},
                                       {2, 10, QByteArray::fromHex("20010db8000000000000000000000053")},
                                       {2, 2, QByteArray::fromHex("0a000002")},
                                       {3, 2, QByteArray::fromHex("0a000001")}};
            reply << QVariant::fromValue(QDBusVariant(QVariant::fromValue(dns)));
        } else if (path == QLatin1String("/org/freedesktop/systemd1") && member == QLatin1String("GetUnit")) {
            const QString unit = a.value(0).toString();
            if (!UnitStates.contains(unit)) {
                // An unknown unit is answered with an error, as for one that is not loaded; the
                // gathered state for it is then "inactive".
                bus.send(m.createErrorReply(QStringLiteral("org.freedesktop.systemd1.NoSuchUnit"), unit));
                return true;
            }
            // Dots become underscores, as a D-Bus path may not hold dots: ufw.service turns into
            // .../unit/ufw_service.
            reply << QVariant::fromValue(
                QDBusObjectPath("/org/freedesktop/systemd1/unit/" + QString(unit).replace('.', '_')));
        } else if (path.startsWith(QLatin1String("/org/freedesktop/systemd1/unit/")) &&
                   member == QLatin1String("Get")) {
            // The prefix is 31 characters long, so ufw_service remains and becomes ufw.service
            // again. This works for unit names that have no underscore of their own.
            const QString unit = path.mid(31).replace('_', '.');
            reply << QVariant::fromValue(QDBusVariant(UnitStates.value(unit)));
        } else {
            // An error ends an unexpected call at once, instead of leaving the caller to its
            // timeout.
            bus.send(m.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"), member));
            return true;
        }
        bus.send(m.createReply(reply));
        return true;
    }
};

TSystemFacts GatherInTheBackground(const QStringList &units)
{
    // The services answer on this thread, so the question goes from another.
    TSystemFacts facts;
    // Set after facts is assigned; being atomic, it also makes the finished facts visible to this
    // thread.
    std::atomic<bool> done{false};
    QThreadPool::globalInstance()->start([&] {
        facts = GatherSystemFacts(units, 2000, 5000);
        done = true;
    });
    // The wait runs the event loop, which lets the services answer. Aborting is deliberate: the
    // worker holds references to these locals, so returning early would leave it writing to a dead
    // stack frame.
    if (!QTest::qWaitFor([&] { return done.load(); }, 15000))
        qFatal("gathering did not end");
    return facts;
}
} // namespace

class TestSystemFacts : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;
    QProcess daemon_;
    TFakeServices services_;

private slots:
    void initTestCase()
    {
        const QString exe = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        // A skip in initTestCase skips the test functions of the whole class.
        if (exe.isEmpty())
            QSKIP("dbus-daemon is not installed");
        QVERIFY(dir_.isValid());
        const QString address = QStringLiteral("unix:path=") + dir_.filePath(QStringLiteral("bus"));
        // Without forking the daemon stays our child process, so kill() in the cleanup reaches it.
        daemon_.start(exe, {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                            QStringLiteral("--address=") + address, QStringLiteral("--print-address=1")});
        QVERIFY(daemon_.waitForStarted());
        // The printed address shows that the daemon is ready; waiting for a full line avoids
        // reading half of it.
        QVERIFY(QTest::qWaitFor([&] { return daemon_.canReadLine(); }, 10000));
        // The program's own "system bus" is this private one.
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", daemon_.readLine().trimmed());
        qDBusRegisterMetaType<TDnsEntry>();
        qDBusRegisterMetaType<QList<TDnsEntry>>();
        // The services get a named connection of their own, apart from the shared system bus
        // connection, so calls really pass through the daemon.
        QDBusConnection services = QDBusConnection::connectToBus(
            QString::fromLocal8Bit(qgetenv("DBUS_SYSTEM_BUS_ADDRESS")), QStringLiteral("fake-services"));
        QVERIFY(services.isConnected());
        for (const char *name :
             {"org.freedesktop.NetworkManager", "org.freedesktop.resolve1", "org.freedesktop.systemd1"})
            QVERIFY(services.registerService(QLatin1String(name)));
        // SubPath sends calls for any path below /org to the one object.
        QVERIFY(services.registerVirtualObject(QStringLiteral("/org"), &services_, QDBusConnection::SubPath));
        QList<TAdapterFacts> adapters;
        QVERIFY(AdapterSource().ReadAdapters(adapters));
        // A real name lets the adapter test join the facts to an adapter; eth0 serves when there
        // is none.
        services_.DeviceName = adapters.isEmpty() ? QStringLiteral("eth0") : adapters.first().Name;
        // firewalld.service is left out on purpose, to take the unknown unit path.
        services_.UnitStates = {{QStringLiteral("ufw.service"), QStringLiteral("active")},
                                {QStringLiteral("nftables.service"), QStringLiteral("inactive")}};
    }
    void cleanupTestCase()
    {
        // Background questions must end before the services and the daemon they talk to go away.
        QThreadPool::globalInstance()->waitForDone();
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-services"));
        daemon_.kill();
        daemon_.waitForFinished();
    }

    void gathersWhatTheServicesSay()
    {
        const TSystemFacts f = GatherInTheBackground(
            {QStringLiteral("firewalld.service"), QStringLiteral("ufw.service"), QStringLiteral("nftables.service")});
        QVERIFY(f.Gathered);
        QVERIFY(f.NetworkManagerRuns);
        QCOMPARE(f.Devices.size(), 2);
        QCOMPARE(f.Devices[0].Interface, services_.DeviceName);
        QCOMPARE(f.Devices[0].ConnectionName, QStringLiteral("Проводное подключение 1"));
        QVERIFY(f.Devices[0].Dhcp4);
        QCOMPARE(f.Devices[0].DhcpServer, QStringLiteral("192.168.1.1"));
        QCOMPARE(f.Devices[1].Interface, QStringLiteral("wlan9"));
        QVERIFY(!f.Devices[1].Dhcp4 && f.Devices[1].ConnectionName.isEmpty());
        QVERIFY(f.ResolvedRuns);
        // In the resolver's order, each once.
        QCOMPARE(f.ResolvedDns, (QStringList{"10.0.0.1", "2001:db8::53", "10.0.0.2"}));
        QCOMPARE(f.UnitActiveStates.value("firewalld.service"), QStringLiteral("inactive")); // not loaded
        QCOMPARE(f.UnitActiveStates.value("ufw.service"), QStringLiteral("active"));
        QCOMPARE(f.UnitActiveStates.value("nftables.service"), QStringLiteral("inactive"));
    }

    void freshUnitQuestion()
    {
        std::atomic<int> answers{0};
        // Both start values are the opposite of the expected answers, so a call that gave no real
        // answer would show.
        bool ufw = false;
        bool firewalld = true;
        QThreadPool::globalInstance()->start([&] {
            ufw = SystemdUnits().IsActive(QStringLiteral("ufw.service"), true);
            firewalld = SystemdUnits().IsActive(QStringLiteral("firewalld.service"), true);
            // Stored once after both calls, so seeing 2 means that both results are ready.
            answers = 2;
        });
        QTRY_COMPARE_WITH_TIMEOUT(answers.load(), 2, 15000);
        QVERIFY(ufw);
        QVERIFY(!firewalld);
    }

    void adaptersAndDnsTakeTheGatheredFacts()
    {
        TSystemFactsCache &cache = TSystemFactsCache::Instance();
        cache.WatchUnits({QStringLiteral("ufw.service")});
        // The spy is set up before the first Snapshot(), so the announcement cannot be missed.
        QSignalSpy changed(&cache, &TSystemFactsCache::changed);
        (void)cache.Snapshot();
        // A unit asked for anew starts a gathering; its new facts are announced.
        QTRY_VERIFY_WITH_TIMEOUT(changed.count() >= 1, 15000);
        QVERIFY(cache.Snapshot().NetworkManagerRuns);
        // Asked with false on the thread that plays the services, the answer must come from the
        // gathered facts: a blocking call from here would get no reply.
        QVERIFY(SystemdUnits().IsActive(QStringLiteral("ufw.service"), false));

        QList<TAdapterFacts> adapters;
        QVERIFY(AdapterSource().ReadAdapters(adapters));
        if (adapters.isEmpty())
            QSKIP("no network adapter besides loopback here");
        // The first adapter gave the fake device its name, so it is the one that receives the
        // connection and DHCP facts.
        QCOMPARE(adapters.first().ConnectionName, QStringLiteral("Проводное подключение 1"));
        QVERIFY(adapters.first().DhcpEnabled);
        QCOMPARE(adapters.first().DhcpServer, QStringLiteral("192.168.1.1"));
        QStringList dns;
        QVERIFY(AdapterSource().ReadDnsServers(dns));
        QCOMPARE(dns, (QStringList{"10.0.0.1", "2001:db8::53", "10.0.0.2"}));
    }
};

QTEST_GUILESS_MAIN(TestSystemFacts)
#include "tst_systemfacts.moc"
