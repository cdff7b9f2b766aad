// HttpGetLines / HttpGetStream against the fake provider on loopback, the
// options a request may differ by (agent, proxy, redirects, If-Range) against
// scripted loopback servers, and the ICMP echo to loopback.
#include "base/textcodec.h"
#include "common/fakeprovider.h"
#include "common/scriptedhttp.h"
#include "common/testenv.h"
#include "common/tricklingserver.h"
#include "common/updatefixture.h"
#include "core/providerconfig.h"
#include "platform/icmp.h"
#include "server/endpoints.h"
#include "server/transport.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QTemporaryFile>
#include <QTest>
#include <QThread>

#include <atomic>
#include <memory>
#include <vector>

namespace {
// The trace's lines while it lives, with the trace switched on.
class TTraceRecorder {
public:
    // Active is set before the handler goes in, since Record is a plain function and finds its
    // recorder only through that pointer. The category is switched on last, when there is already
    // somewhere to put its messages. One recorder may live at a time: a second would take over
    // Active and set it to null when it goes.
    TTraceRecorder()
    {
        Active = this;
        previous_ = qInstallMessageHandler(Record);
        QLoggingCategory::setFilterRules(QStringLiteral("kvt.trace.info=true"));
    }
    ~TTraceRecorder()
    {
        // Undone in reverse: tracing off, the earlier handler back, and only then Active cleared.
        // Because this is a destructor, it also happens when a failed QVERIFY returns from the
        // test early.
        QLoggingCategory::setFilterRules(QString());
        qInstallMessageHandler(previous_);
        Active = nullptr;
    }
    // A copy's destructor would put the old handler back and clear Active while the first recorder
    // is still in use.
    TTraceRecorder(const TTraceRecorder &) = delete;
    TTraceRecorder &operator=(const TTraceRecorder &) = delete;

    // Entries are whole lines as Record builds them, "kvt.trace: " and then the message, so tests
    // can compare the entire list.
    QStringList Lines;

private:
    // A Qt message handler is a bare function pointer with no user data, so the living recorder
    // has to be reached through a static. Nothing locks the list, so the traced code should log
    // from one thread at a time.
    static inline TTraceRecorder *Active = nullptr;
    static void Record(QtMsgType, const QMessageLogContext &context, const QString &message)
    {
        // Messages of other categories are dropped, not handed to previous_, so ordinary warnings
        // do not appear while a recorder lives.
        if (Active && QLatin1String(context.category) == QLatin1String("kvt.trace"))
            Active->Lines << QStringLiteral("kvt.trace: ") + message;
    }
    QtMessageHandler previous_ = nullptr;
};

// Matches a part of a line, where QStringList::contains needs the whole line to be equal. An empty
// list gives false.
bool AnyLineContains(const QStringList &lines, const QString &text)
{
    for (const QString &l : lines) {
        if (l.contains(text))
            return true;
    }
    return false;
}
} // namespace

// One fake provider serves the whole run. QtTest calls initTestCase once, then for each test its
// _data slot, and around each row init and cleanup. The _data slots therefore run after the
// provider has started and may put its ports into addresses, but they run before init, so they
// must not count on the state init sets up for their rows.
class TTransportTest : public QObject {
    Q_OBJECT

    TFakeProvider fake_;

    // The path goes in by the last arg() call, so percent signs in it are not taken for
    // placeholders. The default host is a name the main certificate carries; pass another host to
    // test how names are checked.
    QString Https(quint16 port, const QString &pathAndQuery, const QString &host = QStringLiteral("localhost")) const
    {
        return QStringLiteral("https://%1:%2%3").arg(host).arg(port).arg(pathAndQuery);
    }
    // Asks fake_ for the port at each call, so it may be used only after initTestCase has started
    // the provider.
    QString StatusUrl() const
    {
        return Https(fake_.HttpsPort(), QStringLiteral("/tray/index.php?uname=demo&upass=demo"));
    }

private slots:
    void initTestCase()
    {
        testenv::PrepareHome();
        updatefixture::ClearProxyEnvironment();
        // A failure here makes QtTest skip the test functions, so they need not check that the
        // provider is running.
        QVERIFY2(fake_.Start(), qPrintable(fake_.ErrorText()));
    }

    void init()
    {
        // Tests that call OverrideProvider put nothing back themselves; the next row relies on
        // this call for its provider configuration.
        fake_.OverrideProviderHosts();
        SetHttpTimeoutMs(DefaultHttpTimeoutMs);
        QVERIFY(fake_.SetScenario(QStringLiteral("normal")));
        // Tests compare the number of requests with exact values, such as 1 after a single
        // HttpGetLines, so the log has to start empty in each row.
        QVERIFY(fake_.ClearRequests());
    }

    // Runs even when a check failed and the test returned early, so a shortened limit does not
    // outlive its test.
    void cleanup() { SetHttpTimeoutMs(DefaultHttpTimeoutMs); }

    void statusOverHttps()
    {
        QStringList lines;
        QVERIFY(HttpGetLines(StatusUrl(), lines));
        // A whole-line match: it also fails if a stray CR or a neighbouring line is left attached
        // to the element.
        QVERIFY(lines.contains(QStringLiteral("<double name=\"balance\" value=\"1234.50\"/>")));
        QVERIFY(lines.contains(QStringLiteral("<integer name=\"int_status\" value=\"1\"/>")));
        // Windows-1251 body decoded, CR LF line ends gone.
        QVERIFY(AnyLineContains(lines, QStringLiteral("Демонстрационный абонент")));
        for (const QString &l : lines)
            QVERIFY(!l.contains(u'\r') && !l.contains(u'\n'));

        const QList<TFakeRequest> seen = fake_.Requests();
        QCOMPARE(seen.size(), 1);
        QCOMPARE(seen.first().Method, QStringLiteral("GET"));
        QCOMPARE(seen.first().Path, QStringLiteral("/tray/index.php?uname=demo&upass=demo"));
        // StatHost holds a name with a port, so the Host header has to carry the port too.
        QCOMPARE(seen.first().Host, fake_.StatHost());
    }

    void anyCompleteAnswerCounts_data()
    {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<QString>("expectedLine"); // empty: the body is empty
        QTest::newRow("404 with an HTML page") << "html404"
                                               << "<h1>Not Found</h1>";
        QTest::newRow("500 with a body") << "error500"
                                         << "Internal Server Error";
        QTest::newRow("302 is not followed") << "redirect"
                                             << "Документ перемещён";
        QTest::newRow("200 with an empty body") << "wronglogin"
                                                << "";
    }

    // HttpGetLines reports whether a complete answer arrived, not whether it was a good one: 404,
    // 500, 302 and an empty 200 all return true. Callers have to judge by the lines they get.
    void anyCompleteAnswerCounts()
    {
        QFETCH(QString, scenario);
        QFETCH(QString, expectedLine);
        QVERIFY(fake_.SetScenario(scenario));
        // The old line shows that success replaces the list instead of adding to it. With the
        // empty body the list must end up empty, which also tells this case from a failure, where
        // the old lines stay.
        QStringList lines{QStringLiteral("left from before")};
        QVERIFY(HttpGetLines(StatusUrl(), lines));
        if (expectedLine.isEmpty())
            QVERIFY(lines.isEmpty());
        else
            QVERIFY2(AnyLineContains(lines, expectedLine), qPrintable(lines.join(u'|')));
        // One request: a redirect's target is never fetched.
        QCOMPARE(fake_.Requests().size(), 1);
    }

    // The program's own requests keep their agent, never follow a redirect;
    // other options change only what they name.
    void optionsOnTheWire_data()
    {
        QTest::addColumn<QByteArray>("agent");
        QTest::addColumn<int>("maxRedirects");
        // Redirects and requests differ by one: with 5 hops, requests 0 to 4 get a 302 and request
        // 5 gets "final", so 6 requests are seen.
        QTest::addColumn<int>("hops");            // redirects the server sends before the answer
        QTest::addColumn<QByteArray>("location"); // empty: the next hop on the same server
        QTest::addColumn<bool>("complete");
        QTest::addColumn<QString>("firstLine");
        QTest::addColumn<int>("requests");
        QTest::newRow("own request") << QByteArray() << 0 << 0 << QByteArray() << true << "final" << 1;
        // With MaxRedirects 0 the 302 is itself the answer: the call succeeds and its body,
        // "moved", becomes the lines.
        QTest::newRow("own request, redirect not followed")
            << QByteArray() << 0 << 1 << QByteArray() << true << "moved" << 1;
        QTest::newRow("browser agent") << QByteArray("Mozilla") << 0 << 0 << QByteArray() << true << "final" << 1;
        QTest::newRow("one redirect followed")
            << QByteArray("Mozilla") << 5 << 1 << QByteArray() << true << "final" << 2;
        QTest::newRow("five redirects followed")
            << QByteArray("Mozilla") << 5 << 5 << QByteArray() << true << "final" << 6;
        // Requests 0 to 5 are all answered with a redirect. Following the last would be a sixth
        // redirect where 5 are allowed, so the call fails after 6 requests, and the body of the
        // last 302 is not passed off as the answer.
        QTest::newRow("six are too many") << QByteArray("Mozilla") << 5 << 6 << QByteArray() << false << "" << 6;
        // A redirect may not leave HTTP: the first request is seen, the target is refused, and the
        // call fails even though one of its 5 redirects would have been enough.
        QTest::newRow("not to a file") << QByteArray("Mozilla") << 5 << 1 << QByteArray("file:///etc/hostname") << false
                                       << "" << 1;
        QTest::newRow("not to ftp") << QByteArray("Mozilla") << 5 << 1 << QByteArray("ftp://127.0.0.1:1/x") << false
                                    << "" << 1;
    }
    void optionsOnTheWire()
    {
        QFETCH(QByteArray, agent);
        QFETCH(int, maxRedirects);
        QFETCH(int, hops);
        QFETCH(QByteArray, location);
        QFETCH(bool, complete);
        QFETCH(QString, firstLine);
        QFETCH(int, requests);
        // The captures are references to locals declared before the server, so they outlive it.
        // The index counts requests from 0.
        TScriptedHttpServer server([&](const TScriptedRequest &, int index) {
            TScriptedAnswer a;
            if (index < hops) {
                a.Status = 302;
                // Without a fixed location each hop gets a path of its own on the same server:
                // request 0 is sent to /hop1, request 1 to /hop2.
                a.Headers = {{"Location", location.isEmpty() ? "/hop" + QByteArray::number(index + 1) : location}};
                a.Body = "moved\r\n";
            } else {
                a.Body = "final\r\n";
            }
            return a;
        });
        QVERIFY(server.Listen());
        THttpOptions options;
        options.UserAgent = agent;
        options.MaxRedirects = maxRedirects;
        QStringList lines{QStringLiteral("kept")};
        QCOMPARE(HttpGetLines(server.Url(QStringLiteral("/start")), lines, options), complete);
        // first() has an element in both cases: a complete answer here has a line of text, and a
        // failed call must leave "kept" in place.
        QCOMPARE(lines.first(), complete ? firstLine : QStringLiteral("kept"));
        const QList<TScriptedRequest> seen = server.Requests();
        QCOMPARE(seen.size(), requests);
        // Checked on each request of a chain, so a followed redirect must carry the same agent as
        // the first request. An empty UserAgent stands for the program's own, the name with the
        // provider's version.
        for (const TScriptedRequest &r : seen)
            QCOMPARE(r.Header("User-Agent"), agent.isEmpty() ? "kvtquelt/" + Provider().Version.toLatin1() : agent);
    }

    // The proxy of the environment is used only where the options ask for it.
    void proxyFromTheEnvironment_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("systemProxy");
        QTest::addColumn<QByteArray>("noProxy");
        QTest::addColumn<QByteArray>("proxied"); // the request line the proxy gets; empty: none
        // Nothing listens on port 1: only the proxy can answer.
        const QString http = QStringLiteral("http://localhost:1/kvtquelt/ver.info");
        QTest::newRow("own request goes direct") << http << false << QByteArray() << QByteArray();
        // A proxy is sent the full address in the request line of a plain http request, where a
        // server reached directly would get only the path.
        QTest::newRow("http_proxy") << http << true << QByteArray()
                                    << QByteArray("GET http://localhost:1/kvtquelt/ver.info HTTP/1.1");
        QTest::newRow("no_proxy names the host") << http << true << QByteArray("localhost") << QByteArray();
        // For https the proxy sees just the host and port it should connect to; the path /x stays
        // out of its sight.
        QTest::newRow("https_proxy tunnels") << QStringLiteral("https://localhost:1/x") << true << QByteArray()
                                             << QByteArray("CONNECT localhost:1 HTTP/1.1");
        QTest::newRow("own https request goes direct")
            << QStringLiteral("https://localhost:1/x") << false << QByteArray() << QByteArray();
    }
    void proxyFromTheEnvironment()
    {
        QFETCH(QString, url);
        QFETCH(bool, systemProxy);
        QFETCH(QByteArray, noProxy);
        QFETCH(QByteArray, proxied);
        TScriptedHttpServer proxy([](const TScriptedRequest &r, int) {
            TScriptedAnswer a;
            // This proxy cannot tunnel, so it refuses CONNECT. The https row therefore proves that
            // the proxy was asked, although the request as a whole fails.
            a.Status = r.Method == "CONNECT" ? 403 : 200;
            a.Body = "1.1.2.0\r\n";
            return a;
        });
        QVERIFY(proxy.Listen());
        const QByteArray address = "http://127.0.0.1:" + QByteArray::number(proxy.Port());
        // Set in the rows with SystemProxy off as well, so a direct request there has to ignore
        // variables that are really present.
        updatefixture::TScopedEnv env{{"http_proxy", address},
                                      {"https_proxy", address},
                                      {"no_proxy", noProxy.isEmpty() ? QByteArray() : noProxy}};
        THttpOptions options;
        options.SystemProxy = systemProxy;
        QStringList lines;
        const bool got = HttpGetLines(url, lines, options);
        const QList<TScriptedRequest> seen = proxy.Requests();
        // Going direct means trying port 1, where nothing answers. The failure together with an
        // empty proxy log shows that the proxy was passed by.
        if (proxied.isEmpty()) {
            QVERIFY(!got);
            QVERIFY(seen.isEmpty());
            return;
        }
        QCOMPARE(seen.size(), 1);
        QCOMPARE(seen.first().Line, proxied);
        // A plain request is answered by the proxy itself with 200 and succeeds; a CONNECT got 403
        // and must fail.
        QCOMPARE(got, !proxied.startsWith("CONNECT"));
        if (got)
            QCOMPARE(lines, QStringList{QStringLiteral("1.1.2.0")});
    }

    // A resumed request says which file it resumes, and the answer's
    // validators and range come back.
    void resumeHeaders_data()
    {
        QTest::addColumn<qint64>("from");
        QTest::addColumn<QByteArray>("ifRange");
        QTest::addColumn<QByteArray>("rangeSent");
        QTest::addColumn<QByteArray>("ifRangeSent");
        // From 0 asks for the whole file, so neither Range nor If-Range is sent, even though a
        // validator is given.
        QTest::newRow("whole file") << qint64(0) << QByteArray("\"v1\"") << QByteArray() << QByteArray();
        QTest::newRow("resume with an ETag")
            << qint64(10) << QByteArray("\"v1\"") << QByteArray("bytes=10-") << QByteArray("\"v1\"");
        QTest::newRow("resume with a date") << qint64(10) << QByteArray("Wed, 21 Oct 2015 07:28:00 GMT")
                                            << QByteArray("bytes=10-") << QByteArray("Wed, 21 Oct 2015 07:28:00 GMT");
        // Without a validator the range is still asked for, but the server is not told which
        // version of the file the first 10 bytes came from.
        QTest::newRow("resume without a validator")
            << qint64(10) << QByteArray() << QByteArray("bytes=10-") << QByteArray();
    }
    void resumeHeaders()
    {
        QFETCH(qint64, from);
        QFETCH(QByteArray, ifRange);
        QFETCH(QByteArray, rangeSent);
        QFETCH(QByteArray, ifRangeSent);
        // The answer is the same 206 whatever was asked, so the checks on the parsed head hold in
        // each row and do not depend on the request headers.
        TScriptedHttpServer server([](const TScriptedRequest &, int) {
            TScriptedAnswer a;
            a.Status = 206;
            a.Headers = {{"Content-Range", "bytes 10-19/20"},
                         {"ETag", "\"v1\""},
                         {"Last-Modified", "Wed, 21 Oct 2015 07:28:00 GMT"}};
            a.Body = "0123456789";
            return a;
        });
        QVERIFY(server.Listen());
        THttpRange range;
        range.From = from;
        range.IfRange = ifRange;
        THttpHead head;
        QByteArray body;
        QVERIFY(HttpGetFrom(
            server.Url(QStringLiteral("/f")), THttpOptions(), range,
            [&head](const THttpHead &h) {
                head = h;
                return true;
            },
            [&body](const char *d, size_t n) {
                // Appended, because a body may be handed over in several pieces.
                body.append(d, qsizetype(n));
                return true;
            },
            nullptr));
        QCOMPARE(body, QByteArray("0123456789"));
        // value(0) gives a default request if none was recorded, where first() on an empty list
        // would be invalid.
        const TScriptedRequest r = server.Requests().value(0);
        QCOMPARE(r.Header("Range"), rangeSent);
        // Tells a header that was not sent from one sent with an empty value, which comparing the
        // value alone could not do.
        QCOMPARE(r.HasHeader("If-Range"), !ifRangeSent.isEmpty());
        QCOMPARE(r.Header("If-Range"), ifRangeSent);
        QCOMPARE(head.Status, 206L);
        // "bytes 10-19/20" is taken apart into first 10, last 19 and total 20. Both ends count, so
        // the range covers 10 bytes, the length of the body.
        QCOMPARE(head.RangeFirst, qint64(10));
        QCOMPARE(head.RangeLast, qint64(19));
        QCOMPARE(head.RangeTotal, qint64(20));
        QCOMPARE(head.ETag, QByteArray("\"v1\""));
        QCOMPARE(head.LastModified, QByteArray("Wed, 21 Oct 2015 07:28:00 GMT"));
    }

    void failuresLeaveLinesAlone_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("scenario");
        // Whether the provider gets to record an HTTP request. In the certificate rows the TLS
        // handshake fails before any request is sent, so its log stays empty although a connection
        // was made.
        QTest::addColumn<bool>("reachesServer");
        const QString q = QStringLiteral("/tray/index.php?uname=demo&upass=demo");
        QTest::newRow("empty url") << QString() << "normal" << false;
        QTest::newRow("unsupported scheme")
            << QStringLiteral("ftp://localhost:%1/").arg(fake_.HttpsPort()) << "normal" << false;
        QTest::newRow("no scheme") << QStringLiteral("localhost:%1%2").arg(fake_.HttpPort()).arg(q) << "normal"
                                   << false;
        QTest::newRow("unknown CA") << Https(fake_.UnknownCaPort(), q) << "normal" << false;
        QTest::newRow("certificate for another name") << Https(fake_.WrongNamePort(), q) << "normal" << false;
        QTest::newRow("plain HTTP to the TLS port")
            << QStringLiteral("http://localhost:%1%2").arg(fake_.HttpsPort()).arg(q) << "normal" << false;
        QTest::newRow("connection refused") << QStringLiteral("http://127.0.0.1:1/") << "normal" << false;
        // The one row that fails late: the request is received and an answer begins. It shows that
        // lines are handed over only once the body is complete, so a partial body never reaches
        // the caller.
        QTest::newRow("body cut short") << StatusUrl() << "cut" << true;
    }

    void failuresLeaveLinesAlone()
    {
        QFETCH(QString, url);
        QFETCH(QString, scenario);
        QFETCH(bool, reachesServer);
        QVERIFY(fake_.SetScenario(scenario));
        QStringList lines{QStringLiteral("keep"), QStringLiteral("me")};
        QVERIFY(!HttpGetLines(url, lines));
        QCOMPARE(lines, QStringList({QStringLiteral("keep"), QStringLiteral("me")}));
        QCOMPARE(!fake_.Requests().isEmpty(), reachesServer);
    }

    // The certificates the edition trusts besides the system roots are text
    // in the program; no file is read for them.
    void builtInCaReachesTheFakeProvider()
    {
        if (TFakeProvider::BuildCaDir().isEmpty())
            QSKIP("this build was given a CA file; the fake provider serves a CA of its own");
        const QByteArray builtIn = Provider().ExtraCaPem;
        QVERIFY(builtIn.contains("-----BEGIN CERTIFICATE-----"));
        // Compared byte for byte, so a CA file that changed after the program was built shows up
        // here and not as an unexplained TLS failure in the request below.
        QCOMPARE(builtIn, testenv::ReadBytes(TFakeProvider::BuildCaDir() + QStringLiteral("/ca.pem")));
        QStringList lines;
        QVERIFY(HttpGetLines(StatusUrl(), lines));
        QVERIFY(lines.contains(QStringLiteral("<double name=\"balance\" value=\"1234.50\"/>")));
    }

    void extraCaDecidesTrust_data()
    {
        QTest::addColumn<QByteArray>("pem");
        QTest::addColumn<bool>("accepted");
        const QByteArray ca = testenv::ReadBytes(fake_.CaFile());
        const QByteArray other = testenv::ReadBytes(fake_.StateDir() + QStringLiteral("/otherca.pem"));
        // The rows mean something only with two different, readable certificates. If both were the
        // same, "another CA only" would be accepted and look like an error in the transport.
        QVERIFY(ca.contains("BEGIN CERTIFICATE") && other.contains("BEGIN CERTIFICATE") && ca != other);
        QTest::newRow("the provider's CA") << ca << true;
        // The right CA comes second, so the row passes only if the text is read past its first
        // certificate.
        QTest::newRow("among other CAs") << other + ca << true;
        QTest::newRow("another CA only") << other << false;
        // With no extra certificate the request is refused, which shows that the fake CA is not
        // trusted by way of the system roots.
        QTest::newRow("none") << QByteArray() << false;
        // A BEGIN line with no END holds no certificate. It must add no trust, just like empty
        // text.
        QTest::newRow("no certificate in it") << QByteArray("-----BEGIN CERTIFICATE-----\nbm90\n") << false;
    }

    void extraCaDecidesTrust()
    {
        QFETCH(QByteArray, pem);
        QFETCH(bool, accepted);
        // A copy with one field changed keeps the hosts set by init, so the certificate text alone
        // decides the outcome.
        TProviderConfig c = Provider();
        c.ExtraCaPem = pem;
        OverrideProvider(c);
        QStringList lines{QStringLiteral("kept")};
        QCOMPARE(HttpGetLines(StatusUrl(), lines), accepted);
        // A refused certificate ends the connection during the handshake, so the path with the
        // password is not sent.
        QCOMPARE(fake_.Requests().size(), accepted ? 1 : 0);
        if (!accepted)
            QCOMPARE(lines, QStringList{QStringLiteral("kept")});
    }

    // A refused certificate says why in the trace, and never with the
    // address's query, which carries the password.
    void verifyFailureTraced_data()
    {
        QTest::addColumn<QString>("url");
        // Host and port to set as FallbackAddress; empty leaves the configuration from init as it
        // is.
        QTest::addColumn<QString>("fallback");
        QTest::addColumn<QString>("why");
        // The password is a word found nowhere else in the expected text, so the test can search
        // the trace for it.
        const QString q = QStringLiteral("/tray/index.php?uname=demo&upass=s3cret");
        const quint16 unknown = fake_.UnknownCaPort();
        const quint16 wrong = fake_.WrongNamePort();
        // The reasons are worded by OpenSSL and curl and are compared exactly, so a library
        // version that words them differently needs these rows changed.
        QTest::newRow("issued by an unknown CA")
            << Https(unknown, q) << QString()
            << QStringLiteral("localhost:%1 verify result 20 (unable to get local issuer certificate); SSL "
                              "certificate problem: unable to get local issuer certificate")
                   .arg(unknown);
        // curl's own name check reports no OpenSSL reason; its message has it.
        QTest::newRow("another name") << Https(wrong, q) << QString()
                                      << QStringLiteral("localhost:%1 verify result 1 (unspecified certificate "
                                                        "verification error); SSL: no alternative certificate "
                                                        "subject name matches target host name 'localhost'")
                                             .arg(wrong);
        // For the fallback address the name is checked during OpenSSL's verification, so the trace
        // has a result of its own, 62, where the row above has the unspecific 1.
        QTest::newRow("fallback address, another name")
            << Https(wrong, q, QStringLiteral("127.0.0.2")) << QStringLiteral("127.0.0.2:%1").arg(wrong)
            << QStringLiteral("127.0.0.2:%1 verify result 62 (hostname mismatch); SSL certificate problem: "
                              "hostname mismatch")
                   .arg(wrong);
    }

    void verifyFailureTraced()
    {
        QFETCH(QString, url);
        QFETCH(QString, fallback);
        QFETCH(QString, why);
        if (!fallback.isEmpty()) {
            TProviderConfig c = Provider();
            c.FallbackAddress = fallback;
            OverrideProvider(c);
        }
        TTraceRecorder trace;
        QStringList lines;
        QVERIFY(!HttpGetLines(url, lines));
        // Comparing the whole list also proves that one failed request gives exactly one line.
        QCOMPARE(trace.Lines, QStringList{QStringLiteral("kvt.trace: tls-verify-failed ") + why});
        // Holds independently of the expected text: were the address added to both the trace and
        // the rows, this check would still catch the password.
        QVERIFY(!trace.Lines.join(u'|').contains(QStringLiteral("s3cret")));
    }

    // Only a refused certificate is traced.
    void otherOutcomesNotTraced_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("ok");
        QTest::newRow("accepted") << StatusUrl() << true;
        QTest::newRow("connection refused") << QStringLiteral("https://127.0.0.1:1/") << false;
        // The address says http, so no certificate is looked at; the request fails without a
        // verify result to report.
        QTest::newRow("plain HTTP to the TLS port")
            << QStringLiteral("http://localhost:%1/").arg(fake_.HttpsPort()) << false;
    }

    void otherOutcomesNotTraced()
    {
        QFETCH(QString, url);
        QFETCH(bool, ok);
        TTraceRecorder trace;
        QStringList lines;
        QCOMPARE(HttpGetLines(url, lines), ok);
        QCOMPARE(trace.Lines, QStringList());
    }

    // The main certificate names localhost and 127.0.0.1 only. A request to
    // 127.0.0.2 passes only where 127.0.0.2 is the fallback address and the
    // certificate carries the statistics host's name.
    void fallbackAddressNameRule_data()
    {
        QTest::addColumn<QString>("urlHost");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("fallback");
        QTest::addColumn<QString>("statName");
        QTest::addColumn<bool>("accepted");
        // Kept as int because the << of a test row needs exactly the type of its column; the other
        // ports are cast for the same reason.
        const int main = fake_.HttpsPort();
        QTest::newRow("fallback address, statistics host certificate") << "127.0.0.2" << main << "127.0.0.2"
                                                                       << "localhost" << true;
        // The server and certificate are those of the row above; only the configured fallback
        // differs. A certificate for the statistics host does not make just any address
        // acceptable.
        QTest::newRow("same address, but not the fallback") << "127.0.0.2" << main << "127.0.0.3"
                                                            << "localhost" << false;
        QTest::newRow("fallback address, certificate for another name")
            << "127.0.0.2" << int(fake_.WrongNamePort()) << "127.0.0.2"
            << "localhost" << false;
        // The same server as in the row before, now accepted because StatHost names wrong.invalid.
        // The name to expect is read from the configuration and not fixed in the code.
        QTest::newRow("the expected name comes from the statistics host")
            << "127.0.0.2" << int(fake_.WrongNamePort()) << "127.0.0.2"
            << "wrong.invalid" << true;
        // The fallback changes which name is expected, not who may issue the certificate.
        QTest::newRow("fallback address, unknown CA") << "127.0.0.2" << int(fake_.UnknownCaPort()) << "127.0.0.2"
                                                      << "localhost" << false;
        QTest::newRow("address named in the certificate") << "127.0.0.1" << main << "127.0.0.2"
                                                          << "localhost" << true;
        QTest::newRow("statistics host name by itself") << "localhost" << main << "127.0.0.2"
                                                        << "localhost" << true;
    }

    void fallbackAddressNameRule()
    {
        QFETCH(QString, urlHost);
        QFETCH(int, port);
        QFETCH(QString, fallback);
        QFETCH(QString, statName);
        QFETCH(bool, accepted);
        TProviderConfig c = Provider();
        c.FallbackAddress = QStringLiteral("%1:%2").arg(fallback).arg(port);
        // Both settings carry the port, but only the name part can match a certificate. The
        // request connects to the address in its URL, so wrong.invalid need not resolve.
        c.StatHost = QStringLiteral("%1:%2").arg(statName).arg(port);
        OverrideProvider(c);
        QStringList lines;
        QCOMPARE(
            HttpGetLines(Https(quint16(port), QStringLiteral("/tray/index.php?uname=demo&upass=demo"), urlHost), lines),
            accepted);
        const QList<TFakeRequest> seen = fake_.Requests();
        QCOMPARE(seen.size(), accepted ? 1 : 0);
        if (accepted) {
            // The address the connection came in on must be the one from the URL, so the name rule
            // does not quietly send the request to the statistics host instead.
            QCOMPARE(seen.first().Local, urlHost == u"localhost" ? QStringLiteral("127.0.0.1") : urlHost);
            QVERIFY(lines.contains(QStringLiteral("<double name=\"balance\" value=\"1234.50\"/>")));
        }
    }

    void slowServerWithinAndBeyondTheLimit()
    {
        // Limits with room for a TLS handshake on a loaded machine under ASan.
        SetHttpTimeoutMs(10000);
        QVERIFY(fake_.SetScenario(QStringLiteral("slow"), 0.2));
        QStringList lines;
        QVERIFY(HttpGetLines(StatusUrl(), lines));
        QVERIFY(!lines.isEmpty());

        SetHttpTimeoutMs(3000);
        // The answer is held back for 8 seconds against a limit of 3, so the limit has to end the
        // request.
        QVERIFY(fake_.SetScenario(QStringLiteral("slow"), 8));
        QStringList kept{QStringLiteral("kept")};
        QVERIFY(!HttpGetLines(StatusUrl(), kept));
        QCOMPARE(kept, QStringList{QStringLiteral("kept")});
        // Both requests arrived, so the second failed while waiting for its answer and not while
        // connecting.
        QCOMPARE(fake_.Requests().size(), 2);
    }

    // A server that drips a byte now and then never looks idle; the whole
    // request still ends when its time is up.
    void drippingServerMeetsTheDeadline_data()
    {
        // Both ways of reading a body are held to the deadline, as each takes in the data by a
        // call of its own.
        QTest::addColumn<bool>("stream");
        QTest::newRow("lines") << false;
        QTest::newRow("stream") << true;
    }
    void drippingServerMeetsTheDeadline()
    {
        QFETCH(bool, stream);
        TTricklingServer server(1, 200);
        QVERIFY(server.Listen());
        SetHttpTimeoutMs(1500);
        QElapsedTimer clock;
        clock.start();
        bool ok = true;
        if (stream) {
            QBuffer buffer;
            buffer.open(QIODevice::ReadWrite);
            ok = HttpGetStream(server.Url(), buffer);
        } else {
            QStringList lines;
            ok = HttpGetLines(server.Url(), lines);
        }
        QVERIFY(!ok);
        // Some data did flow, so the failure is the deadline and not a connection that never came
        // about.
        QVERIFY(server.Sent > 0);
        // Bounded by the deadline, not by the 1 GiB the server promised.
        QVERIFY2(clock.elapsed() < 20000, qPrintable(QString::number(clock.elapsed())));
    }

    void timeoutSeam()
    {
        QCOMPARE(HttpTimeoutMs(), DefaultHttpTimeoutMs);
        SetHttpTimeoutMs(1500);
        QCOMPARE(HttpTimeoutMs(), 1500);
        // Zero brings the default back; it does not mean "no limit".
        SetHttpTimeoutMs(0);
        QCOMPARE(HttpTimeoutMs(), DefaultHttpTimeoutMs);
    }

    void newsFeedOverPlainHttp()
    {
        QStringList lines;
        QVERIFY(HttpGetLines(QStringLiteral("http://%1/adm-rss-news.php").arg(fake_.WebHost()), lines));
        QVERIFY(!lines.isEmpty());
        // The XML declaration is passed on as sent. It still names windows-1251 although the lines
        // are already decoded, so whoever parses them must not decode them again.
        QCOMPARE(lines.first(), QStringLiteral("<?xml version=\"1.0\" encoding=\"windows-1251\"?>"));
        QVERIFY(lines.contains(QStringLiteral("<title>Новости провайдера</title>")));
        // Recorded by the plain HTTP listener, so the request was not moved to the TLS port.
        QCOMPARE(fake_.Requests().first().Listener, QStringLiteral("http"));
    }

    // Values go into the query unchanged; only bytes a request line cannot
    // carry are percent-encoded (Windows-1251 for Cyrillic).
    void queryValuesOnTheWire_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("onTheWire");
        // Sent as typed, even though an ampersand also separates parameters; escaping it would
        // change what the provider receives.
        QTest::newRow("ampersand") << "a&b"
                                   << "a&b";
        // The percent sign is not escaped to %25, nor the plus to %2B.
        QTest::newRow("percent and plus") << "50%+1"
                                          << "50%+1";
        QTest::newRow("space") << "a b"
                               << "a%20b";
        // Left as it is, the hash would start a fragment, and the rest of the password would not
        // be sent at all.
        QTest::newRow("hash") << "a#b"
                              << "a%23b";
        // Six letters become six bytes, one each in Windows-1251; UTF-8 would give twelve.
        QTest::newRow("cyrillic") << "пароль"
                                  << "%EF%E0%F0%EE%EB%FC";
    }

    void queryValuesOnTheWire()
    {
        QFETCH(QString, password);
        QFETCH(QString, onTheWire);
        // Has to come before the template is read from AppState(), so that the address points at
        // the fake provider.
        BuildServerUrls(Provider().StatHost);
        const QString url = FillTemplate(AppState().ServerUrls().StatusUrlTemplate, {QStringLiteral("user"), password});
        QStringList lines;
        QVERIFY(HttpGetLines(url, lines));
        const QList<TFakeRequest> seen = fake_.Requests();
        QCOMPARE(seen.size(), 1);
        QCOMPARE(seen.first().Path, QStringLiteral("/tray/index.php?uname=user&upass=") + onTheWire);
    }

    void detailGzipIntoStream()
    {
        BuildServerUrls(Provider().StatHost);
        const QString url =
            FillTemplate(AppState().ServerUrls().DetailStatUrlTemplate, {QStringLiteral("demo"), QStringLiteral("demo"),
                                                                         QStringLiteral("2009"), QStringLiteral("03")});
        QBuffer stream;
        QVERIFY(stream.open(QIODevice::ReadWrite));
        QVERIFY(HttpGetStream(url, stream));
        // The stream is handed back at its start, so a caller can read it without seeking.
        QCOMPARE(stream.pos(), 0);
        const QByteArray gz = stream.data();
        // These are the two bytes a gzip file begins with: the body is stored as sent, and
        // unpacking it is left to the caller.
        QVERIFY(gz.startsWith("\x1f\x8b"));
        const QStringList text = SplitTextLines(FromCp1251(testenv::Gunzip(gz)));
        // At least 32 lines: the heading and 31 more, and the month asked for has 31 days.
        QVERIFY(text.size() > 31);
        QVERIFY(text.first().startsWith(QStringLiteral("Дата\t")));
        QVERIFY(text.at(1).startsWith(QStringLiteral("01.03.2009 ")));
    }

    void streamHoldsExactlyTheBody()
    {
        QBuffer stream;
        QVERIFY(stream.open(QIODevice::ReadWrite));
        // Longer than the 9 bytes to come, so anything not cleared from the old contents would
        // show as trailing x's.
        stream.write(QByteArray(100, 'x'));
        QVERIFY(HttpGetStream(QStringLiteral("http://%1/kvtquelt/ver.info").arg(fake_.WebHost()), stream));
        QCOMPARE(stream.data(), QByteArray("1.1.2.0\r\n"));
        // readAll starts at the current position, so it gives the full text only if the stream was
        // rewound.
        QCOMPARE(stream.readAll(), QByteArray("1.1.2.0\r\n"));

        // The same rules on a real file: the size is exactly that of the body, and reading starts
        // at its first byte.
        QTemporaryFile file;
        QVERIFY(file.open());
        QVERIFY(HttpGetStream(QStringLiteral("http://%1/kvtquelt/setup.exe").arg(fake_.WebHost()), file));
        QCOMPARE(file.size(), 1000000);
        QCOMPARE(file.read(2), QByteArray("MZ"));
    }

    void streamOnFailure()
    {
        QBuffer untouched;
        QVERIFY(untouched.open(QIODevice::ReadWrite));
        // No answer arrives in this case, so the stream must keep what it held.
        untouched.write("old");
        QVERIFY(!HttpGetStream(QStringLiteral("http://127.0.0.1:1/"), untouched));
        QCOMPARE(untouched.data(), QByteArray("old"));

        QVERIFY(fake_.SetScenario(QStringLiteral("cut")));
        QBuffer broken;
        QVERIFY(broken.open(QIODevice::ReadWrite));
        broken.write("old");
        // Here an answer had begun before it broke off. The stream ends up empty, with neither the
        // old contents nor part of the new, so a caller must not expect "old" to survive every
        // failure.
        QVERIFY(!HttpGetStream(QStringLiteral("http://%1/kvtquelt/setup.exe").arg(fake_.WebHost()), broken));
        QVERIFY(broken.data().isEmpty());

        QBuffer closed;
        // A stream that was not opened makes the call fail; HttpGetStream does not open it for the
        // caller.
        QVERIFY(!HttpGetStream(QStringLiteral("http://%1/kvtquelt/ver.info").arg(fake_.WebHost()), closed));
    }

    void manyThreadsAtOnce()
    {
        std::atomic<int> good{0};
        std::vector<std::unique_ptr<QThread>> threads;
        const QString url = StatusUrl();
        for (int i = 0; i < 4; ++i) {
            // The threads only count successes, because a QVERIFY in here would return from the
            // lambda and not from the test. The counter is atomic as all of them share it; the
            // address is copied into each.
            threads.emplace_back(QThread::create([&good, url] {
                for (int j = 0; j < 5; ++j) {
                    QStringList lines;
                    if (HttpGetLines(url, lines) &&
                        lines.contains(QStringLiteral("<double name=\"credit\" value=\"0.00\"/>")))
                        ++good;
                }
            }));
            threads.back()->start();
        }
        // Each thread must have ended before the counter is read and the vector is destroyed,
        // since destroying a running QThread aborts the program.
        for (auto &t : threads)
            QVERIFY(t->wait(120000));
        // 4 threads with 5 requests each: a single failed or garbled answer makes the sum fall
        // short of 20.
        QCOMPARE(good.load(), 20);
    }

    void pingLoopback_data()
    {
        QTest::addColumn<QString>("host");
        QTest::newRow("address") << "127.0.0.1";
        QTest::newRow("name") << "localhost";
        // The empty value stands for the provider's StatHost, which the test fills in.
        QTest::newRow("name with port") << "";
    }

    void pingLoopback()
    {
        QFETCH(QString, host);
        // The port matters only where a TCP connection stands in for the echo.
        if (host.isEmpty())
            host = fake_.StatHost();
        TPingMethod used = TPingMethod::None;
        const qint32 ms = IcmpPing(host, &used);
        // 0 is a valid time, since loopback can answer in under a millisecond; only a negative
        // value means failure.
        QVERIFY2(ms >= 0, qPrintable(QStringLiteral("method %1").arg(int(used))));
        QVERIFY(used != TPingMethod::None);
    }

    void pingWithoutAnAddress_data()
    {
        QTest::addColumn<QString>("host");
        QTest::newRow("empty") << "";
        QTest::newRow("not a host name") << "no such host!";
        QTest::newRow("malformed address") << "999.1.1.1";
        QTest::newRow("only a port") << ":443";
    }

    void pingWithoutAnAddress()
    {
        QFETCH(QString, host);
        // Starts with a value the call must not leave behind, so the test sees that IcmpPing
        // resets the method on failure too.
        TPingMethod used = TPingMethod::IcmpRaw;
        QCOMPARE(IcmpPing(host, &used), -1);
        QCOMPARE(used, TPingMethod::None);
    }

    void echoKinds_data()
    {
        QTest::addColumn<TIcmpSocketKind>("kind");
        QTest::newRow("datagram socket") << TIcmpSocketKind::Datagram;
        QTest::newRow("raw socket") << TIcmpSocketKind::Raw;
    }

    void echoKinds()
    {
        QFETCH(TIcmpSocketKind, kind);
        const TEchoResult r = IcmpEcho(kind, QStringLiteral("127.0.0.1"), IcmpPayloadBytes, IcmpTtl, IcmpTimeoutMs);
        // Whether a process may open such a socket depends on the system and its rights, so a
        // refusal skips the row and does not count as a fault.
        if (r.Status == TEchoStatus::NotPermitted)
            QSKIP("this kind of ICMP socket is not permitted here");
        QCOMPARE(r.Status, TEchoStatus::Reply);
        QVERIFY(r.RoundTripMs >= 0);
        // IcmpEcho takes a numeric address and looks up no names, so even localhost fails; the
        // caller has to resolve first.
        QCOMPARE(IcmpEcho(kind, QStringLiteral("localhost"), 32, 128, 100).Status, TEchoStatus::Failed);
    }

    void tcpStandIn()
    {
        QVERIFY(TcpConnectTime(QStringLiteral("127.0.0.1"), fake_.HttpsPort(), IcmpTimeoutMs) >= 0);
        // A refused connection gives -1, which cannot be mistaken for a time, as those start at 0.
        QCOMPARE(TcpConnectTime(QStringLiteral("127.0.0.1"), 1, IcmpTimeoutMs), -1);
        // The port is open, so the name alone causes the failure: like IcmpEcho, this needs an
        // address that is already resolved.
        QCOMPARE(TcpConnectTime(QStringLiteral("localhost"), fake_.HttpsPort(), IcmpTimeoutMs), -1);
    }
};

// Runs with a QCoreApplication, so no display is needed. The moc include below is required because
// the Q_OBJECT class is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(TTransportTest)
#include "tst_transport.moc"
