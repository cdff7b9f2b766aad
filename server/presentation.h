// What the tray, the caption and the commands show for the last probe and
// exchange: a pure decision, applied by the main window's ShowAccountState.
#pragma once

#include "core/appstate.h"
#include "platform/tray.h"

#include <QString>

#include <optional>

inline constexpr int IconInetOn = 0;
inline constexpr int IconInetOff = 1;
inline constexpr int IconError = 2;

enum class TNoticeForm {
    Warning,        // ShowNotice(message, warning)
    StatusBalloon,  // ShowTrayStatus(message, true)
    StatusHintOnly, // ShowTrayStatus(message, false)
};

struct TPresentation {
    bool ExchangeFailed = false;
    int Icon = IconError;
    QString Caption;
    bool NewsEnabled = false;         // the news page
    bool AccountPagesEnabled = false; // messages and both statistics pages
    // A second notice of the data branch: the blocked warning comes first,
    // then (for an unblocked account) the status in the tray.
    std::optional<QString> BlockedNotice;
    std::optional<std::pair<TNoticeForm, QString>> Notice;
    // The notice's button: "Пополнить счёт" on the low-balance alarm.
    TBalloonAction NoticeAction = TBalloonAction::None;
    // The tray menu's "Пополнить счёт": while the balance is low, blocked or
    // not. Neither is offered when the edition has no payment page.
    bool TopUpInMenu = false;
    // The switch command's look, set only when data arrived: true is the
    // switch-off look ("Выкл. интернет").
    std::optional<bool> SwitchOffLook;
    bool LoadServiceMessages = false;
    // The failure branch clears the shown error; also the "Обновить" text
    // becomes the error text when there was none.
    bool ClearError = false;
};

bool NoAccountData(const TAppState &s);
// The options page's low-balance threshold, in roubles.
int LowBalanceThreshold(const TAppState &s);
// The alarm's rule: the balance, without the credit, below the threshold.
bool BalanceIsLow(const TAppState &s);

// Two decimals with the user's decimal separator and no grouping.
QString FormatBalance(float balance);

TPresentation PresentAccount(const TAppState &s);

// The switch command's captions.
inline const QString SwitchOnCaption = QStringLiteral("Вкл. интернет");
inline const QString SwitchOffCaption = QStringLiteral("Выкл. интернет");
