// The tray icon as the program needs it. The Qt implementation lives in the
// ui library; tests use a recording one.
#pragma once

#include <QString>

#include <functional>

// The program's texts break lines with "\n\r"; shown on this desktop the
// carriage return would indent the next line.
inline QString DisplayLines(QString text)
{
    text.replace(QStringLiteral("\n\r"), QStringLiteral("\n"));
    return text;
}

enum class TBalloonKind { Info, Warning, Error };
// A balloon replaces only the last one of its own slot: the new-messages
// balloon must not take the low-balance alarm away.
enum class TBalloonSlot { Account, Messages };
inline constexpr int BalloonSlots = 2;
// Critical balloons stay until the user closes them, where the service allows.
enum class TUrgency { Normal, Critical };
// What a balloon offers besides opening it: a button, where the notification
// service shows buttons.
enum class TBalloonAction { None, TopUp };
enum class TTrayButton { Left, Right, Middle };

inline QString BalloonActionCaption(TBalloonAction action)
{
    switch (action) {
    case TBalloonAction::TopUp:
        return QStringLiteral("Пополнить счёт");
    case TBalloonAction::None:
        break;
    }
    return QString();
}

class ITrayIcon {
public:
    virtual ~ITrayIcon() = default;

    virtual void SetHint(const QString &hint) = 0;
    virtual QString Hint() const = 0;
    virtual void ShowBalloon(const QString &title, const QString &text, TBalloonKind kind, int seconds,
                             TBalloonSlot slot, TUrgency urgency, TBalloonAction action = TBalloonAction::None) = 0;
    virtual void HideBalloon(TBalloonSlot slot) = 0;
    virtual void SetIconIndex(int index) = 0;
    virtual int IconIndex() const = 0;
    // Takes the icon and its balloons off the desktop: the program is ending.
    virtual void Hide() = 0;

    // Events; each may be set or cleared at any time.
    // A click on a balloon of slot; false leaves it to the default (the
    // main window shows itself).
    std::function<bool(TBalloonSlot)> OnBalloonClick;
    // The action a balloon of slot offered was chosen.
    std::function<void(TBalloonSlot, TBalloonAction)> OnBalloonAction;
    std::function<void(TTrayButton)> OnMouseDown;
    std::function<void()> OnClick;
    std::function<void()> OnDoubleClick;
};

enum class TMessageType { Warning, Error, Information };

// The platform's modal message dialog with a single OK button.
class IMessageDialog {
public:
    virtual ~IMessageDialog() = default;
    virtual void ShowMessage(TMessageType type, const QString &title, const QString &text) = 0;
};
