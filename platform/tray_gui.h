// The tray icon over QSystemTrayIcon, with balloons through the desktop's
// notification service when it has one.
#pragma once

#include "platform/tray.h"

#include <QIcon>
#include <QList>
#include <QObject>
#include <QSystemTrayIcon>
#include <QTimer>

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
    // How long to look for a tray before giving up (tests shorten it).
    static void SetPollTimings(int quickMs, int quickPolls, int slowMs);

    void SetHint(const QString &hint) override;
    QString Hint() const override { return hint_; }
    void ShowBalloon(const QString &title, const QString &text, TBalloonKind kind, int seconds) override;
    void HideBalloon() override;
    void SetIconIndex(int index) override;
    int IconIndex() const override { return iconIndex_; }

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
    bool notificationServiceAvailable() const;

    QSystemTrayIcon icon_;
    QList<QIcon> icons_;
    QString hint_;
    int iconIndex_ = -1;
    QTimer poll_;
    int pollsLeft_ = 0;
    bool trayAvailable_ = false;
    bool reportedMissing_ = false;
    uint lastNotification_ = 0;
    QList<uint> ourNotifications_;
};

class TQtMessageDialog : public IMessageDialog {
public:
    void ShowMessage(TMessageType type, const QString &title, const QString &text) override;
};
