// The summary report: the page rewrite, and the worker against the fake
// provider on loopback (stylesheet cache, graph, progress, failures).
#include "base/textcodec.h"
#include "common/cannedserver.h"
#include "common/failingwrites.h"
#include "common/fakeprovider.h"
#include "common/testenv.h"
#include "core/appstate.h"
#include "server/endpoints.h"
#include "server/transport.h"
#include "statistics/statthread.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <cstring>
#include <memory>

namespace {
// Tests the summary report in two layers: the function that rewrites the fetched page, and the
// worker thread that fetches, rewrites and saves it. Run() starts a worker with callbacks that
// record progress, navigation and failures in a log, waits until the worker is gone and returns
// the log. The tests then compare that log, the files in a temporary folder and the requests the
// fake provider saw. Some tests replace the stream function, the size caps or the server to force
// one particular failure. The folder and the provider are shared, so init() empties both before
// each row.
struct TProgress {
    qint32 Max;
    qint32 Pos;
    QString Text;
};

struct TStatLog {
    QList<TProgress> Progress;
    QStringList Navigated;
    QList<TStatFailure> Failures;
    QStringList Messages;

    // The positions alone show how far a run got, since each step reports its own value and a
    // failed run repeats the last one it reached.
    QList<qint32> Positions() const
    {
        QList<qint32> p;
        for (const TProgress &x : Progress)
            p << x.Pos;
        return p;
    }
};

QByteArray ReadAll(const QString &path)
{
    QFile f(path);
    // A file that cannot be opened reads as empty, so the content checks fail on it without a
    // separate test for existence.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
} // namespace

class TStatReportTest : public QObject {
    Q_OBJECT

    TFakeProvider fake_;
    QTemporaryDir temp_;

    // The trailing slash matters: file names are appended to this directly, here and in the
    // request.
    QString Folder() const { return temp_.path() + u'/'; }

    // The login doubles as the password. It also picks the page the fake provider serves:
    // "upper-twice" and "nograph" get pages of their own.
    TStatRequest Request(const QString &login = QStringLiteral("demo")) const
    {
        TStatRequest r = TStatRequest::FromAppState();
        r.Login = login;
        r.Password = login;
        r.Folder = Folder();
        return r;
    }

    TStatLog Run(const TStatRequest &request)
    {
        TStatLog log;
        TStatCallbacks cb;
        // The callbacks hold a reference to the local log, so Run() must not return while the
        // worker can still call them.
        cb.UpdateProgress = [&log](qint32 max, qint32 pos, const QString &text) {
            log.Progress << TProgress{max, pos, text};
        };
        cb.Navigate = [&log](const QString &file) { log.Navigated << file; };
        cb.Failed = [&log](TStatFailure failure, const QString &message) {
            log.Failures << failure;
            log.Messages << message;
        };
        // QPointer turns null when the thread object is deleted, so waiting for null waits for the
        // whole life of the worker, not just its last callback.
        const QPointer<TStatThread> t = TStatThread::Start(request, cb);
        // On a timeout the macro executes a bare return, which does not compile in a function that
        // returns a value; the lambda gives it a void function to leave. While it waits the event
        // loop turns, so queued calls and deferred deletion go through.
        [&] { QTRY_VERIFY_WITH_TIMEOUT(t.isNull(), 60000); }();
        return log;
    }

    QStringList Paths() const
    {
        QStringList out;
        for (const TFakeRequest &r : fake_.Requests())
            out << r.Path;
        return out;
    }

private slots:
    void initTestCase()
    {
        testenv::PrepareHome();
        QVERIFY(temp_.isValid());
        QVERIFY2(fake_.Start(), qPrintable(fake_.ErrorText()));
    }

    void init()
    {
        QVERIFY(fake_.ResetForTest());
        for (const QString &name : QDir(Folder()).entryList(QDir::Files))
            QFile::remove(Folder() + name);
    }

    void rewrite_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("graphPath");
        QTest::addColumn<QString>("saved");
        QTest::newRow("graph with an entity")
            << QStringLiteral("<p><img src=\"inc/graf.php?uname=a&amp;period=month\"></p>")
            << QStringLiteral("inc/graf.php?uname=a&amp;period=month")
            << QStringLiteral("<p><img src=\"graf.png\"></p>");
        // The path is taken from the image tag, but each place that uses it is replaced, the link
        // as well.
        QTest::newRow("graph referred to twice")
            << QStringLiteral("<img src=\"inc/graf.php?u=a\">\r\n<a href=\"inc/graf.php?u=a\">x</a>")
            << QStringLiteral("inc/graf.php?u=a")
            << QStringLiteral("<img src=\"graf.png\">\r\n<a href=\"graf.png\">x</a>");
        // The base address is matched in any case, and the images folder goes with it:
        // "IMAGES/default.css" becomes "default.css". Other folders stay, as in "tray/help.php".
        QTest::newRow("base in capitals")
            << QStringLiteral("<link href=\"HTTPS://STAT.EXAMPLE.TEST:8443/IMAGES/default.css\">"
                              "<link href=\"Https://Stat.Example.Test:8443/style.css\">"
                              "<a href=\"https://stat.example.test:8443/tray/help.php\">")
            << QString()
            << QStringLiteral("<link href=\"default.css\"><link href=\"style.css\"><a href=\"tray/help.php\">");
        QTest::newRow("no graph tag") << QStringLiteral("<img src=\"inc/other.php?x\">") << QString()
                                      << QStringLiteral("<img src=\"inc/other.php?x\">");
        // The address opens with a double quote that is never closed, so no graph is reported and
        // the page must stay as it was.
        QTest::newRow("graph tag never closed") << QStringLiteral("<img src=\"inc/graf.php?x' >") << QString()
                                                << QStringLiteral("<img src=\"inc/graf.php?x' >");
        QTest::newRow("case matters for the graph tag") << QStringLiteral("<IMG SRC=\"inc/graf.php?x\">") << QString()
                                                        << QStringLiteral("<IMG SRC=\"inc/graf.php?x\">");
    }
    void rewrite()
    {
        QFETCH(QString, page);
        QFETCH(QString, graphPath);
        QFETCH(QString, saved);
        const TStatPageRewrite r = RewriteStatPage(page, QStringLiteral("https://stat.example.test:8443/"));
        // An empty graphPath in a row means that no graph is expected.
        QCOMPARE(r.HasGraph, !graphPath.isEmpty());
        QCOMPARE(r.GraphPath, graphPath);
        QCOMPARE(r.Text, saved);
    }

    void reportFromTheServer()
    {
        const TStatLog log = Run(Request());
        // A full run for comparison with the failing ones: the page is saved after 60 and the
        // graph after 70, as the rows of saveFailures show.
        QCOMPARE(log.Positions(), (QList<qint32>{0, 20, 40, 50, 50, 60, 70, 90, 100}));
        QCOMPARE(log.Progress.first().Max, 100);
        // Only the first report carries a maximum; the later ones pass -1 in its place.
        for (qsizetype i = 1; i < log.Progress.size(); ++i)
            QCOMPARE(log.Progress.at(i).Max, -1);
        QCOMPARE(log.Progress.first().Text, QStringLiteral("Загрузка статистики. Подождите..."));
        QCOMPARE(log.Progress.last().Text, QStringLiteral("Статистика загружена"));
        QCOMPARE(log.Navigated, QStringList{Folder() + QStringLiteral("stat.htm")});

        // The page is saved in code page 1251, so it is decoded before Russian text is looked for.
        const QString page = FromCp1251(ReadAll(Folder() + QStringLiteral("stat.htm")));
        QVERIFY(page.contains(QStringLiteral("<img src=\"graf.png\">")));
        QVERIFY(page.contains(QStringLiteral("<link href=\"default.css\"")));
        QVERIFY(page.contains(QStringLiteral("<link href=\"style.css\"")));
        QVERIFY(page.contains(QStringLiteral("Общая статистика абонента demo")));
        QVERIFY(!page.contains(QStringLiteral("https://"), Qt::CaseInsensitive));
        QVERIFY(page.endsWith(QStringLiteral("</html>\r\n")));
        // These eight bytes are the PNG signature, so an error page saved under this name would
        // not pass.
        QVERIFY(ReadAll(Folder() + QStringLiteral("graf.png")).startsWith("\x89PNG\r\n\x1a\n"));
        QVERIFY(ReadAll(Folder() + QStringLiteral("custom.css")).contains("table.stat"));
        QVERIFY(StatStyleSheet(Folder()).contains(QStringLiteral("font-family: Tahoma")));

        // The graph is fetched with the entity as the page wrote it.
        const QStringList paths = Paths();
        QVERIFY2(paths.contains(QStringLiteral("/inc/graf.php?uname=demo&amp;period=month")),
                 qPrintable(paths.join(u'\n')));
        // Two folders are involved: style.css is asked for at the root and the other three under
        // /images/, though all are saved side by side.
        for (const char *css : {"/images/default.css", "/images/custom.css", "/style.css", "/images/form.css"})
            QVERIFY2(paths.contains(QLatin1String(css)), css);
    }

    void stylesheetsAreFetchedOnce()
    {
        // An empty file is enough to count as fetched: the worker goes by whether the file exists,
        // not by its size, and must leave it alone.
        QFile empty(Folder() + QStringLiteral("default.css"));
        QVERIFY(empty.open(QIODevice::WriteOnly));
        empty.close();
        Run(Request());
        QStringList paths = Paths();
        QVERIFY(!paths.contains(QStringLiteral("/images/default.css")));
        QVERIFY(paths.contains(QStringLiteral("/images/form.css")));
        QCOMPARE(QFileInfo(Folder() + QStringLiteral("default.css")).size(), 0);

        // The request list is emptied between the runs; otherwise the stylesheets of the first run
        // would show up in the check of the second.
        QVERIFY(fake_.ClearRequests());
        Run(Request());
        paths = Paths();
        QCOMPARE(paths.filter(QStringLiteral(".css")), QStringList());
        // The page itself is never taken from an earlier run, only the stylesheets are.
        QVERIFY(paths.contains(QStringLiteral("/tray/info.php?uname=demo&upass=demo&stat=stat")));
    }

    void capitalBaseAndGraphTwice()
    {
        const TStatLog log = Run(Request(QStringLiteral("upper-twice")));
        QCOMPARE(log.Progress.last().Text, QStringLiteral("Статистика загружена"));
        const QString page = FromCp1251(ReadAll(Folder() + QStringLiteral("stat.htm")));
        QVERIFY2(page.contains(QStringLiteral("<link href=\"default.css\"")), qPrintable(page.left(600)));
        QVERIFY(page.contains(QStringLiteral("<link href=\"form.css\"")));
        QVERIFY(page.contains(QStringLiteral("<link href=\"style.css\"")));
        // Both references now point to the saved picture, and no trace of the server path may
        // remain.
        QCOMPARE(page.count(QStringLiteral("graf.png")), 2);
        QVERIFY(!page.contains(QStringLiteral("inc/graf.php")));
    }

    void pageWithoutGraph()
    {
        const TStatLog log = Run(Request(QStringLiteral("nograph")));
        QCOMPARE(log.Progress.last().Text, QStringLiteral("Статистика загружена"));
        QCOMPARE(log.Navigated.size(), 1);
        QVERIFY(QFile::exists(Folder() + QStringLiteral("stat.htm")));
        QVERIFY(!QFile::exists(Folder() + QStringLiteral("graf.png")));
        QCOMPARE(Paths().filter(QStringLiteral("graf")), QStringList());
    }

    void pageFetchFails()
    {
        QVERIFY(fake_.SetScenario(QStringLiteral("cut")));
        const TStatLog log = Run(Request());
        // The stylesheet steps still pass although their fetches fail; only the page ends the run.
        // The last 50 is the failure report, where a good run would go on to 60.
        QCOMPARE(log.Positions(), (QList<qint32>{0, 20, 40, 50, 50, 50}));
        QCOMPARE(log.Progress.last().Text, QStringLiteral("Статистика не загружена."));
        QVERIFY(log.Navigated.isEmpty());
        QVERIFY(!QFile::exists(Folder() + QStringLiteral("stat.htm")));
        QVERIFY(!QFile::exists(Folder() + QStringLiteral("graf.png")));
        // Failed stylesheet fetches leave no file behind, so the next run asks again.
        QVERIFY(!QFile::exists(Folder() + QStringLiteral("default.css")));
    }

    void graphFetchFails()
    {
        TStatRequest r = Request();
        QStringList streamed;
        r.GetStream = [&streamed](const QString &url, QIODevice &out) {
            // The graph's request fails as a dropped connection would: nothing written.
            streamed << url;
            // Only the graph is refused; other addresses go through the real transport, so the
            // rest of the run is genuine.
            return url.contains(QStringLiteral("graf.php")) ? false : HttpGetStream(url, out);
        };
        const TStatLog log = Run(r);
        // A lost graph does not fail the run: the report is shown and an empty graf.png is left in
        // its place.
        QCOMPARE(log.Progress.last().Text, QStringLiteral("Статистика загружена"));
        QVERIFY(QFile::exists(Folder() + QStringLiteral("graf.png")));
        QCOMPARE(QFileInfo(Folder() + QStringLiteral("graf.png")).size(), 0);
        QCOMPARE(log.Navigated.size(), 1);
        // One request means the worker does not retry the graph.
        QCOMPARE(streamed.filter(QStringLiteral("graf.php")).size(), 1);
    }

    void graphOverTheCap()
    {
        TStatRequest r = Request();
        QCOMPARE(r.MaxGraphBytes, qint64(16) << 20);
        // With 300-byte chunks, three fit (900) and the fourth would make 1200, so the device has
        // to refuse there. Without a cap the loop would end by itself after 30000 bytes and report
        // success.
        r.MaxGraphBytes = 1000;
        r.GetStream = [](const QString &url, QIODevice &out) {
            if (!url.contains(QStringLiteral("graf.php")))
                return HttpGetStream(url, out);
            // A picture that never ends: written until the device refuses.
            const QByteArray chunk(300, 'p');
            for (int i = 0; i < 100; ++i) {
                if (out.write(chunk) != chunk.size())
                    return false;
            }
            return true;
        };
        const TStatLog log = Run(r);
        QCOMPARE(log.Progress.last().Text, QStringLiteral("Статистика загружена"));
        QVERIFY(QFile::exists(Folder() + QStringLiteral("graf.png")));
        // The bytes that did fit are dropped as well: half a picture is not kept.
        QCOMPARE(QFileInfo(Folder() + QStringLiteral("graf.png")).size(), 0);
    }

    // A page the view would not show is not kept: the transfer stops at the
    // cap, and the run ends as not loaded, saying why.
    void pageOverTheCap_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("endless");
        QTest::addColumn<qint64>("cap");
        QTest::addColumn<bool>("loaded");
        const QByteArray line = "<p>Трафик за месяц</p>\r\n";
        QByteArray big;
        while (big.size() < (50 << 20))
            big += line;
        QTest::newRow("50 MB") << big << false << MaxStatPageBytes << false;
        QTest::newRow("never ends") << QByteArray("<html>\r\n") << true << MaxStatPageBytes << false;
        // Builds a page of exactly size bytes. For 4096 with CR LF, 409 lines of 10 bytes make
        // 4090, then four 'y' and the line end fill the last 6.
        const auto page = [](qsizetype size, const char *lineEnd) {
            QByteArray p;
            const QByteArray l = QByteArray("<p>x</p>") + lineEnd;
            while (p.size() + l.size() <= size)
                p += l;
            return p + QByteArray(size - p.size() - qsizetype(strlen(lineEnd)), 'y') + lineEnd;
        };
        // The cap is inclusive. These lines already end in CR LF, so saving adds nothing and the
        // file is as long as the body.
        QTest::newRow("exactly the cap") << page(4096, "\r\n") << false << qint64(4096) << true;
        QTest::newRow("a byte over the cap") << page(4097, "\r\n") << false << qint64(4096) << false;
        // 3000 bytes fetched, 3334 once every line ends in CR LF.
        QTest::newRow("bare line feeds, over the cap once saved") << page(3000, "\n") << false << qint64(3200) << false;
    }
    void pageOverTheCap()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, endless);
        QFETCH(qint64, cap);
        QFETCH(bool, loaded);
        TCannedHttpServer server;
        server.Body = body;
        server.Endless = endless;
        QVERIFY(server.Listen());
        TStatRequest r = Request();
        // The default is checked before it is replaced, since the rows with small caps would not
        // notice a change to it.
        QCOMPARE(r.MaxPageBytes, MaxStatPageBytes);
        r.MaxPageBytes = cap;
        r.UrlTemplate = server.Url();
        const TStatLog log = Run(r);
        const QString page = Folder() + QStringLiteral("stat.htm");
        if (loaded) {
            QCOMPARE(log.Progress.last().Text, QStringLiteral("Статистика загружена"));
            QCOMPARE(log.Navigated, QStringList{page});
            QCOMPARE(QFileInfo(page).size(), cap);
            QVERIFY(log.Failures.isEmpty());
            return;
        }
        QCOMPARE(log.Progress.last().Text, QStringLiteral("Статистика не загружена."));
        // Comparing whole lists also proves that the failure is reported once and not repeated.
        QCOMPARE(log.Failures, QList<TStatFailure>{TStatFailure::PageTooLarge});
        QCOMPARE(log.Messages, QStringList{QStringLiteral("Страница статистики слишком велика! Загрузка прервана.")});
        QVERIFY(log.Navigated.isEmpty());
        QVERIFY(!QFile::exists(page));
        // Taken no further than the cap and what the sockets hold on the way.
        QVERIFY2(server.Sent < cap + (16 << 20), qPrintable(QString::number(server.Sent)));
    }

    // Every save that fails ends the run as not loaded and says which file.
    void saveFailures_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QList<qint32>>("positions");
        QTest::addColumn<QString>("reason");
        // The first file saved is a stylesheet, so a full disk stops the run at once: 0 is
        // reported, then 0 again with the failure text.
        QTest::newRow("disk full") << "full"
                                   << "default.css" << QList<qint32>{0, 0}
                                   << QStringLiteral("Недостаточно места на диске.");
        QTest::newRow("no folder") << "missing"
                                   << "missing/default.css" << QList<qint32>{0, 0} << QString();
        // The stylesheets are saved and the page is fetched, so the run reaches 60 before the save
        // fails.
        QTest::newRow("page") << "stat.htm"
                              << "stat.htm" << QList<qint32>{0, 20, 40, 50, 50, 60, 60} << QString();
        // The run gets past the page and stops at the graph, after 70. Unlike a graph that cannot
        // be fetched, one that cannot be saved ends the run.
        QTest::newRow("graph") << "graf.png"
                               << "graf.png" << QList<qint32>{0, 20, 40, 50, 50, 60, 70, 70} << QString();
    }
    void saveFailures()
    {
        QFETCH(QString, fault);
        QFETCH(QString, file);
        QFETCH(QList<qint32>, positions);
        QFETCH(QString, reason);
        TStatRequest r = Request();
        // Set up after the request is built and lifted right after the run, so only the worker's
        // own writes fail.
        std::unique_ptr<TFailingWrites> full;
        if (fault == QLatin1String("full"))
            full = std::make_unique<TFailingWrites>(TWriteFault::Write, ENOSPC);
        else if (fault == QLatin1String("missing"))
            r.Folder = Folder() + QStringLiteral("missing/");
        else // a folder where the file goes: it cannot be replaced
            QVERIFY(QDir(Folder()).mkdir(fault));
        const TStatLog log = Run(r);
        full.reset();
        QDir(Folder() + fault).removeRecursively();
        QCOMPARE(log.Positions(), positions);
        QCOMPARE(log.Progress.last().Text, QStringLiteral("Статистика не загружена."));
        QCOMPARE(log.Failures, QList<TStatFailure>{TStatFailure::SaveFailed});
        const QString message = log.Messages.value(0);
        // The message has to name the full path in the platform's separators, as the user would
        // see it.
        QVERIFY2(message.startsWith(QStringLiteral("Не удалось сохранить файл статистики \"%1\".")
                                        .arg(QDir::toNativeSeparators(Folder() + file))),
                 qPrintable(message));
        QVERIFY2(message.endsWith(reason), qPrintable(message));
        // This holds for the graph row too: the view is not sent to a report whose files are
        // incomplete.
        QVERIFY(log.Navigated.isEmpty());
        // Nothing half written is left behind, and the next run fetches it again.
        QCOMPARE(QDir(Folder()).entryList(QDir::Files | QDir::Hidden).filter(QStringLiteral(".tmp-")), QStringList());
    }
};

QTEST_GUILESS_MAIN(TStatReportTest)
#include "tst_statreport.moc"
