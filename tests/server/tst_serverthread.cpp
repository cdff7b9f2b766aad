#include "common/fakeprovider.h"
#include "common/testenv.h"
#include "core/appevents.h"
#include "core/appstate.h"
#include "server/endpoints.h"
#include "server/serverthread.h"
#include "server/transport.h"

#include <QLocale>
#include <QTest>

namespace {
int gPresented = 0;

void StartExchange(const QString &login, const QString &password, TSwitchRequest switchRequest, bool ready)
{
    const int before = gPresented;
    TServerThread::Start(login, password, switchRequest, ready);
    QTRY_COMPARE_WITH_TIMEOUT(gPresented, before + 1, 20000);
}
} // namespace

class TestServerThread : public QObject {
    Q_OBJECT
    TFakeProvider fake_;

private slots:
    void initTestCase()
    {
        QVERIFY2(fake_.StartForTest(), qPrintable(fake_.ErrorText()));
        connect(&AppEvents(), &TAppEvents::accountStateChanged, this, [] { ++gPresented; });
    }
    void cleanup() { SetHttpTimeoutMs(DefaultHttpTimeoutMs); }
    void init()
    {
        ResetAppState();
        QVERIFY(fake_.ResetForTest());
    }

    void extract_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("value");
        const QString m = QStringLiteral("<double name=\"balance\" value=\"");
        QTest::newRow("plain") << m + QStringLiteral("123.45\"/>") << "123.45";
        QTest::newRow("first of two") << m + QStringLiteral("1\"/>") + m + QStringLiteral("2\"/>") << "1";
        QTest::newRow("no closing quote") << m + QStringLiteral("123.45/>") << "";
        QTest::newRow("missing") << QStringLiteral("<double name=\"credit\" value=\"5\"/>") << "";
        QTest::newRow("case matters") << QStringLiteral("<DOUBLE name=\"balance\" value=\"5\"/>") << "";
        QTest::newRow("empty value") << m + QStringLiteral("\"/>") << "";
    }
    void extract()
    {
        QFETCH(QString, text);
        QFETCH(QString, value);
        QCOMPARE(ExtractDecimalAttr(QStringLiteral("<double name=\"balance\" value=\""), text), value);
    }

    void parseValue_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<float>("value");
        QTest::newRow("decimal") << "123.45" << 123.45f;
        QTest::newRow("negative") << "-40.00" << -40.0f;
        QTest::newRow("integer") << "1" << 1.0f;
        QTest::newRow("comma") << "1,5" << NotReceived;
        QTest::newRow("letters") << "abc" << NotReceived;
        QTest::newRow("two points") << "1.2.3" << NotReceived;
        QTest::newRow("exponent") << "1e3" << NotReceived;
        QTest::newRow("nan") << "nan" << NotReceived;
        QTest::newRow("beyond float") << QStringLiteral("1") + QString(39, u'0') << NotReceived;
        QTest::newRow("beyond double") << QStringLiteral("9").repeated(400) << NotReceived;
    }
    void parseValue()
    {
        QFETCH(QString, text);
        QFETCH(float, value);
        QCOMPARE(ParseAccountValue(text), value);
    }

    void commaLocaleStillReadsPoints()
    {
        QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
        QCOMPARE(ParseAccountValue(QStringLiteral("123.45")), 123.45f);
        QLocale::setDefault(QLocale::c());
    }

    void exchange_data()
    {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<QString>("login");
        QTest::addColumn<bool>("ready");
        QTest::addColumn<QString>("error");
        QTest::addColumn<float>("isBlocked");
        QTest::addColumn<float>("balance");
        QTest::addColumn<float>("intStatus");
        const QString link = QStringLiteral("Ошибка связи с сервером! [2]");
        QTest::newRow("normal") << "normal"
                                << "demo" << true << "" << 0.0f << 1234.5f << 1.0f;
        QTest::newRow("blocked") << "blocked"
                                 << "demo" << true << "" << 1.0f << -15.3f << 0.0f;
        QTest::newRow("low balance") << "lowbalance"
                                     << "demo" << true << "" << 0.0f << 3.5f << 1.0f;
        QTest::newRow("internet off") << "inetoff"
                                      << "demo" << true << "" << 0.0f << 1234.5f << 0.0f;
        QTest::newRow("wrong login") << "wronglogin"
                                     << "demo" << true << "Неверно указан Логин или Пароль!" << NotReceived
                                     << NotReceived << NotReceived;
        QTest::newRow("html error page") << "html404"
                                         << "demo" << true << "" << NotReceived << NotReceived << NotReceived;
        QTest::newRow("500 with body") << "error500"
                                       << "demo" << true << "" << NotReceived << NotReceived << NotReceived;
        QTest::newRow("cut mid-body") << "cut"
                                      << "demo" << true << link << NotReceived << NotReceived << NotReceived;
        QTest::newRow("redirect") << "redirect"
                                  << "demo" << true << "" << NotReceived << NotReceived << NotReceived;
        // "slow" here stalls longer than the transport waits (see exchange()).
        QTest::newRow("stall beyond the timeout")
            << "slow"
            << "demo" << true << link << NotReceived << NotReceived << NotReceived;
        QTest::newRow("not ready") << "normal"
                                   << "demo" << false << "Ошибка связи с сервером! Проверьте настройки Firewall'а."
                                   << NotReceived << NotReceived << NotReceived;
    }
    void exchange()
    {
        QFETCH(QString, scenario);
        QFETCH(QString, login);
        QFETCH(bool, ready);
        QFETCH(QString, error);
        QFETCH(float, isBlocked);
        QFETCH(float, balance);
        QFETCH(float, intStatus);
        const bool stall = scenario == QLatin1String("slow");
        if (stall)
            SetHttpTimeoutMs(1000);
        QVERIFY(fake_.SetScenario(scenario, stall ? 3 : -1));
        StartExchange(login, QStringLiteral("demo"), TSwitchRequest::None, ready);
        const TAppState &s = AppState();
        QCOMPARE(s.LastErrorFlag, !error.isEmpty());
        QCOMPARE(s.LastErrorText, error);
        QCOMPARE(s.IsBlocked, isBlocked);
        QCOMPARE(s.Balance, balance);
        QCOMPARE(s.IntStatus, intStatus);
        if (!ready)
            QVERIFY(fake_.Requests().isEmpty());
    }

    void switchThenStatus()
    {
        StartExchange(QStringLiteral("demo"), QStringLiteral("demo"), TSwitchRequest::Off, true);
        QCOMPARE(AppState().IntStatus, 0.0f);
        StartExchange(QStringLiteral("demo"), QStringLiteral("demo"), TSwitchRequest::On, true);
        QCOMPARE(AppState().IntStatus, 1.0f);
        const QList<TFakeRequest> r = fake_.Requests();
        QCOMPARE(r.size(), 4);
        QCOMPARE(r[0].Path, QStringLiteral("/tray/index.php?uname=demo&upass=demo&int_status=0"));
        QCOMPARE(r[1].Path, QStringLiteral("/tray/index.php?uname=demo&upass=demo"));
        QCOMPARE(r[2].Path, QStringLiteral("/tray/index.php?uname=demo&upass=demo&int_status=1"));
    }

    void failedSwitchMakesNoStatusRequest()
    {
        // Only the switch is cut; a status request would be answered.
        QVERIFY(fake_.SetScenario(QStringLiteral("switchcut")));
        StartExchange(QStringLiteral("demo"), QStringLiteral("demo"), TSwitchRequest::On, true);
        QCOMPARE(AppState().LastErrorText, QStringLiteral("Ошибка связи с сервером! [1]"));
        QCOMPARE(AppState().Balance, NotReceived);
        const QList<TFakeRequest> r = fake_.Requests();
        QCOMPARE(r.size(), 1);
        QCOMPARE(r[0].Path, QStringLiteral("/tray/index.php?uname=demo&upass=demo&int_status=1"));
        // The same scenario without a switch answers.
        StartExchange(QStringLiteral("demo"), QStringLiteral("demo"), TSwitchRequest::None, true);
        QCOMPARE(AppState().Balance, 1234.5f);
    }

    void passwordWithAmpersandGoesUnchanged()
    {
        StartExchange(QStringLiteral("ivan"), QStringLiteral("a&b"), TSwitchRequest::None, true);
        QCOMPARE(fake_.Requests().value(0).Path, QStringLiteral("/tray/index.php?uname=ivan&upass=a&b"));
    }
};

QTEST_GUILESS_MAIN(TestServerThread)
#include "tst_serverthread.moc"
