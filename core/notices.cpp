#include "core/notices.h"

#include "core/appstate.h"

namespace {
ITrayIcon *gTray = nullptr;
IMessageDialog *gDialog = nullptr;

void SetHint(const QString &text)
{
    if (gTray)
        gTray->SetHint(ComposeTrayHint(text));
}

void ShowCutBalloon(const QString &text, TBalloonKind kind)
{
    if (gTray)
        gTray->ShowBalloon(AppState().AppTitle.left(BalloonTitleLimit), text.left(BalloonTextLimit), kind,
                           NoticeBalloonSeconds);
}

// Dialog form only where balloons are missing (the oldest systems and before
// the system identity is known).
bool UsesDialogs()
{
    const auto gen = AppState().SysIdentity.OsGeneration;
    return gen == osUnknown || gen == osWin95;
}
} // namespace

void SetNoticeTargets(ITrayIcon *tray, IMessageDialog *dialog)
{
    gTray = tray;
    gDialog = dialog;
}

ITrayIcon *NoticeTray()
{
    return gTray;
}

QString ComposeTrayHint(const QString &text)
{
    return (AppState().AppTitle + QStringLiteral("\n\r") + text).left(TrayHintLimit);
}

void ShowMessageDialog(TMessageType type, const QString &text)
{
    if (gDialog)
        gDialog->ShowMessage(type, AppState().AppTitle, text);
}

void ShowNotice(const QString &text, int kind)
{
    if (gTray)
        gTray->HideBalloon();
    if (UsesDialogs()) {
        const TMessageType type = kind == nkWarning ? TMessageType::Warning
                                  : kind == nkError ? TMessageType::Error
                                                    : TMessageType::Information;
        ShowMessageDialog(type, text);
    } else {
        const TBalloonKind balloon = kind == nkWarning ? TBalloonKind::Warning
                                     : kind == nkError ? TBalloonKind::Error
                                                       : TBalloonKind::Info;
        ShowCutBalloon(text, balloon);
    }
    SetHint(text);
}

void ShowTrayStatus(const QString &text, bool withBalloon)
{
    SetHint(text);
    if (gTray)
        gTray->HideBalloon();
    if (withBalloon)
        ShowCutBalloon(text, TBalloonKind::Info);
}
