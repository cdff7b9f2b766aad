// A feed as a hostile or broken web server sends it, through the real
// download worker: every row ends in a defined result, in bounded time and
// memory.
#include "common/testenv.h"
#include "news/feedthread.h"
#include "news/feedreader.h"
#include "server/transport.h"

#include <QElapsedTimer>
#include <QTest>

#include <atomic>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
// Answers one request on loopback with a canned body; "endless" sends until
// the client hangs up.
class TFeedServer {
public:
    QByteArray Body;
    bool Endless = false;
    std::atomic<qint64> Sent{0};

    ~TFeedServer()
    {
        if (fd_ >= 0)
            ::shutdown(fd_, SHUT_RDWR);
        if (thread_.joinable())
            thread_.join();
        if (fd_ >= 0)
            ::close(fd_);
    }

    bool Listen()
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || ::listen(fd_, 4) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr *>(&a), &len) != 0)
            return false;
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { Serve(); });
        return true;
    }
    QString Url() const { return QStringLiteral("http://127.0.0.1:%1/feed.xml").arg(port_); }

private:
    bool Send(int c, const QByteArray &bytes)
    {
        qsizetype at = 0;
        while (at < bytes.size()) {
            const ssize_t n = ::send(c, bytes.constData() + at, size_t(bytes.size() - at), MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            at += n;
            Sent += n;
        }
        return true;
    }

    void Serve()
    {
        const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0)
            return;
        QByteArray request;
        char buf[4096];
        while (!request.contains("\r\n\r\n")) {
            const ssize_t n = ::recv(c, buf, sizeof buf, 0);
            if (n <= 0)
                break;
            request.append(buf, n);
        }
        QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nConnection: close\r\n";
        if (!Endless)
            head += "Content-Length: " + QByteArray::number(Body.size()) + "\r\n";
        bool ok = Send(c, head + "\r\n" + Body);
        // Keep sending until the client gives up (256 MiB at most, as a guard).
        const QByteArray more(1 << 20, 'x');
        while (ok && Endless && Sent < (qint64(256) << 20))
            ok = Send(c, more);
        ::shutdown(c, SHUT_WR);
        while (::recv(c, buf, sizeof buf, 0) > 0) {
        }
        ::close(c);
    }

    int fd_ = -1;
    quint16 port_ = 0;
    std::thread thread_;
};
} // namespace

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
        QTest::newRow("not XML") << QByteArray("\x00\xff\x01garbage<<<", 12) << false << failed << 0;
        QTest::newRow("HTML page") << QByteArray("<html><body><h1>500 Internal Server Error</h1></body></html>")
                                   << false << failed << 0;
        QByteArray laughs = "<!DOCTYPE rss [<!ENTITY a \"aaaaaaaaaa\">";
        for (char c = 'b'; c <= 'j'; ++c)
            laughs += QByteArray("<!ENTITY ") + c + " \"" + (QByteArray("&") + char(c - 1) + ";").repeated(10) + "\">";
        QTest::newRow("billion laughs") << laughs + "]><rss><channel><title>&j;</title></channel></rss>" << false
                                        << failed << 0;
        QTest::newRow("deeply nested") << "<rss><channel>" + QByteArray("<x>").repeated(500000) << false << failed
                                       << 0;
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
        TFeedServer server;
        server.Body = body;
        server.Endless = endless;
        QVERIFY(server.Listen());
        SetHttpTimeoutMs(20000);
        bool done = false;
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
        QTRY_COMPARE_WITH_TIMEOUT(FeedWorkersRunning(), 0, 10000);
        SetHttpTimeoutMs(DefaultHttpTimeoutMs);
        QCOMPARE(int(got), result);
        QCOMPARE(gotItems, qsizetype(items));
        // The endless body was cut off near the reader's cap, not read to the guard.
        if (endless)
            QVERIFY2(server.Sent < (qint64(64) << 20), qPrintable(QString::number(server.Sent.load())));
    }
};

QTEST_GUILESS_MAIN(TestFeedThread)
#include "tst_feedthread.moc"
