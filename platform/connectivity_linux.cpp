/*
 * Asks NetworkManager over the system bus whether there is a network and walks the getifaddrs list
 * only when it gives no verdict. The verdict is three-valued: 1 connected, 0 not connected, -1 no
 * answer, and only -1 leads to the interface walk. The loopback check stands apart and never
 * touches the bus.
 */
#include "platform/connectivity.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusReply>
#include <QVariant>

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

namespace {
const QString kNm = QStringLiteral("org.freedesktop.NetworkManager");

// NM_CONNECTIVITY_*: 1 none, 2 portal, 3 limited, 4 full; 0 unknown.
// NM_STATE_*: 50 connected local and above mean a link with an address.
int NetworkManagerVerdict()
{
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected() || !bus.interface() || !bus.interface()->isServiceRegistered(kNm).value())
        return -1;
    QDBusInterface nm(kNm, QStringLiteral("/org/freedesktop/NetworkManager"), kNm, bus);
    if (!nm.isValid())
        return -1;
    bool ok = false;
    const uint connectivity = nm.property("Connectivity").toUInt(&ok);
    // Portal (2) and limited (3) count as connected too. Unknown (0) or an unreadable property
    // falls through to State, where 70 gives 1 and 20 gives 0.
    if (ok && connectivity != 0)
        return connectivity >= 2 ? 1 : 0;
    const uint state = nm.property("State").toUInt(&ok);
    if (ok && state != 0)
        return state >= 50 ? 1 : 0;
    return -1;
}
} // namespace

bool AnyInterfaceUpWithIpv4()
{
    ifaddrs *list = nullptr;
    if (getifaddrs(&list) != 0)
        return false;
    bool found = false;
    for (ifaddrs *a = list; a && !found; a = a->ifa_next) {
        // ifa_addr may be null for an interface without an address, so it is tested before its
        // family is read.
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET)
            continue;
        const unsigned flags = a->ifa_flags;
        found = (flags & IFF_UP) && (flags & IFF_RUNNING) && !(flags & IFF_LOOPBACK);
    }
    freeifaddrs(list);
    return found;
}

bool LoopbackInterfaceUp()
{
    ifaddrs *list = nullptr;
    if (getifaddrs(&list) != 0)
        return false;
    bool found = false;
    for (ifaddrs *a = list; a && !found; a = a->ifa_next)
        found = (a->ifa_flags & IFF_LOOPBACK) && (a->ifa_flags & IFF_UP);
    freeifaddrs(list);
    return found;
}

bool SystemReportsNetwork()
{
    const int verdict = NetworkManagerVerdict();
    if (verdict >= 0)
        return verdict == 1;
    return AnyInterfaceUpWithIpv4();
}
