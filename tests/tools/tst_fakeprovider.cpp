// The fake provider answers in the forms the client expects; other tests rely
// on its scenarios, accounts and data.
#include "base/textcodec.h"
#include "common/fakeprovider.h"
#include "common/testenv.h"
#include "server/transport.h"
#include "update/debpackage.h"
#include "update/signature.h"
#include "update/versioncheck.h"

#include <QBuffer>
#include <QDir>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

namespace {
// The value after a marker up to the next double quote, as the status
// exchange reads it; "missing" when the marker is absent.
QString Marker(const QString &text, const QString &name, const QString &kind)
{
    // The search text is exact, attribute order and spacing included, and the kind is part of it:
    // asking for balance as an integer gives "missing" when the reply sends a double.
    const QString marker = QStringLiteral("<%1 name=\"%2\" value=\"").arg(kind, name);
    const qsizetype at = text.indexOf(marker);
    if (at < 0)
        return QStringLiteral("missing");
    // start is the first character of the value, and the search for the closing quote begins
    // there, so the quotes inside the marker itself are already passed. The difference is the
    // value's length, 4 for 0.00.
    const qsizetype start = at + marker.size();
    return text.mid(start, text.indexOf(u'"', start) - start);
}
} // namespace

// One server serves the whole class: initTestCase starts it, and init puts it back to a known
// scenario with an empty log. The tests then talk to it through the client's own HTTP functions,
// mostly by way of Tray, Web, Status and Bytes, so each answer also passes through the code that
// reads it in the client.
class TFakeProviderTest : public QObject {
    Q_OBJECT

    TFakeProvider fake_;

    // Both values go into one arg call, which substitutes in a single pass, so a percent sequence
    // in the query is not taken for a place marker.
    QString Tray(const QString &pathAndQuery) const
    {
        return QStringLiteral("https://%1/tray/%2").arg(fake_.StatHost(), pathAndQuery);
    }
    // The path brings its own leading slash, unlike in Tray, where the slash is part of the
    // pattern.
    QString Web(const QString &path) const { return QStringLiteral("http://%1%2").arg(fake_.WebHost(), path); }

    // Login and password go into the query unescaped, so tests must pass plain letters and digits.
    // A failed request gives the text "request failed", which keeps it apart from the empty string
    // of a reply without a body.
    QString Status(const QString &login, const QString &password, const QString &switchTo = QString()) const
    {
        QString url = Tray(QStringLiteral("index.php?uname=%1&upass=%2").arg(login, password));
        // Without switchTo the parameter is left out altogether and the request only reads the
        // state; with "0" or "1" the same exchange switches and reports the result.
        if (!switchTo.isEmpty())
            url += QStringLiteral("&int_status=") + switchTo;
        QStringList lines;
        if (!HttpGetLines(url, lines))
            return QStringLiteral("request failed");
        return lines.join(QStringLiteral("\r\n"));
    }

    // Returns the body untouched, for gzip, PNG and package data that must not be split into
    // lines. Two failed requests would compare equal, so tests that fetch the same address twice
    // also check the size or the contents.
    QByteArray Bytes(const QString &url) const
    {
        QBuffer b;
        b.open(QIODevice::ReadWrite);
        return HttpGetStream(url, b) ? b.data() : QByteArray("request failed");
    }

private slots:
    // When this check fails, Qt Test skips the test functions, so none of them has to ask whether
    // the server is running.
    void initTestCase() { QVERIFY2(fake_.StartForTest(), qPrintable(fake_.ErrorText())); }

    // Qt Test calls this before each test function and again before each data row, so a scenario
    // set by one row does not reach the next, and requestLog can count on an exact number of
    // entries.
    void init()
    {
        QVERIFY(fake_.SetScenario(QStringLiteral("normal")));
        QVERIFY(fake_.ClearRequests());
    }

    // The expected values are text and are compared as text, so the number format is checked too:
    // 3.5 would not pass for 3.50.
    void accountValues_data()
    {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<QString>("isBlocked");
        QTest::addColumn<QString>("credit");
        QTest::addColumn<QString>("balance");
        QTest::addColumn<QString>("intStatus");
        QTest::newRow("normal") << "normal"
                                << "0"
                                << "0.00"
                                << "1234.50"
                                << "1";
        QTest::newRow("blocked") << "blocked"
                                 << "1"
                                 << "0.00"
                                 << "-15.30"
                                 << "0";
        QTest::newRow("low balance") << "lowbalance"
                                     << "0"
                                     << "0.00"
                                     << "3.50"
                                     << "1";
        // Differs from normal in int_status alone. A blocked account reports 0 there as well, but
        // with is_blocked set to 1, so the two states stay distinguishable.
        QTest::newRow("internet off") << "inetoff"
                                      << "0"
                                      << "0.00"
                                      << "1234.50"
                                      << "0";
    }

    void accountValues()
    {
        QFETCH(QString, scenario);
        QVERIFY(fake_.SetScenario(scenario));
        const QString text = Status(QStringLiteral("demo"), QStringLiteral("demo"));
        // QTEST takes the expected value from the column named last, so these columns need no
        // QFETCH. The kind must fit the reply: the two flags travel as integer, the two amounts as
        // double.
        QTEST(Marker(text, QStringLiteral("is_blocked"), QStringLiteral("integer")), "isBlocked");
        QTEST(Marker(text, QStringLiteral("credit"), QStringLiteral("double")), "credit");
        QTEST(Marker(text, QStringLiteral("balance"), QStringLiteral("double")), "balance");
        QTEST(Marker(text, QStringLiteral("int_status"), QStringLiteral("integer")), "intStatus");
    }

    // The rows describe the account check: demo needs its own password, another login is taken
    // with a non-empty one, and an empty login or password is refused.
    void credentials_data()
    {
        QTest::addColumn<QString>("login");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("demo account") << "demo"
                                      << "demo" << true;
        QTest::newRow("demo with a wrong password") << "demo"
                                                    << "nope" << false;
        QTest::newRow("any other account") << "ivanov"
                                           << "secret" << true;
        QTest::newRow("empty password") << "ivanov"
                                        << "" << false;
        QTest::newRow("empty login") << ""
                                     << "secret" << false;
    }

    void credentials()
    {
        QFETCH(QString, login);
        QFETCH(QString, password);
        QFETCH(bool, accepted);
        const QString text = Status(login, password);
        // A refusal is a successful request with an empty body. The failure text has to be ruled
        // out first, because it is not empty and would count as accepted in the comparison below.
        QVERIFY(text != QStringLiteral("request failed"));
        QCOMPARE(!text.isEmpty(), accepted);
    }

    // The scenario overrides the account check: demo with its right password is accepted under
    // normal and refused here. Comparing with empty values also shows that the requests went
    // through, since a failed one would return "request failed".
    void wrongLoginScenarioGivesEmptyBodies()
    {
        QVERIFY(fake_.SetScenario(QStringLiteral("wronglogin")));
        QCOMPARE(Status(QStringLiteral("demo"), QStringLiteral("demo")), QString());
        QCOMPARE(Bytes(Tray(QStringLiteral("message.php?uname=demo&upass=demo&messages=true"))), QByteArray());
    }

    void switchIsKeptPerAccount()
    {
        // Called with a login alone it reads the state; with a second argument it switches first
        // and returns what that same reply reports.
        const auto inet = [this](const QString &login, const QString &to = QString()) {
            return Marker(Status(login, QStringLiteral("pw"), to), QStringLiteral("int_status"),
                          QStringLiteral("integer"));
        };
        QCOMPARE(inet(QStringLiteral("anna")), QStringLiteral("1"));
        QCOMPARE(inet(QStringLiteral("anna"), QStringLiteral("0")), QStringLiteral("0"));
        QCOMPARE(inet(QStringLiteral("anna")), QStringLiteral("0"));
        // anna stands at 0 by now, so a 1 for boris shows that the state is held by login and not
        // for the whole server.
        QCOMPARE(inet(QStringLiteral("boris")), QStringLiteral("1"));
        QCOMPARE(inet(QStringLiteral("anna"), QStringLiteral("1")), QStringLiteral("1"));
        // Leaves anna at 0 on purpose: the 1 read after the scenario is set can then come only
        // from the reset. Setting the scenario that is already active is enough for it.
        QCOMPARE(inet(QStringLiteral("anna"), QStringLiteral("0")), QStringLiteral("0"));
        // A scenario switch starts the accounts afresh.
        QVERIFY(fake_.SetScenario(QStringLiteral("normal")));
        QCOMPARE(inet(QStringLiteral("anna")), QStringLiteral("1"));
        QVERIFY(fake_.SetScenario(QStringLiteral("inetoff")));
        QCOMPARE(inet(QStringLiteral("anna")), QStringLiteral("0"));
        // The scenario decides only the starting state; an account can still be switched on under
        // it.
        QCOMPARE(inet(QStringLiteral("anna"), QStringLiteral("1")), QStringLiteral("1"));
    }

    void summaryReportWithStylesheetsAndGraph()
    {
        QStringList lines;
        QVERIFY(HttpGetLines(Tray(QStringLiteral("info.php?uname=demo&upass=demo&stat=stat")), lines));
        const QString page = lines.join(QStringLiteral("\r\n"));
        const QString base = QStringLiteral("https://%1/").arg(fake_.StatHost());
        // Each sheet has to be linked by its full https address and also be served, with some
        // content, at that address.
        for (const QString &css : {QStringLiteral("images/default.css"), QStringLiteral("images/custom.css"),
                                   QStringLiteral("style.css"), QStringLiteral("images/form.css")}) {
            QVERIFY2(page.contains(QStringLiteral("href=\"") + base + css + u'"'), qPrintable(css));
            QStringList sheet;
            QVERIFY(HttpGetLines(base + css, sheet));
            QVERIFY(!sheet.isEmpty());
        }
        const QString tag = QStringLiteral("<img src=\"inc/graf.php?");
        const qsizetype p = page.indexOf(tag);
        QVERIFY(p >= 0);
        const qsizetype q = page.indexOf(QStringLiteral("\">"), p);
        QVERIFY(q > p);
        // The 10 skipped characters are the tag's opening up to and including the quote, so the
        // path starts at inc/graf.php. With p at 100 and q at 150 it begins at 110 and is 40
        // characters long.
        const QString graphPath = page.mid(p + 10, q - p - 10);
        // The ampersands are still escaped as in the page, and the address is requested in that
        // form below, so the server has to understand the escaped separators.
        QVERIFY2(graphPath.contains(QStringLiteral("&amp;")), qPrintable(graphPath));
        // These eight bytes are the signature that opens a PNG file.
        QVERIFY(Bytes(base + graphPath).startsWith("\x89PNG\r\n\x1a\n"));
    }

    void detailedMonth()
    {
        const QString url = Tray(QStringLiteral("info.php?uname=demo&upass=demo&get_det=1&year=2009&month=02&gzip=1"));
        const QByteArray gz = Bytes(url);
        QCOMPARE(Bytes(url), gz); // the same month every time
        // The bytes are unpacked first and decoded from Windows-1251 second; the Cyrillic heading
        // checked below would not match otherwise.
        const QStringList lines = SplitTextLines(FromCp1251(testenv::Gunzip(gz)));
        // The heading and at least 28 records: February 2009 has 28 days. The set of days further
        // down checks that the records cover the month.
        QVERIFY(lines.size() > 28);
        QVERIFY(lines.first().startsWith(QStringLiteral("Дата\t")));
        QSet<int> days;
        const QSet<QString> known{"10",   "15",   "20",   "1000", "1001", "1002",
                                  "1003", "1004", "1005", "1008", "1010", "1012"};
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QStringList f = lines.at(i).split(u'\t');
            QCOMPARE(f.size(), 8);
            // In a record of 05.02.2009, the nine characters from position 2 are the month, the
            // year and the space after them, and the first two give day 5. The set folds the
            // records of one day into a single entry.
            QVERIFY2(f.at(0).mid(2, 9) == QStringLiteral(".02.2009 "), qPrintable(f.at(0)));
            days.insert(f.at(0).left(2).toInt());
            const QString a = f.at(1);
            // Only addresses the client never looks up by name.
            QVERIFY2(a.startsWith(QStringLiteral("10.")) || a.startsWith(QStringLiteral("192")) ||
                         a.startsWith(QStringLiteral("176")) || a.startsWith(QStringLiteral("169")),
                     qPrintable(a));
            // toLongLong gives 0 for text that is not a number, so this rejects a malformed field
            // as well as a zero.
            QVERIFY(f.at(6).toLongLong() > 0);
            QVERIFY2(known.contains(f.at(7)), qPrintable(f.at(7)));
        }
        // The size alone would also pass for days 0 to 27, so both ends of the month are looked up
        // too.
        QCOMPARE(days.size(), 28);
        QVERIFY(days.contains(1) && days.contains(28));

        // Month 0 is no month, yet the answer is still a gzip that unpacks: one line and no
        // records after it.
        const QStringList none = SplitTextLines(FromCp1251(testenv::Gunzip(
            Bytes(Tray(QStringLiteral("info.php?uname=demo&upass=demo&get_det=1&year=2009&month=0&gzip=1"))))));
        QCOMPARE(none.size(), 1);
    }

    void serviceMessages()
    {
        QStringList lines;
        QVERIFY(HttpGetLines(Tray(QStringLiteral("message.php?uname=demo&upass=demo&messages=true")), lines));
        const QString feed = lines.join(u'\n');
        QVERIFY(feed.contains(QStringLiteral("<rss version=\"2.0\">")));
        const qsizetype a = feed.indexOf(QStringLiteral("<link>12</link>"));
        const qsizetype b = feed.indexOf(QStringLiteral("<link>11</link>"));
        const qsizetype c = feed.indexOf(QStringLiteral("<link>10</link>"));
        // The entries must come with the highest number first. A missing one gives -1, and testing
        // only the first for this is enough, because the chain of comparisons then fails for the
        // others.
        QVERIFY(a > 0 && a < b && b < c);
        QCOMPARE(feed.count(QStringLiteral("<pubDate>")), 3);
    }

    void webHost()
    {
        QStringList lines;
        QVERIFY(HttpGetLines(Web(QStringLiteral("/kvtquelt/ver.info")), lines));
        QCOMPARE(lines, QStringList{QStringLiteral("1.1.2.0")});
        // The running server takes the new number at once, without a restart. The list is reused
        // for the second reply, and the exact comparison holds because HttpGetLines replaces the
        // old lines.
        QVERIFY(fake_.SetPublishedVersion(QStringLiteral("1.0.9.9")));
        QVERIFY(HttpGetLines(Web(QStringLiteral("/kvtquelt/ver.info")), lines));
        QCOMPARE(lines, QStringList{QStringLiteral("1.0.9.9")});

        // Size and content must stay the same from one request to the next, or a download resumed
        // in the middle would join parts of different files.
        const QByteArray setup = Bytes(Web(QStringLiteral("/kvtquelt/setup.exe")));
        QCOMPARE(setup.size(), 1000000);
        QCOMPARE(Bytes(Web(QStringLiteral("/kvtquelt/setup.exe"))), setup);

        QVERIFY(HttpGetLines(Web(QStringLiteral("/demo-feed.xml")), lines));
        QVERIFY(lines.join(u'\n').contains(QStringLiteral("<rdf:RDF")));

        // The payment page the tests' edition points at.
        QCOMPARE(Provider().PaymentUrl, Web(QStringLiteral("/pay/")));
        const QString pay = QString::fromUtf8(Bytes(Provider().PaymentUrl));
        QVERIFY2(pay.contains(QStringLiteral("<title>Пополнение счёта (демо)</title>")), qPrintable(pay));
        // The log entry shows that the edition's payment address really led to this server.
        QCOMPARE(fake_.Requests().last().Path, QStringLiteral("/pay/"));
    }

    // With the demo signer in its publish folder the package is made for the
    // version ver.info announces, and signed for this edition.
    void packageOfTheAnnouncedVersion_data()
    {
        QTest::addColumn<QString>("version");
        QTest::newRow("the default") << "1.1.2.0";
        QTest::newRow("switched") << "1.1.3.0";
        // Lower than the default, so the package must follow the announced number even when it
        // goes back.
        QTest::newRow("switched to an old one") << "1.0.0.0";
    }
    void packageOfTheAnnouncedVersion()
    {
        QFETCH(QString, version);
        const QString publish = fake_.PublishDir() + u'/';
        QVERIFY(QDir().mkpath(publish));
        // QFile::copy does not overwrite, so copies left by an interrupted run are removed first.
        for (const char *name : {"signer.pem", "signer.key"}) {
            QFile::remove(publish + QLatin1String(name));
            QVERIFY(QFile::copy(testenv::BinaryDir() + "/update-demo/" + QLatin1String(name),
                                publish + QLatin1String(name)));
        }
        QVERIFY(fake_.SetPublishedVersion(version));
        // Both are fetched while the signer's files are in place and the version is unchanged,
        // since the signature is checked against exactly these package bytes.
        const QByteArray package = Bytes(Web(QStringLiteral("/kvtquelt/kvtquelt.deb")));
        const QByteArray signature = Bytes(Web(QStringLiteral("/kvtquelt/kvtquelt.deb.p7s")));
        // The clean-up comes before the checks on the package, because a failed check leaves the
        // function at once and the signer and the version would stay behind for later tests.
        QFile::remove(publish + "signer.pem");
        QFile::remove(publish + "signer.key");
        QVERIFY(fake_.SetPublishedVersion(QStringLiteral("1.1.2.0")));
        QCOMPARE(DebPackageVersion(package), version);
        QTemporaryDir work;
        QVERIFY(work.isValid());
        // The verifier reads the package from a file but takes the signature as bytes, so only the
        // package is written out.
        const QString file = work.filePath(QStringLiteral("kvtquelt.deb"));
        QVERIFY(testenv::WriteBytes(file, package));
        QString why;
        QVERIFY2(VerifyInstallerSignature(file, signature, UpdateCaPem(), &why) == TSignatureVerdict::Valid,
                 qPrintable(why));
    }

    // The installer's answers name the file's version (ETag); a resume of
    // another version gets the whole file.
    void installerResumesOnlyTheSameFile_data()
    {
        QTest::addColumn<bool>("sameFile");
        QTest::newRow("same file: the rest") << true;
        QTest::newRow("another file: the whole") << false;
    }
    void installerResumesOnlyTheSameFile()
    {
        QFETCH(bool, sameFile);
        const QString url = Web(QStringLiteral("/kvtquelt/setup.exe"));
        THttpHead first;
        // A plain request without a range, made to learn the ETag; the body is dropped.
        QVERIFY(HttpGetFrom(
            url, THttpOptions(), THttpRange(),
            [&first](const THttpHead &h) {
                first = h;
                return true;
            },
            [](const char *, size_t) { return true; }, nullptr));
        QCOMPARE(first.Status, 200L);
        // The opening quote belongs to the value and rules out a weak tag, which starts with W/
        // and may not be used in If-Range.
        QVERIFY(first.ETag.startsWith('"') && first.ETag.size() > 10);
        THttpRange range;
        // The file has 1000000 bytes, so resuming at 999990 leaves 10.
        range.From = 999990;
        range.IfRange = sameFile ? first.ETag : QByteArray("\"another\"");
        THttpHead second;
        QByteArray body;
        QVERIFY(HttpGetFrom(
            url, THttpOptions(), range,
            [&second](const THttpHead &h) {
                second = h;
                return true;
            },
            [&body](const char *d, size_t n) {
                // The body may arrive in several pieces, so they are gathered before the size is
                // checked.
                body.append(d, qsizetype(n));
                return true;
            },
            nullptr));
        QCOMPARE(second.Status, sameFile ? 206L : 200L);
        QCOMPARE(body.size(), sameFile ? 10 : 1000000);
        QCOMPARE(second.ETag, first.ETag);
        // The same range was sent in both rows, so the different answers come from the If-Range
        // value alone.
        QCOMPARE(fake_.Requests().last().Range, QStringLiteral("bytes=999990-"));
    }

    void requestLog()
    {
        Status(QStringLiteral("demo"), QStringLiteral("demo"));
        QStringList lines;
        // Another loopback address on the same port: the log must record the address that was
        // reached. The replies are ignored here, as only the log entries matter.
        HttpGetLines(QStringLiteral("https://127.0.0.2:%1/tray/index.php?uname=demo&upass=demo").arg(fake_.HttpsPort()),
                     lines);
        HttpGetLines(Web(QStringLiteral("/adm-rss-news.php")), lines);
        // A copy, so the entries stay readable whatever happens to the log. init emptied it, which
        // makes 3 exact.
        const QList<TFakeRequest> seen = fake_.Requests();
        QCOMPARE(seen.size(), 3);
        QCOMPARE(seen.at(0).Listener, QStringLiteral("https"));
        QCOMPARE(seen.at(0).Local, QStringLiteral("127.0.0.1"));
        QCOMPARE(seen.at(0).Host, fake_.StatHost());
        QCOMPARE(seen.at(1).Local, QStringLiteral("127.0.0.2"));
        QCOMPARE(seen.at(2).Listener, QStringLiteral("http"));
        QCOMPARE(seen.at(2).Path, QStringLiteral("/adm-rss-news.php"));
        QVERIFY(fake_.ClearRequests());
        QVERIFY(fake_.Requests().isEmpty());
    }

    // This refusal gives the checks around SetScenario elsewhere their meaning: a mistyped
    // scenario fails there instead of quietly running under the previous one.
    void unknownScenarioRefused() { QVERIFY(!fake_.SetScenario(QStringLiteral("no-such-scenario"))); }
};

// The tests need an event-capable application but no display, so the main function creates a
// QCoreApplication. The moc file is included because the Q_OBJECT class is defined in this source
// file.
QTEST_GUILESS_MAIN(TFakeProviderTest)
#include "tst_fakeprovider.moc"
