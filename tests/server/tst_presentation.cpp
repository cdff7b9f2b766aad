#include "core/appstate.h"
#include "common/testenv.h"
#include "server/presentation.h"

#include <QLocale>
#include <QTest>

Q_DECLARE_METATYPE(TNoticeForm)

namespace {
const QString kTitle = QStringLiteral("KVT.Mivora Quelt Edition");
const float NR = NotReceived;
} // namespace

class TestPresentation : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { testenv::PrepareHome(); }
    void cleanup() { QLocale::setDefault(QLocale::c()); }

    void table_data()
    {
        QTest::addColumn<bool>("netConnected");
        QTest::addColumn<bool>("reachable");
        QTest::addColumn<bool>("ready");
        QTest::addColumn<QString>("error"); // non-empty sets LastErrorFlag
        QTest::addColumn<float>("isBlocked");
        QTest::addColumn<float>("balance");
        QTest::addColumn<float>("intStatus");
        QTest::addColumn<int>("icon");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<int>("form");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("switchLook"); // -1 untouched, 0 switch-on look, 1 switch-off look
        QTest::addColumn<bool>("news");
        QTest::addColumn<bool>("accountPages");

        const QString status = QStringLiteral("Профиль: home\n\rБаланс: %1 руб.");
        const QString low = status + QStringLiteral("\n\r\n\rНЕОБХОДИМО ПОПОЛНИТЬ СЧЕТ!");
        const int W = int(TNoticeForm::Warning), B = int(TNoticeForm::StatusBalloon),
                  H = int(TNoticeForm::StatusHintOnly);

        QTest::newRow("internet on") << true << true << true << "" << 0.f << 500.f << 1.f << IconInetOn << kTitle << H
                                     << status.arg("500.00") << 1 << true << true;
        QTest::newRow("low balance") << true << true << true << "" << 0.f << 100.f << 1.f << IconInetOn << kTitle << B
                                     << low.arg("100.00") << 1 << true << true;
        QTest::newRow("equal to threshold is not low")
            << true << true << true << "" << 0.f << 149.f << 1.f << IconInetOn << kTitle << H << status.arg("149.00")
            << 1 << true << true;
        QTest::newRow("negative balance, internet off")
            << true << true << true << "" << 0.f << -40.f << 0.f << IconInetOff << kTitle << B << low.arg("-40.00") << 0
            << true << true;
        QTest::newRow("int status not received") << true << true << true << "" << 0.f << 500.f << NR << IconInetOff
                                                 << kTitle << H << status.arg("500.00") << 0 << true << true;
        QTest::newRow("blocked not received counts as blocked")
            << true << true << true << "" << NR << 500.f << 1.f << IconInetOff << kTitle << -1 << "" << 0 << true
            << true;
        QTest::newRow("exchange error with server ready")
            << true << true << true << "Ошибка связи с сервером! [2]" << NR << NR << NR << IconError << kTitle << W
            << "Ошибка связи с сервером! [2]" << -1 << false << false;
        QTest::newRow("no data and no text")
            << true << true << true << "" << NR << NR << NR << IconError << kTitle << W
            << "Ошибка подключения. Нажмите \"Обновить\", чтобы узнать причину." << -1 << false << false;
        QTest::newRow("no network") << false << false << false << "x" << NR << NR << NR << IconError
                                    << kTitle + " Не обнаружено сетевого подключения!" << W
                                    << "Не обнаружено сетевого подключения! Проверьте подключение сетевой карты." << -1
                                    << false << false;
        QTest::newRow("server unreachable") << true << false << false << "x" << NR << NR << NR << IconError
                                            << kTitle + " Не доступен сервер провайдера!" << W
                                            << "Не доступен сервер провайдера! Проверьте подключение и настройки "
                                               "Firewall'а."
                                            << -1 << false << false;
        QTest::newRow("credentials missing")
            << true << true << false << "x" << NR << NR << NR << IconInetOff << kTitle + " Не выбран профиль!" << W
            << "Не указан Логин или Пароль" << -1 << false << false;
    }
    void table()
    {
        QFETCH(bool, netConnected);
        QFETCH(bool, reachable);
        QFETCH(bool, ready);
        QFETCH(QString, error);
        QFETCH(float, isBlocked);
        QFETCH(float, balance);
        QFETCH(float, intStatus);
        QFETCH(int, icon);
        QFETCH(QString, caption);
        QFETCH(int, form);
        QFETCH(QString, message);
        QFETCH(int, switchLook);
        QFETCH(bool, news);
        QFETCH(bool, accountPages);

        TAppState s;
        s.AppTitle = kTitle;
        s.ProfileName = QStringLiteral("home");
        s.Login = QStringLiteral("ivan");
        s.Password = QStringLiteral("pw");
        s.MinBalance = QStringLiteral("149");
        s.NetConnected = netConnected;
        s.ServerReachable = reachable;
        s.ServerReady = ready;
        s.LastErrorFlag = !error.isEmpty();
        s.LastErrorText = error;
        s.IsBlocked = isBlocked;
        s.Credit = 0.f;
        s.Balance = balance;
        s.IntStatus = intStatus;
        if (isBlocked == NR && balance == NR && intStatus == NR)
            s.Credit = NR;

        const TPresentation p = PresentAccount(s);
        QCOMPARE(p.Icon, icon);
        QCOMPARE(p.Caption, caption);
        QCOMPARE(p.NewsEnabled, news);
        QCOMPARE(p.AccountPagesEnabled, accountPages);
        if (form < 0) {
            QVERIFY(!p.Notice.has_value());
        } else {
            QVERIFY(p.Notice.has_value());
            QCOMPARE(int(p.Notice->first), form);
            QCOMPARE(p.Notice->second, message);
        }
        QCOMPARE(p.SwitchOffLook.has_value(), switchLook >= 0);
        if (switchLook >= 0)
            QCOMPARE(*p.SwitchOffLook, switchLook == 1);
        QCOMPARE(p.ClearError, p.ExchangeFailed);
        QCOMPARE(p.LoadServiceMessages, !p.ExchangeFailed);
    }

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
        QCOMPARE(p.BlockedNotice.value_or(QString()),
                 QStringLiteral("Профиль: home\n\rБаланс: -15.30 руб.\n\r\n\rУчетная запись \"ivan\" ЗАБЛОКИРОВАНА.\n\r"
                                "Обратитесь в службу тех.поддержки."));
        QCOMPARE(p.SwitchOffLook, std::optional<bool>(false));
    }

    void balanceUsesLocaleSeparator()
    {
        QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
        QCOMPARE(FormatBalance(123456.5f), QStringLiteral("123456,50"));
        QLocale::setDefault(QLocale::c());
        QCOMPARE(FormatBalance(123456.5f), QStringLiteral("123456.50"));
    }
};

QTEST_GUILESS_MAIN(TestPresentation)
#include "tst_presentation.moc"
