// A feed as a hostile or broken web server sends it, through the real
// download worker: every row ends in a defined result, in bounded time and
// memory.
#include "common/cannedserver.h"
#include "common/testenv.h"
#include "news/feedreader.h"
#include "news/feedthread.h"
#include "server/transport.h"

#include <QElapsedTimer>
#include <QTest>

class TestFeedThread : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { testenv::PrepareHome(); }

    void badBodies_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("endless");
        QTest::addColumn<int>("result");
        QTest::addColumn<int>("items");
        const int loaded = int(TFeedLoadResult::Loaded);
        const int failed = int(TFeedLoadResult::Failed);
        QTest::newRow("a feed") << QByteArray("<rss version=\"2.0\"><channel><title>T</title><item><title>a</title>"
                                              "</item></channel></rss>")
                                << false << loaded << 1;
        // The length is given because the body starts with a NUL, at which a plain C string would
        // end and leave the body empty.
        QTest::newRow("not XML") << QByteArray("\x00\xff\x01garbage<<<", 12) << false << failed << 0;
        QTest::newRow("HTML page") << QByteArray("<html><body><h1>500 Internal Server Error</h1></body></html>")
                                   << false << failed << 0;
        QByteArray laughs = "<!DOCTYPE rss [<!ENTITY a \"aaaaaaaaaa\">";
        // Each entity from b to j names the one before it ten times. As a is 10 characters long, b
        // is 100 and j would be ten thousand million, from a body of about a kilobyte.
        for (char c = 'b'; c <= 'j'; ++c)
            laughs += QByteArray("<!ENTITY ") + c + " \"" + (QByteArray("&") + char(c - 1) + ";").repeated(10) + "\">";
        QTest::newRow("billion laughs") << laughs + "]><rss><channel><title>&j;</title></channel></rss>" << false
                                        << failed << 0;
        // Half a million elements are opened and none closed, so the nesting depth grows with the
        // body.
        QTest::newRow("deeply nested") << "<rss><channel>" + QByteArray("<x>").repeated(500000) << false << failed << 0;
        // Well-formed but far too long: the load succeeds and the list stops at MaxFeedItems.
        QTest::newRow("a million items") << "<rss><channel>" + QByteArray("<item/>").repeated(1000000) +
                                                "</channel></rss>"
                                         << false << loaded << int(MaxFeedItems);
        QTest::newRow("endless body") << QByteArray("<rss><channel><title>") << true << failed << 0;
    }
    void badBodies()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, endless);
        QFETCH(int, result);
        QFETCH(int, items);
        TCannedHttpServer server;
        server.Body = body;
        server.Endless = endless;
        QVERIFY(server.Listen());
        SetHttpTimeoutMs(20000);
        bool done = false;
        // No row expects HostDown or -1 items, so values left from here cannot pass for a result.
        TFeedLoadResult got = TFeedLoadResult::HostDown;
        qsizetype gotItems = -1;
        QElapsedTimer t;
        t.start();
        TFeedThread::Start(server.Url(), QString(), false, [&](TFeedLoadResult r, const TFeed &feed) {
            done = true;
            got = r;
            gotItems = feed.Items.size();
        });
        QTRY_VERIFY_WITH_TIMEOUT(done, 60000);
        // The callback can come while its worker is still ending. Waiting for zero workers keeps
        // this row's load out of the next row and away from the timeout change below.
        QTRY_COMPARE_WITH_TIMEOUT(FeedWorkersRunning(), 0, 10000);
        SetHttpTimeoutMs(DefaultHttpTimeoutMs);
        QCOMPARE(int(got), result);
        QCOMPARE(gotItems, qsizetype(items));
        // The endless body was cut off near the reader's cap, not read to the guard.
        if (endless)
            QVERIFY2(server.Sent < (qint64(64) << 20), qPrintable(QString::number(server.Sent.load())));
    }
};

// The callback is waited for in an event loop, which a core application has; no window or display
// is needed.
QTEST_GUILESS_MAIN(TestFeedThread)
#include "tst_feedthread.moc"
