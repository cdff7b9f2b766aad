/*
 * Turns a text into signals of AppEvents() for the tray hint, a balloon or a dialog, and
 * TNoticeTargets passes those signals on to the real tray and dialog. Signals are not stored, so a
 * notice sent before a TNoticeTargets exists is not shown by it later. The title comes from
 * AppState() at each call and must be set by then.
 */
#include "core/notices.h"

#include "core/appevents.h"
#include "core/appstate.h"

namespace {
void SetHint(const QString &text)
{
    emit AppEvents().trayHintChanged(ComposeTrayHint(text));
}

void ShowCutBalloon(const QString &text, TBalloonKind kind, TUrgency urgency,
                    TBalloonAction action = TBalloonAction::None)
{
    emit AppEvents().balloonShown(AppState().AppTitle.left(BalloonTitleLimit), text.left(BalloonTextLimit), kind,
                                  NoticeBalloonSeconds, urgency, action);
}

// Dialog form only where balloons are missing (the oldest systems and before
// the system identity is known).
bool UsesDialogs()
{
    const auto gen = AppState().SysIdentity.OsGeneration;
    return gen == osUnknown || gen == osWin95;
}
} // namespace

TNoticeTargets::TNoticeTargets(ITrayIcon *tray, IMessageDialog *dialog)
{
    TAppEvents &events = AppEvents();
    if (tray) {
        // context_ is the receiver, so its destruction ends the connections and the captured
        // pointers are no longer used. The tray and the dialog are not owned and must outlive this
        // object.
        QObject::connect(&events, &TAppEvents::trayHintChanged, &context_,
                         [tray](const QString &hint) { tray->SetHint(hint); });
        QObject::connect(&events, &TAppEvents::balloonShown, &context_,
                         [tray](const QString &title, const QString &text, TBalloonKind kind, int seconds,
                                TUrgency urgency, TBalloonAction action) {
                             tray->ShowBalloon(title, text, kind, seconds, TBalloonSlot::Account, urgency, action);
                         });
        QObject::connect(&events, &TAppEvents::balloonHidden, &context_,
                         [tray] { tray->HideBalloon(TBalloonSlot::Account); });
    }
    if (dialog)
        QObject::connect(&events, &TAppEvents::messageShown, &context_,
                         [dialog](TMessageType type, const QString &title, const QString &text) {
                             dialog->ShowMessage(type, title, text);
                         });
}

QString ComposeTrayHint(const QString &text)
{
    // The limit covers title and text together: a title of 24 characters plus the two separators
    // leaves 101 for the text.
    return (AppState().AppTitle + QStringLiteral("\n\r") + text).left(TrayHintLimit);
}

void ShowMessageDialog(TMessageType type, const QString &text)
{
    emit AppEvents().messageShown(type, AppState().AppTitle, text);
}

void ShowNotice(const QString &text, int kind, TUrgency urgency)
{
    // Hidden first, in the dialog form as well, so an outdated balloon does not stay beside the
    // new notice.
    emit AppEvents().balloonHidden();
    if (UsesDialogs()) {
        // A kind outside the enum shows as information.
        const TMessageType type = kind == nkWarning ? TMessageType::Warning
                                  : kind == nkError ? TMessageType::Error
                                                    : TMessageType::Information;
        ShowMessageDialog(type, text);
    } else {
        const TBalloonKind balloon = kind == nkWarning ? TBalloonKind::Warning
                                     : kind == nkError ? TBalloonKind::Error
                                                       : TBalloonKind::Info;
        ShowCutBalloon(text, balloon, urgency);
    }
    SetHint(text);
}

void ShowTrayStatus(const QString &text, bool withBalloon, TUrgency urgency, TBalloonAction action)
{
    SetHint(text);
    // Runs without a new balloon too: a status that only changes the hint still removes the old
    // one.
    emit AppEvents().balloonHidden();
    if (withBalloon)
        ShowCutBalloon(text, TBalloonKind::Info, urgency, action);
}
