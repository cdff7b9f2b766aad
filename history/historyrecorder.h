// Records the account's state into the history on a worker thread of its
// own: the main thread only queues a sample, so a slow or full disk never
// holds the window. Reads open read-only connections of their own.
#pragma once

#include "core/appstate.h"
#include "history/historystore.h"

#include <QDate>
#include <QObject>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

class THistoryRecorder : public QObject {
    Q_OBJECT

public:
    // Opens the file on the worker; a failure there arrives as a notice.
    explicit THistoryRecorder(THistoryOptions options = {}, QObject *parent = nullptr);
    // Finishes the writes queued so far, then closes the file.
    ~THistoryRecorder() override;

    // Queues the sample; the worker writes it when it changes a value or an
    // hour has passed.
    void Record(const THistorySample &sample);
    // The wiring's hook, after each exchange: a sample of the state when
    // the exchange brought the account's figures (no error, not all four
    // values missing, a login), nothing otherwise.
    void RecordAccountState(const TAppState &state);
    // Waits until the samples queued so far are written, then hands out the
    // notices they gave.
    void Sync();

    // The date balance plus credit reaches threshold, from the committed rows.
    std::optional<QDate> ForecastFor(const QString &login, int threshold) const;
    // The login's rows with from <= time < to, oldest first; nullopt when
    // the file cannot be read.
    std::optional<std::vector<THistorySample>> Samples(const QString &login, qint64 from, qint64 to) const;

    const QString &FileName() const { return store_->FileName(); }

signals:
    // Russian text for the user; once for each file started anew, once when
    // history is turned off.
    void historyNotice(THistoryNotice what, const QString &text);

private:
    void Run();
    void DeliverNotices();

    THistoryOptions options_;
    // Used on the worker only, from its first step to its last.
    std::unique_ptr<THistoryStore> store_;

    // The queue is ours rather than Qt's event queue: its order is then one
    // the thread sanitizer can see.
    std::mutex lock_;
    std::condition_variable queued_;
    std::condition_variable written_;
    std::deque<THistorySample> pending_;
    quint64 posted_ = 1; // the open counts as the first step
    quint64 done_ = 0;
    bool stop_ = false;

    std::mutex noticesLock_;
    std::vector<std::pair<THistoryNotice, QString>> notices_;

    std::thread worker_; // last: started once everything above is made
};
