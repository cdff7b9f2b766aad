// Which published versions count as newer, and the check against the web host:
// asked for as a browser would (agent, the system's proxy, redirects).
#include "base/textcodec.h"
#include "common/cannedserver.h"
#include "common/fakeprovider.h"
#include "common/scriptedhttp.h"
#include "common/testenv.h"
#include "common/updatefixture.h"
#include "core/providerconfig.h"
#include "update/versioncheck.h"

#include <QTest>

// Tests the version check from the inside out: first the comparison of texts, then the same
// decision over HTTP with servers that run inside the test. The tests over HTTP change the
// program-wide provider configuration, so those that touch it directly put the saved copy back.
class TVersionCheckTest : public QObject {
    Q_OBJECT

    // Points the web host at host for the object's lifetime.
    struct TWebHost {
        // The member initialiser runs before the constructor body, so this copy is taken before
        // the override. The destructor restores it even when a QCOMPARE or QVERIFY leaves the test
        // function early.
        TProviderConfig saved = Provider();
        explicit TWebHost(const QString &host)
        {
            TProviderConfig c = saved;
            c.WebHost = host;
            OverrideProvider(c);
        }
        ~TWebHost() { OverrideProvider(saved); }
    };

private slots:
    void initTestCase()
    {
        testenv::PrepareHome();
        // A proxy set in the shell that starts the tests would otherwise catch the requests meant
        // for the local servers. systemProxy sets its own variables for the length of one row.
        updatefixture::ClearProxyEnvironment();
    }

    void ownVersionIsTheProjectVersion() { QCOMPARE(OwnVersion(), QStringLiteral("1.1.1.1")); }

    void compare_data()
    {
        QTest::addColumn<QString>("local");
        QTest::addColumn<QStringList>("fileLines");
        QTest::addColumn<bool>("newer");
        const QString own = QStringLiteral("1.1.1.1");
        QTest::newRow("next build") << own << QStringList{"1.1.2.0"} << true;
        QTest::newRow("same") << own << QStringList{"1.1.1.1"} << false;
        QTest::newRow("older") << own << QStringList{"1.0.9.9"} << false;
        QTest::newRow("major") << own << QStringList{"2.0.0.0"} << true;
        QTest::newRow("minor") << own << QStringList{"1.2.0.0"} << true;
        // The second number settles this one, 1 against 2, and the higher third number, 5 against
        // 0, must not turn the result round.
        QTest::newRow("own newer") << QStringLiteral("1.2.0.0") << QStringList{"1.1.5.0"} << false;
        // Row names count characters from 1. The text 1.1.1 agrees through its fifth character,
        // and where the own version has its fourth number the file has a line break, which must
        // not count as a higher digit.
        QTest::newRow("short equal, line break at 7") << own << QStringList{"1.1.1"} << false;
        QTest::newRow("short, decided at 5") << own << QStringList{"1.1.2"} << true;
        // The character < has a higher code than the digit 1 (60 against 49), so a bare comparison
        // of characters would call any error page newer. Something that is no digit has to end the
        // comparison with "not newer".
        QTest::newRow("html page") << own
                                   << QStringList{"<!DOCTYPE HTML PUBLIC \"-//IETF//DTD HTML 2.0//EN\">", "<html>"}
                                   << false;
        QTest::newRow("separators not looked at") << own << QStringList{"1x1y2z0"} << true;
        // The letter stands where the second number belongs and ends the comparison there, so the
        // higher 2 after it is never weighed.
        QTest::newRow("letter before a difference") << own << QStringList{"1.a.2.0"} << false;
        QTest::newRow("tail ignored") << own << QStringList{"1.1.2.0 beta", "9.9.9.9"} << true;
        QTest::newRow("empty file") << own << QStringList{} << false;
        // Without the cut the 2 would be the fifth character, just where the third number stands,
        // and the text would pass as newer because separators are not looked at. Cut at the NUL,
        // 1.1 has no differing number left.
        QTest::newRow("NUL cuts") << own << QStringList{QStringLiteral("1.1") + QChar(0) + QStringLiteral("2.0")}
                                  << false;
        // Though 2 is above the own 1, a lone digit is not accepted as a version.
        QTest::newRow("too short") << own << QStringList{"2"} << false;
        // From the fuzzer: decided at the third number, whatever follows.
        QTest::newRow("decided before junk")
            << own << QStringList{FromCp1251("1.1.2.\xff\xff_\xd0") + QChar(0)} << true;
        // Not the text file it should be: never parsed as markup, never newer.
        QTest::newRow("xml with entities")
            << own
            << QStringList{"<?xml version=\"1.0\"?>", "<!DOCTYPE v [<!ENTITY a \"9.9.9.9\"><!ENTITY b \"&a;&a;\">]>",
                           "<v>&b;</v>"}
            << false;
        QTest::newRow("external entity") << own
                                         << QStringList{"<!DOCTYPE v [<!ENTITY x SYSTEM \"file:///etc/hostname\">]>"}
                                         << false;
        QTest::newRow("deeply nested") << own << QStringList{QString(QStringLiteral("<a>")).repeated(100000)} << false;
        // 10 << 20 is 10,485,760 filler characters. The third number has decided before they
        // begin, so the length must not change the result.
        QTest::newRow("huge, version first") << own << QStringList{"1.1.2.0" + QString(10 << 20, u'x')} << true;
        // The first character is already no digit, and the version on the second line must not be
        // searched for.
        QTest::newRow("huge junk") << own << QStringList{QString(10 << 20, u'x'), "9.9.9.9"} << false;
    }
    void compare()
    {
        QFETCH(QString, local);
        QFETCH(QStringList, fileLines);
        QFETCH(bool, newer);
        // The lines go through VersionFileText first, so a row covers both the joining of the
        // lines and the comparison.
        QCOMPARE(IsNewerVersion(VersionFileText(fileLines), local), newer);
    }

    // The version file as a broken or hostile web host sends it.
    void overTheWire_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("endless");
        QTest::addColumn<bool>("newer");
        QTest::newRow("a newer version") << QByteArray("1.1.2.0\r\n") << false << true;
        QTest::newRow("billion laughs")
            << QByteArray(
                   "<?xml version=\"1.0\"?><!DOCTYPE v [<!ENTITY a \"9.9.9.9\"><!ENTITY b \"&a;&a;&a;\">]><v>&b;</v>")
            << false << false;
        // Three bytes repeated 1,048,576 times make a body of 3 MiB.
        QTest::newRow("deeply nested") << QByteArray("<v>").repeated(1 << 20) << false << false;
        // The length 11 is given because the data starts with a NUL, at which a constructor
        // without a length would stop and leave an empty body. The literal is split so that the 9
        // is not read as a further hex digit of \xff.
        QTest::newRow("binary") << QByteArray("\x00\xff"
                                              "9.9.9.9\r\n",
                                              11)
                                << false << false;
        // The first line alone would be newer than 1.1.1.1. The answer is still no, because a file
        // that does not end within the cap is not judged by its beginning.
        QTest::newRow("endless body, version first") << QByteArray("9.9.9.9\r\n") << true << false;
    }
    void overTheWire()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, endless);
        QFETCH(bool, newer);
        TCannedHttpServer server;
        server.Body = body;
        server.Endless = endless;
        QVERIFY(server.Listen());
        const TProviderConfig saved = Provider();
        TProviderConfig c = saved;
        c.WebHost = server.Host();
        OverrideProvider(c);
        // The result is kept and the configuration restored before anything is compared, since a
        // failing QCOMPARE returns at once and would leave the override in place for the tests
        // that follow.
        const bool got = NewVersionAvailable();
        OverrideProvider(saved);
        // An endless file is given up at the text cap, not read on for ever.
        QCOMPARE(got, newer);
        if (endless)
            QVERIFY2(server.Sent < (qint64(128) << 20), qPrintable(QString::number(server.Sent.load())));
    }

    // A moved version file is followed (five times at most), and every
    // request says "Mozilla".
    void redirectsAndAgent_data()
    {
        QTest::addColumn<int>("hops");
        QTest::addColumn<bool>("newer");
        QTest::newRow("in place") << 0 << true;
        QTest::newRow("moved") << 1 << true;
        QTest::newRow("moved five times") << 5 << true;
        QTest::newRow("moved six times") << 6 << false;
    }
    void redirectsAndAgent()
    {
        QFETCH(int, hops);
        QFETCH(bool, newer);
        // The index counts requests from 0. With hops at 2, request 0 is sent to /moved1/ver.info,
        // request 1 to /moved2/ver.info, and request 2 gets the version.
        TScriptedHttpServer server([hops](const TScriptedRequest &, int index) {
            TScriptedAnswer a;
            if (index < hops) {
                a.Status = 301;
                a.Headers = {{"Location", "/moved" + QByteArray::number(index + 1) + "/ver.info"}};
                a.Body = "<html>moved</html>";
            } else {
                a.Body = "1.1.2.0\r\n";
            }
            return a;
        });
        QVERIFY(server.Listen());
        TWebHost web(server.Host());
        // The starting text shows that the check writes the string on failure as well: with six
        // hops it must come back empty, not as "before".
        QString announced = QStringLiteral("before");
        QCOMPARE(NewVersionAvailable(&announced), newer);
        QCOMPARE(announced, newer ? QStringLiteral("1.1.2.0") : QString());
        const QList<TScriptedRequest> seen = server.Requests();
        // The first request comes on top of the redirects followed. With a limit of five, six hops
        // give 5 + 1 = 6 requests, and the sixth answer is one more redirect, so no version is
        // ever received.
        QCOMPARE(seen.size(), std::min(hops, UpdateMaxRedirects) + 1);
        QCOMPARE(seen.first().Target, QByteArray("/kvtquelt/ver.info"));
        for (const TScriptedRequest &r : seen)
            QCOMPARE(r.Header("User-Agent"), QByteArray("Mozilla"));
    }

    // The proxy the environment names, unless no_proxy names the host.
    void systemProxy_data()
    {
        QTest::addColumn<bool>("exempt");
        QTest::newRow("through http_proxy") << false;
        QTest::newRow("no_proxy names the web host") << true;
    }
    void systemProxy()
    {
        QFETCH(bool, exempt);
        // Both servers give the same answer, so the result cannot tell which way the request went.
        // The lists of requests received do that.
        const auto answer = [](const TScriptedRequest &, int) {
            TScriptedAnswer a;
            a.Body = "1.1.2.0\r\n";
            return a;
        };
        TScriptedHttpServer proxy(answer);
        TScriptedHttpServer web(answer);
        QVERIFY(proxy.Listen() && web.Listen());
        // The variables have to be in place before the check runs. In the exempt row no_proxy
        // holds the web host's address, otherwise it is empty, so that the local address goes
        // through the proxy too.
        updatefixture::TScopedEnv env{{"http_proxy", "http://127.0.0.1:" + QByteArray::number(proxy.Port())},
                                      {"no_proxy", exempt ? QByteArray("127.0.0.1") : QByteArray()}};
        TWebHost host(web.Host());
        QVERIFY(NewVersionAvailable());
        const QList<TScriptedRequest> proxied = proxy.Requests();
        const QList<TScriptedRequest> direct = web.Requests();
        QCOMPARE(proxied.size(), exempt ? 0 : 1);
        QCOMPARE(direct.size(), exempt ? 1 : 0);
        if (!exempt) {
            // A client talking to a proxy puts the whole address in the request line, where a
            // direct request carries just the path. That shows the server was addressed as a
            // proxy.
            QCOMPARE(proxied.first().Line, "GET http://" + web.Host().toLatin1() + "/kvtquelt/ver.info HTTP/1.1");
            QCOMPARE(proxied.first().Header("User-Agent"), QByteArray("Mozilla"));
        }
    }

    void checksTheWebHost()
    {
        TFakeProvider fake;
        QVERIFY2(fake.Start(), qPrintable(fake.ErrorText()));
        fake.OverrideProviderHosts();
        QCOMPARE(VersionFileUrl(), QStringLiteral("http://%1/kvtquelt/ver.info").arg(fake.WebHost()));
        QCOMPARE(InstallerUrl(), QStringLiteral("http://%1/kvtquelt/kvtquelt.deb").arg(fake.WebHost()));
        // One server is taken through four states: a newer version, the same version, an error
        // page, and no server at all. The last two must give a plain no, like a version that is
        // not newer.
        QVERIFY(fake.SetPublishedVersion(QStringLiteral("1.1.2.0")));
        QVERIFY(NewVersionAvailable());
        QVERIFY(fake.SetPublishedVersion(QStringLiteral("1.1.1.1")));
        QVERIFY(!NewVersionAvailable());
        QVERIFY(fake.SetScenario(QStringLiteral("html404")));
        QVERIFY(!NewVersionAvailable());
        fake.Stop();
        QVERIFY(!NewVersionAvailable());
    }
};

QTEST_GUILESS_MAIN(TVersionCheckTest)
#include "tst_versioncheck.moc"
