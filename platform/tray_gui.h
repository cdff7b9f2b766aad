// The tray icon over QSystemTrayIcon, with balloons through the desktop's
// notification service when it has one.
#pragma once

#include "platform/tray.h"

#include <QHash>
#include <QIcon>
#include <QList>
#include <QObject>
#include <QSystemTrayIcon>
#include <QTimer>

#include <array>
#include <functional>
#include <optional>

class QMenu;

class TQtTrayIcon : public QObject, public ITrayIcon {
    Q_OBJECT

public:
    explicit TQtTrayIcon(QObject *parent = nullptr);
    ~TQtTrayIcon() override;

    void SetIcons(const QList<QIcon> &icons);
    void SetPopupMenu(QMenu *menu);
    // Shows the icon as soon as the desktop has a tray; until then it polls.
    void Show();
    bool TrayAvailable() const { return trayAvailable_; }
    bool IconShown() const { return icon_.isVisible(); }
    // How long to look for a tray before giving up (tests shorten it).
    static void SetPollTimings(int quickMs, int quickPolls, int slowMs);
    // Seams for tests: whether the desktop has a tray, and what shows a
    // balloon at the icon itself. Empty restores Qt's.
    static void SetTrayProbe(std::function<bool()> probe);
    static void SetIconBalloon(std::function<void(const QString &, const QString &, TBalloonKind, int)> show);

    // What opening a balloon does when no OnBalloonClick handler is set
    // (the main window shows itself).
    std::function<void()> OnBalloonOpen;

    void SetHint(const QString &hint) override;
    QString Hint() const override { return hint_; }
    void ShowBalloon(const QString &title, const QString &text, TBalloonKind kind, int seconds, TBalloonSlot slot,
                     TUrgency urgency, TBalloonAction action = TBalloonAction::None) override;
    void HideBalloon(TBalloonSlot slot) override;
    void SetIconIndex(int index) override;
    int IconIndex() const override { return iconIndex_; }
    // Until the next Show(): no poll brings the icon back.
    void Hide() override;

signals:
    // False once the desktop had no tray for the whole grace period; true when
    // one appears later.
    void trayAvailabilityChanged(bool available);

private slots:
    void onActivated(QSystemTrayIcon::ActivationReason reason);
    void onActionInvoked(uint id, const QString &action);
    void onNotificationClosed(uint id, uint reason);
    void pollTray();

private:
    struct TBalloon {
        QString Title;
        QString Text;
        TBalloonKind Kind = TBalloonKind::Info;
        int Seconds = 0;
        TBalloonSlot Slot = TBalloonSlot::Account;
        TUrgency Urgency = TUrgency::Normal;
        TBalloonAction Action = TBalloonAction::None;
    };
    // A balloon of ours on show with the notification service.
    struct TShown {
        TBalloonSlot Slot = TBalloonSlot::Account;
        TBalloonAction Action = TBalloonAction::None;
    };
    // A click on a balloon (Action None) or on its button.
    struct TClick {
        uint Id = 0;
        TBalloonAction Action = TBalloonAction::None;
        bool operator==(const TClick &) const = default;
    };
    // What each slot shows and has asked for; slots never touch each other.
    struct TSlotState {
        uint LastNotification = 0;
        // Every show and hide is a new request; an answer to an older one
        // does not override it.
        quint64 Request = 0;
        quint64 HiddenAt = 0;
        // The latest balloon while the service's capabilities are being asked.
        std::optional<TBalloon> AwaitingCapabilities;
        // The latest balloon asked for before the icon was on show.
        std::optional<TBalloon> Pending;
    };
    void balloonOpened(TBalloonSlot slot);
    void clicked(const TShown &balloon, TBalloonAction action);
    void iconBalloonClicked();
    void askCapabilities();
    void sendNotification(const TBalloon &balloon, quint64 request);
    void showAtIcon(const TBalloon &balloon);
    TSlotState &state(TBalloonSlot slot) { return slots_[size_t(slot)]; }

    // A child, so that tests reach its balloon's click.
    QSystemTrayIcon icon_{this};
    QList<QIcon> icons_;
    QString hint_;
    int iconIndex_ = -1;
    QTimer poll_;
    int pollsLeft_ = 0;
    bool trayAvailable_ = false;
    bool reportedMissing_ = false;
    std::array<TSlotState, BalloonSlots> slots_;
    // Our notifications on show: the slot of each and what it offers.
    QHash<uint, TShown> ourNotifications_;
    // The balloon last shown at the icon itself.
    TShown iconBalloon_;
    // Notify calls not answered yet, and the clicks on ids meanwhile: QtDBus
    // may hand over the click before the answer that names the id, when the
    // main thread was busy as both arrived.
    int notifyCallsPending_ = 0;
    QList<TClick> earlyClicks_;
    enum class TCapabilities { Unknown, Asked, Known };
    TCapabilities capabilities_ = TCapabilities::Unknown;
    bool bodyMarkup_ = false;
};

class TQtMessageDialog : public IMessageDialog {
public:
    void ShowMessage(TMessageType type, const QString &title, const QString &text) override;
};
