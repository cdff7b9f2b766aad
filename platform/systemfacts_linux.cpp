/*
 * Asks NetworkManager, systemd-resolved and systemd over the system bus and keeps the answers for
 * readers that must not wait. TBus makes the blocking calls under one time budget, and a failed
 * call yields an empty value, so a gathering always ends with whatever it got. The cache hands out
 * its last facts at once and, when they are stale, has a pool thread gather new ones. The result
 * is queued back to the cache's own thread, where Deliver stores it and reports a difference. A
 * mutex guards the cache's fields, and running_ keeps two gatherings from overlapping.
 */
#include "platform/systemfacts.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QMetaObject>
#include <QThreadPool>
#include <QVariantMap>

#include <arpa/inet.h>
#include <sys/socket.h>

namespace {
// kDbus and kNm serve both as service names and as the interface names of those services' main
// objects.
const QString kDbus = QStringLiteral("org.freedesktop.DBus");
const QString kProps = QStringLiteral("org.freedesktop.DBus.Properties");
const QString kNm = QStringLiteral("org.freedesktop.NetworkManager");
const QString kResolved = QStringLiteral("org.freedesktop.resolve1");
const QString kSystemd = QStringLiteral("org.freedesktop.systemd1");

// Gathered facts are asked for again after this long.
constexpr std::chrono::milliseconds kRefreshInterval{3000};

// One gathering's connection and clock. The budget runs from construction, so a TBus is made for
// one round of questions and not kept.
class TBus {
public:
    TBus(int callTimeoutMs, int totalBudgetMs)
        : bus_(QDBusConnection::systemBus()), callTimeout_(callTimeoutMs), budget_(totalBudgetMs)
    {
        clock_.start();
    }
    bool Connected() const { return bus_.isConnected(); }
    // Looked at before a call, not during it, so the last call may overrun the budget: with 1500
    // and 300 ms, one begun at 1400 may end at 1700.
    bool OutOfTime() const { return clock_.elapsed() > budget_; }

    // The reply's arguments; empty on an error, a timeout or when out of time.
    QList<QVariant> Call(const QString &service, const QString &path, const QString &iface, const QString &method,
                         const QList<QVariant> &args = {})
    {
        if (!Connected() || OutOfTime())
            return {};
        QDBusMessage m = QDBusMessage::createMethodCall(service, path, iface, method);
        m.setArguments(args);
        // Blocks this thread without running an event loop, so nothing else is handled here until
        // the answer or the timeout.
        const QDBusMessage reply = bus_.call(m, QDBus::Block, callTimeout_);
        if (reply.type() != QDBusMessage::ReplyMessage)
            return {};
        return reply.arguments();
    }
    QVariant Property(const QString &service, const QString &path, const QString &iface, const QString &name)
    {
        const QList<QVariant> r = Call(service, path, kProps, QStringLiteral("Get"), {iface, name});
        if (r.isEmpty())
            return {};
        // Get wraps the value in a D-Bus variant, which has to be taken off before callers can
        // convert it.
        return r.first().value<QDBusVariant>().variant();
    }
    QVariantMap AllProperties(const QString &service, const QString &path, const QString &iface)
    {
        const QList<QVariant> r = Call(service, path, kProps, QStringLiteral("GetAll"), {iface});
        if (r.isEmpty())
            return {};
        return qdbus_cast<QVariantMap>(r.first());
    }
    bool HasOwner(const QString &name)
    {
        const QList<QVariant> r =
            Call(kDbus, QStringLiteral("/org/freedesktop/DBus"), kDbus, QStringLiteral("NameHasOwner"), {name});
        return !r.isEmpty() && r.first().toBool();
    }

private:
    QDBusConnection bus_;
    int callTimeout_;
    int budget_;
    QElapsedTimer clock_;
};

// A missing or failed property gives an empty path here, while NetworkManager writes "/" for no
// object, so callers there test for both.
QString PathOf(const QVariant &v)
{
    return v.value<QDBusObjectPath>().path();
}

// The length is checked against the family because inet_ntop reads 4 or 16 bytes whatever the
// array holds. Anything else gives an empty string, which the caller skips.
QString AddressText(int family, const QByteArray &bytes)
{
    char text[INET6_ADDRSTRLEN] = {};
    if (family == AF_INET && bytes.size() == 4)
        return inet_ntop(AF_INET, bytes.constData(), text, sizeof text) ? QString::fromLatin1(text) : QString();
    if (family == AF_INET6 && bytes.size() == 16)
        return inet_ntop(AF_INET6, bytes.constData(), text, sizeof text) ? QString::fromLatin1(text) : QString();
    return {};
}

// a(iiay): interface index, address family, address bytes.
QStringList ParseResolvedDns(const QVariant &value)
{
    QStringList servers;
    if (!value.canConvert<QDBusArgument>())
        return servers;
    // Must stay const: the non-const beginStructure and endStructure are the overloads for
    // writing, which do not work on a received argument.
    const QDBusArgument arg = value.value<QDBusArgument>();
    arg.beginArray();
    while (!arg.atEnd()) {
        int ifindex = 0;
        int family = 0;
        QByteArray bytes;
        arg.beginStructure();
        arg >> ifindex >> family >> bytes;
        arg.endStructure();
        const QString text = AddressText(family, bytes);
        // A server set on several links is listed once, at its first place, so the resolver's
        // order is kept.
        if (!text.isEmpty() && !servers.contains(text))
            servers.append(text);
    }
    arg.endArray();
    return servers;
}

void GatherNetworkManager(TBus &bus, TSystemFacts &f)
{
    // Calling a service that is not running could make the bus start it; asking for an owner first
    // avoids that.
    if (!bus.HasOwner(kNm))
        return;
    f.NetworkManagerRuns = true;
    const QList<QVariant> r =
        bus.Call(kNm, QStringLiteral("/org/freedesktop/NetworkManager"), kNm, QStringLiteral("GetDevices"));
    if (r.isEmpty())
        return;
    const auto devices = qdbus_cast<QList<QDBusObjectPath>>(r.first());
    for (const QDBusObjectPath &device : devices) {
        // Keeps the devices read so far; the calls for the remaining ones would come back empty
        // anyway.
        if (bus.OutOfTime())
            return;
        const QVariantMap p =
            bus.AllProperties(kNm, device.path(), QStringLiteral("org.freedesktop.NetworkManager.Device"));
        TNmDeviceFacts d;
        d.Interface = p.value(QStringLiteral("Interface")).toString();
        // Also the way out when AllProperties failed and the map is empty.
        if (d.Interface.isEmpty())
            continue;
        const QString active = PathOf(p.value(QStringLiteral("ActiveConnection")));
        if (!active.isEmpty() && active != u'/')
            d.ConnectionName =
                bus.Property(kNm, active, QStringLiteral("org.freedesktop.NetworkManager.Connection.Active"),
                             QStringLiteral("Id"))
                    .toString();
        const QString dhcp = PathOf(p.value(QStringLiteral("Dhcp4Config")));
        if (!dhcp.isEmpty() && dhcp != u'/') {
            d.Dhcp4 = true;
            const QVariant options = bus.Property(
                kNm, dhcp, QStringLiteral("org.freedesktop.NetworkManager.DHCP4Config"), QStringLiteral("Options"));
            // A nested map normally arrives still packed as a QDBusArgument and needs qdbus_cast;
            // toMap serves a value that is already unpacked.
            const QVariantMap map =
                options.canConvert<QDBusArgument>() ? qdbus_cast<QVariantMap>(options) : options.toMap();
            d.DhcpServer = map.value(QStringLiteral("dhcp_server_identifier")).toString();
        }
        f.Devices.append(d);
    }
}

void GatherResolved(TBus &bus, TSystemFacts &f)
{
    if (!bus.HasOwner(kResolved))
        return;
    const QVariant dns = bus.Property(kResolved, QStringLiteral("/org/freedesktop/resolve1"),
                                      QStringLiteral("org.freedesktop.resolve1.Manager"), QStringLiteral("DNS"));
    if (!dns.isValid())
        return;
    f.ResolvedRuns = true;
    f.ResolvedDns = ParseResolvedDns(dns);
}

// Tells "inactive" from unknown: GetUnit fails for a unit that is not loaded, but once the bus is
// lost or the budget spent an empty reply says nothing about the unit, and the state stays empty.
QString UnitState(TBus &bus, const QString &unit)
{
    const QList<QVariant> r =
        bus.Call(kSystemd, QStringLiteral("/org/freedesktop/systemd1"),
                 QStringLiteral("org.freedesktop.systemd1.Manager"), QStringLiteral("GetUnit"), {unit});
    // A unit systemd has not loaded is not running.
    if (r.isEmpty())
        return bus.Connected() && !bus.OutOfTime() ? QStringLiteral("inactive") : QString();
    return bus
        .Property(kSystemd, PathOf(r.first()), QStringLiteral("org.freedesktop.systemd1.Unit"),
                  QStringLiteral("ActiveState"))
        .toString();
}
} // namespace

TSystemFacts GatherSystemFacts(const QStringList &units, int callTimeoutMs, int totalBudgetMs)
{
    TSystemFacts f;
    f.Gathered = true;
    TBus bus(callTimeoutMs, totalBudgetMs);
    // Asked once for all units. Units come before the other services, so they have the first claim
    // on the time budget.
    const bool systemd = !units.isEmpty() && bus.Connected() && bus.HasOwner(kSystemd);
    for (const QString &unit : units)
        f.UnitActiveStates.insert(unit, systemd ? UnitState(bus, unit) : QString());
    // Gathered is already set, so without a bus the cache waits out its refresh interval instead
    // of trying again at every Snapshot.
    if (!bus.Connected())
        return f;
    GatherNetworkManager(bus, f);
    GatherResolved(bus, f);
    return f;
}

QString QueryUnitActiveState(const QString &unit, int timeoutMs)
{
    // Room for the three calls made at most: NameHasOwner, GetUnit and the ActiveState property.
    // The default of 500 ms gives 1500 ms in all.
    TBus bus(timeoutMs, timeoutMs * 3);
    if (!bus.Connected() || !bus.HasOwner(kSystemd))
        return {};
    return UnitState(bus, unit);
}

TSystemFactsCache &TSystemFactsCache::Instance()
{
    // Never destroyed: a gathering still running at exit may deliver to it.
    static auto *cache = new TSystemFactsCache;
    return *cache;
}

// Returns without waiting for the gathering it starts, so the first caller gets facts with
// Gathered false and learns of the real ones through changed().
TSystemFacts TSystemFactsCache::Snapshot()
{
    QMutexLocker locker(&lock_);
    const bool stale =
        !facts_.Gathered || unitsAdded_ || std::chrono::steady_clock::now() - gatheredAt_ > kRefreshInterval;
    if (stale && !running_) {
        // Set while the lock is still held, so a second caller cannot start another gathering. The
        // lock is then let go because StartGathering takes it itself and QMutex is not recursive.
        running_ = true;
        locker.unlock();
        StartGathering();
        locker.relock();
    }
    return facts_;
}

void TSystemFactsCache::WatchUnits(const QStringList &units)
{
    QMutexLocker locker(&lock_);
    for (const QString &u : units) {
        if (units_.contains(u))
            continue;
        units_.append(u);
        unitsAdded_ = true;
    }
}

void TSystemFactsCache::StartGathering()
{
    QStringList units;
    {
        QMutexLocker locker(&lock_);
        units = units_;
        // Cleared together with the copy: a unit added after this point sets the flag again and
        // makes the next gathering due without the 3 s wait.
        unitsAdded_ = false;
    }
    // The global pool is waited for when the application object goes, so no
    // gathering outlives it.
    QThreadPool::globalInstance()->start([this, units] {
        const TSystemFacts facts = GatherSystemFacts(units);
        // Queued, so Deliver runs in the thread that first called Instance(), not in the pool's.
        // It needs that thread's event loop; until it has run, running_ stays true and no other
        // gathering starts.
        QMetaObject::invokeMethod(
            this, [this, facts] { Deliver(facts); }, Qt::QueuedConnection);
    });
}

void TSystemFactsCache::Deliver(const TSystemFacts &facts)
{
    bool differ = false;
    {
        QMutexLocker locker(&lock_);
        // Gathered takes part in the comparison, so the first delivery differs even when no
        // service answered.
        differ = !(facts == facts_);
        facts_ = facts;
        // The refresh interval counts from the delivery, not from the start of the gathering.
        gatheredAt_ = std::chrono::steady_clock::now();
        running_ = false;
    }
    // Emitted with the lock released: a slot called directly may ask for a Snapshot, which would
    // otherwise deadlock.
    if (differ)
        emit changed();
}
