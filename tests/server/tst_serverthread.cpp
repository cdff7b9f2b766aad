/*
 * Tests the account exchange from the parsing of single values up to whole runs of TServerThread
 * against a local HTTP server. The parsing tests call the helpers directly; the others go through
 * StartExchange(), which starts the exchange and waits for accountStateChanged, then read the
 * outcome from AppState(). A fake provider supplies the scenarios and records the requests, so the
 * tests can also check what was sent and in which order. The application state and the fake are
 * shared by the tests, so init() resets both before each row.
 */
#include "common/cannedserver.h"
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
// Counts the accountStateChanged signals over the whole run and is not reset between tests, so it
// is only meaningful as a difference.
int gPresented = 0;

void StartExchange(const QString &login, const QString &password, TSwitchRequest switchRequest, bool ready)
{
    // Taken before the start, so that a signal sent right away is counted as well. The macro below
    // keeps the event loop running while it waits, which lets a signal from another thread be
    // delivered. 20 seconds is the upper limit, not a fixed delay.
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
        // With this as the context object the lambda runs in the test's own thread, so the counter
        // needs no lock.
        connect(&AppEvents(), &TAppEvents::accountStateChanged, this, [] { ++gPresented; });
    }
    // The stall row in exchange() shortens the timeout. Restoring it here works even when that row
    // fails halfway.
    void cleanup() { SetHttpTimeoutMs(DefaultHttpTimeoutMs); }
    void init()
    {
        // Values left by the previous row would otherwise pass for a result of this one, and its
        // recorded requests would spoil the exact request counts checked below.
        ResetAppState();
        QVERIFY(fake_.ResetForTest());
    }

    void extract_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("value");
        // The marker includes the opening quote of the value, so the result is whatever stands
        // between its end and the next quote.
        const QString m = QStringLiteral("<double name=\"balance\" value=\"");
        QTest::newRow("plain") << m + QStringLiteral("123.45\"/>") << "123.45";
        QTest::newRow("first of two") << m + QStringLiteral("1\"/>") + m + QStringLiteral("2\"/>") << "1";
        // An unfinished value gives an empty string, not the rest of the text: after 123.45/>
        // there is no quote to end it.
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
        // The rows fix the accepted form: outer spaces, one optional sign, then ASCII digits with
        // at most one point and at least one digit. Whatever else a general number parser might
        // take, such as 1e3, 0x10 or inf, comes back as NotReceived.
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
        // A 1 with 39 zeros is 1e39, above the float limit of about 3.4e38 but still a normal
        // double, so the range has to be checked for float. The 400 nines below overflow a double
        // as well.
        QTest::newRow("beyond float") << QStringLiteral("1") + QString(39, u'0') << NotReceived;
        QTest::newRow("beyond double") << QStringLiteral("9").repeated(400) << NotReceived;
        QTest::newRow("spaces around") << " \t12.5 " << 12.5f;
        QTest::newRow("plus") << "+7" << 7.0f;
        QTest::newRow("trailing point") << "5." << 5.0f;
        QTest::newRow("leading point") << "-.25" << -0.25f;
        QTest::newRow("point alone") << "." << NotReceived;
        QTest::newRow("sign alone") << "-" << NotReceived;
        QTest::newRow("empty") << "" << NotReceived;
        QTest::newRow("two signs") << "+-1" << NotReceived;
        QTest::newRow("space inside") << "1 2" << NotReceived;
        QTest::newRow("hex") << "0x10" << NotReceived;
        QTest::newRow("inf") << "inf" << NotReceived;
        QTest::newRow("other digits") << QStringLiteral("\u0661\u0662") << NotReceived;
    }
    void parseValue()
    {
        QFETCH(QString, text);
        QFETCH(float, value);
        QCOMPARE(ParseAccountValue(text), value);
    }

    void readField_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("read");
        QTest::addColumn<float>("value");
        // The enums travel through the columns as plain int, which needs no meta-type
        // registration, and readField() casts the kind back.
        const int flag = int(TAccountField::Flag);
        const int money = int(TAccountField::Money);
        const auto m = [](const QString &v) { return QStringLiteral("<double name=\"x\" value=\"") + v + u'"'; };
        // Missing and Invalid are kept apart: here the marker is absent, while a marker with an
        // unusable value is Invalid. In both cases the output must keep its old 7.
        QTest::newRow("missing marker") << QStringLiteral("<html/>") << money << int(TFieldRead::Missing) << 7.0f;
        QTest::newRow("balance") << m(QStringLiteral("-15.30")) << money << int(TFieldRead::Valid) << -15.3f;
        // -10 is what "not received" looks like, but a real balance too.
        QTest::newRow("minus ten") << m(QStringLiteral("-10.00")) << money << int(TFieldRead::Valid) << -10.0f;
        QTest::newRow("flag") << m(QStringLiteral("1")) << flag << int(TFieldRead::Valid) << 1.0f;
        QTest::newRow("nan") << m(QStringLiteral("NaN")) << money << int(TFieldRead::Invalid) << 7.0f;
        QTest::newRow("inf") << m(QStringLiteral("inf")) << money << int(TFieldRead::Invalid) << 7.0f;
        // -34 with 37 zeros is -3.4e38, which a float can still hold, but it is refused as money.
        // The accepted range is therefore narrower than that of the type.
        QTest::newRow("float's edge") << m(QStringLiteral("-34") + QString(37, u'0')) << money
                                      << int(TFieldRead::Invalid) << 7.0f;
        QTest::newRow("5000 digits") << m(QString(5000, u'9')) << money << int(TFieldRead::Invalid) << 7.0f;
        // The whole value is judged, so a zero character in the middle must not cut it down to a
        // valid 12.
        QTest::newRow("inner nul") << m(QStringLiteral("12") + QChar(0) + QStringLiteral("34.5")) << money
                                   << int(TFieldRead::Invalid) << 7.0f;
        QTest::newRow("empty") << m(QString()) << money << int(TFieldRead::Invalid) << 7.0f;
        QTest::newRow("no closing quote")
            << QStringLiteral("<double name=\"x\" value=\"5") << money << int(TFieldRead::Invalid) << 7.0f;
        // A flag is held to stricter rules than money: -7 and 0.5 would both be fine as a balance.
        QTest::newRow("negative flag") << m(QStringLiteral("-7")) << flag << int(TFieldRead::Invalid) << 7.0f;
        QTest::newRow("fractional flag") << m(QStringLiteral("0.5")) << flag << int(TFieldRead::Invalid) << 7.0f;
        QTest::newRow("huge flag") << m(QStringLiteral("256")) << flag << int(TFieldRead::Invalid) << 7.0f;
    }
    void readField()
    {
        QFETCH(QString, text);
        QFETCH(int, kind);
        QFETCH(int, read);
        QFETCH(float, value);
        // 7 is the value of no valid row, so it shows whether the function wrote to its output.
        // Only a Valid read may change it.
        float v = 7.0f;
        QCOMPARE(int(ReadAccountField(QStringLiteral("<double name=\"x\" value=\""), text, TAccountField(kind), v)),
                 read);
        QCOMPARE(v, value);
    }

    // A value present but not a sane number fails the exchange: no made-up
    // figure reaches the tray.
    void hostileValueFailsTheExchange_data()
    {
        QTest::addColumn<QByteArray>("body");
        const QByteArray good =
            "<integer name=\"is_blocked\" value=\"0\"/>\n<double name=\"credit\" value=\"0\"/>\n"
            "<double name=\"balance\" value=\"BAL\"/>\n<integer name=\"int_status\" value=\"1\"/>\n";
        // replace() changes the array in place, so each row works on its own copy of the template.
        QTest::newRow("nan balance") << QByteArray(good).replace("BAL", "NaN");
        QTest::newRow("huge balance") << QByteArray(good).replace("BAL", "-340000000000000000000000000000000000000");
        // The balance gets a valid 5 here, which leaves the flag as the only bad value in the
        // reply.
        QTest::newRow("blocked -7")
            << QByteArray(good).replace("BAL", "5").replace("is_blocked\" value=\"0", "is_blocked\" value=\"-7");
    }
    void hostileValueFailsTheExchange()
    {
        QFETCH(QByteArray, body);
        TCannedHttpServer server;
        server.Body = body;
        QVERIFY(server.Listen());
        // Only the status address is redirected to the canned server. It has to happen before
        // StartExchange(), since the exchange runs with the addresses set in the state.
        TServerUrls urls = AppState().ServerUrls();
        urls.StatusUrlTemplate = QStringLiteral("http://") + server.Host() + QStringLiteral("/s?u=%s&p=%s");
        AppState().SetServerUrls(urls);
        StartExchange(QStringLiteral("demo"), QStringLiteral("demo"), TSwitchRequest::None, true);
        const TAppState &s = AppState();
        QVERIFY(s.LastErrorFlag);
        QCOMPARE(s.LastErrorText, QStringLiteral("Ошибка связи с сервером! [2]"));
        // One bad value discards the whole reply: the balance 5 of the last row and the valid
        // internet status 1 of all rows must not be stored either.
        QCOMPARE(s.Balance, NotReceived);
        QCOMPARE(s.IsBlocked, NotReceived);
        QCOMPARE(s.IntStatus, NotReceived);
    }

    // The server writes a decimal point whatever the user's locale is. Under a Russian default
    // locale, where the separator is a comma, 123.45 must still be read in full.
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
        // The number in brackets tells the failed step: [2] is the status request, [1] the switch
        // request, as failedSwitchMakesNoStatusRequest() shows.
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
        // A reply that arrives but holds no usable fields is not a link error: the text stays
        // empty and the values stay NotReceived. The same goes for the 500 and the redirect below,
        // while a body cut short is an error.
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
        // The scenario would answer normally, so the error can come only from the ready argument
        // being false.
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
        // Both the timeout and the scenario must be in place before the exchange starts. With the
        // wait cut to 1000 ms, the stall row ends soon instead of using up the default timeout.
        QVERIFY(fake_.SetScenario(scenario, stall ? 3 : -1));
        StartExchange(login, QStringLiteral("demo"), TSwitchRequest::None, ready);
        const TAppState &s = AppState();
        QCOMPARE(s.LastErrorFlag, !error.isEmpty());
        QCOMPARE(s.LastErrorText, error);
        QCOMPARE(s.IsBlocked, isBlocked);
        QCOMPARE(s.Balance, balance);
        QCOMPARE(s.IntStatus, intStatus);
        // An exchange that is not ready must fail before anything is sent, so the fake has
        // recorded no request.
        if (!ready)
            QVERIFY(fake_.Requests().isEmpty());
    }

    // Each exchange with a switch makes two requests, first the switch with int_status and then
    // the plain status, which gives four in all. The stored IntStatus shows that the status was
    // read after the switch took effect.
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
        // Exactly one request proves that the exchange stopped after the switch; a status request
        // would have been the second one.
        QCOMPARE(r.size(), 1);
        QCOMPARE(r[0].Path, QStringLiteral("/tray/index.php?uname=demo&upass=demo&int_status=1"));
        // The same scenario without a switch answers.
        StartExchange(QStringLiteral("demo"), QStringLiteral("demo"), TSwitchRequest::None, true);
        QCOMPARE(AppState().Balance, 1234.5f);
    }

    void passwordWithAmpersandGoesUnchanged()
    {
        StartExchange(QStringLiteral("ivan"), QStringLiteral("a&b"), TSwitchRequest::None, true);
        // The password goes into the address as typed, a&b and not a%26b. value(0) gives an empty
        // entry when nothing was recorded, so the comparison fails instead of reading past the end
        // of the list.
        QCOMPARE(fake_.Requests().value(0).Path, QStringLiteral("/tray/index.php?uname=ivan&upass=a&b"));
    }
};

// No GUI is needed, but the macro also creates the core application object, whose event loop the
// waiting in StartExchange() relies on.
QTEST_GUILESS_MAIN(TestServerThread)
#include "tst_serverthread.moc"
