/*
 * Checks THistoryRecorder, which takes samples on the calling thread and leaves writing and
 * forecasting to a worker. The tests queue samples or forecast requests, call Sync to wait for the
 * worker, and then look at the stored rows and at the signals caught by spies. TFaultyVfs stands
 * in for a disk that stalls or is full. The clock, the folder and the fault are set afresh before
 * each test, while the application state is global and is reset by the tests that use it.
 */
#include "common/testenv.h"
#include "core/appstate.h"
#include "history/faultyvfs.h"
#include "history/historyrecorder.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <limits>
#include <memory>

namespace {
constexpr qint64 T0 = 1710504000; // 2024-03-15 12:00 UTC
constexpr qint64 Forever = std::numeric_limits<qint64>::max();

THistorySample At(qint64 time, double balance)
{
    return {time, QStringLiteral("user1"), balance, 0.0, false, true};
}
} // namespace

class TestHistoryRecorder : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir_;
    // The recorder reads the clock through Options().Now, possibly from its worker while a test
    // runs on the main thread, hence the atomic.
    std::atomic<qint64> now_{T0};

    THistoryOptions Options(const QByteArray &vfs = {})
    {
        THistoryOptions o;
        o.FileName = dir_->filePath(QStringLiteral("history.sqlite"));
        o.Vfs = vfs;
        // The lambda refers to this object's clock instead of copying the time, so a recorder sees
        // later changes to now_.
        o.Now = [this] { return now_.load(); };
        return o;
    }

private slots:
    void initTestCase() { testenv::PrepareHome(); }
    // Runs before each data row too, so no row finds the history file of the one before. The fault
    // is a static setting that would outlive a test which failed halfway, so it is cleared here.
    void init()
    {
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
        now_ = T0;
        TFaultyVfs::Set(TVfsFault::None);
    }

    // The wiring's hook takes the state only when the exchange brought figures.
    void accountState_data()
    {
        QTest::addColumn<bool>("lastError");
        QTest::addColumn<QString>("login");
        QTest::addColumn<float>("isBlocked");
        QTest::addColumn<float>("intStatus");
        QTest::addColumn<float>("balance");
        QTest::addColumn<bool>("recorded");
        QTest::addColumn<bool>("blocked");
        QTest::addColumn<bool>("internetOn");
        QTest::newRow("internet on") << false << "user1" << 0.0f << 1.0f << 123.45f << true << false << true;
        QTest::newRow("internet off") << false << "user1" << 0.0f << 0.0f << 123.45f << true << false << false;
        QTest::newRow("blocked") << false << "user1" << 1.0f << 0.0f << -3.5f << true << true << false;
        // The figures are plausible, but the error flag alone must keep them out of the history.
        QTest::newRow("failed exchange") << true << "user1" << 0.0f << 1.0f << 123.45f << false << false << false;
        QTest::newRow("nothing received")
            << false << "user1" << NotReceived << NotReceived << NotReceived << false << false << false;
        QTest::newRow("no login") << false << "" << 0.0f << 1.0f << 123.45f << false << false << false;
    }
    void accountState()
    {
        QFETCH(bool, lastError);
        QFETCH(QString, login);
        QFETCH(float, isBlocked);
        QFETCH(float, intStatus);
        QFETCH(float, balance);
        QFETCH(bool, recorded);
        QFETCH(bool, blocked);
        QFETCH(bool, internetOn);
        ResetAppState();
        TAppState &s = AppState();
        s.Login = login;
        s.LastErrorFlag = lastError;
        s.IsBlocked = isBlocked;
        s.IntStatus = intStatus;
        s.Balance = balance;
        // Credit follows the balance, so the row with nothing received has no real figure in any
        // field.
        s.Credit = balance == NotReceived ? NotReceived : 50.0f;
        THistoryRecorder recorder(Options());
        recorder.RecordAccountState(s);
        recorder.Sync();
        // No login is given to Samples, yet user1's row is expected back, so the count covers rows
        // of whatever login.
        const auto rows = recorder.Samples({}, 0, Forever);
        // The reset comes before the checks, because a failing check returns and would leave this
        // state to later tests.
        ResetAppState();
        QVERIFY(rows.has_value());
        QCOMPARE(rows->size(), size_t(recorded ? 1 : 0));
        if (recorded) {
            // The state holds floats, and 123.45f widened to double is slightly off 123.45. The
            // recorder is expected to store whole kopecks, so the expected balance is rounded the
            // same way before the exact comparison.
            const THistorySample expected{
                T0, QStringLiteral("user1"), std::round(double(balance) * 100) / 100, 50.0, blocked, internetOn};
            QVERIFY(rows->front() == expected);
        }
    }

    // Record only queues: with the disk holding every write, the caller
    // still goes on, and readers see the last commit meanwhile.
    void writesLeaveTheCallerFree()
    {
        THistoryRecorder recorder(Options(TFaultyVfs::Name));
        recorder.Record(At(T0, 1.0));
        // This commits the first row while the disk still works; it is the one row readers must
        // see during the hold.
        recorder.Sync();
        TFaultyVfs::Held() = 0;
        TFaultyVfs::Set(TVfsFault::Hold);
        recorder.Record(At(T0 + 60, 2.0));
        // Waits until a write is really stuck. Without this the records below might be queued
        // before the worker had reached the disk, and the test would show nothing about a held
        // write.
        QTRY_VERIFY_WITH_TIMEOUT(TFaultyVfs::Held() > 0, 60000);
        for (int i = 2; i <= 50; ++i)
            recorder.Record(At(T0 + i * 60, 1.0 + i));
        const auto whileHeld = recorder.Samples(QStringLiteral("user1"), 0, Forever);
        // The hold is lifted before any check: a failing check leaves the function, and the
        // recorder's destructor waits for queued writes, which could not finish while held.
        TFaultyVfs::Release();
        QVERIFY(whileHeld.has_value());
        QCOMPARE(whileHeld->size(), size_t(1));
        recorder.Sync();
        // One row from before the hold, one that was stuck and 49 queued behind it make 51. The
        // balances all differ, so none is dropped as unchanged.
        QCOMPARE(recorder.Samples(QStringLiteral("user1"), 0, Forever)->size(), size_t(51));
    }

    // A reader while the worker writes: never an error, always a prefix of
    // what was queued, in the end all of it.
    void readerWhileWriting()
    {
        constexpr int n = 1000;
        THistoryRecorder recorder(Options());
        for (int i = 0; i < n; ++i)
            recorder.Record(At(T0 + i * 60, 1000.0 - i));
        size_t seen = 0;
        // A stalled worker ends the loop after two minutes and fails the final count, instead of
        // hanging the test.
        QDeadlineTimer guard(120000);
        while (seen < size_t(n) && !guard.hasExpired()) {
            const auto rows = recorder.Samples(QStringLiteral("user1"), 0, Forever);
            QVERIFY(rows.has_value());
            // The number of rows may stay the same between two reads but must not shrink. The
            // first reads may come before the worker has written anything, and must then give an
            // empty list, not an error.
            QVERIFY(rows->size() >= seen);
            seen = rows->size();
            if (seen > 0) {
                QCOMPARE(rows->front(), At(T0, 1000.0));
                // Row i has time T0 + i * 60 and balance 1000 - i, so the count alone tells what
                // the last row must be: with 3 rows seen it is T0 + 120 and 998.
                QCOMPARE(rows->back(), At(T0 + qint64(seen - 1) * 60, 1000.0 - double(seen - 1)));
            }
        }
        QCOMPARE(seen, size_t(n));
    }

    // Closing waits for what was queued.
    void closeWritesTheQueue()
    {
        {
            // There is no Sync in this block on purpose: the destructor alone has to get the 100
            // samples written.
            THistoryRecorder recorder(Options());
            for (int i = 0; i < 100; ++i)
                recorder.Record(At(T0 + i * 60, 100.0 + i));
        }
        // The file is read without a recorder. A failed read turns into an empty list and fails
        // the count.
        QCOMPARE(ReadHistory(Options().FileName, {}, 0, Forever).value_or(std::vector<THistorySample>{}).size(),
                 size_t(100));
    }

    // The worker's notices reach the main thread as signals, each once.
    void notices()
    {
        // The bytes are no database, so opening the file at the first sample has to replace it
        // with a new history.
        QVERIFY(testenv::WriteBytes(Options().FileName, QByteArray(5000, 'x')));
        THistoryRecorder recorder(Options(TFaultyVfs::Name));
        QSignalSpy spy(&recorder, &THistoryRecorder::historyNotice);
        recorder.Record(At(T0, 1.0));
        recorder.Sync();
        // The count is read straight after Sync with no event loop run here, so Sync must both
        // drain the worker and deliver its signals.
        QCOMPARE(spy.size(), 1);
        QCOMPARE(spy[0][0].value<THistoryNotice>(), THistoryNotice::StartedAnew);
        QVERIFY(spy[0][1].toString().startsWith(QStringLiteral("История баланса была повреждена и начата заново.")));
        TFaultyVfs::Set(TVfsFault::Full);
        // Two samples meet the full disk, yet only one notice may follow, as the first failure
        // turns the history off.
        recorder.Record(At(T0 + 60, 2.0));
        recorder.Record(At(T0 + 120, 3.0));
        recorder.Sync();
        TFaultyVfs::Set(TVfsFault::None);
        // The disk works again, but the history stays off: this sample is neither stored nor the
        // cause of another notice.
        recorder.Record(At(T0 + 180, 4.0));
        recorder.Sync();
        QCOMPARE(spy.size(), 2);
        QCOMPARE(spy[1][0].value<THistoryNotice>(), THistoryNotice::TurnedOff);
        QCOMPARE(spy[1][1].toString(),
                 QStringLiteral("История баланса отключена до перезапуска программы: на диске нет места"));
        // Only the sample from before the full disk is there, and reading still works after
        // writing has been turned off.
        QCOMPARE(recorder.Samples({}, 0, Forever)->size(), size_t(1));
    }

    // The forecast is made on the worker after a sample asked for it, for
    // the sample's login and threshold, and reaches the main thread as a signal.
    void forecastAfterASample_data()
    {
        QTest::addColumn<QString>("minBalance");
        QTest::addColumn<int>("threshold");
        QTest::addColumn<QDate>("date");
        // 1000 falling by 10 a day: 900 now.
        QTest::newRow("100 left after 80 days")
            << "100" << 100 << QDateTime::fromSecsSinceEpoch(T0 + 80 * 86400).date();
        QTest::newRow("500 after 40") << "500" << 500 << QDateTime::fromSecsSinceEpoch(T0 + 40 * 86400).date();
        QTest::newRow("already below") << "950" << 950 << QDateTime::fromSecsSinceEpoch(T0).date();
    }
    void forecastAfterASample()
    {
        QFETCH(QString, minBalance);
        QFETCH(int, threshold);
        QFETCH(QDate, date);
        THistoryRecorder recorder(Options());
        QSignalSpy spy(&recorder, &THistoryRecorder::forecastReady);
        // Ten days of spending without today. These samples carry no threshold, so none of them
        // may bring a forecast.
        for (int day = -10; day < 0; ++day)
            recorder.Record(At(T0 + day * 86400, 900.0 - 10.0 * day));
        recorder.Sync();
        QCOMPARE(spy.size(), 0);
        ResetAppState();
        TAppState &s = AppState();
        s.Login = QStringLiteral("user1");
        // The threshold is held as text in the application state and reaches the signal as a
        // number.
        s.MinBalance = minBalance;
        s.Balance = 900;
        s.Credit = 0;
        s.IsBlocked = 0;
        s.IntStatus = 1;
        // Today's sample completes the spend from 1000 to 900 over ten days. With a threshold of
        // 500 that leaves (900 - 500) / 10 = 40 days.
        QVERIFY(recorder.RecordAccountState(s));
        ResetAppState();
        recorder.Sync();
        QCOMPARE(spy.size(), 1);
        QCOMPARE(spy[0][0].toString(), QStringLiteral("user1"));
        QCOMPARE(spy[0][1].toInt(), threshold);
        QCOMPARE(spy[0][2].toDate(), date);
        // A sample that is no row (nothing changed) still brings the forecast.
        recorder.Record(At(T0 + 60, 900.0), threshold);
        recorder.Sync();
        QCOMPARE(spy.size(), 2);
        // The clock has not moved from T0 and no row was added, so the date must be the same as
        // before.
        QCOMPARE(spy[1][2].toDate(), date);
    }

    // Asked without a sample: the rows already there, or none.
    void forecastAskedFor()
    {
        THistoryRecorder recorder(Options());
        QSignalSpy spy(&recorder, &THistoryRecorder::forecastReady);
        // With no history the request is still answered, by a signal carrying an invalid date.
        recorder.RequestForecast(QStringLiteral("user1"), 100);
        recorder.Sync();
        QCOMPARE(spy.size(), 1);
        QVERIFY(!spy[0][2].toDate().isValid());
        QVERIFY(!QFile::exists(Options().FileName)); // a question makes no file
        for (int day = -10; day <= 0; ++day)
            recorder.Record(At(T0 + day * 86400, 900.0 - 10.0 * day));
        // No Sync separates the samples from the requests: jobs run in the order they were queued,
        // so the forecast already sees all 11 rows.
        recorder.RequestForecast(QStringLiteral("user1"), 100);
        recorder.RequestForecast(QStringLiteral("someone else"), 100);
        recorder.Sync();
        QCOMPARE(spy.size(), 3);
        QCOMPARE(spy[1],
                 (QVariantList{QStringLiteral("user1"), 100, QDateTime::fromSecsSinceEpoch(T0 + 80 * 86400).date()}));
        // Another login's rows must not be used, and the answers arrive in the order of the
        // requests.
        QCOMPARE(spy[2], (QVariantList{QStringLiteral("someone else"), 100, QDate()}));
    }

    // The file is opened at the first sample, not when the recorder starts,
    // nor after an exchange that brought no figures.
    void openedAtTheFirstSample_data()
    {
        QTest::addColumn<bool>("earlierRun");
        QTest::newRow("no history yet") << false;
        QTest::newRow("a history from an earlier run") << true;
    }
    void openedAtTheFirstSample()
    {
        QFETCH(bool, earlierRun);
        THistoryOptions options = Options();
        // The subfolder does not exist yet, so its absence later shows that not even the folder
        // was made ahead of the first sample.
        options.FileName = dir_->filePath(QStringLiteral("data/history.sqlite"));
        if (earlierRun) {
            // This recorder closes at the end of the block, which writes its one row and removes
            // the log, so the check for the log below starts from a clean state.
            THistoryRecorder earlier(options);
            earlier.Record(At(T0 - 60, 1.0));
        }
        const QString wal = options.FileName + QStringLiteral("-wal");
        QCOMPARE(QFile::exists(options.FileName), earlierRun);
        QVERIFY(!QFile::exists(wal));
        THistoryRecorder recorder(options);
        // A job for the worker: what it did at its start is done after it.
        recorder.RequestForecast(QStringLiteral("user1"), 100);
        recorder.Sync();
        QCOMPARE(QFile::exists(options.FileName), earlierRun);
        QVERIFY(!QFile::exists(wal));
        ResetAppState();
        AppState().Login = QStringLiteral("user1");
        AppState().LastErrorFlag = true; // no provider reachable
        // The return value says whether a sample was taken; an exchange with an error gives none
        // and so must not open the file.
        QVERIFY(!recorder.RecordAccountState(AppState()));
        ResetAppState();
        recorder.Sync();
        // The writer keeps a log beside the file from its open to its close.
        QCOMPARE(QFile::exists(options.FileName), earlierRun);
        QVERIFY(!QFile::exists(wal));
        QVERIFY(QFileInfo::exists(dir_->filePath(QStringLiteral("data"))) == earlierRun);
        recorder.Record(At(T0, 2.0));
        recorder.Sync();
        QVERIFY(QFile::exists(wal));
        // The row from the earlier run, if there was one, is kept and the new one is added to it.
        QCOMPARE(recorder.Samples(QStringLiteral("user1"), 0, Forever)->size(), size_t(earlierRun ? 2 : 1));
    }

    // Each sample that becomes a row is told on the main thread, for an
    // open history window; one that changes nothing is not.
    void rowsAreTold()
    {
        THistoryRecorder recorder(Options());
        // The signal comes from one shared object, not from the recorder, so it carries the file
        // name along with the login to tell histories apart.
        QSignalSpy spy(&HistoryEvents(), &THistoryEvents::rowRecorded);
        recorder.Record(At(T0, 1.0));
        // The same figures as a minute earlier make no row, so three samples give two signals.
        recorder.Record(At(T0 + 60, 1.0));
        THistorySample other = At(T0 + 120, 2.0);
        other.Login = QStringLiteral("user2");
        recorder.Record(other);
        recorder.Sync();
        QCOMPARE(spy.size(), 2);
        QCOMPARE(spy[0], (QVariantList{Options().FileName, QStringLiteral("user1")}));
        QCOMPARE(spy[1], (QVariantList{Options().FileName, QStringLiteral("user2")}));
    }
};

// The application object has no GUI, so the tests need no display, but it still lets signals from
// the worker be queued to the main thread.
QTEST_GUILESS_MAIN(TestHistoryRecorder)
#include "tst_historyrecorder.moc"
