// The "Детальная статистика" page, offscreen, against the fake provider on loopback.
#include "common/fakeprovider.h"
#include "common/recordingtray.h"
#include "common/statpageenv.h"
#include "common/testenv.h"
#include "core/appstate.h"
#include "core/notices.h"
#include "server/endpoints.h"
#include "statistics/detailrecords.h"
#include "statistics/detailstatmodel.h"
#include "statistics/detailstatpage_gui.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

// Drives a TDetailStatPage the way a user would: a test builds its own page, in most cases fills
// the month and day controls from a fixed date, clicks a refresh or cancel button, and then reads
// the label, the progress bar, the list and the model. A run goes on in a worker that
// ReportInProgress() exposes, and ReportFinished marks its end, so a QSignalSpy is set up before
// the click. The cases share env_ and the global AppState(); init() resets both before each case,
// so a test may change paths or flags there without undoing it.
class TDetailPageTest : public QObject {
    Q_OBJECT

    TStatPageEnv env_;

    // Counts report requests apart from anything else the provider has logged, which lets a test
    // prove that a second click or a cancelled run sent nothing more.
    int DetailRequests() const { return env_.RequestsWith(QStringLiteral("get_det=1")); }

    // Builds an expected entry of the month box. The month is 1-based while the name list is
    // 0-based, so Month(9, 2008) takes names.at(8) and appends " 2008"; month 0 or 13 would be out
    // of range.
    static QString Month(int month, int year)
    {
        return LocaleMonthNames().at(month - 1) + u' ' + QString::number(year);
    }

private slots:
    void initTestCase() { env_.Start(); }

    // Runs before each test function and again before each data row. A failed QVERIFY here makes
    // Qt Test skip that case.
    void init()
    {
        QVERIFY(env_.ResetForTest());
        TAppState &s = AppState();
        // unreachableServerShowsTheNotice() clears this flag, so it has to be set again for the
        // cases that expect a download.
        s.ServerReachable = true;
        // saveFailureEndsTheRun() points this path elsewhere. The name is appended without a
        // separator, so TempDir must end with one for the file to lie inside it.
        s.DetailStatFile = s.TempDir + QStringLiteral("kvtquelt");
    }

    void controlsAndLayout()
    {
        TDetailStatPage page;
        QCOMPARE(page.size(), QSize(728, 315));
        // geometry() is relative to the parent, so it can be compared with page.rect() for direct
        // children but not for widgets nested deeper.
        for (const QWidget *w : page.findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
            QVERIFY2(
                page.rect().contains(w->geometry()),
                qPrintable(w->objectName() +
                           QStringLiteral(" %1,%2 %3x%4").arg(w->x()).arg(w->y()).arg(w->width()).arg(w->height())));

        const auto *first = page.findChild<QSpinBox *>(QStringLiteral("edStatDetailFirstDay"));
        const auto *last = page.findChild<QSpinBox *>(QStringLiteral("edStatDetailLastDay"));
        // findChild() returns null when either the name or the type differs, hence the check
        // before the pointers are used.
        QVERIFY(first && last);
        for (const QSpinBox *e : {first, last}) {
            QCOMPARE(e->minimum(), 1);
            QCOMPARE(e->maximum(), 31);
            QCOMPARE(e->singleStep(), 1);
        }
        const auto *names = page.findChild<QCheckBox *>(QStringLiteral("cbStatDetailHostNames"));
        QVERIFY(names);
        QCOMPARE(names->text(), QStringLiteral("Показывать имена хостов\r\n(продолжительная операция)"));
        QVERIFY(!names->isChecked());
        QCOMPARE(page.findChild<QPushButton *>(QStringLiteral("btStatDetailRefreshText"))->text(),
                 QStringLiteral("Сформировать"));
        QCOMPARE(page.findChild<QPushButton *>(QStringLiteral("btStatDetailCancel"))->text(), QStringLiteral("Отмена"));
        QVERIFY(page.findChild<QToolButton *>(QStringLiteral("btStatDetailRefreshIcon")));
        QVERIFY(page.findChild<QComboBox *>(QStringLiteral("cbStatDetailMonth")));
        QVERIFY(page.findChild<QProgressBar *>(QStringLiteral("pbStatDetailProgress")));
        // The idle text has no full stop. A completed run writes the same words with one, which is
        // how the tests tell an untouched page from a finished run.
        QCOMPARE(page.findChild<QLabel *>(QStringLiteral("lbStatDetailProgress"))->text(),
                 QStringLiteral("Процесс завершен"));
        for (const char *hidden : {"cbStatDetailSort", "cbStatDetailGroup", "lbStatDetailSort", "lbStatDetailGroup"})
            QVERIFY2(page.findChild<QWidget *>(QLatin1String(hidden))->isHidden(), hidden);
        QCOMPARE(page.lbStatDetailSort->text(), QStringLiteral("Сортировать по:"));
        QCOMPARE(page.lbStatDetailGroup->text(), QStringLiteral("Группировать по:"));

        const auto *list = page.findChild<QTableView *>(QStringLiteral("lvStatDetail"));
        QVERIFY(list);
        // The view shows the page's model directly, so a row number passed to Model()->Text() is
        // also the row on screen.
        QCOMPARE(list->model(), page.Model());
        QCOMPARE(list->selectionBehavior(), QAbstractItemView::SelectRows);
        QVERIFY(list->showGrid());
        QStringList captions;
        for (int c = 0; c < list->model()->columnCount(); ++c)
            captions << list->model()->headerData(c, Qt::Horizontal).toString();
        QCOMPARE(captions, (QStringList{"Дата", "Хост", "Порт", "Байт", "Тип"}));
        QCOMPARE(list->columnWidth(0), 140);
        QCOMPARE(list->columnWidth(1), 140);
        // "Тип" takes what the other columns leave, at least its designed 130.
        QVERIFY(list->columnWidth(4) >= 130);
    }

    // An empty path stands for running without a style sheet; the other rows name sheets in the
    // application's resources.
    void textsAreNotCut_data()
    {
        QTest::addColumn<QString>("skin");
        QTest::newRow("no skin") << QString();
        QTest::newRow("Vista") << QStringLiteral(":/skins/vista.qss");
        QTest::newRow("Opus") << QStringLiteral(":/skins/opus.qss");
    }
    void textsAreNotCut()
    {
        QFETCH(QString, skin);
        QString sheet;
        if (!skin.isEmpty()) {
            QFile f(skin);
            QVERIFY(f.open(QIODevice::ReadOnly));
            sheet = QString::fromUtf8(f.readAll());
        }
        TDetailStatPage page;
        page.FillStatParameters(QDate(2009, 3, 10));
        page.show();
        // A skin set while the page is up, as the options dialog does.
        qApp->setStyleSheet(sheet);
        // Lets the posted polish and layout events run. Without it the widths below could still be
        // those from before the skin.
        QCoreApplication::processEvents();

        // The top row: every label shows its whole text, nothing overlaps.
        const QList<QWidget *> row{page.lbStatDetailMonth,       page.cbStatDetailMonth, page.lbStatDetailFrom,
                                   page.edStatDetailFirstDay,    page.lbStatDetailTo,    page.edStatDetailLastDay,
                                   page.btStatDetailRefreshText, page.btStatDetailCancel};
        // sizeHint() is computed with the current style and font, so a narrower label would cut
        // its text.
        for (const QLabel *l : {page.lbStatDetailMonth, page.lbStatDetailFrom, page.lbStatDetailTo})
            QVERIFY2(l->width() >= l->sizeHint().width(), qPrintable(l->text()));
        QVERIFY(page.cbStatDetailMonth->width() >= page.cbStatDetailMonth->sizeHint().width());
        // right() is x + width - 1, so a strict comparison allows touching but not overlapping: a
        // widget at 10 of width 20 ends at 29, and its neighbour may start at 30.
        for (qsizetype i = 1; i < row.size(); ++i)
            QVERIFY2(row.at(i)->x() > row.at(i - 1)->geometry().right(), qPrintable(row.at(i)->objectName()));
        QVERIFY(page.btStatDetailCancel->geometry().right() < page.btStatDetailRefreshIcon->x());

        // "Тип" is wide enough for every entry of the type table, and the
        // columns leave no empty strip at the right.
        const QTableView *list = page.lvStatDetail;
        // Measured in the list's own font, taken after the skin was applied, since a sheet may
        // change it.
        const QFontMetrics fm(list->font());
        for (const QString &type : TrafficTypes)
            QVERIFY2(fm.horizontalAdvance(type) + 12 <= list->columnWidth(4), qPrintable(type));
        int total = 0;
        for (int c = 0; c < list->model()->columnCount(); ++c)
            total += list->columnWidth(c);
        // Equality catches both faults at once: a smaller sum would leave a strip, a larger one
        // would push columns out of view. The viewport excludes the frame and any scroll bar
        // beside it.
        QCOMPARE(total, list->viewport()->width());
        // The sheet belongs to the whole application and would otherwise carry over into the pages
        // of later cases.
        qApp->setStyleSheet(QString());
    }

    // The first entry lies six months before today. March 2009 and January 2010 cross into the
    // previous year, while July 2010 just reaches January of its own year.
    void fillStatParametres_data()
    {
        QTest::addColumn<QDate>("today");
        QTest::addColumn<QString>("firstEntry");
        QTest::addColumn<QString>("lastEntry");
        QTest::newRow("March 2009") << QDate(2009, 3, 15) << Month(9, 2008) << Month(3, 2009);
        QTest::newRow("January") << QDate(2010, 1, 5) << Month(7, 2009) << Month(1, 2010);
        QTest::newRow("July") << QDate(2010, 7, 5) << Month(1, 2010) << Month(7, 2010);
    }
    void fillStatParametres()
    {
        QFETCH(QDate, today);
        QFETCH(QString, firstEntry);
        QFETCH(QString, lastEntry);
        TDetailStatPage page;
        // Values other than the defaults, and a leftover month entry, prove that
        // FillStatParameters() resets the controls rather than adding to them.
        page.edStatDetailFirstDay->setValue(7);
        page.edStatDetailLastDay->setValue(9);
        page.cbStatDetailMonth->addItem(QStringLiteral("stale"));
        page.FillStatParameters(today);
        // Seven, not eight: "stale" must have been cleared before the months were added.
        QCOMPARE(page.cbStatDetailMonth->count(), 7);
        QCOMPARE(page.cbStatDetailMonth->itemText(0), firstEntry);
        QCOMPARE(page.cbStatDetailMonth->itemText(6), lastEntry);
        // The current month is preselected, and it is the last entry, not the first.
        QCOMPARE(page.cbStatDetailMonth->currentText(), lastEntry);
        QCOMPARE(page.edStatDetailFirstDay->value(), 1);
        QCOMPARE(page.edStatDetailLastDay->value(), 31);
        const QStringList captions{"Дата", "Хост", "Порт", "Байт", "Тип"};
        for (QComboBox *box : {page.cbStatDetailSort, page.cbStatDetailGroup}) {
            QStringList items;
            for (int i = 0; i < box->count(); ++i)
                items << box->itemText(i);
            QCOMPARE(items, captions);
        }
        QCOMPARE(page.cbStatDetailSort->currentIndex(), 0);
    }

    void runFillsTheList()
    {
        TDetailStatPage page;
        page.show();
        page.FillStatParameters(QDate(2009, 3, 20));
        QSignalSpy finished(&page, &TDetailStatPage::ReportFinished);
        page.btStatDetailRefreshText->click();
        // Checked right after click(), before any event loop runs, so the run must be registered
        // synchronously. It also means that the wait below cannot have missed the signal.
        QVERIFY(page.ReportInProgress());
        QVERIFY(finished.wait(30000));
        QCOMPARE(page.lbStatDetailProgress->text(), QStringLiteral("Процесс завершен."));
        QCOMPARE(page.pbStatDetailProgress->value(), 100);
        // A lower bound of 700 rows: enough to show that a whole month arrived without pinning the
        // exact size of the provider's answer.
        QVERIFY(page.Model()->rowCount() > 28 * 25);
        QVERIFY(page.lvStatDetail->isVisible());
        QVERIFY(page.btStatDetailRefreshIcon->isEnabled());
        QVERIFY(page.btStatDetailRefreshText->isEnabled());
        QVERIFY(!page.ReportInProgress());
        QCOMPARE(DetailRequests(), 1);
        // The month is sent with two digits, so March is "03" and not "3".
        QVERIFY(env_.fake.Requests().last().Path.contains(QStringLiteral("&year=2009&month=03&")));
        // Rows are shown in date order, so the first one must belong to the first day of the
        // default range 1 to 31.
        QCOMPARE(page.Model()->Text(0, TDetailStatModel::ColDate).left(10), QStringLiteral("01.03.2009"));
    }

    void dayRangeAndToolbarButton()
    {
        TDetailStatPage page;
        page.show();
        page.FillStatParameters(QDate(2009, 3, 20));
        // Equal ends select exactly one day, as the range includes both of them.
        page.edStatDetailFirstDay->setValue(5);
        page.edStatDetailLastDay->setValue(5);
        QSignalSpy finished(&page, &TDetailStatPage::ReportFinished);
        page.btStatDetailRefreshIcon->click();
        QVERIFY(finished.wait(30000));
        // Without this check an empty report would pass, because the loop below would have nothing
        // to compare.
        QVERIFY(page.Model()->rowCount() > 0);
        for (int i = 0; i < page.Model()->rowCount(); ++i)
            QCOMPARE(page.Model()->Text(i, TDetailStatModel::ColDate).left(3), QStringLiteral("05."));
    }

    void cancelDuringTheDownload()
    {
        // The slow scenario keeps the answer going long enough for the cancel to land in the
        // middle of it.
        QVERIFY(env_.fake.SetScenario(QStringLiteral("slow"), 1.0));
        TDetailStatPage page;
        page.show();
        page.FillStatParameters(QDate(2009, 3, 20));
        QSignalSpy finished(&page, &TDetailStatPage::ReportFinished);
        page.btStatDetailRefreshText->click();
        // Running: the list is hidden and both refresh buttons are disabled.
        QTRY_VERIFY(!page.btStatDetailRefreshIcon->isEnabled());
        QVERIFY(!page.btStatDetailRefreshText->isEnabled());
        QVERIFY(page.lvStatDetail->isHidden());
        page.btStatDetailRefreshText->click(); // ignored while running
        // Cancelled while the server is still answering, not before the ask
        // (a long wait: a loaded machine under ASan is slow to send it).
        QTRY_COMPARE_WITH_TIMEOUT(DetailRequests(), 1, 30000);
        // A QPointer turns null when its object is deleted, so it can watch the worker's end after
        // the page has let go of it.
        const QPointer<TStatDetailThread> worker = page.ReportInProgress();
        page.btStatDetailCancel->click();
        // The page is free at once, whatever the worker is still doing.
        QCOMPARE(finished.size(), 1);
        QCOMPARE(page.lbStatDetailProgress->text(), QStringLiteral("Операция отменена пользователем..."));
        QCOMPARE(page.pbStatDetailProgress->value(), page.pbStatDetailProgress->maximum());
        QCOMPARE(page.Model()->rowCount(), 0);
        QVERIFY(page.lvStatDetail->isVisible());
        QVERIFY(page.btStatDetailRefreshText->isEnabled());
        QVERIFY(page.btStatDetailRefreshIcon->isEnabled());
        QVERIFY(!page.ReportInProgress());
        // The worker may outlive the cancel by a while. The label and the request count are
        // checked again once it is gone, to show that nothing it did late reached the page.
        QTRY_VERIFY_WITH_TIMEOUT(worker.isNull(), 30000);
        QCOMPARE(page.lbStatDetailProgress->text(), QStringLiteral("Операция отменена пользователем..."));
        QCOMPARE(DetailRequests(), 1);
    }

    // A server that keeps sending a byte now and then never trips the idle
    // timeout; Отмена must still end the transfer and free the page, and a
    // new run started at once must not be disturbed by the cancelled one.
    void cancelWhileTheServerTrickles()
    {
        TTricklingServer server(256, 250);
        QVERIFY(server.Listen());
        TServerUrls urls = AppState().ServerUrls();
        // A copy taken before the override, so that the second run can be sent back to the
        // provider.
        const TServerUrls fakeUrls = urls;
        urls.DetailStatUrlTemplate = server.Url();
        AppState().SetServerUrls(urls);

        TDetailStatPage page;
        page.show();
        page.FillStatParameters(QDate(2009, 3, 20));
        QSignalSpy finished(&page, &TDetailStatPage::ReportFinished);
        page.btStatDetailRefreshText->click();
        // More than a kilobyte sent proves that the transfer is under way, so the cancel
        // interrupts a download and not a connection attempt.
        QTRY_VERIFY_WITH_TIMEOUT(server.Sent > 1024, 30000);
        const QPointer<TStatDetailThread> cancelled = page.ReportInProgress();
        QVERIFY(cancelled);
        QVERIFY(!page.btStatDetailRefreshText->isEnabled());

        page.btStatDetailCancel->click();
        QCOMPARE(finished.size(), 1);
        QVERIFY(page.btStatDetailRefreshText->isEnabled());
        QVERIFY(page.btStatDetailRefreshIcon->isEnabled());
        QCOMPARE(page.lbStatDetailProgress->text(), QStringLiteral("Операция отменена пользователем..."));
        QVERIFY(!page.ReportInProgress());

        // A new run against the provider, while the cancelled one may still be ending.
        AppState().SetServerUrls(fakeUrls);
        page.btStatDetailRefreshText->click();
        QVERIFY(page.ReportInProgress());
        // If the old worker is already deleted, cancelled is null and the check still holds, since
        // the line above found a running worker.
        QVERIFY(page.ReportInProgress() != cancelled.data());
        // The cancelled transfer ends without the server ever finishing its answer.
        QTRY_VERIFY_WITH_TIMEOUT(server.ClientGone, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(cancelled.isNull(), 30000);
        // One signal came from the cancel and one from the second run. A third would mean that the
        // cancelled worker reported as well.
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 2, 30000);
        QCOMPARE(page.lbStatDetailProgress->text(), QStringLiteral("Процесс завершен."));
        QVERIFY(page.Model()->rowCount() > 28 * 25);
        QVERIFY(page.lvStatDetail->isVisible());
        QVERIFY(page.btStatDetailRefreshText->isEnabled());
        QVERIFY(!page.ReportInProgress());
    }

    // A file of the run that cannot be saved ends the run with a word on it.
    void saveFailureEndsTheRun_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::newRow("download") << "download";
        QTest::newRow("unpacked file") << "unpacked";
    }
    void saveFailureEndsTheRun()
    {
        QFETCH(QString, fault);
        TAppState &s = AppState();
        QString file = s.DetailStatFile;
        // The directory "missing" does not exist, so the download cannot be created there. The
        // message is expected to name the file with ".gz" appended.
        if (fault == QLatin1String("download")) {
            s.DetailStatFile = s.TempDir + QStringLiteral("missing/kvtquelt");
            file = s.DetailStatFile + QStringLiteral(".gz");
        } else {
            QFile::remove(file); // the file an earlier run unpacked
            // A directory standing at the target path makes opening it as a file fail. An existing
            // file has to go first, or mkpath() itself would fail.
            QVERIFY(QDir().mkpath(file));
        }
        TDetailStatPage page;
        page.show();
        page.FillStatParameters(QDate(2009, 3, 20));
        QSignalSpy finished(&page, &TDetailStatPage::ReportFinished);
        page.btStatDetailRefreshText->click();
        QVERIFY(finished.wait(30000));
        // Done before the checks, so a failing one does not leave the directory in the way of
        // later runs. For the download row there is nothing to remove and the call does no harm.
        QDir(file).removeRecursively();
        const QString text = page.lbStatDetailProgress->text();
        // Compares the beginning only, which leaves room for more text after the file name.
        QVERIFY2(text.startsWith(QStringLiteral("Не удалось сохранить файл статистики \"%1\".").arg(file)),
                 qPrintable(text));
        QCOMPARE(page.pbStatDetailProgress->value(), page.pbStatDetailProgress->maximum());
        QVERIFY(page.btStatDetailRefreshText->isEnabled());
        QVERIFY(page.lvStatDetail->isVisible());
        QCOMPARE(page.Model()->rowCount(), 0);
    }

    // With no run to stop, the button must not write the cancellation text, so the label keeps its
    // idle wording.
    void cancelWithoutARunDoesNothing()
    {
        TDetailStatPage page;
        page.btStatDetailCancel->click();
        QCOMPARE(page.lbStatDetailProgress->text(), QStringLiteral("Процесс завершен"));
        QVERIFY(!page.ReportInProgress());
    }

    void unreachableServerShowsTheNotice()
    {
        // Only the flag changes; the provider goes on listening. Zero requests below therefore
        // show that the page checks the flag before it asks for anything.
        AppState().ServerReachable = false;
        TDetailStatPage page;
        page.FillStatParameters(QDate(2009, 3, 20));
        page.btStatDetailRefreshText->click();
        const QString text = QStringLiteral("Ошибка подключения. Проверьте соединение и настройки Firewall'а!");
        // The notice may come as a dialog or as a tray balloon, and either will do. Each list is
        // tested for being empty before last() is called on it.
        QVERIFY((!env_.dialog.shown.isEmpty() && env_.dialog.shown.last().Text == text) ||
                (!env_.tray.balloons.isEmpty() && env_.tray.balloons.last().Text == text));
        QVERIFY(!page.ReportInProgress());
        QCOMPARE(env_.fake.Requests().size(), 0);
        QCOMPARE(page.lbStatDetailProgress->text(), QStringLiteral("Процесс завершен"));
    }
};

// Widgets need a QApplication, which this macro creates. The .moc include is required because the
// Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(TDetailPageTest)
#include "tst_detailpage_gui.moc"
