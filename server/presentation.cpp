/*
 * Turns a snapshot of the account state into the icon, caption, notices and menu switches to show,
 * and touches no window itself. PresentAccount first settles whether the exchange failed: a
 * failure picks one message and returns early, while received data goes on to the icon, the
 * blocked warning and the balance notice. Besides the state it is given, the code reads the
 * provider's payment address and the default locale. The alarm and the top-up menu item share one
 * low-balance rule, so they agree.
 */
#include "server/presentation.h"

#include "core/providerconfig.h"
#include "core/settings.h"

#include <QLocale>

namespace {
QString Status(const TAppState &s)
{
    // The two-string arg() fills both places in one pass, so a profile name that contains "%2" is
    // not expanded again.
    return QStringLiteral("Профиль: %1\n\rБаланс: %2 руб.").arg(s.ProfileName, FormatBalance(s.Balance));
}

} // namespace

int LowBalanceThreshold(const TAppState &s)
{
    // A threshold that is not a whole number falls back to the default one.
    bool ok = false;
    // " 50 " gives 50, while "" and "12.5" fail the conversion and give the default.
    const int v = s.MinBalance.trimmed().toInt(&ok);
    return ok ? v : settings_defaults::MinBalance.toInt();
}

bool BalanceIsLow(const TAppState &s)
{
    // The comparison is strict: a balance of 50 with a threshold of 50 is not low, 49.99 is.
    return double(LowBalanceThreshold(s)) > double(s.Balance);
}

bool NoAccountData(const TAppState &s)
{
    // One received figure is enough to count as data. Exact float comparison works here because a
    // missing field holds the constant itself, not a computed value.
    return s.IsBlocked == NotReceived && s.Credit == NotReceived && s.Balance == NotReceived &&
           s.IntStatus == NotReceived;
}

QString FormatBalance(float balance)
{
    // With a Russian locale 1234.5 becomes "1234,50"; without the option a separator would stand
    // after the 1.
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale.toString(double(balance), 'f', 2);
}

TPresentation PresentAccount(const TAppState &s)
{
    TPresentation p;
    p.Caption = s.AppTitle;
    // An answer with none of the four figures sets no error flag, so the missing data has to count
    // as a failure here too.
    p.ExchangeFailed = s.LastErrorFlag || NoAccountData(s);
    p.NewsEnabled = s.ServerReachable && !p.ExchangeFailed;
    p.AccountPagesEnabled = s.ServerReachable && !s.Login.isEmpty() && !s.Password.isEmpty() && !p.ExchangeFailed;

    if (p.ExchangeFailed) {
        QString message;
        // ServerReady means that network, server and credentials were all there, so the failure
        // came from the exchange and its own text is shown. Otherwise the probe's flags name the
        // cause, a missing network before a silent server.
        if (s.ServerReady) {
            p.Icon = IconError;
            message = s.LastErrorText.isEmpty()
                          ? QStringLiteral("Ошибка подключения. Нажмите \"Обновить\", чтобы узнать причину.")
                          : s.LastErrorText;
        } else if (!s.NetConnected) {
            p.Icon = IconError;
            message = QStringLiteral("Не обнаружено сетевого подключения! Проверьте подключение сетевой карты.");
            p.Caption = s.AppTitle + QStringLiteral(" Не обнаружено сетевого подключения!");
        } else if (!s.ServerReachable) {
            p.Icon = IconError;
            message = QStringLiteral("Не доступен сервер провайдера! Проверьте подключение и настройки Firewall'а.");
            p.Caption = s.AppTitle + QStringLiteral(" Не доступен сервер провайдера!");
        } else {
            // Network and server are both there, so what kept ServerReady false is an empty login
            // or password.
            p.Icon = IconInetOff;
            message = QStringLiteral("Не указан Логин или Пароль");
            p.Caption = s.AppTitle + QStringLiteral(" Не выбран профиль!");
        }
        p.Notice = std::make_pair(TNoticeForm::Warning, message);
        p.ClearError = true;
        return p;
    }

    // Any value but 0 counts as blocked, while the internet counts as on at exactly 1: an
    // int_status of 2 shows as off.
    if (s.IsBlocked != 0.0f) {
        p.SwitchOffLook = false;
        p.Icon = IconInetOff;
        p.BlockedNotice =
            QStringLiteral("Профиль: %1\n\rБаланс: %2 руб.\n\r\n\rУчетная запись \"%3\" ЗАБЛОКИРОВАНА.\n\r"
                           "Обратитесь в службу тех.поддержки.")
                .arg(s.ProfileName, FormatBalance(s.Balance), s.Login);
    } else if (s.IntStatus != 1.0f) {
        p.SwitchOffLook = false;
        p.Icon = IconInetOff;
    } else {
        p.SwitchOffLook = true;
        p.Icon = IconInetOn;
    }
    const bool canPay = !Provider().PaymentUrl.isEmpty();
    // A blocked account gets BlockedNotice alone; Notice stays empty for it.
    if (s.IsBlocked == 0.0f) {
        if (BalanceIsLow(s)) {
            p.Notice = std::make_pair(TNoticeForm::StatusBalloon,
                                      Status(s) + QStringLiteral("\n\r\n\rНЕОБХОДИМО ПОПОЛНИТЬ СЧЕТ!"));
            if (canPay)
                p.NoticeAction = TBalloonAction::TopUp;
        } else {
            p.Notice = std::make_pair(TNoticeForm::StatusHintOnly, Status(s));
        }
    }
    p.TopUpInMenu = canPay && BalanceIsLow(s);
    p.LoadServiceMessages = true;
    return p;
}
