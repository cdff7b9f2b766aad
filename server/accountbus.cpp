/*
 * Publishes the account state as a D-Bus object and takes commands through it. Update builds a
 * snapshot from AppState() and the previous one, Publish stores it and signals only the properties
 * that differ, and handleMessage answers reads from the stored snapshot. The forecast arrives
 * separately through SetForecast and is tied to the login and threshold it was made for; when
 * either changes, it is cleared and forecastWanted is emitted. No signal goes out until Register
 * has succeeded.
 */
#include "server/accountbus.h"

#include "core/appevents.h"
#include "core/appstate.h"
#include "platform/activation.h"
#include "server/inetstatusthread.h"
#include "server/presentation.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDateTime>

#include <unistd.h>

namespace {
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");

// This text only describes the object, so it must be kept in step with
// TAccountSnapshot::Properties() and the branches of handleMessage. The type letters match the
// variants sent: d for double, b for bool, s for string, x for the 64-bit Updated.
const char *const kIntrospection = R"xml(  <interface name="org.kvtquelt.Account1">
    <property name="Balance" type="d" access="read"/>
    <property name="Credit" type="d" access="read"/>
    <property name="Blocked" type="b" access="read"/>
    <property name="InternetOn" type="b" access="read"/>
    <property name="Profile" type="s" access="read"/>
    <property name="Updated" type="x" access="read"/>
    <property name="Forecast" type="s" access="read"/>
    <property name="State" type="s" access="read"/>
    <method name="Refresh"/>
    <method name="SetInternet">
      <arg name="on" type="b" direction="in"/>
    </method>
  </interface>
  <interface name="org.freedesktop.DBus.Properties">
    <method name="Get">
      <arg name="interface_name" type="s" direction="in"/>
      <arg name="property_name" type="s" direction="in"/>
      <arg name="value" type="v" direction="out"/>
    </method>
    <method name="GetAll">
      <arg name="interface_name" type="s" direction="in"/>
      <arg name="properties" type="a{sv}" direction="out"/>
    </method>
    <method name="Set">
      <arg name="interface_name" type="s" direction="in"/>
      <arg name="property_name" type="s" direction="in"/>
      <arg name="value" type="v" direction="in"/>
    </method>
    <signal name="PropertiesChanged">
      <arg name="interface_name" type="s"/>
      <arg name="changed_properties" type="a{sv}"/>
      <arg name="invalidated_properties" type="as"/>
    </signal>
  </interface>
)xml";
} // namespace

QVariantMap TAccountSnapshot::Properties() const
{
    return {{QStringLiteral("Balance"), Balance},   {QStringLiteral("Credit"), Credit},
            {QStringLiteral("Blocked"), Blocked},   {QStringLiteral("InternetOn"), InternetOn},
            {QStringLiteral("Profile"), Profile},   {QStringLiteral("Updated"), QVariant::fromValue<qint64>(Updated)},
            {QStringLiteral("Forecast"), Forecast}, {QStringLiteral("State"), State}};
}

// Starts from a copy of the previous snapshot, so whatever is not overwritten carries over. The
// states are tested in order: blocked hides off, and off hides low. With the internet on and a
// threshold of 50, a balance of 40 gives "low" and a balance of exactly 50 gives "ok".
TAccountSnapshot NextSnapshot(const TAccountSnapshot &previous, const TAppState &s, qint64 now)
{
    TAccountSnapshot next = previous;
    next.Profile = s.ProfileName;
    // After a failed exchange only Profile and State change; Updated keeps the time of the last
    // good answer, so a reader can tell how old the figures are.
    if (s.LastErrorFlag || NoAccountData(s)) {
        next.State = QStringLiteral("offline");
        return next;
    }
    // A value the answer left out keeps what was known of it.
    if (s.Balance != NotReceived)
        next.Balance = double(s.Balance);
    if (s.Credit != NotReceived)
        next.Credit = double(s.Credit);
    // A flag that was not received counts as not blocked, unlike Balance and Credit, which keep
    // their earlier values.
    next.Blocked = s.IsBlocked != 0.0f && s.IsBlocked != NotReceived;
    next.InternetOn = !next.Blocked && s.IntStatus == 1.0f;
    next.Updated = now;
    if (next.Blocked)
        next.State = QStringLiteral("blocked");
    else if (!next.InternetOn)
        next.State = QStringLiteral("off");
    else if (double(LowBalanceThreshold(s)) > next.Balance)
        next.State = QStringLiteral("low");
    else
        next.State = QStringLiteral("ok");
    return next;
}

QVariantMap ChangedProperties(const TAccountSnapshot &before, const TAccountSnapshot &after)
{
    const QVariantMap a = before.Properties();
    const QVariantMap b = after.Properties();
    QVariantMap changed;
    // Both maps have the same fixed keys, so walking one of them finds every difference.
    for (auto it = b.cbegin(); it != b.cend(); ++it)
        if (a.value(it.key()) != it.value())
            changed.insert(it.key(), it.value());
    return changed;
}

TAccountBus::TAccountBus(QObject *parent) : QDBusVirtualObject(parent) {}

TAccountBus::~TAccountBus()
{
    if (registered_)
        QDBusConnection(connectionName_).unregisterObject(AccountObjectPath);
}

bool TAccountBus::Register(QDBusConnection bus)
{
    if (registered_ || !bus.isConnected())
        return false;
    // What is known already is there from the start, with no change to tell.
    Update();
    if (!bus.registerVirtualObject(AccountObjectPath, this))
        return false;
    // The name is enough to keep: QDBusConnection(name) gives back the same connection for sending
    // signals and for unregistering.
    connectionName_ = bus.name();
    registered_ = true;
    connect(&AppEvents(), &TAppEvents::accountStateChanged, this, &TAccountBus::Update);
    return true;
}

void TAccountBus::Update()
{
    TAccountSnapshot next = NextSnapshot(snapshot_, AppState(), QDateTime::currentSecsSinceEpoch());
    const bool ask = DropStaleForecast(next);
    // Publish comes before the emit. A slot that answered at once through SetForecast would
    // otherwise have its date overwritten by the cleared forecast in next.
    Publish(next);
    if (ask)
        emit forecastWanted(forecastFor_->Login, forecastFor_->Threshold);
}

// Starts from the stored snapshot instead of calling NextSnapshot, so the balance, State and
// Updated stay as they are.
void TAccountBus::CheckForecast()
{
    TAccountSnapshot next = snapshot_;
    const bool ask = DropStaleForecast(next);
    Publish(next);
    if (ask)
        emit forecastWanted(forecastFor_->Login, forecastFor_->Threshold);
}

bool TAccountBus::DropStaleForecast(TAccountSnapshot &next)
{
    const TForecastKey now{AppState().Login, LowBalanceThreshold(AppState())};
    if (!forecastFor_ || *forecastFor_ == now)
        return false;
    // Another account's date, or one for another threshold, is wrong
    // rather than late: none until the right one comes.
    next.Forecast.clear();
    // The new key is recorded before its date arrives, so the next call finds it equal and does
    // not ask again for the same login and threshold.
    forecastFor_ = now;
    return true;
}

void TAccountBus::SetForecast(const QString &login, int threshold, const QDate &date)
{
    const TForecastKey key{login, threshold};
    if (key != TForecastKey{AppState().Login, LowBalanceThreshold(AppState())})
        return; // made for a state that has passed
    // Kept for an invalid date too: having no forecast is then the answer for this login and
    // threshold, and it is not asked for again until one of them changes.
    forecastFor_ = key;
    TAccountSnapshot next = snapshot_;
    next.Forecast = date.isValid() ? date.toString(Qt::ISODate) : QString();
    Publish(next);
}

void TAccountBus::Publish(const TAccountSnapshot &next)
{
    // Compared before snapshot_ is replaced, or nothing would ever differ.
    const QVariantMap changed = ChangedProperties(snapshot_, next);
    snapshot_ = next;
    if (changed.isEmpty() || !registered_)
        return;
    QDBusMessage signal =
        QDBusMessage::createSignal(AccountObjectPath, kProperties, QStringLiteral("PropertiesChanged"));
    // The last argument lists properties announced without a value; it is empty because each
    // changed one travels with its new value.
    signal << AccountInterface << changed << QStringList();
    QDBusConnection(connectionName_).send(signal);
}

QString TAccountBus::introspect(const QString &) const
{
    return QString::fromLatin1(kIntrospection);
}

bool TAccountBus::CallerIsOurs(const QDBusMessage &message, const QDBusConnection &connection)
{
    const QString sender = message.service();
    if (const auto known = callers_.constFind(sender); known != callers_.cend())
        return *known;
    // A session bus is the user's own, but one opened to others must not let
    // them read the account or switch the internet.
    const QDBusReply<uint> uid = connection.interface()->serviceUid(sender);
    const bool ours = uid.isValid() && uid.value() == uint(getuid());
    // Names of callers that have left are not removed one by one, so the cache is emptied once it
    // holds 257. That costs one fresh query for each caller still around.
    if (callers_.size() > 256)
        callers_.clear();
    callers_.insert(sender, ours);
    return ours;
}

bool TAccountBus::handleMessage(const QDBusMessage &message, const QDBusConnection &connection)
{
    // Returning false leaves the message to Qt as unhandled; true means it was answered here.
    if (message.type() != QDBusMessage::MethodCallMessage)
        return false;
    const QString iface = message.interface();
    const QString member = message.member();
    // D-Bus lets a caller leave the interface out, so an empty one is accepted.
    if (iface != kProperties && iface != AccountInterface && !iface.isEmpty())
        return false;
    const auto reply = [&](const QDBusMessage &answer) {
        connection.send(answer);
        return true;
    };
    if (!CallerIsOurs(message, connection))
        return reply(message.createErrorReply(QDBusError::AccessDenied,
                                              QStringLiteral("Only the owner of this session may do that.")));
    const QVariantList args = message.arguments();
    const QVariantMap properties = snapshot_.Properties();
    if (member == QLatin1String("GetAll") && args.size() == 1) {
        // GetAll for a different interface gives an empty map, while Get answers the same mistake
        // with an error.
        const QString asked = args[0].toString();
        return reply(message.createReply(asked.isEmpty() || asked == AccountInterface ? properties : QVariantMap()));
    }
    if (member == QLatin1String("Get") && args.size() == 2) {
        if (args[0].toString() != AccountInterface || !properties.contains(args[1].toString()))
            return reply(message.createErrorReply(QDBusError::UnknownProperty, args[1].toString()));
        // The out argument is declared as v, so the value is wrapped in QDBusVariant; a bare
        // double would go out as d.
        return reply(message.createReply(QVariant::fromValue(QDBusVariant(properties.value(args[1].toString())))));
    }
    if (member == QLatin1String("Set") && iface == kProperties)
        return reply(message.createErrorReply(QDBusError::PropertyReadOnly, QStringLiteral("Read-only property")));
    if (member == QLatin1String("Refresh") && args.isEmpty()) {
        // The reply goes first because RequestAccountStatus may ask the user for a password, and
        // the caller should not wait for that. It means the request was taken, not that the
        // account was refreshed.
        reply(message.createReply());
        RequestAccountStatus(TSwitchRequest::None);
        return true;
    }
    // The type must be a real boolean: an integer 1 falls through to the UnknownMethod reply.
    if (member == QLatin1String("SetInternet") && args.size() == 1 && args[0].userType() == QMetaType::Bool) {
        reply(message.createReply());
        // What the tray's switch command does.
        RequestAccountStatus(args[0].toBool() ? TSwitchRequest::On : TSwitchRequest::Off);
        return true;
    }
    return reply(message.createErrorReply(QDBusError::UnknownMethod, member));
}
