#include "platform/activation.h"

#include "platform/paths.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

bool SessionBusKnown()
{
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return true;
    const QString runtime = XdgRuntimeDir();
    if (runtime.isEmpty())
        return false;
    struct stat st {};
    const QByteArray socket = QFile::encodeName(runtime + QStringLiteral("/bus"));
    return stat(socket.constData(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_uid == getuid();
}

TActivationService::TActivationService(std::function<void()> onActivate, QObject *parent)
    : QObject(parent), onActivate_(std::move(onActivate))
{
}

TActivationService::~TActivationService()
{
    if (!registered_)
        return;
    QDBusConnection bus(connectionName_);
    bus.unregisterService(ActivationServiceName);
    bus.unregisterObject(ActivationObjectPath);
}

bool TActivationService::Register()
{
    if (!SessionBusKnown())
        return false;
    return Register(QDBusConnection::sessionBus());
}

bool TActivationService::Register(QDBusConnection bus)
{
    if (registered_ || !bus.isConnected())
        return false;
    if (!bus.registerObject(ActivationObjectPath, this, QDBusConnection::ExportScriptableSlots))
        return false;
    // Never queue for the name: a copy that does not own it is not the one a
    // second start should reach.
    if (!bus.registerService(ActivationServiceName)) {
        bus.unregisterObject(ActivationObjectPath);
        return false;
    }
    connectionName_ = bus.name();
    registered_ = true;
    return true;
}

void TActivationService::Activate()
{
    if (calledFromDBus()) {
        // A session bus is the user's own, but one opened to others must not
        // let them pop up our window.
        const QDBusReply<uint> uid = connection().interface()->serviceUid(message().service());
        if (!uid.isValid() || uid.value() != uint(getuid())) {
            sendErrorReply(QDBusError::AccessDenied, QStringLiteral("Only the owner of this session may do that."));
            return;
        }
    }
    if (onActivate_)
        onActivate_();
}

bool ActivateRunningInstance(int timeoutMs)
{
    if (!SessionBusKnown())
        return false;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(ActivationServiceName, ActivationObjectPath, ActivationInterface,
                                                       QStringLiteral("Activate"));
    // Never start a service for this: only a copy that runs may answer.
    call.setAutoStartService(false);
    const QDBusMessage reply = bus.call(call, QDBus::Block, timeoutMs);
    return reply.type() == QDBusMessage::ReplyMessage;
}
