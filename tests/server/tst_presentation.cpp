/*
 * Checks how PresentAccount() turns a TAppState into what the user sees: the tray icon, the
 * caption, the notice, the look of the commands and the enabled pages. Each row pairs a TGiven
 * with a TShown; table() copies the first into a fresh state, calls PresentAccount() and compares
 * the result with the second. Both structs carry defaults, so changing a default changes every row
 * that leaves it out. The provider settings and the default locale are shared by the whole
 * process, so cleanup() restores them after each row. Two plain tests cover the full blocked text
 * and the number format.
 */
#include "common/testenv.h"
#include "core/appstate.h"
#include "core/providerconfig.h"
#include "server/presentation.h"

#include <QLocale>
#include <QTest>

#include <optional>
#include <utility>

// The rows name only what differs from the defaults; GCC would warn about
// every member a designated initializer leaves to its default.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {
const QString kTitle = QStringLiteral("KVT.Mivora Quelt Edition");
// Marks a value the server did not send. The rows pass it on unchanged, so the exact float
// comparison with it in table() is reliable.
const float NR = NotReceived;

// What the last probe and exchange left in the state. By default the network
// is up, the server ready, and it answered for an unblocked account with the
// internet on and 500 on it (the threshold is 149).
struct TGiven {
    // The three flags go from the widest condition to the narrowest: a row without a network also
    // clears the two below it, and a row with an unreachable server also clears ServerReady.
    bool NetConnected = true;
    bool ServerReachable = true;
    bool ServerReady = true;
    QString ErrorText; // not empty: the exchange failed with this text
    float IsBlocked = 0.f;
    float Balance = 500.f;
    float IntStatus = 1.f;
    bool NoPaymentPage = false; // the edition has none
};

// The same with no account data at all.
TGiven Unanswered(TGiven given)
{
    // The argument is a copy, so a row can pass a braced initializer that sets only the flags and
    // the text. Whatever it gave for these three values is overwritten here.
    given.IsBlocked = NR;
    given.Balance = NR;
    given.IntStatus = NR;
    return given;
}

using TNotice = std::pair<TNoticeForm, QString>;

// What the tray, the caption and the commands should show. By default: a
// failed exchange, the error icon, the plain caption, pages disabled.
struct TShown {
    // The defaults describe a failed exchange, so rows with a received account must set
    // ExchangeFailed to false and enable the pages themselves.
    int Icon = IconError;
    QString Caption = kTitle;
    std::optional<TNotice> Notice;
    bool BlockedNotice = false;        // the blocked warning comes first
    std::optional<bool> SwitchOffLook; // unset: the command keeps its look
    bool PagesEnabled = false;         // news and the account's pages
    bool ExchangeFailed = true;
    bool AlarmButton = false; // "Пополнить счёт" on the alarm
    bool TopUpInMenu = false;
};

std::optional<TNotice> Hint(const QString &text)
{
    // The form is part of the expectation: the same status text shown as a balloon instead of a
    // hint fails the row.
    return TNotice{TNoticeForm::StatusHintOnly, text};
}
std::optional<TNotice> Balloon(const QString &text)
{
    return TNotice{TNoticeForm::StatusBalloon, text};
}
std::optional<TNotice> Warning(const QString &text)
{
    return TNotice{TNoticeForm::Warning, text};
}

QString Status(const QString &balance)
{
    // The profile name must match the one table() puts into the state. The line break is written
    // \n\r, in that order, and the comparison is exact, so \r\n would not match.
    return QStringLiteral("Профиль: home\n\rБаланс: %1 руб.").arg(balance);
}
QString LowStatus(const QString &balance)
{
    // The low balance text is the normal status plus one blank line and the call to pay, so a
    // change to the status wording carries over to both.
    return Status(balance) + QStringLiteral("\n\r\n\rНЕОБХОДИМО ПОПОЛНИТЬ СЧЕТ!");
}
} // namespace

// QTest keeps the column values as QVariant, which needs both structs known to the meta-type
// system. The macro has to stand at global scope, outside the namespace above.
Q_DECLARE_METATYPE(TGiven)
Q_DECLARE_METATYPE(TShown)

class TestPresentation : public QObject {
    Q_OBJECT
    TProviderConfig compiled_;

private slots:
    void initTestCase()
    {
        // Runs once, before any row. The compiled settings are saved while nothing has overridden
        // them yet, so that cleanup() can bring them back.
        testenv::PrepareHome();
        compiled_ = Provider();
        // Rows that expect a payment offer rely on the compiled settings having a payment page. An
        // empty address stops the whole test here, instead of failing those rows one by one with a
        // less clear message.
        QVERIFY(!compiled_.PaymentUrl.isEmpty());
    }
    // Runs after every row, also when a comparison has failed and left the test function early.
    // Without it a cleared payment address or a Russian locale would leak into the following rows.
    void cleanup()
    {
        QLocale::setDefault(QLocale::c());
        OverrideProvider(compiled_);
    }

    void table_data()
    {
        QTest::addColumn<TGiven>("given");
        QTest::addColumn<TShown>("shown");

        QTest::newRow("internet on") << TGiven{}
                                     << TShown{.Icon = IconInetOn,
                                               .Notice = Hint(Status("500.00")),
                                               .SwitchOffLook = true,
                                               .PagesEnabled = true,
                                               .ExchangeFailed = false};
        // 100 is below the threshold of 149, so the hint becomes a balloon with the extra line,
        // and payment is offered both on the alarm and in the menu. The internet itself stays on.
        QTest::newRow("low balance") << TGiven{.Balance = 100.f}
                                     << TShown{.Icon = IconInetOn,
                                               .Notice = Balloon(LowStatus("100.00")),
                                               .SwitchOffLook = true,
                                               .PagesEnabled = true,
                                               .ExchangeFailed = false,
                                               .AlarmButton = true,
                                               .TopUpInMenu = true};
        // The same alarm, with nothing to pay through.
        QTest::newRow("low balance, no payment page") << TGiven{.Balance = 100.f, .NoPaymentPage = true}
                                                      << TShown{.Icon = IconInetOn,
                                                                .Notice = Balloon(LowStatus("100.00")),
                                                                .SwitchOffLook = true,
                                                                .PagesEnabled = true,
                                                                .ExchangeFailed = false};
        // Pins the comparison as strict: with the threshold at 149, a balance of 149.00 still
        // gives the quiet hint and no payment offer.
        QTest::newRow("equal to threshold is not low") << TGiven{.Balance = 149.f}
                                                       << TShown{.Icon = IconInetOn,
                                                                 .Notice = Hint(Status("149.00")),
                                                                 .SwitchOffLook = true,
                                                                 .PagesEnabled = true,
                                                                 .ExchangeFailed = false};
        // The two conditions are independent: the status 0 changes the icon and the command's
        // look, while -40 raises the alarm.
        QTest::newRow("negative balance, internet off") << TGiven{.Balance = -40.f, .IntStatus = 0.f}
                                                        << TShown{.Icon = IconInetOff,
                                                                  .Notice = Balloon(LowStatus("-40.00")),
                                                                  .SwitchOffLook = false,
                                                                  .PagesEnabled = true,
                                                                  .ExchangeFailed = false,
                                                                  .AlarmButton = true,
                                                                  .TopUpInMenu = true};
        // A missing internet status is presented as off, yet it does not fail the exchange,
        // because the other values have arrived.
        QTest::newRow("int status not received") << TGiven{.IntStatus = NR}
                                                 << TShown{.Icon = IconInetOff,
                                                           .Notice = Hint(Status("500.00")),
                                                           .SwitchOffLook = false,
                                                           .PagesEnabled = true,
                                                           .ExchangeFailed = false};
        // Blocked: the blocked notice instead of the status.
        QTest::newRow("blocked not received counts as blocked") << TGiven{.IsBlocked = NR}
                                                                << TShown{.Icon = IconInetOff,
                                                                          .BlockedNotice = true,
                                                                          .SwitchOffLook = false,
                                                                          .PagesEnabled = true,
                                                                          .ExchangeFailed = false};
        // No alarm beside the blocked notice, but the menu offers the payment.
        QTest::newRow("blocked with a low balance") << TGiven{.IsBlocked = 1.f, .Balance = -15.3f}
                                                    << TShown{.Icon = IconInetOff,
                                                              .BlockedNotice = true,
                                                              .SwitchOffLook = false,
                                                              .PagesEnabled = true,
                                                              .ExchangeFailed = false,
                                                              .TopUpInMenu = true};
        // Without a payment address the menu entry goes too, while the blocked notice itself stays
        // the same.
        QTest::newRow("blocked with a low balance, no payment page")
            << TGiven{.IsBlocked = 1.f, .Balance = -15.3f, .NoPaymentPage = true}
            << TShown{.Icon = IconInetOff,
                      .BlockedNotice = true,
                      .SwitchOffLook = false,
                      .PagesEnabled = true,
                      .ExchangeFailed = false};
        // When the network, the server and the credentials give no reason of their own, the text
        // of the exchange is shown as it is, and the caption gets no addition.
        QTest::newRow("exchange error with server ready")
            << Unanswered({.ErrorText = QStringLiteral("Ошибка связи с сервером! [2]")})
            << TShown{.Notice = Warning(QStringLiteral("Ошибка связи с сервером! [2]"))};
        // No error flag is set here, since table() derives it from the empty text. The missing
        // account data alone makes the exchange count as failed, and a general text takes the
        // place of the absent one.
        QTest::newRow("no data and no text")
            << Unanswered({})
            << TShown{.Notice =
                          Warning(QStringLiteral("Ошибка подключения. Нажмите \"Обновить\", чтобы узнать причину."))};
        // The text "x" must not appear anywhere: the missing network outranks both the exchange
        // error and the unreachable server. The caption gets a short form of the reason and the
        // notice a longer one.
        QTest::newRow("no network")
            << Unanswered({.NetConnected = false,
                           .ServerReachable = false,
                           .ServerReady = false,
                           .ErrorText = QStringLiteral("x")})
            << TShown{.Caption = kTitle + QStringLiteral(" Не обнаружено сетевого подключения!"),
                      .Notice = Warning(
                          QStringLiteral("Не обнаружено сетевого подключения! Проверьте подключение сетевой карты."))};
        QTest::newRow("server unreachable")
            << Unanswered({.ServerReachable = false, .ServerReady = false, .ErrorText = QStringLiteral("x")})
            << TShown{.Caption = kTitle + QStringLiteral(" Не доступен сервер провайдера!"),
                      .Notice = Warning(QStringLiteral(
                          "Не доступен сервер провайдера! Проверьте подключение и настройки Firewall'а."))};
        // table() fills in the login and the password even here, so this notice follows from
        // ServerReady being false while the server is reachable, not from empty strings. The icon
        // is the one for internet off, not the error one.
        QTest::newRow("credentials missing") << Unanswered({.ServerReady = false, .ErrorText = QStringLiteral("x")})
                                             << TShown{.Icon = IconInetOff,
                                                       .Caption = kTitle + QStringLiteral(" Не выбран профиль!"),
                                                       .Notice = Warning(QStringLiteral("Не указан Логин или Пароль"))};
    }
    void table()
    {
        QFETCH(TGiven, given);
        QFETCH(TShown, shown);

        TAppState s;
        s.AppTitle = kTitle;
        s.ProfileName = QStringLiteral("home");
        s.Login = QStringLiteral("ivan");
        s.Password = QStringLiteral("pw");
        // The threshold is kept as text in the state, while the balance it is compared with is a
        // float.
        s.MinBalance = QStringLiteral("149");
        s.NetConnected = given.NetConnected;
        s.ServerReachable = given.ServerReachable;
        s.ServerReady = given.ServerReady;
        s.LastErrorFlag = !given.ErrorText.isEmpty();
        s.LastErrorText = given.ErrorText;
        s.IsBlocked = given.IsBlocked;
        s.Balance = given.Balance;
        s.IntStatus = given.IntStatus;
        // Credit has no column of its own. It must be missing too when the other three are, or the
        // state would not stand for an exchange without data; with one of them present it is 0.
        const bool nothing = given.IsBlocked == NR && given.Balance == NR && given.IntStatus == NR;
        s.Credit = nothing ? NR : 0.f;
        if (given.NoPaymentPage) {
            // Changes a copy and installs that, so the saved settings in compiled_ stay intact for
            // cleanup().
            TProviderConfig c = Provider();
            c.PaymentUrl.clear();
            OverrideProvider(c);
        }

        const TPresentation p = PresentAccount(s);
        QCOMPARE(p.Icon, shown.Icon);
        QCOMPARE(p.Caption, shown.Caption);
        QCOMPARE(p.ExchangeFailed, shown.ExchangeFailed);
        QCOMPARE(p.NewsEnabled, shown.PagesEnabled);
        QCOMPARE(p.AccountPagesEnabled, shown.PagesEnabled);
        QCOMPARE(p.Notice.has_value(), shown.Notice.has_value());
        // The line above has already compared the presence of both notices and leaves the test on
        // a mismatch, so p.Notice can be dereferenced here.
        if (shown.Notice) {
            QCOMPARE(int(p.Notice->first), int(shown.Notice->first));
            QCOMPARE(p.Notice->second, shown.Notice->second);
        }
        QCOMPARE(p.BlockedNotice.has_value(), shown.BlockedNotice);
        QCOMPARE(p.SwitchOffLook.has_value(), shown.SwitchOffLook.has_value());
        if (shown.SwitchOffLook)
            QCOMPARE(*p.SwitchOffLook, *shown.SwitchOffLook);
        // These two have no column because they follow the outcome of the exchange: a failure
        // clears the error, a success loads the service messages.
        QCOMPARE(p.ClearError, shown.ExchangeFailed);
        QCOMPARE(p.LoadServiceMessages, !shown.ExchangeFailed);
        QCOMPARE(p.NoticeAction, shown.AlarmButton ? TBalloonAction::TopUp : TBalloonAction::None);
        QCOMPARE(p.TopUpInMenu, shown.TopUpInMenu);
    }

    // The table checks only that a blocked notice exists; its exact text is pinned here. The
    // internet status is 1 on purpose: being blocked still gives the command its "off" look.
    void blockedNotice()
    {
        TAppState s;
        s.AppTitle = kTitle;
        s.ProfileName = QStringLiteral("home");
        s.Login = QStringLiteral("ivan");
        s.IsBlocked = 1.f;
        s.Balance = -15.3f;
        s.IntStatus = 1.f;
        const TPresentation p = PresentAccount(s);
        // A missing notice turns into an empty string, so the test reports a mismatch instead of
        // reading an empty optional.
        QCOMPARE(p.BlockedNotice.value_or(QString()),
                 QStringLiteral("Профиль: home\n\rБаланс: -15.30 руб.\n\r\n\rУчетная запись \"ivan\" ЗАБЛОКИРОВАНА.\n\r"
                                "Обратитесь в службу тех.поддержки."));
        QCOMPARE(p.SwitchOffLook, std::optional<bool>(false));
    }

    // The decimal separator follows the default locale, there are always two decimals, and the
    // thousands are not grouped even where the locale would do so. 123456.5 is exact in a float,
    // so no rounding blurs the result.
    void balanceUsesLocaleSeparator()
    {
        QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
        QCOMPARE(FormatBalance(123456.5f), QStringLiteral("123456,50"));
        QLocale::setDefault(QLocale::c());
        QCOMPARE(FormatBalance(123456.5f), QStringLiteral("123456.50"));
    }
};

// The class is declared in a .cpp file, so its generated meta-object code has to be included
// below, or the test would not link.
QTEST_GUILESS_MAIN(TestPresentation)
#include "tst_presentation.moc"
