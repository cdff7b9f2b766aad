// The installer download: resume after a cut, a whole file where a part was
// asked for, the progress it shows, and the failures that keep nothing.
#include "base/workerthread.h"
#include "common/fakeprovider.h"
#include "common/testenv.h"
#include "core/appinit.h"
#include "core/appstate.h"
#include "server/transport.h"
#include "update/updatethread.h"
#include "update/versioncheck.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTest>

namespace {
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
    int Closes = 0;
    void SetProgress(const QString &text, int gaugeMax, int gaugePos) override
    {
        Shown.append({text, gaugeMax, gaugePos});
    }
    void ShowFailure(const QString &text) override { Failures << text; }
    void CloseProgress() override { ++Closes; }
};
} // namespace

class TUpdateThreadTest : public QObject {
    Q_OBJECT
    TFakeProvider fake_;
    QByteArray installer_;

    // Runs one download to its end; true when it reported "downloaded".
    bool Run(TFakeView &view, QByteArray *signature = nullptr, const QString &url = InstallerUrl())
    {
        AppState().UpdateCancelled = false;
        AppState().UpdateDownloaded = false;
        auto *worker = new TUpdateThread(&view, url, url + QStringLiteral(".p7s"), AppState().InstallerFile);
        bool downloaded = false;
        connect(worker, &TUpdateThread::downloaded, this, [&](const QByteArray &s) {
            downloaded = true;
            if (signature)
                *signature = s;
        });
        StartSelfFreeing(worker);
        if (!QTest::qWaitFor([] { return TUpdateThread::WorkersRunning() == 0; }, 60000))
            return false;
        return downloaded;
    }

    QList<TFakeRequest> InstallerRequests() const
    {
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
        QVERIFY(InitAppState());
        QVERIFY(!AppState().InstallerFile.isEmpty());
        QVERIFY2(fake_.Start(), qPrintable(fake_.ErrorText()));
        fake_.OverrideProviderHosts();
        TUpdateThread::SetRetryDelays(200, 1000);
        // Nothing published: the web host serves its generated megabyte.
        QBuffer b;
        b.open(QIODevice::ReadWrite);
        QVERIFY(HttpGetStream(QStringLiteral("http://%1/kvtquelt/setup.exe").arg(fake_.WebHost()), b));
        installer_ = b.data();
        QCOMPARE(installer_.size(), 1000000);
    }
    void init() { QVERIFY(fake_.ResetForTest()); }
    void cleanupTestCase() { TUpdateThread::SetRetryDelays(1000, 30000); }

    void texts_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<int>("kib");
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
        QCOMPARE(TUpdateThread::ProgressText(300000, 1000000),
                 QStringLiteral("Подождите. Идет загрузка обновления. \n\rЗагружено 0.29 Мб из 0.95 Мб"));
    }

    void resumesAfterACut()
    {
        QVERIFY(fake_.SetInstallerOptions(300000));
        TFakeView view;
        QVERIFY(Run(view));
        QCOMPARE(testenv::ReadBytes(AppState().InstallerFile), installer_);
        QVERIFY(AppState().UpdateDownloaded.load());

        const QList<TFakeRequest> asked = InstallerRequests();
        QCOMPARE(asked.size(), 2);
        QCOMPARE(asked.at(0).Range, QString());
        QCOMPARE(asked.at(1).Range, QStringLiteral("bytes=300000-"));

        // The gauge never goes back, and the second connection starts at 293 KiB.
        QVERIFY(!view.Shown.isEmpty());
        int last = 0;
        bool resumedAt293 = false;
        for (const TShown &s : view.Shown) {
            QVERIFY2(s.Pos >= last, qPrintable(QStringLiteral("%1 after %2").arg(s.Pos).arg(last)));
            last = s.Pos;
            if (s.Pos == 293 && s.Max == 977)
                resumedAt293 = resumedAt293 || s.Text == TUpdateThread::ProgressText(300000, 1000000);
        }
        QVERIFY(resumedAt293);
        QCOMPARE(view.Shown.last().Text, QStringLiteral("Загрузка завершена."));
        QCOMPARE(view.Shown.last().Pos, 977);
        QCOMPARE(view.Shown.last().Max, 977);
        QCOMPARE(view.Closes, 1);
        QVERIFY(view.Failures.isEmpty());
    }

    void wholeFileWhereAPartWasAsked()
    {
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

    void fetchesThePublishedSignature()
    {
        QDir().mkpath(fake_.PublishDir());
        QVERIFY(testenv::WriteBytes(fake_.PublishDir() + QStringLiteral("/kvtquelt.deb"), QByteArray(5000, 'p')));
        QVERIFY(testenv::WriteBytes(fake_.PublishDir() + QStringLiteral("/kvtquelt.deb.p7s"), "signature bytes"));
        TFakeView view;
        QByteArray signature;
        QVERIFY(Run(view, &signature));
        QCOMPARE(signature, QByteArray("signature bytes"));
        QCOMPARE(testenv::ReadBytes(AppState().InstallerFile), QByteArray(5000, 'p'));
        QFile::remove(fake_.PublishDir() + QStringLiteral("/kvtquelt.deb"));
        QFile::remove(fake_.PublishDir() + QStringLiteral("/kvtquelt.deb.p7s"));
    }

    void failuresKeepNothing_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("text");
        QTest::newRow("no size") << "nolength" << UpdateNoSizeText;
        QTest::newRow("error page") << "html404" << UpdateNoSizeText;
        QTest::newRow("no connection") << "closed" << UpdateNoConnectionText;
    }
    void failuresKeepNothing()
    {
        QFETCH(QString, how);
        QFETCH(QString, text);
        QString url = InstallerUrl();
        if (how == QLatin1String("nolength"))
            QVERIFY(fake_.SetInstallerOptions(-1, false, true));
        else if (how == QLatin1String("html404"))
            QVERIFY(fake_.SetScenario(how));
        else
            url = QStringLiteral("http://127.0.0.1:1/kvtquelt/kvtquelt.deb");
        TFakeView view;
        QVERIFY(!Run(view, nullptr, url));
        QCOMPARE(view.Failures, QStringList{text});
        QCOMPARE(view.Closes, 1);
        QVERIFY(!QFile::exists(AppState().InstallerFile));
        QVERIFY(!AppState().UpdateDownloaded.load());
    }

    void aFreedDialogIsLeftAlone()
    {
        QVERIFY(fake_.SetScenario(QStringLiteral("slow"), 1.0));
        auto *view = new TFakeView;
        AppState().UpdateCancelled = false;
        auto *worker =
            new TUpdateThread(view, InstallerUrl(), InstallerUrl() + QStringLiteral(".p7s"), AppState().InstallerFile);
        StartSelfFreeing(worker);
        delete view;
        AppState().UpdateCancelled = true;
        QTRY_COMPARE_WITH_TIMEOUT(TUpdateThread::WorkersRunning(), 0, 30000);
        QVERIFY(!AppState().UpdateDownloaded.load());
    }
};

QTEST_GUILESS_MAIN(TUpdateThreadTest)
#include "tst_updatethread.moc"
