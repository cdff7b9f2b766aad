/*
 * Shows the tray icon through Qt and sends balloons to the desktop's notification service over
 * D-Bus, or to the icon itself when there is no session bus or the service fails. A balloon waits
 * until the service's capabilities are known, then goes out in an asynchronous Notify call; the
 * answer brings the id that later clicks and closings are matched by. A request counter in each
 * slot tells late answers from current ones. A timer watches for the tray and releases balloons
 * held back until the icon is visible. Clicks on either kind of balloon end in the same handlers.
 */
#include "platform/tray_gui.h"

#include "base/trace.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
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
// The notification service may be started on demand by the first call.
constexpr int kCallTimeoutMs = 10000;

// Stand in for Qt's tray check and the icon's balloon while set; an empty function means the real
// ones.
std::function<bool()> gTrayProbe;
std::function<void(const QString &, const QString &, TBalloonKind, int)> gIconBalloon;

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

// The key the notification service hands back for a balloon's button.
QString ActionKey(TBalloonAction action)
{
    switch (action) {
    case TBalloonAction::TopUp:
        return QStringLiteral("top-up");
    case TBalloonAction::None:
        break;
    }
    // The notification standard's key for a click on the balloon itself rather than on a button.
    return QStringLiteral("default");
}

// The reverse of ActionKey. An unknown key gives nullopt, which is not the same as None: None
// means the balloon was opened.
std::optional<TBalloonAction> ActionOfKey(const QString &key)
{
    for (const TBalloonAction action : {TBalloonAction::None, TBalloonAction::TopUp})
        if (key == ActionKey(action))
            return action;
    return std::nullopt;
}
} // namespace

TQtTrayIcon::TQtTrayIcon(QObject *parent) : QObject(parent)
{
    connect(&icon_, &QSystemTrayIcon::activated, this, &TQtTrayIcon::onActivated);
    connect(&icon_, &QSystemTrayIcon::messageClicked, this, &TQtTrayIcon::iconBalloonClicked);
    connect(&poll_, &QTimer::timeout, this, &TQtTrayIcon::pollTray);

    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        // No service name: naming one makes Qt look up its owner, blocking.
        // Only our own notification ids are acted on.
        bus.connect(QString(), kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                    SLOT(onActionInvoked(uint, QString)));
        bus.connect(QString(), kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                    SLOT(onNotificationClosed(uint, uint)));
        // Asked ahead of need, so the first balloon seldom has to wait for the answer.
        askCapabilities();
    }
}

TQtTrayIcon::~TQtTrayIcon()
{
    HideBalloon(TBalloonSlot::Account);
    HideBalloon(TBalloonSlot::Messages);
}

// Shared by all icons of the process. Show copies the number of quick polls, so a change to it
// counts from the next Show; the intervals are read at each poll.
void TQtTrayIcon::SetPollTimings(int quickMs, int quickPolls, int slowMs)
{
    kQuickPollMs = quickMs;
    kQuickPolls = quickPolls;
    kSlowPollMs = slowMs;
}

void TQtTrayIcon::SetTrayProbe(std::function<bool()> probe)
{
    gTrayProbe = std::move(probe);
}

void TQtTrayIcon::SetIconBalloon(std::function<void(const QString &, const QString &, TBalloonKind, int)> show)
{
    gIconBalloon = std::move(show);
}

void TQtTrayIcon::SetIcons(const QList<QIcon> &icons)
{
    icons_ = icons;
    // The index may have been chosen before the icons were there, or may point to a picture that
    // has now been replaced.
    if (iconIndex_ >= 0)
        SetIconIndex(iconIndex_);
}

void TQtTrayIcon::SetPopupMenu(QMenu *menu)
{
    icon_.setContextMenu(menu);
}

void TQtTrayIcon::Show()
{
    // Refilled only here, not when the tray comes or goes. With 20 polls of 3 s, a tray missing
    // from the start is reported at the 21st look, 60 s after Show.
    pollsLeft_ = kQuickPolls;
    pollTray();
}

void TQtTrayIcon::Hide()
{
    // The timer goes first, or the next poll would show the icon again.
    poll_.stop();
    pollsLeft_ = 0;
    HideBalloon(TBalloonSlot::Account);
    HideBalloon(TBalloonSlot::Messages);
    icon_.hide();
}

// One look for the tray. Each way out starts the timer again, quickly while polls are left and
// slowly afterwards, so the watch goes on until Hide stops it.
void TQtTrayIcon::pollTray()
{
    const bool available = gTrayProbe ? gTrayProbe() : QSystemTrayIcon::isSystemTrayAvailable();
    if (available) {
        poll_.stop();
        icon_.show();
        const bool changed = !trayAvailable_;
        // Set before the held balloons go out, because showAtIcon would otherwise just store them
        // again.
        trayAvailable_ = true;
        reportedMissing_ = false;
        // Qt drops a balloon asked for while the icon was not on show.
        for (TSlotState &slot : slots_) {
            if (slot.Pending) {
                // Copied and cleared before showing: showAtIcon may put the balloon back into
                // Pending, and clearing afterwards would lose it.
                const TBalloon balloon = *slot.Pending;
                slot.Pending.reset();
                showAtIcon(balloon);
            }
        }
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
        // Keeps the slow polls from reporting the same absence each time; a tray that is found
        // clears it.
        reportedMissing_ = true;
        emit trayAvailabilityChanged(false);
    }
    poll_.start(kSlowPollMs);
}

void TQtTrayIcon::SetHint(const QString &hint)
{
    hint_ = hint;
    icon_.setToolTip(DisplayLines(hint));
    Trace("hint", hint);
}

void TQtTrayIcon::ShowBalloon(const QString &title, const QString &text, TBalloonKind kind, int seconds,
                              TBalloonSlot slot, TUrgency urgency, TBalloonAction action)
{
    const TBalloon balloon{title, text, kind, seconds, slot, urgency, action};
    Trace("balloon", text);
    TSlotState &s = state(slot);
    // Outdates the slot's earlier calls: if one of them fails later, its old text is not shown at
    // the icon over this balloon.
    ++s.Request;
    s.Pending.reset();
    s.AwaitingCapabilities.reset();
    if (!QDBusConnection::sessionBus().isConnected()) {
        showAtIcon(balloon);
        return;
    }
    // Whether the body may be escaped depends on the service; ask first.
    if (capabilities_ != TCapabilities::Known) {
        // Sent by the answer's handler. When a question is already on its way askCapabilities does
        // nothing, and that answer serves this balloon too.
        s.AwaitingCapabilities = balloon;
        askCapabilities();
        return;
    }
    sendNotification(balloon, s.Request);
}

// Moves from Unknown to Asked to Known. Only Unknown starts a call, so there is one question at a
// time however many balloons wait for it.
void TQtTrayIcon::askCapabilities()
{
    if (capabilities_ != TCapabilities::Unknown)
        return;
    capabilities_ = TCapabilities::Asked;
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("GetCapabilities"));
    auto *watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call, kCallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        const QDBusPendingReply<QStringList> reply = *w;
        const bool known = !reply.isError();
        // Without a service the next balloon asks again: one may start later.
        capabilities_ = known ? TCapabilities::Known : TCapabilities::Unknown;
        // Stays false after a failed call, as nothing is known about the service then.
        bodyMarkup_ = known && reply.value().contains(QStringLiteral("body-markup"));
        for (TSlotState &slot : slots_) {
            if (!slot.AwaitingCapabilities)
                continue;
            const TBalloon balloon = *slot.AwaitingCapabilities;
            slot.AwaitingCapabilities.reset();
            if (known)
                sendNotification(balloon, slot.Request);
            else
                showAtIcon(balloon);
        }
    });
}

void TQtTrayIcon::sendNotification(const TBalloon &balloon, quint64 request)
{
    // A flat list of pairs, key and then caption; the key is what ActionInvoked brings back.
    QStringList actions{ActionKey(TBalloonAction::None), QStringLiteral("Открыть")};
    if (balloon.Action != TBalloonAction::None)
        actions << ActionKey(balloon.Action) << BalloonActionCaption(balloon.Action);
    QVariantMap hints;
    // The service expects this hint as a byte, hence uchar: an int would go over the bus as
    // another type. 2 is critical, 1 normal.
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue<uchar>(balloon.Urgency == TUrgency::Critical ? 2 : 1));
    // Account and server texts are text, never markup.
    QString body = DisplayLines(balloon.Text);
    // Escaped only for a service that reads markup; any other would show "a < b" as "a &lt; b".
    if (bodyMarkup_)
        body = body.toHtmlEscaped();
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    // The slot's last id asks the service to replace that balloon, and 0 asks for a new one. The
    // timeout is in milliseconds, so 5 seconds go out as 5000.
    call << balloon.Title << state(balloon.Slot).LastNotification << FreedesktopIcon(balloon.Kind) << balloon.Title
         << body << actions << hints << balloon.Seconds * 1000;
    auto *watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call, kCallTimeoutMs), this);
    // While this is above zero, onActionInvoked keeps clicks with unknown ids, since one of them
    // may belong to this call.
    ++notifyCallsPending_;
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, balloon, request](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        const QDBusPendingReply<uint> reply = *w;
        std::optional<TBalloonAction> early;
        if (!reply.isError()) {
            // The click signal can be handled before this answer tells us the id. The first stored
            // click for the id counts, and the rest are dropped with it.
            for (const TClick &click : std::as_const(earlyClicks_))
                if (click.Id == reply.value()) {
                    early = click.Action;
                    break;
                }
            earlyClicks_.removeIf([id = reply.value()](const TClick &click) { return click.Id == id; });
        }
        // With no call left unanswered, the remaining clicks belong to other programs.
        if (--notifyCallsPending_ == 0)
            earlyClicks_.clear();
        TSlotState &s = state(balloon.Slot);
        if (reply.isError()) {
            // The service may have gone or been replaced by one with other abilities, so the next
            // balloon asks again.
            capabilities_ = TCapabilities::Unknown;
            if (request == s.Request)
                showAtIcon(balloon);
            return;
        }
        const uint id = reply.value();
        const TShown shown{balloon.Slot, balloon.Action};
        // Recorded even for a balloon about to be closed, so it is known as ours until the service
        // reports it closed.
        ourNotifications_.insert(id, shown);
        // For a balloon sent as request 1, HideBalloon raises both Request and HiddenAt to 2, and
        // 2 > 1 closes it on arrival. A balloon shown after that is request 3 and stays.
        if (s.HiddenAt > request) {
            // Hidden while it was on its way.
            QDBusMessage close =
                QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("CloseNotification"));
            close << id;
            QDBusConnection::sessionBus().send(close);
        } else {
            s.LastNotification = id;
            Trace("balloon-shown", QString::number(id));
        }
        // Last: the handler may show or hide balloons itself.
        if (early)
            clicked(shown, *early);
    });
}

void TQtTrayIcon::showAtIcon(const TBalloon &balloon)
{
    if (!trayAvailable_ || !icon_.isVisible()) {
        // One per slot, the newest wins; pollTray shows it once the tray is there.
        state(balloon.Slot).Pending = balloon;
        return;
    }
    // Qt's click signal does not say which balloon was clicked, so the last one shown this way is
    // remembered.
    iconBalloon_ = {balloon.Slot, balloon.Action};
    if (gIconBalloon)
        gIconBalloon(balloon.Title, DisplayLines(balloon.Text), balloon.Kind, balloon.Seconds * 1000);
    else
        icon_.showMessage(balloon.Title, DisplayLines(balloon.Text), QtIcon(balloon.Kind), balloon.Seconds * 1000);
}

void TQtTrayIcon::HideBalloon(TBalloonSlot slot)
{
    TSlotState &s = state(slot);
    // Takes a number of its own, so calls sent before it are recognised as hidden when their
    // answers come.
    ++s.Request;
    s.HiddenAt = s.Request;
    s.Pending.reset();
    s.AwaitingCapabilities.reset();
    if (s.LastNotification != 0 && QDBusConnection::sessionBus().isConnected()) {
        QDBusMessage close =
            QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("CloseNotification"));
        close << s.LastNotification;
        QDBusConnection::sessionBus().send(close);
    }
    // The next balloon of the slot must start anew, not replace one that was closed.
    s.LastNotification = 0;
}

void TQtTrayIcon::SetIconIndex(int index)
{
    // Kept even when no icon has this index yet; SetIcons applies it later.
    iconIndex_ = index;
    Trace("icon", QString::number(index));
    if (index >= 0 && index < icons_.size())
        icon_.setIcon(icons_.at(index));
}

void TQtTrayIcon::onActivated(QSystemTrayIcon::ActivationReason reason)
{
    switch (reason) {
    case QSystemTrayIcon::Trigger:
        // A left click arrives as this single event, so it stands for both the press and the
        // click, in that order.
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

void TQtTrayIcon::onActionInvoked(uint id, const QString &key)
{
    const std::optional<TBalloonAction> action = ActionOfKey(key);
    if (!action)
        return;
    // The signal is broadcast for every program's notifications.
    if (!ourNotifications_.contains(id)) {
        // Possibly ours, its id not yet read from the answer to Notify; kept
        // until the calls on their way are answered, the latest few only.
        const TClick click{id, *action};
        if (notifyCallsPending_ > 0 && !earlyClicks_.contains(click)) {
            earlyClicks_.append(click);
            if (earlyClicks_.size() > 16)
                earlyClicks_.removeFirst();
        }
        return;
    }
    // value() gives a copy, so the handler may show or hide balloons without pulling the entry
    // away from under the call.
    clicked(ourNotifications_.value(id), *action);
}

void TQtTrayIcon::iconBalloonClicked()
{
    // Qt's own balloon has no buttons: a click on one that offers an action
    // takes it, as the balloon asks for nothing else.
    if (iconBalloon_.Action != TBalloonAction::None && OnBalloonAction) {
        clicked(iconBalloon_, iconBalloon_.Action);
        return;
    }
    // Also reached when an action was offered but nobody handles actions: the click then simply
    // opens.
    balloonOpened(iconBalloon_.Slot);
}

void TQtTrayIcon::clicked(const TShown &balloon, TBalloonAction action)
{
    if (action == TBalloonAction::None) {
        balloonOpened(balloon.Slot);
        return;
    }
    // Only the button the balloon had; anyone on the bus may send the signal.
    if (action != balloon.Action)
        return;
    Trace("balloon-action", BalloonActionCaption(action));
    if (OnBalloonAction)
        OnBalloonAction(balloon.Slot, action);
}

// OnBalloonClick is asked first; when it is unset or returns false, OnBalloonOpen is the default.
void TQtTrayIcon::balloonOpened(TBalloonSlot slot)
{
    Trace("balloon-click");
    if (OnBalloonClick && OnBalloonClick(slot))
        return;
    if (OnBalloonOpen)
        OnBalloonOpen();
}

// The signal comes for other programs' balloons too, and their ids match nothing here. For ours,
// the id is forgotten so that later clicks are not taken as ours and the next Notify does not try
// to replace a closed balloon.
void TQtTrayIcon::onNotificationClosed(uint id, uint)
{
    ourNotifications_.remove(id);
    for (TSlotState &s : slots_)
        if (s.LastNotification == id)
            s.LastNotification = 0;
}

void TQtMessageDialog::ShowMessage(TMessageType type, const QString &title, const QString &text)
{
    QMessageBox::Icon icon = QMessageBox::Information;
    if (type == TMessageType::Warning)
        icon = QMessageBox::Warning;
    else if (type == TMessageType::Error)
        icon = QMessageBox::Critical;
    QMessageBox box(icon, title, DisplayLines(text), QMessageBox::Ok);
    // Otherwise Qt guesses the format, and a text that looks like HTML would be rendered instead
    // of shown as written.
    box.setTextFormat(Qt::PlainText);
    // Returns when the box is closed, but runs an event loop meanwhile, so timers and D-Bus
    // answers are still handled.
    box.exec();
}
