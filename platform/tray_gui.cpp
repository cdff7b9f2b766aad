#include "platform/tray_gui.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusReply>
#include <QMenu>
#include <QMessageBox>

namespace {
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");

// About a minute of quick retries while the panel starts, then slow ones so
// a tray that appears later is still picked up.
int kQuickPollMs = 3000;
int kQuickPolls = 20;
int kSlowPollMs = 10000;

QSystemTrayIcon::MessageIcon QtIcon(TBalloonKind kind)
{
    switch (kind) {
    case TBalloonKind::Warning:
        return QSystemTrayIcon::Warning;
    case TBalloonKind::Error:
        return QSystemTrayIcon::Critical;
    case TBalloonKind::Info:
        break;
    }
    return QSystemTrayIcon::Information;
}

QString FreedesktopIcon(TBalloonKind kind)
{
    switch (kind) {
    case TBalloonKind::Warning:
        return QStringLiteral("dialog-warning");
    case TBalloonKind::Error:
        return QStringLiteral("dialog-error");
    case TBalloonKind::Info:
        break;
    }
    return QStringLiteral("dialog-information");
}
} // namespace

TQtTrayIcon::TQtTrayIcon(QObject *parent) : QObject(parent)
{
    connect(&icon_, &QSystemTrayIcon::activated, this, &TQtTrayIcon::onActivated);
    connect(&icon_, &QSystemTrayIcon::messageClicked, this, [this] {
        if (OnBalloonClick)
            OnBalloonClick();
    });
    connect(&poll_, &QTimer::timeout, this, &TQtTrayIcon::pollTray);

    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        bus.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                    SLOT(onActionInvoked(uint, QString)));
        bus.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                    SLOT(onNotificationClosed(uint, uint)));
    }
}

TQtTrayIcon::~TQtTrayIcon()
{
    HideBalloon();
}

void TQtTrayIcon::SetPollTimings(int quickMs, int quickPolls, int slowMs)
{
    kQuickPollMs = quickMs;
    kQuickPolls = quickPolls;
    kSlowPollMs = slowMs;
}

void TQtTrayIcon::SetIcons(const QList<QIcon> &icons)
{
    icons_ = icons;
    if (iconIndex_ >= 0)
        SetIconIndex(iconIndex_);
}

void TQtTrayIcon::SetPopupMenu(QMenu *menu)
{
    icon_.setContextMenu(menu);
}

void TQtTrayIcon::Show()
{
    pollsLeft_ = kQuickPolls;
    pollTray();
}

void TQtTrayIcon::pollTray()
{
    const bool available = QSystemTrayIcon::isSystemTrayAvailable();
    if (available) {
        poll_.stop();
        icon_.show();
        const bool changed = !trayAvailable_;
        trayAvailable_ = true;
        reportedMissing_ = false;
        if (changed)
            emit trayAvailabilityChanged(true);
        // The tray may go away with a restarted panel; keep watching.
        poll_.start(kSlowPollMs);
        return;
    }
    if (trayAvailable_) {
        trayAvailable_ = false;
        emit trayAvailabilityChanged(false);
    }
    if (pollsLeft_ > 0) {
        --pollsLeft_;
        poll_.start(kQuickPollMs);
        return;
    }
    if (!reportedMissing_) {
        reportedMissing_ = true;
        emit trayAvailabilityChanged(false);
    }
    poll_.start(kSlowPollMs);
}

void TQtTrayIcon::SetHint(const QString &hint)
{
    hint_ = hint;
    icon_.setToolTip(DisplayLines(hint));
}

bool TQtTrayIcon::notificationServiceAvailable() const
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    return bus.isConnected() && bus.interface() && bus.interface()->isServiceRegistered(kService).value();
}

void TQtTrayIcon::ShowBalloon(const QString &title, const QString &text, TBalloonKind kind, int seconds)
{
    if (notificationServiceAvailable()) {
        QDBusInterface notifications(kService, kPath, kInterface, QDBusConnection::sessionBus());
        const QStringList actions{QStringLiteral("default"), QStringLiteral("Открыть")};
        QVariantMap hints;
        hints.insert(QStringLiteral("urgency"), QVariant::fromValue<uchar>(kind == TBalloonKind::Info ? 1 : 2));
        const QDBusReply<uint> reply =
            notifications.call(QStringLiteral("Notify"), title, lastNotification_, FreedesktopIcon(kind), title,
                               DisplayLines(text), actions, hints, seconds * 1000);
        if (reply.isValid()) {
            lastNotification_ = reply.value();
            if (!ourNotifications_.contains(lastNotification_))
                ourNotifications_.append(lastNotification_);
            return;
        }
    }
    icon_.showMessage(title, DisplayLines(text), QtIcon(kind), seconds * 1000);
}

void TQtTrayIcon::HideBalloon()
{
    if (lastNotification_ != 0 && notificationServiceAvailable()) {
        QDBusInterface notifications(kService, kPath, kInterface, QDBusConnection::sessionBus());
        notifications.call(QDBus::NoBlock, QStringLiteral("CloseNotification"), lastNotification_);
    }
    lastNotification_ = 0;
}

void TQtTrayIcon::SetIconIndex(int index)
{
    iconIndex_ = index;
    if (index >= 0 && index < icons_.size())
        icon_.setIcon(icons_.at(index));
}

void TQtTrayIcon::onActivated(QSystemTrayIcon::ActivationReason reason)
{
    switch (reason) {
    case QSystemTrayIcon::Trigger:
        if (OnMouseDown)
            OnMouseDown(TTrayButton::Left);
        if (OnClick)
            OnClick();
        break;
    case QSystemTrayIcon::MiddleClick:
        if (OnMouseDown)
            OnMouseDown(TTrayButton::Middle);
        break;
    case QSystemTrayIcon::Context:
        if (OnMouseDown)
            OnMouseDown(TTrayButton::Right);
        break;
    case QSystemTrayIcon::DoubleClick:
        if (OnDoubleClick)
            OnDoubleClick();
        break;
    case QSystemTrayIcon::Unknown:
        break;
    }
}

void TQtTrayIcon::onActionInvoked(uint id, const QString &action)
{
    // The signal is broadcast for every program's notifications.
    if (!ourNotifications_.contains(id) || action != QLatin1String("default"))
        return;
    if (OnBalloonClick)
        OnBalloonClick();
}

void TQtTrayIcon::onNotificationClosed(uint id, uint)
{
    ourNotifications_.removeAll(id);
    if (id == lastNotification_)
        lastNotification_ = 0;
}

void TQtMessageDialog::ShowMessage(TMessageType type, const QString &title, const QString &text)
{
    QMessageBox::Icon icon = QMessageBox::Information;
    if (type == TMessageType::Warning)
        icon = QMessageBox::Warning;
    else if (type == TMessageType::Error)
        icon = QMessageBox::Critical;
    QMessageBox box(icon, title, DisplayLines(text), QMessageBox::Ok);
    box.exec();
}
