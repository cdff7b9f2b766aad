// Stands in for a running copy on the session bus of DBUS_SESSION_BUS_ADDRESS:
// owns the program's name and exports the account object the program exports,
// with a signed-in account, until killed. Prints "ready" once both are there.
#include "core/appstate.h"
#include "platform/activation.h"
#include "server/accountbus.h"

#include <QCoreApplication>
#include <QDBusConnection>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.registerService(ActivationServiceName)) {
        std::fprintf(stderr, "no session bus, or the name is taken\n");
        return 1;
    }
    TAppState &s = AppState();
    s.ProfileName = QStringLiteral("home");
    s.MinBalance = QStringLiteral("10");
    s.IsBlocked = 0;
    s.Credit = 0;
    s.Balance = 1234.5f;
    s.IntStatus = 1;
    TAccountBus account;
    if (!account.Register(bus)) {
        std::fprintf(stderr, "could not export the account object\n");
        return 1;
    }
    account.Update();
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}
