#include "history/historyrecorder.h"

#include "history/forecast.h"
#include "server/presentation.h"

#include <QDateTime>

THistoryRecorder::THistoryRecorder(THistoryOptions options, QObject *parent)
    : QObject(parent), options_(std::move(options))
{
    qRegisterMetaType<THistoryNotice>();
    store_ = std::make_unique<THistoryStore>(options_, [this](THistoryNotice what, const QString &text) {
        // Posted under the lock the main thread takes before it reads, so
        // the notice and the posted call are ordered before their delivery.
        std::lock_guard lock(noticesLock_);
        notices_.emplace_back(what, text);
        QMetaObject::invokeMethod(
            this, [this] { DeliverNotices(); }, Qt::QueuedConnection);
    });
    worker_ = std::thread([this] { Run(); });
}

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
    store_->Open();
    std::unique_lock lock(lock_);
    ++done_;
    written_.notify_all();
    for (;;) {
        queued_.wait(lock, [this] { return stop_ || !pending_.empty(); });
        if (pending_.empty())
            break; // stopped, and everything queued before is written
        std::deque<THistorySample> batch;
        batch.swap(pending_);
        lock.unlock();
        for (const THistorySample &sample : batch)
            store_->Record(sample);
        lock.lock();
        done_ += batch.size();
        written_.notify_all();
    }
    lock.unlock();
    store_->Close();
}

void THistoryRecorder::DeliverNotices()
{
    std::vector<std::pair<THistoryNotice, QString>> got;
    {
        std::lock_guard lock(noticesLock_);
        got.swap(notices_);
    }
    for (const auto &[what, text] : got)
        emit historyNotice(what, text);
}

void THistoryRecorder::Record(const THistorySample &sample)
{
    {
        std::lock_guard lock(lock_);
        pending_.push_back(sample);
        ++posted_;
    }
    queued_.notify_one();
}

void THistoryRecorder::RecordAccountState(const TAppState &state)
{
    if (state.LastErrorFlag || NoAccountData(state) || state.Login.isEmpty())
        return;
    THistorySample sample;
    sample.Time = store_->Now();
    sample.Login = state.Login;
    sample.Balance = double(state.Balance);
    sample.Credit = double(state.Credit);
    // As the tray reads them: any non-zero flag is blocked, status 1 is on.
    sample.Blocked = state.IsBlocked != 0.0f;
    sample.InternetOn = state.IntStatus == 1.0f;
    Record(sample);
}

void THistoryRecorder::Sync()
{
    {
        std::unique_lock lock(lock_);
        const quint64 target = posted_;
        written_.wait(lock, [this, target] { return done_ >= target; });
    }
    DeliverNotices();
}

std::optional<std::vector<THistorySample>> THistoryRecorder::Samples(const QString &login, qint64 from, qint64 to) const
{
    return ReadHistory(store_->FileName(), login, from, to, options_.Vfs);
}

std::optional<QDate> THistoryRecorder::ForecastFor(const QString &login, int threshold) const
{
    const QDateTime now = QDateTime::fromSecsSinceEpoch(store_->Now());
    const qint64 end = now.toSecsSinceEpoch();
    const auto rows = Samples(login, end - qint64(ForecastWindowDays) * 86400, end + 1);
    if (!rows)
        return std::nullopt;
    return ForecastLowBalance(*rows, threshold, now);
}
