// The "Статистика" page, offscreen, against the fake provider on loopback.
#include "common/cannedserver.h"
#include "common/failingwrites.h"
#include "common/fakeprovider.h"
#include "common/recordingtray.h"
#include "common/statpageenv.h"
#include "common/testenv.h"
#include "core/appinit.h"
#include "core/appstate.h"
#include "core/notices.h"
#include "server/endpoints.h"
#include "statistics/statpage_gui.h"
#include "widgets/browserview_gui.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QTimer>
#include <QToolButton>

#include <cerrno>
#include <memory>

// Drives the statistics page as a user would, by clicking its buttons, and checks the progress
// label, the report view, the saved files and the notices. A click starts a run that goes on in
// the background, so the tests wait on the label or on RunInProgress() while the event loop turns.
// Requests go to the fake provider in env_, or to a canned server where a test needs a body of its
// own. The application state is global, so init() resets it and clears the saved page and
// stylesheets before each test and data row.
class TStatPageTest : public QObject {
    Q_OBJECT

    TStatPageEnv env_;

    // Only the report page's own address holds this text, so stylesheet and graph requests do not
    // count.
    int PageRequests() const { return env_.RequestsWith(QStringLiteral("stat=stat")); }

private slots:
    void initTestCase() { env_.Start(); }

    void init()
    {
        QVERIFY(env_.ResetForTest());
        TAppState &s = AppState();
        // The page starts a run only with this set; notReadyShowsTheNoticeAndTheLogo clears it
        // again.
        s.ServerReady = true;
        s.LogoFile = s.TempDir + QStringLiteral("logo.gif");
        s.BlankPageFile = s.TempDir + QStringLiteral("webblank.htm");
        WritePageResources();
        // Each run fetches and saves the stylesheets afresh.
        for (const TStatStylesheet &css : StatStylesheets)
            QFile::remove(s.TempDir + QLatin1String(css.FileName));
        // A page left by an earlier test would defeat the checks that a failed run saves none.
        QFile::remove(s.TempDir + QStringLiteral("stat.htm"));
    }

    void controlsAndLayout()
    {
        TStatPage page;
        QCOMPARE(page.size(), QSize(728, 315));
        const auto *refresh = page.findChild<QToolButton *>(QStringLiteral("btStatRefreshIcon"));
        const auto *refresh2 = page.findChild<QPushButton *>(QStringLiteral("btStatRefreshText"));
        const auto *print = page.findChild<QToolButton *>(QStringLiteral("btStatPrintIcon"));
        const auto *print2 = page.findChild<QPushButton *>(QStringLiteral("btStatPrintText"));
        const auto *gauge = page.findChild<QProgressBar *>(QStringLiteral("pbStatProgress"));
        const auto *label = page.findChild<QLabel *>(QStringLiteral("lbStatProgress"));
        // The pointers are checked before use: a renamed control fails here instead of crashing
        // the test below.
        QVERIFY(refresh && refresh2 && print && print2 && gauge && label);
        QCOMPARE(page.findChild<TBrowserView *>(QStringLiteral("wbStat")), page.wbStat);
        QCOMPARE(refresh2->text(), QStringLiteral("Сформировать"));
        QCOMPARE(print2->text(), QStringLiteral("Печать"));
        QCOMPARE(gauge->maximum(), 100);
        QCOMPARE(gauge->value(), 0);
        QCOMPARE(label->text(), QStringLiteral("Статистика не загружена."));
        // The geometry of a direct child is in the page's own coordinates, so it can be compared
        // with page.rect(). Deeper descendants would need mapping first.
        for (const QWidget *w : page.findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
            QVERIFY2(page.rect().contains(w->geometry()), qPrintable(w->objectName()));
    }

    void takesTheReportViewItIsGiven()
    {
        // The view is made without a parent. The page becomes its parent and so deletes it, which
        // means the test must not.
        auto *view = new TBrowserView;
        view->setObjectName(QStringLiteral("wbStat"));
        TStatPage page(view);
        QCOMPARE(page.wbStat, view);
        QCOMPARE(view->parentWidget(), &page);
        QVERIFY(page.rect().contains(view->geometry()));
        QVERIFY(!view->geometry().intersects(page.btStatRefreshText->geometry()));
    }

    void runShowsTheReportWithStylesAndGraph_data()
    {
        QTest::addColumn<QString>("button");
        QTest::newRow("Сформировать") << "btStatRefreshText";
        QTest::newRow("toolbar button") << "btStatRefreshIcon";
    }
    void runShowsTheReportWithStylesAndGraph()
    {
        QFETCH(QString, button);
        TStatPage page;
        page.show();
        // Looked up as QAbstractButton because one row names a push button and the other a tool
        // button.
        page.findChild<QAbstractButton *>(button)->click();
        QTRY_COMPARE_WITH_TIMEOUT(page.lbStatProgress->text(), QStringLiteral("Статистика загружена"), 30000);
        QCOMPARE(page.pbStatProgress->value(), 100);
        QCOMPARE(page.pbStatProgress->maximum(), 100);
        QCOMPARE(page.wbStat->CurrentFile(), AppState().TempDir + QStringLiteral("stat.htm"));
        QVERIFY(page.wbStat->toPlainText().contains(QStringLiteral("Общая статистика абонента demo")));
        QVERIFY(page.wbStat->document()->defaultStyleSheet().contains(
            QStringLiteral("table.stat { border-collapse: collapse")));
        // The picture the page names is found beside the saved page.
        const QVariant graph =
            page.wbStat->loadResource(QTextDocument::ImageResource, QUrl(QStringLiteral("graf.png")));
        QVERIFY(!qvariant_cast<QImage>(graph).isNull());
        // The label can change before the run has wound down, so the end of the run is waited for
        // separately.
        QTRY_VERIFY(!page.RunInProgress());
    }

    void clickDuringARunIsIgnored()
    {
        QVERIFY(env_.fake.SetScenario(QStringLiteral("slow"), 1.0));
        TStatPage page;
        page.btStatRefreshText->click();
        // Checked before the extra clicks: had the run not started yet, they would prove nothing.
        QVERIFY(page.RunInProgress());
        page.btStatRefreshIcon->click();
        page.btStatRefreshText->click();
        QTRY_COMPARE_WITH_TIMEOUT(page.lbStatProgress->text(), QStringLiteral("Статистика загружена"), 60000);
        QTRY_VERIFY(!page.RunInProgress());
        // Had either extra click started or queued a run, the provider would have seen a second
        // page request.
        QCOMPARE(PageRequests(), 1);
    }

    // Larger than the view reads: the run ends as not loaded, tells the user,
    // and stops the transfer instead of holding the whole page.
    void pageTooLargeForTheView()
    {
        TCannedHttpServer server;
        // Grows to at least 50 << 20 = 52428800 bytes, well over the 33554432 that the check on
        // Sent allows.
        while (server.Body.size() < (50 << 20))
            server.Body += "<tr><td>01.03.2009</td><td>1024</td></tr>\r\n";
        QVERIFY(server.Listen());
        TStatPage page;
        // The hook changes the request before the run starts, so this page fetches from the canned
        // server instead of the fake provider.
        page.OnPrepareRequest = [&server](TStatRequest &r) { r.UrlTemplate = server.Url(); };
        page.show();
        page.btStatRefreshText->click();
        QTRY_VERIFY_WITH_TIMEOUT(!page.RunInProgress(), 60000);
        QCOMPARE(page.lbStatProgress->text(), QStringLiteral("Статистика не загружена."));
        QCOMPARE(env_.Notices(), QStringList{QStringLiteral("Страница статистики слишком велика! Загрузка прервана.")});
        QVERIFY(page.wbStat->CurrentFile().isEmpty());
        QVERIFY(!QFile::exists(AppState().TempDir + QStringLiteral("stat.htm")));
        QVERIFY2(server.Sent < (32 << 20), qPrintable(QString::number(server.Sent)));
    }

    void saveFailureIsShown_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::newRow("disk full") << "full";
        QTest::newRow("page cannot be replaced") << "stat.htm";
    }
    void saveFailureIsShown()
    {
        QFETCH(QString, fault);
        const QString folder = AppState().TempDir;
        std::unique_ptr<TFailingWrites> full;
        // Writes fail with "no space" for as long as this object lives, so it has to outlast the
        // run.
        if (fault == QLatin1String("full"))
            full = std::make_unique<TFailingWrites>(TWriteFault::Write, ENOSPC);
        else
            QVERIFY(QDir(folder).mkdir(fault));
        TStatPage page;
        page.show();
        page.btStatRefreshText->click();
        QTRY_VERIFY_WITH_TIMEOUT(!page.RunInProgress(), 60000);
        // The fault is lifted before the cleanup and the checks, so that it touches nothing but
        // the run. In the disk-full case no folder of that name exists and the removal below does
        // nothing.
        full.reset();
        QDir(folder + fault).removeRecursively();
        QCOMPARE(page.lbStatProgress->text(), QStringLiteral("Статистика не загружена."));
        const QStringList notices = env_.Notices();
        QCOMPARE(notices.size(), 1);
        // Only the start and the folder are compared, because the two rows fail on different
        // files.
        QVERIFY2(notices.at(0).startsWith(QStringLiteral("Не удалось сохранить файл статистики \"") +
                                          QDir::toNativeSeparators(folder)),
                 qPrintable(notices.at(0)));
        QVERIFY(page.wbStat->CurrentFile().isEmpty());
    }

    void notReadyShowsTheNoticeAndTheLogo()
    {
        AppState().ServerReady = false;
        TStatPage page;
        page.btStatRefreshText->click();
        const QString text = QStringLiteral("Ошибка подключения. Проверьте соединение и настройки!");
        // The notice may come as a dialog or as a tray balloon, and either will do.
        QVERIFY((!env_.dialog.shown.isEmpty() && env_.dialog.shown.last().Text == text) ||
                (!env_.tray.balloons.isEmpty() && env_.tray.balloons.last().Text == text));
        QCOMPARE(page.wbStat->CurrentFile(), AppState().LogoFile);
        QVERIFY(page.wbStat->toHtml().contains(QStringLiteral("logo.gif")));
        const QVariant logo = page.wbStat->loadResource(QTextDocument::ImageResource, QUrl(QStringLiteral("logo.gif")));
        QVERIFY(!qvariant_cast<QImage>(logo).isNull());
        QVERIFY(!page.RunInProgress());
        // The refusal has to come before any network traffic, not after a failed attempt.
        QCOMPARE(env_.fake.Requests().size(), 0);
        QCOMPARE(page.lbStatProgress->text(), QStringLiteral("Статистика не загружена."));
    }

    void printOpensThePreview_data()
    {
        QTest::addColumn<QString>("button");
        QTest::newRow("Печать") << "btStatPrintText";
        QTest::newRow("toolbar button") << "btStatPrintIcon";
    }
    void printOpensThePreview()
    {
        QFETCH(QString, button);
        TStatPage page;
        page.show();
        page.wbStat->Navigate(AppState().BlankPageFile);
        bool previewed = false;
        // The timer is set before the click because the click does not return while the modal
        // preview is open. The preview's own event loop fires it, and closing the dialog there
        // lets the click return.
        QTimer::singleShot(0, this, [&] {
            // The preview comes from the print module, which this test does not link.
            QWidget *preview = QApplication::activeModalWidget();
            if (preview && preview->inherits("QPrintPreviewDialog")) {
                previewed = true;
                preview->close();
            }
        });
        page.findChild<QAbstractButton *>(button)->click();
        QVERIFY(previewed);
    }
};

QTEST_MAIN(TStatPageTest)
#include "tst_statpage_gui.moc"
