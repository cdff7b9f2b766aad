// How the program tells the user things: tray hint, balloon or dialog.
#pragma once

#include "platform/tray.h"

#include <QString>

enum TNoticeKind { nkWarning = 0, nkError = 1, nkInformation = 2 };

inline constexpr int TrayHintLimit = 127;
inline constexpr int BalloonTitleLimit = 63;
inline constexpr int BalloonTextLimit = 255;
inline constexpr int NoticeBalloonSeconds = 10;

// The tray and the dialog the notices go to; either may be null (nothing is
// shown there then). Set once by the main window.
void SetNoticeTargets(ITrayIcon *tray, IMessageDialog *dialog);
ITrayIcon *NoticeTray();

QString ComposeTrayHint(const QString &text);

// The modal message dialog (no tray involved).
void ShowMessageDialog(TMessageType type, const QString &text);

void ShowNotice(const QString &text, int kind);
void ShowTrayStatus(const QString &text, bool withBalloon);
