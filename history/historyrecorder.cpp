/*
 * Moves history work off the calling thread and brings its results back. Queue puts jobs in
 * pending_, Run takes them in batches on the worker, and Do writes the sample and makes the
 * forecast. Results go through Post into out_, and Deliver runs them on the recorder's own thread.
 * lock_ guards the jobs and their counters, outLock_ the results; neither is held while a job or a
 * result runs.
 */
#include "history/historyrecorder.h"

#include "history/forecast.h"
#include "server/presentation.h"

#include <QDateTime>

THistoryEvents &HistoryEvents()
{
    static THistoryEvents events;
    return events;
}

THistoryRecorder::THistoryRecorder(THistoryOptions options, QObject *parent)
    : QObject(parent), options_(std::move(options))
{
    qRegisterMetaType<THistoryNotice>();
    // The store calls this from the worker while it opens or writes, so the notice goes through
    // Post instead of being emitted on that thread.
    store_ = std::make_unique<THistoryStore>(options_, [this](THistoryNotice what, const QString &text) {
        Post([this, what, text] { emit historyNotice(what, text); });
    });
    worker_ = std::thread([this] { Run(); });
}

// The flag is set under lock_, or the worker could test it, miss the change and then sleep through
// the notify. Results still undelivered when the object goes are dropped, as Qt discards calls
// queued to a destroyed object; call Sync first if they matter.
THistoryRecorder::~THistoryRecorder()
{
    {
        std::lock_guard lock(lock_);
        stop_ = true;
    }
    queued_.notify_one();
    worker_.join();
}

void THistoryRecorder::Run()
{
    std::unique_lock lock(lock_);
    for (;;) {
        queued_.wait(lock, [this] { return stop_ || !pending_.empty(); });
        if (pending_.empty())
            break; // stopped, and everything queued before is done
        std::vector<TJob> batch(std::make_move_iterator(pending_.begin()), std::make_move_iterator(pending_.end()));
        pending_.clear();
        // Unlocked while the batch runs, so Queue never waits for the disk. Jobs that arrive
        // meanwhile form the next batch.
        lock.unlock();
        for (size_t i = 0; i < batch.size(); ++i)
            Do(batch, i);
        lock.lock();
        // Counted after the whole batch, so a Sync waiting for its first job also waits for its
        // last.
        done_ += batch.size();
        written_.notify_all();
    }
    lock.unlock();
    store_->Close();
}

void THistoryRecorder::Do(const std::vector<TJob> &batch, size_t index)
{
    const TJob &job = batch[index];
    if (job.HasSample) {
        // Opened here rather than at start-up: a run with no sample never
        // loads the file, nor SQLite's pages.
        store_->Open();
        if (store_->Record(job.Sample))
            Post([file = store_->FileName(), login = job.Sample.Login] {
                emit HistoryEvents().rowRecorded(file, login);
            });
    }
    if (!job.ForecastThreshold)
        return;
    // A later job of the batch asks for the same forecast: that one answers.
    for (size_t i = index + 1; i < batch.size(); ++i)
        if (batch[i].ForecastThreshold == job.ForecastThreshold && batch[i].Sample.Login == job.Sample.Login)
            return;
    const int threshold = *job.ForecastThreshold;
    const QDate date = ForecastFor(job.Sample.Login, threshold).value_or(QDate());
    // Three jobs in one batch with the same login and threshold give one forecastReady, sent by
    // the last of them, after all three samples have been tried. An invalid date covers both an
    // unreadable file and no forecast.
    Post([this, login = job.Sample.Login, threshold, date] { emit forecastReady(login, threshold, date); });
}

void THistoryRecorder::Post(std::function<void()> what)
{
    // Posted under the lock the main thread takes before it reads, so what
    // was done here and the posted call are ordered before their delivery.
    std::lock_guard lock(outLock_);
    out_.push_back(std::move(what));
    QMetaObject::invokeMethod(
        this, [this] { Deliver(); }, Qt::QueuedConnection);
}

void THistoryRecorder::Deliver()
{
    // Swapped out under the lock and run without it, so a handler may call Sync or cause another
    // Post without a deadlock. One call may take the results of several posts; the calls queued
    // for the others then find nothing.
    std::vector<std::function<void()>> got;
    {
        std::lock_guard lock(outLock_);
        got.swap(out_);
    }
    for (const auto &what : got)
        what();
}

void THistoryRecorder::Queue(TJob job)
{
    {
        std::lock_guard lock(lock_);
        pending_.push_back(std::move(job));
        ++posted_;
    }
    queued_.notify_one();
}

void THistoryRecorder::Record(const THistorySample &sample, std::optional<int> forecastThreshold)
{
    Queue({true, sample, forecastThreshold});
}

void THistoryRecorder::RequestForecast(const QString &login, int threshold)
{
    THistorySample who;
    who.Login = login;
    Queue({false, who, threshold});
}

bool THistoryRecorder::RecordAccountState(const TAppState &state)
{
    if (state.LastErrorFlag || NoAccountData(state) || state.Login.isEmpty())
        return false;
    THistorySample sample;
    sample.Time = store_->Now();
    sample.Login = state.Login;
    sample.Balance = double(state.Balance);
    sample.Credit = double(state.Credit);
    // As the tray reads them: any non-zero flag is blocked, status 1 is on.
    sample.Blocked = state.IsBlocked != 0.0f;
    sample.InternetOn = state.IntStatus == 1.0f;
    Record(sample, LowBalanceThreshold(state));
    return true;
}

void THistoryRecorder::Sync()
{
    {
        std::unique_lock lock(lock_);
        // Later jobs do not move the target: with posted_ at 5 the wait ends once done_ reaches 5,
        // whatever is queued after that. Deliver below runs the handlers on the calling thread, so
        // call this on the recorder's own.
        const quint64 target = posted_;
        written_.wait(lock, [this, target] { return done_ >= target; });
    }
    Deliver();
}

std::optional<std::vector<THistorySample>> THistoryRecorder::Samples(const QString &login, qint64 from, qint64 to) const
{
    return ReadHistory(store_->FileName(), login, from, to, options_.Vfs);
}

std::optional<QDate> THistoryRecorder::ForecastFor(const QString &login, int threshold) const
{
    const QDateTime now = QDateTime::fromSecsSinceEpoch(store_->Now());
    const qint64 end = now.toSecsSinceEpoch();
    // The upper bound is excluded, so end + 1 lets in a sample recorded in this very second.
    const auto rows = Samples(login, end - qint64(ForecastWindowDays) * 86400, end + 1);
    if (!rows)
        return std::nullopt;
    return ForecastLowBalance(*rows, threshold, now);
}
