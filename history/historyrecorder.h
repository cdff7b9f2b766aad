// Records the account's state into the history on a worker thread of its
// own: the main thread only queues a sample, so a slow or full disk never
// holds the window. The same worker makes the forecast after each sample,
// so the main thread never runs SQLite. Reads open read-only connections of
// their own.
#pragma once

#include "core/appstate.h"
#include "history/historystore.h"

#include <QDate>
#include <QObject>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

// Told on the main thread whenever a recorder has written a row, so that an
// open history window reads again.
class THistoryEvents : public QObject {
    Q_OBJECT

signals:
    // fileName: the history file the row went to.
    void rowRecorded(const QString &fileName, const QString &login);
};

THistoryEvents &HistoryEvents();

class THistoryRecorder : public QObject {
    Q_OBJECT

public:
    // The file is opened on the worker at the first sample, not before: a
    // run that never reaches the provider leaves it alone. A failure there
    // arrives as a notice.
    explicit THistoryRecorder(THistoryOptions options = {}, QObject *parent = nullptr);
    // Finishes the writes queued so far, then closes the file.
    ~THistoryRecorder() override;

    // Queues the sample; the worker writes it when it changes a value or an
    // hour has passed. With a threshold, the login's forecast for it follows
    // as forecastReady, whether or not the sample became a row.
    void Record(const THistorySample &sample, std::optional<int> forecastThreshold = std::nullopt);
    // The wiring's hook, after each exchange: a sample of the state, with the
    // forecast for its low-balance threshold, when the exchange brought the
    // account's figures (no error, not all four values missing, a login);
    // nothing otherwise. True when a sample was queued.
    bool RecordAccountState(const TAppState &state);
    // Queues a forecast from the rows already written; it arrives as
    // forecastReady. Opens nothing for writing.
    void RequestForecast(const QString &login, int threshold);
    // Waits until everything queued so far is done, then hands out the
    // notices, rows and forecasts it gave.
    void Sync();

    // The login's rows with from <= time < to, oldest first; nullopt when
    // the file cannot be read.
    std::optional<std::vector<THistorySample>> Samples(const QString &login, qint64 from, qint64 to) const;

    const QString &FileName() const { return store_->FileName(); }

signals:
    // Russian text for the user; once for each file started anew, once when
    // history is turned off.
    void historyNotice(THistoryNotice what, const QString &text);
    // The date balance plus credit reaches threshold, from the rows written;
    // invalid when there is no forecast.
    void forecastReady(const QString &login, int threshold, const QDate &date);

private:
    struct TJob {
        bool HasSample = false;
        THistorySample Sample; // its login is the forecast's too
        std::optional<int> ForecastThreshold;
    };

    void Queue(TJob job);
    void Run();
    void Do(const std::vector<TJob> &batch, size_t index);
    std::optional<QDate> ForecastFor(const QString &login, int threshold) const;
    // From the worker: runs what on the main thread, in the order posted.
    void Post(std::function<void()> what);
    void Deliver();

    THistoryOptions options_;
    // Used on the worker only, from its first step to its last.
    std::unique_ptr<THistoryStore> store_;

    // The queue is ours rather than Qt's event queue: its order is then one
    // the thread sanitizer can see.
    std::mutex lock_;
    std::condition_variable queued_;
    std::condition_variable written_;
    std::deque<TJob> pending_;
    quint64 posted_ = 0;
    quint64 done_ = 0;
    bool stop_ = false;

    std::mutex outLock_;
    std::vector<std::function<void()>> out_;

    std::thread worker_; // last: started once everything above is made
};
