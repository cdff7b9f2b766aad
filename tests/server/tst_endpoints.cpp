// URL templates, template filling, month names and reverse lookups.
#include "common/testenv.h"
#include "core/appstate.h"
#include "core/providerconfig.h"
#include "platform/resolver.h"
#include "server/endpoints.h"
#include "server/transport.h"

#include <QFile>
#include <QLocale>
#include <QRegularExpression>
#include <QSet>
#include <QTest>
#include <QThread>

#include <atomic>

namespace {
// One host has a port and the other has none, so both forms pass through the URL building.
const QString StatHost = QStringLiteral("stat.provider.test:8443");
const QString Fallback = QStringLiteral("10.20.30.40");

// The names /etc/hosts gives an address, to know what a reverse lookup of a
// loopback address may return without asking any DNS server.
QStringList HostsFileNames(const QString &address)
{
    QStringList names;
    QFile hosts(QStringLiteral("/etc/hosts"));
    // An unreadable file gives an empty list, which hostNameOfLoopback takes as a reason to skip.
    if (!hosts.open(QIODevice::ReadOnly))
        return names;
    while (!hosts.atEnd()) {
        const QString line = QString::fromLocal8Bit(hosts.readLine()).section(u'#', 0, 0);
        // Any run of blanks or tabs separates fields. Skipping empty parts keeps leading blanks
        // and the line's own newline from making false fields.
        const QStringList fields = line.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
        // The address is compared as text and must be followed by at least one name. The list adds
        // up over lines, as an address may stand on several.
        if (fields.size() > 1 && fields.first() == address)
            names += fields.mid(1);
    }
    return names;
}
} // namespace

class TEndpointsTest : public QObject {
    Q_OBJECT

    TProviderConfig saved_;

private slots:
    void initTestCase()
    {
        testenv::PrepareHome();
        // The provider settings are shared by the whole process, so the original is kept for
        // cleanupTestCase to put back. The changed set starts as a copy, which leaves its other
        // fields as they were.
        saved_ = Provider();
        TProviderConfig c = saved_;
        c.StatHost = StatHost;
        c.FallbackAddress = Fallback;
        OverrideProvider(c);
    }

    void cleanupTestCase() { OverrideProvider(saved_); }

    // Runs before every data row, so URLs built for one host can't pass for the result of the next
    // row.
    void init() { ResetAppState(); }

    void templatesEmptyUntilBuilt()
    {
        const TServerUrls urls = AppState().ServerUrls();
        QVERIFY(urls.StatusUrlTemplate.isEmpty());
        QVERIFY(urls.MessagesUrlTemplate.isEmpty());
        // Filling a template that was never built gives an empty string, even with values at hand,
        // and not a broken URL.
        QVERIFY(FillTemplate(urls.StatusUrlTemplate, {QStringLiteral("a"), QStringLiteral("b")}).isEmpty());
    }

    void builtUrls_data()
    {
        QTest::addColumn<QString>("chosenHost");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("switchOn");
        QTest::addColumn<QString>("switchOff");
        QTest::addColumn<QString>("stat");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<QString>("messages");
        const QString statS = QStringLiteral("https://stat.provider.test:8443/tray/info.php?uname=a&upass=b&stat=stat");
        // The month has two digits, the same form in which MonthNameToNumber returns it.
        const QString detail = QStringLiteral(
            "https://stat.provider.test:8443/tray/info.php?uname=a&upass=b&get_det=1&year=2009&month=03&gzip=1");
        QTest::newRow("statistics host")
            << StatHost << "https://stat.provider.test:8443/tray/index.php?uname=a&upass=b"
            << "https://stat.provider.test:8443/tray/index.php?uname=a&upass=b&int_status=1"
            << "https://stat.provider.test:8443/tray/index.php?uname=a&upass=b&int_status=0" << statS << detail
            << "https://stat.provider.test:8443/tray/message.php?uname=a&upass=b&messages=true";
        // The statistics pages stay on the statistics host.
        QTest::newRow("fallback address")
            << Fallback << "https://10.20.30.40/tray/index.php?uname=a&upass=b"
            << "https://10.20.30.40/tray/index.php?uname=a&upass=b&int_status=1"
            << "https://10.20.30.40/tray/index.php?uname=a&upass=b&int_status=0" << statS << detail
            << "https://10.20.30.40/tray/message.php?uname=a&upass=b&messages=true";
    }

    void builtUrls()
    {
        QFETCH(QString, chosenHost);
        // Returns nothing here: the templates land in the shared state, from which the next line
        // takes its own copy.
        BuildServerUrls(chosenHost);
        const TServerUrls u = AppState().ServerUrls();
        const QString a = QStringLiteral("a");
        const QString b = QStringLiteral("b");
        QTEST(FillTemplate(u.StatusUrlTemplate, {a, b}), "status");
        // The switch template has a third placeholder for the wanted state, "1" for on and "0" for
        // off.
        QTEST(FillTemplate(u.SwitchUrlTemplate, {a, b, QStringLiteral("1")}), "switchOn");
        QTEST(FillTemplate(u.SwitchUrlTemplate, {a, b, QStringLiteral("0")}), "switchOff");
        QTEST(FillTemplate(u.StatUrlTemplate, {a, b}), "stat");
        QTEST(FillTemplate(u.DetailStatUrlTemplate, {a, b, QStringLiteral("2009"), QStringLiteral("03")}), "detail");
        QTEST(FillTemplate(u.MessagesUrlTemplate, {a, b}), "messages");
        // Ties the two templates together: the switch request is the status request with one more
        // parameter.
        QCOMPARE(u.SwitchUrlTemplate, u.StatusUrlTemplate + QStringLiteral("&int_status=%s"));
    }

    void fillTemplate_data()
    {
        QTest::addColumn<QString>("templ");
        QTest::addColumn<QStringList>("values");
        QTest::addColumn<QString>("expected");
        QTest::newRow("in order") << "u=%s&p=%s" << QStringList{"a", "b"} << "u=a&p=b";
        // Values go in as they are, so an ampersand in a password reaches the URL unescaped. The
        // expected text fixes this behaviour.
        QTest::newRow("ampersand in a password") << "u=%s&p=%s" << QStringList{"a", "x&y=1"} << "u=a&p=x&y=1";
        QTest::newRow("no escaping") << "p=%s" << QStringList{"a b/%20ю"} << "p=a b/%20ю";
        // Filling must be a single pass over the template. Replacing the first "%s" again and
        // again would put "b" into the text just inserted and give "u=b&p=%s".
        QTest::newRow("placeholder inside a value stays") << "u=%s&p=%s" << QStringList{"%s", "b"} << "u=%s&p=b";
        QTest::newRow("adjacent placeholders") << "%s%s" << QStringList{"1", "2"} << "12";
        // Only "%s" is a placeholder; a lone percent sign and "%d" are copied through and use up
        // no value.
        QTest::newRow("other percent signs") << "100%&%d=%s" << QStringList{"v"} << "100%&%d=v";
        // A placeholder without a value becomes empty and doesn't stay in the URL as "%s".
        QTest::newRow("too few values") << "u=%s&p=%s" << QStringList{"a"} << "u=a&p=";
        QTest::newRow("too many values") << "u=%s" << QStringList{"a", "b"} << "u=a";
        QTest::newRow("empty template") << "" << QStringList{"a"} << "";
    }

    void fillTemplate()
    {
        QFETCH(QString, templ);
        QFETCH(QStringList, values);
        QTEST(FillTemplate(templ, values), "expected");
    }

    // A reader never sees a mix of two hosts while a probe rewrites the set.
    void concurrentRebuildsStayWhole()
    {
        // Both variables are shared between the two threads without a lock, so they have to be
        // atomic.
        std::atomic<bool> stop{false};
        std::atomic<int> writes{0};
        QScopedPointer<QThread> writer(QThread::create([&stop, &writes] {
            // Switches between the two hosts on each round, so that nearly any moment of reading
            // falls close to a rewrite.
            for (int i = 0; !stop.load(); ++i) {
                BuildServerUrls(i % 2 ? StatHost : Fallback);
                ++writes;
            }
        }));
        writer->start();
        int mixed = 0;
        // Goes on until both sides have done 20000 rounds. With a count of reads alone, the loop
        // could be over before the writer thread had really started.
        for (int reads = 0; reads < 20000 || writes.load() < 20000; ++reads) {
            const TServerUrls u = AppState().ServerUrls();
            // Until the writer's first build the templates are empty and there is no host to
            // compare.
            if (u.StatusUrlTemplate.isEmpty())
                continue;
            const QString host = u.StatusUrlTemplate.section(u'/', 2, 2);
            if (u.SwitchUrlTemplate.section(u'/', 2, 2) != host || u.MessagesUrlTemplate.section(u'/', 2, 2) != host)
                ++mixed;
        }
        // The writer loops until it sees this flag, and it refers to local variables, so it has to
        // be stopped and waited for before the function ends.
        stop = true;
        QVERIFY(writer->wait(10000));
        QCOMPARE(mixed, 0);
    }

    void localeMonthNames()
    {
        const QStringList names = LocaleMonthNames();
        QCOMPARE(names.size(), 12);
        for (int m = 1; m <= 12; ++m)
            QCOMPARE(names.at(m - 1), QLocale::system().standaloneMonthName(m, QLocale::LongFormat));
        // Two months with the same name could not be told apart when a name is turned back into a
        // number.
        QCOMPARE(QSet<QString>(names.begin(), names.end()).size(), 12);
    }

    void monthNameToNumber_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("number");
        const QStringList names = LocaleMonthNames();
        // The names come from the running system's locale, so the rows fit any language; month 3
        // is expected as "03".
        for (int m = 1; m <= 12; ++m)
            QTest::addRow("%s", qPrintable(names.at(m - 1)))
                << names.at(m - 1) << QStringLiteral("%1").arg(m, 2, 10, QLatin1Char('0'));
        const QString march = names.at(2);
        QTest::newRow("upper case") << march.toUpper() << "0";
        // Some languages write month names in small letters. Russian "март" is its own lower case
        // and gives "03", while English "march" differs from "March" and gives "0", the answer for
        // an unknown name.
        QTest::newRow("lower case") << march.toLower() << (march.toLower() == march ? "03" : "0");
        QTest::newRow("trailing blank") << march + u' ' << "0";
        QTest::newRow("with the year") << march + QStringLiteral(" 2009") << "0";
        // Picks a name that is foreign to the current locale: "March" on a Russian system, "март"
        // on others.
        QTest::newRow("another language")
            << (march == QStringLiteral("март") ? QStringLiteral("March") : QStringLiteral("март")) << "0";
        // In languages with cases the date form differs from the name itself.
        const QString inDate = QLocale::system().monthName(3, QLocale::LongFormat);
        // Russian has "марта" inside a date but "март" alone. Where both forms are equal, as in
        // English, the row would contradict the one for March and is left out.
        if (inDate != march)
            QTest::newRow("form used inside a date") << inDate << "0";
        QTest::newRow("empty") << QString() << "0";
    }

    void monthNameToNumber()
    {
        QFETCH(QString, name);
        QTEST(MonthNameToNumber(name), "number");
    }

    void addressSyntax_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("dotted");
        QTest::addColumn<bool>("hostName");
        // No row expects both answers to be true: a dotted address doesn't count as a host name.
        QTest::newRow("loopback") << "127.0.0.1" << true << false;
        QTest::newRow("five parts") << "127.0.0.1.5" << false << false;
        QTest::newRow("part above 255") << "999.0.0.1" << false << false;
        QTest::newRow("three parts") << "10.0.1" << false << false;
        QTest::newRow("name") << "localhost" << false << true;
        QTest::newRow("dotted name") << "stat.provider.test" << false << true;
        QTest::newRow("hyphen inside") << "my-host.test" << false << true;
        QTest::newRow("leading hyphen") << "-host.test" << false << false;
        QTest::newRow("blank inside") << "no such host" << false << false;
        QTest::newRow("underscore") << "a_b.test" << false << false;
        QTest::newRow("empty label") << "a..test" << false << false;
        // DNS allows at most 63 characters in a label, so 64 is the shortest one that is too long.
        QTest::newRow("label too long") << QString(64, u'a') + QStringLiteral(".test") << false << false;
        QTest::newRow("empty") << "" << false << false;
    }

    void addressSyntax()
    {
        QFETCH(QString, text);
        QTEST(IsDottedIpv4(text), "dotted");
        QTEST(IsValidHostName(text), "hostName");
    }

    void hostNameOfLoopback()
    {
        const QStringList expected = HostsFileNames(QStringLiteral("127.0.0.1"));
        if (expected.isEmpty())
            QSKIP("/etc/hosts names nothing for 127.0.0.1; no lookup that could leave the machine");
        const QString name = HostNameOfAddress(QStringLiteral("127.0.0.1"));
        // The file may list several names for the address, and the lookup may return any of them.
        QVERIFY2(expected.contains(name), qPrintable(name));
    }

    void hostNameOfNonAddress_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << "";
        // A name is no address: the result must be empty, not the name handed back.
        QTest::newRow("name") << "localhost";
        QTest::newRow("malformed") << "127.0.0.1.5";
    }

    void hostNameOfNonAddress()
    {
        QFETCH(QString, text);
        QCOMPARE(HostNameOfAddress(text), QString());
    }

    void resolveIpv4()
    {
        // A dotted address comes back unchanged.
        QCOMPARE(ResolveIpv4(QStringLiteral("127.0.0.2")), QStringLiteral("127.0.0.2"));
        QVERIFY(ResolveIpv4(QStringLiteral("localhost")).startsWith(QStringLiteral("127.")));
        // Text that can't be resolved gives an empty string, as does empty input below.
        QCOMPARE(ResolveIpv4(QStringLiteral("999.1.1.1")), QString());
        QCOMPARE(ResolveIpv4(QString()), QString());
    }
};

QTEST_GUILESS_MAIN(TEndpointsTest)
#include "tst_endpoints.moc"
