// The history window, offscreen, on history files the real store wrote.
#include "common/failingwrites.h"
#include "common/scripteddialogs.h"
#include "common/testenv.h"
#include "core/appstate.h"
#include "history/historychart_gui.h"
#include "history/historycsv.h"
#include "history/historyrecorder.h"
#include "history/historywindow_gui.h"
#include "statistics/statpage_gui.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

#include <atomic>
#include <cerrno>
#include <memory>

namespace {
// The windows get this as their clock through source_, so ranges and forecast dates come out the
// same on any day.
constexpr qint64 T0 = 1710504000; // 2024-03-15 12:00 UTC: "now" in every test
constexpr qint64 Day = 86400;

// The login matches the one init() puts into the application state, so these rows belong to the
// current profile unless a test changes either side.
THistorySample At(qint64 time, double balance, bool blocked = false, bool on = true, double credit = 0.0)
{
    return {time, QStringLiteral("user1"), balance, credit, blocked, on};
}

// One row a day for days days up to now, the balance falling by perDay.
std::vector<THistorySample> Daily(int days, double balance, double perDay)
{
    // Gives days + 1 rows, oldest first, because both ends count. Daily(10, 1000, 10) has 11 rows,
    // from 1000 ten days ago to 900 at T0.
    std::vector<THistorySample> rows;
    for (int d = days; d >= 0; --d)
        rows.push_back(At(T0 - d * Day, balance - perDay * (days - d)));
    return rows;
}

// Sum of the differences in red, green and blue, from 0 for equal colours to 765 for black against
// white. Alpha is ignored.
int Distance(QColor a, QColor b)
{
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
}

// Whether column x of image holds a pixel within tolerance of colour.
bool ColumnHas(const QImage &image, int x, int top, int bottom, QColor colour, int tolerance = 24)
{
    // Both ends are included. The default tolerance of 24 allows about 8 per channel, enough for
    // slight blending at the edge of a line.
    for (int y = top; y <= bottom; ++y)
        if (Distance(image.pixelColor(x, y), colour) <= tolerance)
            return true;
    return false;
}

QString ReadSkin(const QString &resource)
{
    // A resource that cannot be opened gives an empty string, which as a style sheet would
    // silently mean no skin; drawsLinesAndShadedPeriods() checks for that.
    QFile f(resource);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}
} // namespace

// Lets forecastLine() take whole row lists from its data table.
Q_DECLARE_METATYPE(std::vector<THistorySample>)

class TestHistoryWindow : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir_;
    // The file and the clock a window works with. Write() uses the same file name, and a test that
    // needs a moving clock replaces Now before it calls Open().
    THistorySource source_;
    // Answers the file dialogs from a script and records what was asked, so no real dialog can
    // block a test.
    std::unique_ptr<TScriptedDialogs> dialogs_;

    // Rows pass through the store's own rules, so an unchanged sample within the hour is not
    // written. A failed check here marks the test as failed but returns from this helper alone;
    // the caller goes on.
    void Write(const std::vector<THistorySample> &rows)
    {
        THistoryOptions options;
        options.FileName = source_.FileName;
        options.Now = [] { return T0; };
        THistoryStore store(options);
        store.Open();
        QVERIFY(store.Working());
        for (const THistorySample &s : rows)
            store.Record(s);
    }
    // A window on the file, shown, with its first read done.
    std::unique_ptr<THistoryWindow> Open()
    {
        // The read runs while events are processed, so this waits up to 20 seconds for it. A null
        // result means it did not finish, which is why callers check the pointer first.
        auto w = std::make_unique<THistoryWindow>(source_);
        w->show();
        if (!QTest::qWaitFor([&] { return !w->Loading(); }, 20000))
            return nullptr;
        return w;
    }

private slots:
    void initTestCase()
    {
        testenv::PrepareHome();
        // QtGui fills a painted widget's spans on Qt's global pool. Two pooled
        // threads take pages off the pool's queue under its mutex, which the
        // thread checker cannot see in Debian's Qt, and it reports the queue's
        // memmove with no frame it can name; one pooled thread is enough here.
        QThreadPool::globalInstance()->setMaxThreadCount(1);
    }
    void init()
    {
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
        source_ = {dir_->filePath(QStringLiteral("history.sqlite")), {}, [] { return T0; }};
        // The application state is global and outlives a test, so the login and threshold are set
        // anew each time. The threshold is text, as in the options.
        TAppState &s = AppState();
        s.Login = QStringLiteral("user1");
        s.MinBalance = QStringLiteral("100");
        dialogs_ = std::make_unique<TScriptedDialogs>();
        // The style sheet applies to the whole application; without the reset a skin from one test
        // would change the colours and sizes in the next.
        qApp->setStyleSheet(QString());
    }
    // QTest calls this after a failed test too, so the scripted dialogs and the skin are removed
    // in that case as well.
    void cleanup()
    {
        dialogs_.reset();
        qApp->setStyleSheet(QString());
    }

    // The statistics page's button opens the window once; a second click
    // brings the same one forward.
    void openedFromTheStatisticsPage()
    {
        Write(Daily(10, 1000, 10));
        TStatPage page;
        page.HistorySource = source_;
        page.show();
        // Found by object name, so renaming the button's object breaks this lookup even if the
        // member stays.
        auto *button = page.findChild<QPushButton *>(QStringLiteral("btStatHistory"));
        QVERIFY(button);
        QCOMPARE(button->text(), QStringLiteral("История баланса"));
        QVERIFY(page.rect().contains(button->geometry()));
        QVERIFY(button->width() >= button->sizeHint().width());
        button->click();
        // The window is a child of the page and still a top-level window of its own, as isWindow()
        // confirms below. Counting the page's children is how the test tells one window from two.
        QList<THistoryWindow *> windows = page.findChildren<THistoryWindow *>();
        QCOMPARE(windows.size(), 1);
        THistoryWindow *w = windows.first();
        QVERIFY(w->isVisible());
        QVERIFY(w->isWindow());
        QCOMPARE(w->windowTitle(), QStringLiteral("История баланса"));
        QTRY_VERIFY(!w->Loading());
        QCOMPARE(w->chHistory->Samples().size(), size_t(11));
        button->click();
        QCOMPARE(page.findChildren<THistoryWindow *>().size(), 1);
        // Closed, it is gone; the button makes a new one.
        w->close();
        // Deletion happens after control returns to the event loop, so the count is polled instead
        // of read once.
        QTRY_COMPARE(page.findChildren<THistoryWindow *>().size(), 0);
        button->click();
        QCOMPARE(page.findChildren<THistoryWindow *>().size(), 1);
    }

    // The button's caption fits in every built-in skin.
    void statisticsButtonFits_data()
    {
        QTest::addColumn<QString>("skin");
        QTest::newRow("no skin") << QString();
        QTest::newRow("Vista") << QStringLiteral(":/skins/vista.qss");
        QTest::newRow("MacOS2") << QStringLiteral(":/skins/macos2.qss");
        QTest::newRow("Opus") << QStringLiteral(":/skins/opus.qss");
    }
    void statisticsButtonFits()
    {
        QFETCH(QString, skin);
        // Set before the page is built, so that its layout is made with the skin's fonts and
        // margins.
        qApp->setStyleSheet(skin.isEmpty() ? QString() : ReadSkin(skin));
        TStatPage page;
        page.show();
        QCoreApplication::processEvents();
        const QPushButton *button = page.btStatHistory;
        // A button narrower than its size hint would cut its caption.
        QVERIFY2(button->width() >= button->sizeHint().width(),
                 qPrintable(QString::number(button->sizeHint().width())));
        // The button must not overlap the controls next to it, which a wider caption or font in
        // some skin could cause.
        for (const QWidget *w :
             {static_cast<const QWidget *>(page.btStatPrintText), static_cast<const QWidget *>(page.pbStatProgress)})
            QVERIFY(!w->geometry().intersects(button->geometry()));
        // The longest text the report's run shows there still fits.
        const QString longest = QStringLiteral("Загрузка статистики. Подождите...");
        QVERIFY2(page.lbStatProgress->width() >= page.lbStatProgress->fontMetrics().horizontalAdvance(longest),
                 qPrintable(QString::number(page.lbStatProgress->fontMetrics().horizontalAdvance(longest))));
    }

    void forecastLine_data()
    {
        QTest::addColumn<std::vector<THistorySample>>("rows");
        QTest::addColumn<QString>("login");
        QTest::addColumn<QString>("threshold");
        QTest::addColumn<QString>("text");
        // 1000 falling by 10 a day: 900 now, 100 left after 80 more days.
        QTest::newRow("enough data") << Daily(10, 1000, 10) << "user1"
                                     << "100"
                                     << "Средств хватит примерно до 03.06.2024";
        // The same rows with a higher limit: 900 - 500 leaves 400, which lasts 40 days at 10 a
        // day, from 15 March to 24 April.
        QTest::newRow("the options' threshold") << Daily(10, 1000, 10) << "user1"
                                                << "500"
                                                << "Средств хватит примерно до 24.04.2024";
        // Three rows over two days are too short a span for a forecast, though the balance falls
        // at the same rate.
        QTest::newRow("too little data") << Daily(2, 1000, 10) << "user1"
                                         << "100"
                                         << "Недостаточно данных для прогноза";
        // The rows belong to user1. A window for user2 must find none and must not forecast from
        // someone else's spending.
        QTest::newRow("another profile's rows") << Daily(10, 1000, 10) << "user2"
                                                << "100"
                                                << "Недостаточно данных для прогноза";
        QTest::newRow("no history yet") << std::vector<THistorySample>{} << "user1"
                                        << "100"
                                        << "Недостаточно данных для прогноза";
    }
    void forecastLine()
    {
        QFETCH(std::vector<THistorySample>, rows);
        QFETCH(QString, login);
        QFETCH(QString, threshold);
        QFETCH(QString, text);
        // With no rows Write() is skipped, so the file does not exist at all and the window has to
        // treat that as an empty history.
        if (!rows.empty())
            Write(rows);
        // Set before the window opens, because its first read and forecast already use both
        // values.
        AppState().Login = login;
        AppState().MinBalance = threshold;
        const auto w = Open();
        QVERIFY(w);
        QCOMPARE(w->lbForecast->text(), text);
    }

    // Rows the recorder writes while the window is open come into the chart
    // and the forecast; rows of another login or another file do not.
    void takesLiveRows()
    {
        Write(Daily(10, 1000, 10));
        // The clock is shared by the window and both recorders. The callbacks hold it by shared
        // pointer, so it lives as long as any copy of them.
        auto now = std::make_shared<std::atomic<qint64>>(T0);
        source_.Now = [now] { return now->load(); };
        const auto w = Open();
        QVERIFY(w);
        QCOMPARE(w->chHistory->Samples().size(), size_t(11));
        QCOMPARE(w->lbForecast->text(), QStringLiteral("Средств хватит примерно до 03.06.2024"));

        THistoryOptions options;
        options.FileName = source_.FileName;
        options.Now = [now] { return now->load(); };
        THistoryRecorder recorder(options);
        THistoryOptions elsewhere = options;
        elsewhere.FileName = dir_->filePath(QStringLiteral("other.sqlite"));
        THistoryRecorder other(elsewhere);
        *now = T0 + 3600;
        // Another file, but the same login and time as the row that counts later, so the file name
        // alone must keep it out.
        other.Record(At(T0 + 3600, 500));
        other.Sync();
        // The right file but another login. The window stays idle after both rows, as the
        // Loading() check below shows.
        THistorySample stranger = At(T0 + 3600, 500);
        stranger.Login = QStringLiteral("user2");
        recorder.Record(stranger);
        recorder.Sync();
        QVERIFY(!w->Loading());

        // 400 spent in the last hour: 500 over ten days and an hour, 400 left
        // above the threshold.
        recorder.Record(At(T0 + 3600, 500));
        recorder.Sync();
        // Checked straight after Sync() without waiting: by then the window must already have been
        // told about the row and have begun to read.
        QVERIFY(w->Loading());
        QTRY_VERIFY(!w->Loading());
        QCOMPARE(w->chHistory->Samples().size(), size_t(12));
        QCOMPARE(w->chHistory->Samples().back(), At(T0 + 3600, 500));
        // The right edge of the chart follows the clock and does not stay at the moment the window
        // was opened.
        QCOMPARE(w->chHistory->To(), T0 + 3600);
        // The 500 went in 241 hours, so the remaining 400 last 400 / 500 * 241 = 192.8 hours.
        // Counted from 15 March 13:00 UTC that ends on 23 March.
        QCOMPARE(w->lbForecast->text(), QStringLiteral("Средств хватит примерно до 23.03.2024"));
        QVERIFY(w->btRange30->isChecked());
    }

    // A file that is no database must not keep the window from opening. It shows the same line as
    // for too little data, and with no rows there is nothing to export.
    void unreadableFile()
    {
        QVERIFY(testenv::WriteBytes(source_.FileName, QByteArray(5000, 'x')));
        const auto w = Open();
        QVERIFY(w);
        QCOMPARE(w->lbForecast->text(), QStringLiteral("Недостаточно данных для прогноза"));
        QVERIFY(w->chHistory->Samples().empty());
        QVERIFY(!w->btExport->isEnabled());
    }

    // Each range reads its own rows: 30 days, six calendar months, or
    // everything from the first row.
    void rangeSwitching()
    {
        Write(Daily(400, 5000, 5));
        const auto w = Open();
        QVERIFY(w);
        QCOMPARE(w->Range(), THistoryRange::Days30);
        QVERIFY(w->btRange30->isChecked());
        QCOMPARE(w->chHistory->From(), T0 - 30 * Day);
        QCOMPARE(w->chHistory->To(), T0);
        // Rows lie exactly one day apart and both edges belong to the range, so 30 days hold 31
        // rows.
        QCOMPARE(w->chHistory->Samples().size(), size_t(31));

        w->btRange6->click();
        // The read has to start within the click itself, before any event is processed.
        QVERIFY(w->Loading());
        QTRY_VERIFY(!w->Loading());
        QCOMPARE(w->Range(), THistoryRange::Months6);
        QVERIFY(w->btRange6->isChecked() && !w->btRange30->isChecked());
        // Counted by the calendar in local time, as the window's range must be. In UTC this is 15
        // September 2023.
        const qint64 sixMonths = QDateTime::fromSecsSinceEpoch(T0).addMonths(-6).toSecsSinceEpoch();
        QCOMPARE(w->chHistory->From(), sixMonths);
        // In UTC the span is 182 days, which gives 183 rows. The integer division keeps the count
        // right when a clock change shifts the start by an hour.
        QCOMPARE(w->chHistory->Samples().size(), size_t((T0 - sixMonths) / Day + 1));
        QVERIFY(w->chHistory->Samples().front().Time >= sixMonths);

        w->btRangeAll->click();
        QTRY_VERIFY(!w->Loading());
        // The left edge is the first row's time and not a fixed span, so it depends on the data.
        QCOMPARE(w->chHistory->From(), T0 - 400 * Day);
        QCOMPARE(w->chHistory->Samples().size(), size_t(401));

        w->btRange30->click();
        QTRY_VERIFY(!w->Loading());
        QCOMPARE(w->chHistory->Samples().size(), size_t(31));
    }

    // The skin's colours: its window background behind the chart, its
    // accent for the balance, its text for the credit and the shading.
    void drawsLinesAndShadedPeriods_data()
    {
        QTest::addColumn<QString>("skin");
        QTest::addColumn<QColor>("background");
        QTest::addColumn<QColor>("accent");
        QTest::addColumn<QColor>("text");
        // The expected colours repeat values of the skins, so a change of a skin's palette has to
        // be made here too.
        QTest::newRow("Vista") << ":/skins/vista.qss" << QColor(0xf3f7fc) << QColor(0x3c7fcb) << QColor(0x1b2a3a);
        QTest::newRow("Opus") << ":/skins/opus.qss" << QColor(0x2b2d31) << QColor(0xc08a2e) << QColor(0xe6e2da);
    }
    void drawsLinesAndShadedPeriods()
    {
        QFETCH(QString, skin);
        QFETCH(QColor, background);
        QFETCH(QColor, accent);
        QFETCH(QColor, text);
        // 30 days: a balance near 1000, a credit of 0; blocked on days 10-14,
        // the internet off on days 20-22.
        std::vector<THistorySample> rows;
        // 721 hourly rows. The balance falls from 1000 to 856, so it stays near the top of the
        // plot while the credit runs along the bottom.
        for (int h = 0; h <= 30 * 24; ++h) {
            const qint64 t = T0 - 30 * Day + h * 3600;
            const int day = h / 24;
            // Blocked for hours 240 to 359. The internet is off then as well, and again for hours
            // 480 to 551 without a block, which gives two kinds of shading.
            rows.push_back(
                At(t, 1000 - h * 0.2, day >= 10 && day < 15, !(day >= 10 && day < 15) && !(day >= 20 && day < 23)));
        }
        Write(rows);
        const QString sheet = ReadSkin(skin);
        QVERIFY(!sheet.isEmpty());
        qApp->setStyleSheet(sheet);
        const auto w = Open();
        QVERIFY(w);
        w->resize(800, 450);
        // Lets the resize and the layout take effect; PlotRect() and the picture must belong to
        // the same size.
        QCoreApplication::processEvents();
        THistoryChart *chart = w->chHistory;
        const QImage image = chart->grab().toImage();
        const QRect plot = chart->PlotRect();
        // Turns a day of the 30-day range into a pixel column: day 15 lies in the middle of the
        // plot.
        const auto column = [&](double day) { return plot.left() + int(day / 30.0 * plot.width()); };
        // Half height is clear of both lines, so a pixel there shows the background or the shading
        // alone.
        const int mid = plot.top() + plot.height() / 2;
        // Away from the lines: background where the internet was on, a
        // shade of the text over it where it was not, darker when blocked.
        const QColor open = image.pixelColor(column(5), mid);
        const QColor blocked = image.pixelColor(column(12.5), mid);
        const QColor off = image.pixelColor(column(21.5), mid);
        QCOMPARE(open, background);
        QCOMPARE(image.pixelColor(2, 2), background);
        // The limits are sums over three channels. Blocked has to stand out more than merely
        // offline, and the comparison below puts it nearer to the text colour.
        QVERIFY2(Distance(blocked, background) > 40, qPrintable(blocked.name()));
        QVERIFY2(Distance(off, background) > 15, qPrintable(off.name()));
        QVERIFY2(Distance(blocked, text) < Distance(off, text), qPrintable(blocked.name() + off.name()));
        // The balance in the accent across the top, the credit in the text's
        // colour along the bottom (dashed: some of the columns).
        for (double day : {2.0, 12.5, 27.0})
            QVERIFY2(ColumnHas(image, column(day), plot.top(), plot.top() + plot.height() / 3, accent),
                     qPrintable(QString::number(day)));
        // The accent must be missing from the lower two thirds, so the balance line is where its
        // value belongs and the credit is not drawn in the same colour.
        QVERIFY(!ColumnHas(image, column(5), plot.top() + plot.height() / 3, plot.bottom() - 1, accent));
        // A thin smoothed line: nearer the text's colour than the background.
        int creditColumns = 0;
        // Goes through the columns of days 3 to 8 and counts those with a credit pixel in the
        // lowest quarter. Gaps between the dashes leave some empty, so more than a third is
        // enough.
        for (int x = column(3); x < column(8); ++x) {
            bool found = false;
            for (int y = plot.bottom() - plot.height() / 4; y < plot.bottom() && !found; ++y)
                found = Distance(image.pixelColor(x, y), text) < Distance(image.pixelColor(x, y), background);
            creditColumns += found;
        }
        QVERIFY2(creditColumns > (column(8) - column(3)) / 3, qPrintable(QString::number(creditColumns)));
    }

    // A history only minutes old still shows where the balance stands.
    void newHistoryShowsAPoint()
    {
        // Ten minutes of a 30-day range are 600 / 2592000 of the width, less than a pixel at this
        // window size. A line alone would have no length to be seen.
        Write({At(T0 - 600, 1234.5), At(T0 - 60, 1234.5)});
        qApp->setStyleSheet(ReadSkin(QStringLiteral(":/skins/vista.qss")));
        const auto w = Open();
        QVERIFY(w);
        w->resize(800, 450);
        QCoreApplication::processEvents();
        THistoryChart *chart = w->chHistory;
        const QImage image = chart->grab().toImage();
        const QRect plot = chart->PlotRect();
        const QColor accent(0x3c7fcb);
        bool found = false;
        // Searches the last few columns at the right edge, where the newest value lies, over the
        // full height.
        for (int x = plot.right() - 6; x <= plot.right() + 1 && !found; ++x)
            found = ColumnHas(image, x, plot.top(), plot.bottom(), accent);
        QVERIFY(found);
    }

    // Top-ups are marked: one mark, in the accent, just above the point
    // where the balance rose; nothing above the line elsewhere.
    void topUpsAreMarked()
    {
        std::vector<THistorySample> rows = Daily(30, 1000, 10);
        // Row 14 is 860 and row 15 becomes 1350, the single rise in the series. After that the
        // balance falls by 10 a day again, so exactly one mark is due.
        for (size_t i = 15; i < rows.size(); ++i)
            rows[i].Balance += 500;
        Write(rows);
        const auto w = Open();
        QVERIFY(w);
        w->resize(800, 450);
        QCoreApplication::processEvents();
        THistoryChart *chart = w->chHistory;
        const QImage image = chart->grab().toImage();
        const QRect plot = chart->PlotRect();
        // No skin is set here, so the accent is taken from the chart's palette.
        const QColor accent = chart->palette().color(QPalette::Highlight);
        QCOMPARE(chart->TopUpMarks().size(), size_t(1));
        // Marks stand at the middle of their column.
        const QPoint mark(int(chart->TopUpMarks().front().x()), int(chart->TopUpMarks().front().y()));
        // HistoryColumn() maps a time to a column within the plot, so the plot's left edge is
        // added to get a widget coordinate.
        QCOMPARE(mark.x(), plot.left() + HistoryColumn(rows[15].Time, T0 - 30 * Day, T0, plot.width()));
        // Y grows downwards, so these two pixels lie 8 and 6 above the point. A change to the
        // mark's size or distance from the line has to be matched here.
        QVERIFY(Distance(image.pixelColor(mark + QPoint(0, -8)), accent) <= 24);
        QVERIFY(Distance(image.pixelColor(mark + QPoint(-2, -6)), accent) <= 24);
        // A day later the line runs on at the same height, with no mark above it.
        const int later = plot.left() + HistoryColumn(rows[20].Time, T0 - 30 * Day, T0, plot.width());
        // Looks from the top of the plot down to just above the marked point's height. The balance
        // at row 20 is 1300, a little below 1350, so the line itself stays out of this span.
        QVERIFY(!ColumnHas(image, later, plot.top(), mark.y() - 4, accent));
    }

    // Three years of hourly rows: at most two points a column are drawn,
    // and a frame of the same size draws what the last one kept.
    void manyRowsAreThinnedAndKept()
    {
        std::vector<THistorySample> rows;
        // 26280 rows. The balance swings over 97 steps and the credit jumps between 0 and 300, so
        // neither line is flat and thinning has real shapes to keep.
        for (int h = 0; h < 3 * 365 * 24; ++h)
            rows.push_back(At(T0 - 3 * 365 * Day + h * 3600, 1000 + (h % 97), false, true, h % 500 < 50 ? 300 : 0));
        THistoryChart chart;
        chart.resize(900, 400);
        chart.SetSamples(rows, rows.front().Time, T0);
        chart.grab();
        const int width = chart.PlotRect().width();
        // Two lines with at most two points per column each. The lower limit that follows makes
        // sure thinning does not leave too little of them.
        QVERIFY2(chart.DrawnPoints() <= 2 * 2 * width, qPrintable(QString::number(chart.DrawnPoints())));
        QVERIFY(chart.DrawnPoints() > width);
        QCOMPARE(chart.CacheBuilds(), 1);
        // Same size and same samples, so these frames must come from the kept points; the build
        // count stays 1.
        chart.grab();
        chart.grab();
        QCOMPARE(chart.CacheBuilds(), 1);
        // A new width means other columns, so the points have to be worked out again.
        chart.resize(600, 400);
        chart.grab();
        QCOMPARE(chart.CacheBuilds(), 2);
        QVERIFY(chart.DrawnPoints() <= 2 * 2 * chart.PlotRect().width());
        // New samples or a new range must drop the kept points as well, although the size has not
        // changed.
        chart.SetSamples(rows, T0 - 30 * Day, T0);
        chart.grab();
        QCOMPARE(chart.CacheBuilds(), 3);
    }

    void hoverShowsValueAndTime()
    {
        Write({At(T0 - 20 * Day, 750.25, false, true, 300), At(T0 - 10 * Day, 120.5, true, false)});
        const auto w = Open();
        QVERIFY(w);
        THistoryChart *chart = w->chHistory;
        const QRect plot = chart->PlotRect();
        const auto moveTo = [chart](QPoint at) {
            // The event is sent straight to the chart, so the test needs no real pointer and does
            // not depend on where one happens to be.
            QMouseEvent move(QEvent::MouseMove, at, chart->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
            QCoreApplication::sendEvent(chart, &move);
        };
        // Day 19 lies between the two rows. A value holds until the next row, so the hover text
        // must show the row from 20 days ago, with that row's own time.
        const int x = plot.left() + HistoryColumn(T0 - 19 * Day, T0 - 30 * Day, T0, plot.width());
        moveTo(QPoint(x, plot.center().y()));
        const QString first = QDateTime::fromSecsSinceEpoch(T0 - 20 * Day).toString(QStringLiteral("dd.MM.yyyy HH:mm"));
        QCOMPARE(chart->HoverText(), first + QStringLiteral(": баланс 750.25 руб., кредит 300.00 руб."));
        const QImage before = chart->grab().toImage();
        // Near the right edge the last row applies, although it is ten days old. It is blocked,
        // which adds the last word to the text.
        moveTo(QPoint(plot.right() - 2, plot.center().y()));
        QVERIFY(chart->HoverText().endsWith(QStringLiteral(": баланс 120.50 руб., кредит 0.00 руб., заблокирован")));
        QVERIFY(chart->grab().toImage() != before);
        // A point outside the plot has no time, so the text has to be cleared.
        moveTo(QPoint(2, 2));
        QCOMPARE(chart->HoverText(), QString());
    }

    void exportWritesTheShownRange()
    {
        Write(Daily(100, 5000, 10));
        const auto w = Open();
        QVERIFY(w);
        const QString path = dir_->filePath(QStringLiteral("out.csv"));
        // One answer for one click. The second click further down finds the script used up, which
        // counts as a cancelled dialog.
        dialogs_->SaveAnswers = {path};
        w->btExport->click();
        const QByteArray csv = testenv::ReadBytes(path);
        QVERIFY(csv.startsWith(HistoryCsvHeader()));
        QCOMPARE(csv.count('\n'), 32); // the header and 31 days
        // Times are written in UTC, and the last two fields are blocked and internet on. The
        // balance is 5000 less 100 days at 10; thirty days earlier it was 4300.
        QVERIFY(csv.contains("2024-03-15T12:00:00Z,user1,4000.00,0.00,0,1\n"));
        QVERIFY(csv.contains("2024-02-14T12:00:00Z,user1,4300.00,0.00,0,1\n"));
        // The day before the range starts. The file holds it, but the chart does not show it, so
        // the export must leave it out.
        QVERIFY(!csv.contains("2024-02-13T"));
        QVERIFY(dialogs_->SaveOffered.value(0).endsWith(QStringLiteral(".csv")));

        // Cancelled: nothing written.
        QVERIFY(QFile::remove(path));
        w->btExport->click();
        QVERIFY(!QFile::exists(path));
        QVERIFY(dialogs_->Texts().size() == 2);
    }

    void exportFailureIsShown_data()
    {
        QTest::addColumn<int>("fault");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("reason");
        // The cases strike different stages of saving: creating the file, writing, writing in
        // part, syncing and renaming. In each the old file must survive.
        QTest::newRow("disk full") << int(TWriteFault::Write) << ENOSPC << " Недостаточно места на диске.";
        QTest::newRow("half written") << int(TWriteFault::ShortWrite) << ENOSPC << " Недостаточно места на диске.";
        QTest::newRow("read-only folder") << int(TWriteFault::CreateFile) << EACCES << " Нет прав на запись в папку.";
        // EIO has no wording of its own in the window, so the system's error text follows the
        // message.
        QTest::newRow("sync") << int(TWriteFault::Fsync) << EIO << (u' ' + qt_error_string(EIO));
        QTest::newRow("rename") << int(TWriteFault::Rename) << EACCES << " Нет прав на запись в папку.";
    }
    void exportFailureIsShown()
    {
        QFETCH(int, fault);
        QFETCH(int, code);
        QFETCH(QString, reason);
        Write(Daily(10, 5000, 10));
        const auto w = Open();
        QVERIFY(w);
        const QString path = dir_->filePath(QStringLiteral("out.csv"));
        // An earlier export under the chosen name, whose content has to outlast the failed
        // attempt.
        QVERIFY(testenv::WriteBytes(path, "old"));
        // Hidden files are listed too, so a temporary file left behind by the failed save would
        // show up in the comparison.
        const QStringList before = QDir(dir_->path()).entryList(QDir::Files | QDir::Hidden);
        dialogs_->SaveAnswers = {path};
        {
            // The faults end with this block, so the checks that read the file and list the folder
            // work normally.
            TFailingWrites failing(TWriteFault(fault), code);
            w->btExport->click();
        }
        // Two dialogs in all: the question for the file name and the error message after it.
        QCOMPARE(dialogs_->Asked.size(), 2);
        QCOMPARE(dialogs_->Asked.last().Type, TDialogType::Error);
        QCOMPARE(dialogs_->Asked.last().Text,
                 QStringLiteral("Не удалось сохранить историю баланса в файл \"%1\".").arg(path) + reason);
        QCOMPARE(testenv::ReadBytes(path), QByteArray("old"));
        QCOMPARE(QDir(dir_->path()).entryList(QDir::Files | QDir::Hidden), before);
    }
};

// Widgets need a QApplication, so this uses the full main and not the one without a GUI.
QTEST_MAIN(TestHistoryWindow)
#include "tst_historywindow_gui.moc"
