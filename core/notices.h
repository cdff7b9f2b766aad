// How the program tells the user things: tray hint, balloon or dialog.
#pragma once

#include "platform/tray.h"

#include <QObject>
#include <QString>

enum TNoticeKind { nkWarning = 0, nkError = 1, nkInformation = 2 };

inline constexpr int TrayHintLimit = 127;
inline constexpr int BalloonTitleLimit = 63;
inline constexpr int BalloonTextLimit = 255;
inline constexpr int NoticeBalloonSeconds = 10;

// Shows the notices of AppEvents() on a tray and a message dialog (either may
// be null) for as long as it lives.
class TNoticeTargets {
public:
    TNoticeTargets(ITrayIcon *tray, IMessageDialog *dialog);
    TNoticeTargets(const TNoticeTargets &) = delete;
    TNoticeTargets &operator=(const TNoticeTargets &) = delete;

private:
    QObject context_;
};

QString ComposeTrayHint(const QString &text);

// The modal message dialog (no tray involved).
void ShowMessageDialog(TMessageType type, const QString &text);

// Both replace only the account's last balloon.
void ShowNotice(const QString &text, int kind, TUrgency urgency = TUrgency::Normal);
// action: the balloon's button, where the service shows them.
void ShowTrayStatus(const QString &text, bool withBalloon, TUrgency urgency = TUrgency::Normal,
                    TBalloonAction action = TBalloonAction::None);
