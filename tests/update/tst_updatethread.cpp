// The installer download: resume after a cut (only of the same file), a
// whole file where a part was asked for, the progress it shows, the failures
// that keep nothing, the signature fetched with retries, and every request
// made through the system's proxy and redirects as a browser would.
#include "base/workerthread.h"
#include "common/fakeprovider.h"
#include "common/scriptedhttp.h"
#include "common/testenv.h"
#include "common/updatefixture.h"
#include "core/appinit.h"
#include "core/appstate.h"
#include "server/transport.h"
#include "update/updatethread.h"
#include "update/versioncheck.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <optional>

namespace {
// One SetProgress call as it arrived. Max and Pos are in KiB as Kib() rounds them: 300000 bytes of
// 1000000 are Pos 293 and Max 977.
struct TShown {
    QString Text;
    int Max;
    int Pos;
};

// Stands in for the progress dialog.
class TFakeView : public QObject, public IUpdateProgressView {
public:
    QList<TShown> Shown;
    QStringList Failures;
    // A count and not a flag, so that closing the dialog twice fails a test just as not closing it
    // does.
    int Closes = 0;
    void SetProgress(const QString &text, int gaugeMax, int gaugePos) override
    {
        Shown.append({text, gaugeMax, gaugePos});
    }
    void ShowFailure(const QString &text) override { Failures << text; }
    void CloseProgress() override { ++Closes; }
};
} // namespace

// Runs real TUpdateThread workers against local servers: the fake provider for ordinary downloads,
// a scripted server where the answer has to depend on the request. Run() starts a worker, keeps
// the event loop going until WorkersRunning() is 0 and returns the check that the downloaded
// signal brought. The flags and the InstallerFile path in AppState() are shared by all tests, so
// one worker has to end before the next starts.
class TUpdateThreadTest : public QObject {
    Q_OBJECT
    TFakeProvider fake_;
    QTemporaryDir work_;
    // What the fake host serves while nothing is published. It comes with no signature, so a
    // download of it ends as SignatureMissing and stays on disk to be compared.
    QByteArray installer_;
    QByteArray package_;   // a package of the published version 1.1.2.0
    QByteArray signature_; // over it, by the test edition's code signer

    // Runs one download to its end; the check when it reported "downloaded".
    // A worker that does not end in time is cancelled, so the next test starts clean.
    std::optional<TPackageCheck> Run(TFakeView &view, const QString &url = InstallerUrl(),
                                     const QString &signatureUrl = QString())
    {
        // Both flags outlive a worker. A cancel left over from an earlier test would stop this
        // download, and an old UpdateDownloaded would pass for its success.
        AppState().UpdateCancelled = false;
        AppState().UpdateDownloaded = false;
        auto *worker =
            new TUpdateThread(&view, url, signatureUrl.isEmpty() ? url + QStringLiteral(".p7s") : signatureUrl,
                              AppState().InstallerFile, QStringLiteral("1.1.2.0"));
        std::optional<TPackageCheck> check;
        // Connected before the start, or a quick worker could report unheard. With this as context
        // the lambda runs in the test's thread, the same one that reads check.
        connect(worker, &TUpdateThread::downloaded, this, [&](const TPackageCheck &c) { check = c; });
        // The worker frees itself from here on, so the pointer must not be used again; its end is
        // seen through WorkersRunning().
        StartSelfFreeing(worker);
        const auto ended = [] { return TUpdateThread::WorkersRunning() == 0; };
        // Running out of time gives std::nullopt, just as a failed download does. What tells them
        // apart is UpdateCancelled, which stays true after a timeout.
        if (!QTest::qWaitFor(ended, 60000)) {
            AppState().UpdateCancelled = true;
            if (!QTest::qWaitFor(ended, 60000))
                qWarning("the worker did not end after a cancel");
            return std::nullopt;
        }
        return check;
    }

    // Serves package_ and signature_ by path suffix.
    TScriptedAnswer ServePackage(const TScriptedRequest &r) const
    {
        // Going by suffix makes this work for a plain path and for the full URL a proxy is sent.
        // The order of the tests does not matter, as ".deb.p7s" does not end in ".deb".
        TScriptedAnswer a;
        if (r.Target.endsWith(".deb"))
            a.Body = package_;
        else if (r.Target.endsWith(".deb.p7s"))
            a.Body = signature_;
        else
            a.Status = 404;
        return a;
    }

    static void VerifyReady(const std::optional<TPackageCheck> &check, const QByteArray &package)
    {
        // Guards the dereferences below. A failing macro returns from this helper alone: the
        // failure is recorded, but the calling test goes on.
        QVERIFY(check);
        QVERIFY2(check->Verdict == TPackageVerdict::Ready, qPrintable(PackageCheckText(*check)));
        QCOMPARE(testenv::ReadBytes(check->HandOverFile), package);
        // The download itself is gone; the installer gets the checked copy.
        QVERIFY(!QFile::exists(AppState().InstallerFile));
    }

    QList<TFakeRequest> InstallerRequests() const
    {
        // Matches the exact path, so requests for the .p7s beside it are left out and the size of
        // the list is the number of connections made for the installer itself.
        QList<TFakeRequest> out;
        for (const TFakeRequest &r : fake_.Requests())
            if (r.Path == QLatin1String("/kvtquelt/kvtquelt.deb"))
                out << r;
        return out;
    }

private slots:
    void initTestCase()
    {
        testenv::PrepareHome();
        // A proxy set on the machine would take the requests away from the local servers.
        // throughTheSystemProxy sets one of its own.
        updatefixture::ClearProxyEnvironment();
        QVERIFY(InitAppState());
        QVERIFY(!AppState().InstallerFile.isEmpty());
        QVERIFY2(fake_.Start(), qPrintable(fake_.ErrorText()));
        // From here InstallerUrl() leads to the fake provider, which has to be running first.
        fake_.OverrideProviderHosts();
        // Short waits between tries, or the rows that use up all tries would take very long. The
        // setting is static and holds for every worker until cleanupTestCase sets 1000 and 30000.
        TUpdateThread::SetRetryDelays(50, 200);
        QVERIFY(work_.isValid());
        const QString deb = work_.filePath(QStringLiteral("kvtquelt.deb"));
        QVERIFY(updatefixture::MakeDeb(deb, QStringLiteral("1.1.2.0")));
        QVERIFY(updatefixture::Sign(deb, updatefixture::CertDir() + QStringLiteral("/codesign"), deb + ".p7s"));
        package_ = testenv::ReadBytes(deb);
        signature_ = testenv::ReadBytes(deb + ".p7s");
        QVERIFY(!package_.isEmpty() && !signature_.isEmpty());
        // Nothing published: the web host serves its generated megabyte.
        QBuffer b;
        b.open(QIODevice::ReadWrite);
        // Fetched through the plain transport, so what TUpdateThread saves is compared with bytes
        // that it did not write itself.
        QVERIFY(HttpGetStream(QStringLiteral("http://%1/kvtquelt/setup.exe").arg(fake_.WebHost()), b));
        installer_ = b.data();
        QCOMPARE(installer_.size(), 1000000);
    }
    // Runs before each data row; the tests that count requests or publish nothing rely on a
    // provider with no traces of the row before.
    void init() { QVERIFY(fake_.ResetForTest()); }
    void cleanupTestCase() { TUpdateThread::SetRetryDelays(1000, 30000); }

    void texts_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<int>("kib");
        // 300000 / 1024 is 292.97, which gives 293, and 1000000 / 1024 is 976.56, which gives 977.
        // The last three rows are exact halves, 0.5, 1.5 and 2.5, and go to the even neighbour: 0,
        // 2 and 2.
        QTest::newRow("cut") << qint64(300000) << 293;
        QTest::newRow("whole") << qint64(1000000) << 977;
        QTest::newRow("half rounds to even, down") << qint64(512) << 0;
        QTest::newRow("half rounds to even, up") << qint64(1536) << 2;
        QTest::newRow("half, even below") << qint64(2560) << 2;
    }
    void texts()
    {
        QFETCH(qint64, bytes);
        QFETCH(int, kib);
        QCOMPARE(TUpdateThread::Kib(bytes), kib);
        // A megabyte is 1048576 bytes in this text: 300000 bytes are 0.286, shown as 0.29, and
        // 1000000 are 0.954, shown as 0.95.
        QCOMPARE(TUpdateThread::ProgressText(300000, 1000000),
                 QStringLiteral("Подождите. Идет загрузка обновления. \n\rЗагружено 0.29 Мб из 0.95 Мб"));
    }

    void resumesAfterACut()
    {
        // The host cuts the connection after 300000 bytes, so the worker has to connect again for
        // the other 700000.
        QVERIFY(fake_.SetInstallerOptions(300000));
        TFakeView view;
        const std::optional<TPackageCheck> check = Run(view);
        // Nothing published beside it: the download is kept for the user.
        QVERIFY(check && check->Verdict == TPackageVerdict::SignatureMissing);
        QCOMPARE(testenv::ReadBytes(AppState().InstallerFile), installer_);
        QVERIFY(AppState().UpdateDownloaded.load());

        const QList<TFakeRequest> asked = InstallerRequests();
        // Exactly two: one connection up to the cut and one for the rest. A third would mean that
        // the worker started over or asked for something it already had.
        QCOMPARE(asked.size(), 2);
        QCOMPARE(asked.at(0).Range, QString());
        // Offsets count from 0, so after 300000 bytes the next one missing is number 300000. One
        // less would double a byte, one more would lose one.
        QCOMPARE(asked.at(1).Range, QStringLiteral("bytes=300000-"));

        // The gauge never goes back, and the second connection starts at 293 KiB.
        QVERIFY(!view.Shown.isEmpty());
        int last = 0;
        bool resumedAt293 = false;
        for (const TShown &s : view.Shown) {
            QVERIFY2(s.Pos >= last, qPrintable(QStringLiteral("%1 after %2").arg(s.Pos).arg(last)));
            last = s.Pos;
            // Position, maximum and text have to fit in one and the same call; a 293 with another
            // text does not count as the resume.
            if (s.Pos == 293 && s.Max == 977)
                resumedAt293 = resumedAt293 || s.Text == TUpdateThread::ProgressText(300000, 1000000);
        }
        QVERIFY(resumedAt293);
        QCOMPARE(view.Shown.last().Text, QStringLiteral("Загрузка завершена."));
        QCOMPARE(view.Shown.last().Pos, 977);
        QCOMPARE(view.Shown.last().Max, 977);
        // The dialog is closed once although the signature was missing: that outcome travels in
        // the check and is no failure of the download.
        QCOMPARE(view.Closes, 1);
        QVERIFY(view.Failures.isEmpty());
    }

    void wholeFileWhereAPartWasAsked()
    {
        // With true as second argument the host answers the ranged request with the whole file.
        // The worker must then write from byte 0 again; appending would leave 300000 bytes too
        // many at the front.
        QVERIFY(fake_.SetInstallerOptions(300000, true));
        TFakeView view;
        QVERIFY(Run(view));
        QCOMPARE(testenv::ReadBytes(AppState().InstallerFile), installer_);
        const QList<TFakeRequest> asked = InstallerRequests();
        QCOMPARE(asked.size(), 2);
        QCOMPARE(asked.at(1).Range, QStringLiteral("bytes=300000-"));
        // Each answer started the gauge at 0; it never showed the resume point.
        int fromZero = 0;
        for (const TShown &shown : view.Shown) {
            fromZero += shown.Text == TUpdateThread::ProgressText(0, 1000000) ? 1 : 0;
            QVERIFY(shown.Text != TUpdateThread::ProgressText(300000, 1000000));
        }
        QCOMPARE(fromZero, 2);
    }

    void fetchesThePublishedSignature_data()
    {
        QTest::addColumn<bool>("genuine");
        QTest::newRow("genuine") << true;
        QTest::newRow("not a signature") << false;
    }
    void fetchesThePublishedSignature()
    {
        QFETCH(bool, genuine);
        QDir().mkpath(fake_.PublishDir());
        // A published file takes the place of the generated megabyte, so this download can be
        // compared with package_.
        QVERIFY(testenv::WriteBytes(fake_.PublishDir() + QStringLiteral("/kvtquelt.deb"), package_));
        // The false signature is delivered normally, so there is nothing to retry. It has to be
        // judged and not treated as missing.
        QVERIFY(testenv::WriteBytes(fake_.PublishDir() + QStringLiteral("/kvtquelt.deb.p7s"),
                                    genuine ? signature_ : QByteArray("signature bytes")));
        TFakeView view;
        const std::optional<TPackageCheck> check = Run(view);
        // Removed before the result is looked at, because the macros below return on failure and
        // the files would then be served to later tests that expect the generated megabyte.
        QFile::remove(fake_.PublishDir() + QStringLiteral("/kvtquelt.deb"));
        QFile::remove(fake_.PublishDir() + QStringLiteral("/kvtquelt.deb.p7s"));
        if (genuine)
            return VerifyReady(check, package_);
        // A definite verdict on bytes that came: the download is deleted.
        QVERIFY(check);
        // Compare SignatureMissing, where the download is kept: there nothing is known against the
        // package, while here the bytes were read and refused.
        QCOMPARE(check->Verdict, TPackageVerdict::Rejected);
        QCOMPARE(check->Signature, TSignatureVerdict::NoSignature);
        QCOMPARE(check->Detail, QStringLiteral("not a detached CMS signature"));
        QVERIFY(!QFile::exists(AppState().InstallerFile));
        QVERIFY(check->HandOverFile.isEmpty());
    }

    // A signature that does not come at first is asked for again, with the
    // installer's waits; the complete download is never lost to it.
    void signatureRetried_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<int>("failures");
        QTest::newRow("404 twice") << "404" << 2;
        QTest::newRow("connection cut three times") << "cut" << 3;
        QTest::newRow("500 once") << "500" << 1;
        // 1000 just has to be MaxFruitlessTries or more. The other rows must stay below that
        // limit, since the test picks its expectation by comparing the two.
        QTest::newRow("404 for ever") << "404" << 1000;
    }
    void signatureRetried()
    {
        QFETCH(QString, failure);
        QFETCH(int, failures);
        // Atomic because the server's handler counts while the test reads, whichever thread the
        // handler runs on.
        std::atomic<int> signatureAsked{0};
        TScriptedHttpServer server([&](const TScriptedRequest &r, int) {
            TScriptedAnswer a = ServePackage(r);
            // The suffix is tested first, so installer requests are not counted. With failures at
            // 2 the counter reads 0 and 1 for two bad answers and 2 for the good one, and ends at
            // 3, which is the failures + 1 expected below.
            if (r.Target.endsWith(".p7s") && signatureAsked++ < failures) {
                // A cut keeps the right status and body but ends after 10 bytes, so the worker
                // must notice a short signature and not pass it on to the check. The other rows
                // replace the whole answer with an error page.
                if (failure == QLatin1String("cut"))
                    a.CutAt = 10;
                else
                    a = {failure.toInt(), {}, "<html>not here</html>"};
            }
            return a;
        });
        QVERIFY(server.Listen());
        TFakeView view;
        const std::optional<TPackageCheck> check = Run(view, server.Url(QStringLiteral("/kvtquelt/kvtquelt.deb")));
        // Holds for the endless 404 too: a signature that cannot be had is reported through the
        // verdict, not as a failed download.
        QVERIFY(view.Failures.isEmpty());
        if (failures < MaxFruitlessTries) {
            VerifyReady(check, package_);
            QCOMPARE(signatureAsked.load(), failures + 1);
            return;
        }
        // It could not be had: said so, and the download kept.
        QVERIFY(check);
        QCOMPARE(check->Verdict, TPackageVerdict::SignatureMissing);
        // The worker gives up after exactly this many tries, so the limit covers the signature by
        // itself and is not used up by the installer's request.
        QCOMPARE(signatureAsked.load(), MaxFruitlessTries);
        QCOMPARE(testenv::ReadBytes(AppState().InstallerFile), package_);
    }

    // The installer, its signature and every redirect go through the proxy
    // the environment names, saying "Mozilla".
    void throughTheSystemProxy()
    {
        TScriptedHttpServer proxy([this](const TScriptedRequest &r, int) { return ServePackage(r); });
        QVERIFY(proxy.Listen());
        // The URLs below are plain http, so http_proxy is the variable that applies to them;
        // initTestCase has cleared what the machine had set.
        updatefixture::TScopedEnv env{{"http_proxy", "http://127.0.0.1:" + QByteArray::number(proxy.Port())}};
        TFakeView view;
        // Nothing listens there: only the proxy can answer.
        const QString url = QStringLiteral("http://localhost:1/kvtquelt/kvtquelt.deb");
        VerifyReady(Run(view, url), package_);
        const QList<TScriptedRequest> seen = proxy.Requests();
        QCOMPARE(seen.size(), 2);
        // A client names the full URL in the request line when it talks to a proxy, and only the
        // path when it talks to the server itself. The line therefore proves which way the request
        // went.
        QCOMPARE(seen.at(0).Line, QByteArray("GET http://localhost:1/kvtquelt/kvtquelt.deb HTTP/1.1"));
        QCOMPARE(seen.at(1).Line, QByteArray("GET http://localhost:1/kvtquelt/kvtquelt.deb.p7s HTTP/1.1"));
        for (const TScriptedRequest &r : seen)
            QCOMPARE(r.Header("User-Agent"), QByteArray("Mozilla"));
    }

    // A moved installer and signature are followed to the fake provider.
    void movedInstaller()
    {
        QDir().mkpath(fake_.PublishDir());
        QVERIFY(testenv::WriteBytes(fake_.PublishDir() + QStringLiteral("/kvtquelt.deb"), package_));
        QVERIFY(testenv::WriteBytes(fake_.PublishDir() + QStringLiteral("/kvtquelt.deb.p7s"), signature_));
        // The handler below holds target by reference. It is declared before the server, so it is
        // destroyed after it.
        const QByteArray target = InstallerUrl().toLatin1();
        TScriptedHttpServer moved([&target](const TScriptedRequest &r, int) {
            TScriptedAnswer a;
            a.Status = 302;
            // Each request is sent on to its own counterpart. One Location for both would deliver
            // the package where the signature is expected.
            a.Headers = {{"Location", target + (r.Target.endsWith(".p7s") ? ".p7s" : "")}};
            return a;
        });
        QVERIFY(moved.Listen());
        TFakeView view;
        const std::optional<TPackageCheck> check = Run(view, moved.Url(QStringLiteral("/old/kvtquelt.deb")));
        QFile::remove(fake_.PublishDir() + QStringLiteral("/kvtquelt.deb"));
        QFile::remove(fake_.PublishDir() + QStringLiteral("/kvtquelt.deb.p7s"));
        QVERIFY(view.Failures.isEmpty());
        VerifyReady(check, package_);
        // Both requests start at the old address: the signature's URL comes from the one Run() was
        // given, not from where the installer's redirect led.
        QCOMPARE(moved.Requests().size(), 2);
    }

    // The server republished the file between two tries: the resume asks
    // "only if it is still v1" and gets the new file whole, never a mix.
    void republishedBetweenTries()
    {
        // The old file is 200000 bytes of 'a' and is cut after 100000, so any of it left in the
        // result shows up when the file is compared with package_.
        const QByteArray v1(200000, 'a');
        TScriptedHttpServer server([&](const TScriptedRequest &r, int index) {
            TScriptedAnswer a;
            if (r.Target.endsWith(".p7s")) {
                a.Body = signature_;
            } else if (index == 0) {
                a.Body = v1;
                a.Headers = {{"ETag", "\"v1\""}};
                a.CutAt = 100000;
            } else if (r.Header("If-Range") == "\"v2\"" || (r.HasHeader("Range") && !r.HasHeader("If-Range"))) {
                // What a server does with a Range it may serve.
                const qint64 from = r.Header("Range").mid(6).chopped(1).toLongLong();
                // Reached when the resume names "v2" or sends a Range without If-Range. After the
                // cut the worker holds half of v1, so a request without If-Range would get the
                // tail of the new file to put behind it, and VerifyReady would fail.
                a.Status = 206;
                a.Body = package_.mid(from);
                a.Headers = {{"ETag", "\"v2\""},
                             {"Content-Range", QStringLiteral("bytes %1-%2/%3")
                                                   .arg(from)
                                                   .arg(package_.size() - 1)
                                                   .arg(package_.size())
                                                   .toLatin1()}};
            } else {
                // The way a correct resume goes: If-Range still says "v1", which no longer
                // matches, so the Range is passed over and the new file comes whole.
                a.Body = package_;
                a.Headers = {{"ETag", "\"v2\""}};
            }
            return a;
        });
        QVERIFY(server.Listen());
        TFakeView view;
        VerifyReady(Run(view, server.Url(QStringLiteral("/kvtquelt/kvtquelt.deb"))), package_);
        const QList<TScriptedRequest> seen = server.Requests();
        QVERIFY(seen.size() >= 2);
        // This is the second request because the signature is asked for once the installer is
        // complete. 100000 bytes had arrived, so that is the next offset.
        QCOMPARE(seen.at(1).Header("Range"), QByteArray("bytes=100000-"));
        QCOMPARE(seen.at(1).Header("If-Range"), QByteArray("\"v1\""));
    }

    // A Content-Range that does not fit what was asked for ends the download
    // with a clear failure once the tries are used up; nothing is kept.
    void lyingContentRange_data()
    {
        QTest::addColumn<QString>("lie");
        QTest::newRow("another first byte") << "first";
        QTest::newRow("another total") << "total";
        QTest::newRow("length not the range") << "length";
        QTest::newRow("another ETag") << "etag";
        QTest::newRow("416") << "416";
    }
    void lyingContentRange()
    {
        QFETCH(QString, lie);
        const qint64 total = 200000;
        const QByteArray body(total, 'z');
        TScriptedHttpServer server([&](const TScriptedRequest &r, int) {
            TScriptedAnswer a;
            a.Headers = {{"ETag", "\"v1\""}};
            // A request from the start gets 50000 of the 200000 bytes and is then cut, so the file
            // can be completed only through a resume, and each resume is answered with a lie.
            if (!r.HasHeader("Range")) {
                a.Body = body;
                a.CutAt = 50000;
                return a;
            }
            // "bytes=50000-" loses its first six characters and the dash at the end, which leaves
            // 50000.
            const qint64 from = r.Header("Range").mid(6).chopped(1).toLongLong();
            a.Status = 206;
            // These start out as the honest values, and each row bends one thing, so a row fails
            // for its own reason. In "length" the header still promises 150000 bytes while the
            // body has 10.
            qint64 first = from;
            qint64 size = total;
            a.Body = body.mid(from);
            if (lie == QLatin1String("first"))
                first = 0;
            else if (lie == QLatin1String("total"))
                size = total + 1000;
            else if (lie == QLatin1String("length"))
                a.Body = a.Body.left(10);
            else if (lie == QLatin1String("etag"))
                a.Headers = {{"ETag", "\"v2\""}};
            else
                a = {416, {{"Content-Range", "bytes */200000"}}, {}};
            // For a resume at 50000 the honest header is "bytes 50000-199999/200000". The "first"
            // row turns it into "bytes 0-149999/200000", the "total" row into "bytes
            // 50000-199999/201000". The 416 answer brings a Content-Range of its own.
            if (a.Status == 206)
                a.Headers.append(
                    {"Content-Range",
                     QStringLiteral("bytes %1-%2/%3").arg(first).arg(first + total - from - 1).arg(size).toLatin1()});
            return a;
        });
        QVERIFY(server.Listen());
        TFakeView view;
        QVERIFY(!Run(view, server.Url(QStringLiteral("/kvtquelt/kvtquelt.deb"))));
        // Run() returns nothing for a timeout as well, and it sets UpdateCancelled only then.
        // Without this line an endless download could be taken for a clean failure.
        QVERIFY2(!AppState().UpdateCancelled.load(), "the download went on and on");
        QCOMPARE(view.Failures, QStringList{UpdateBadRangeText});
        QCOMPARE(view.Closes, 1);
        QVERIFY(!QFile::exists(AppState().InstallerFile));
        // Starting over brings the same 50000 bytes each time. If that counted as progress, the
        // tries would never run out; the bound on requests catches it.
        QVERIFY(server.Requests().size() <= 2 * MaxFruitlessTries + 1);
    }

    void failuresKeepNothing_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("text");
        QTest::newRow("no size") << "nolength" << UpdateNoSizeText;
        // An error page is reported as a missing size, the same text as for an answer without a
        // length.
        QTest::newRow("error page") << "html404" << UpdateNoSizeText;
        QTest::newRow("no connection") << "closed" << UpdateNoConnectionText;
    }
    void failuresKeepNothing()
    {
        QFETCH(QString, how);
        QFETCH(QString, text);
        QString url = InstallerUrl();
        // The first two rows change how the fake provider answers, with "html404" being a
        // scenario's name too. The last one leaves the provider alone and goes to a port where
        // nothing answers.
        if (how == QLatin1String("nolength"))
            QVERIFY(fake_.SetInstallerOptions(-1, false, true));
        else if (how == QLatin1String("html404"))
            QVERIFY(fake_.SetScenario(how));
        else
            url = QStringLiteral("http://127.0.0.1:1/kvtquelt/kvtquelt.deb");
        TFakeView view;
        QVERIFY(!Run(view, url));
        QCOMPARE(view.Failures, QStringList{text});
        QCOMPARE(view.Closes, 1);
        QVERIFY(!QFile::exists(AppState().InstallerFile));
        // The flag must stay false, or the rest of the program would take the missing file for a
        // finished download.
        QVERIFY(!AppState().UpdateDownloaded.load());
    }

    void aFreedDialogIsLeftAlone()
    {
        // The slow scenario keeps the worker busy, so that the dialog goes away while the download
        // is still running.
        QVERIFY(fake_.SetScenario(QStringLiteral("slow"), 1.0));
        auto *view = new TFakeView;
        AppState().UpdateCancelled = false;
        auto *worker =
            new TUpdateThread(view, InstallerUrl(), InstallerUrl() + QStringLiteral(".p7s"), AppState().InstallerFile);
        // Started by hand and not through Run(), which would return only after the worker had
        // ended, too late to delete the view under it.
        StartSelfFreeing(worker);
        // Deleted before the cancel, so the worker may still have progress to show. It must notice
        // that the view is gone; a call on the freed object could crash the test.
        delete view;
        AppState().UpdateCancelled = true;
        // Ending is part of what is tested: a worker that waited for its dialog would keep the
        // count at 1 until the time runs out.
        QTRY_COMPARE_WITH_TIMEOUT(TUpdateThread::WorkersRunning(), 0, 30000);
        QVERIFY(!AppState().UpdateDownloaded.load());
    }
};

QTEST_GUILESS_MAIN(TUpdateThreadTest)
#include "tst_updatethread.moc"
