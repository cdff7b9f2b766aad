// Which published versions count as newer, and the check against the web host.
#include "base/textcodec.h"
#include "common/cannedserver.h"
#include "common/fakeprovider.h"
#include "common/testenv.h"
#include "core/providerconfig.h"
#include "update/versioncheck.h"

#include <QTest>

class TVersionCheckTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { testenv::PrepareHome(); }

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
        QTest::newRow("own newer") << QStringLiteral("1.2.0.0") << QStringList{"1.1.5.0"} << false;
        QTest::newRow("short equal, line break at 7") << own << QStringList{"1.1.1"} << false;
        QTest::newRow("short, decided at 5") << own << QStringList{"1.1.2"} << true;
        QTest::newRow("html page") << own
                                   << QStringList{"<!DOCTYPE HTML PUBLIC \"-//IETF//DTD HTML 2.0//EN\">", "<html>"}
                                   << false;
        QTest::newRow("separators not looked at") << own << QStringList{"1x1y2z0"} << true;
        QTest::newRow("letter before a difference") << own << QStringList{"1.a.2.0"} << false;
        QTest::newRow("tail ignored") << own << QStringList{"1.1.2.0 beta", "9.9.9.9"} << true;
        QTest::newRow("empty file") << own << QStringList{} << false;
        QTest::newRow("NUL cuts") << own << QStringList{QStringLiteral("1.1") + QChar(0) + QStringLiteral("2.0")}
                                  << false;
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
        QTest::newRow("huge, version first") << own << QStringList{"1.1.2.0" + QString(10 << 20, u'x')} << true;
        QTest::newRow("huge junk") << own << QStringList{QString(10 << 20, u'x'), "9.9.9.9"} << false;
    }
    void compare()
    {
        QFETCH(QString, local);
        QFETCH(QStringList, fileLines);
        QFETCH(bool, newer);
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
        QTest::newRow("deeply nested") << QByteArray("<v>").repeated(1 << 20) << false << false;
        QTest::newRow("binary") << QByteArray("\x00\xff"
                                              "9.9.9.9\r\n",
                                              11)
                                << false << false;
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
        const bool got = NewVersionAvailable();
        OverrideProvider(saved);
        // An endless file is given up at the text cap, not read on for ever.
        QCOMPARE(got, newer);
        if (endless)
            QVERIFY2(server.Sent < (qint64(128) << 20), qPrintable(QString::number(server.Sent.load())));
    }

    void checksTheWebHost()
    {
        TFakeProvider fake;
        QVERIFY2(fake.Start(), qPrintable(fake.ErrorText()));
        fake.OverrideProviderHosts();
        QCOMPARE(VersionFileUrl(), QStringLiteral("http://%1/kvtquelt/ver.info").arg(fake.WebHost()));
        QCOMPARE(InstallerUrl(), QStringLiteral("http://%1/kvtquelt/kvtquelt.deb").arg(fake.WebHost()));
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
