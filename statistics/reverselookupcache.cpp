/*
 * Resolves addresses on detached helper threads that share one mutex-guarded state with the cache
 * object. Request either uses the entry an address already has or queues the address and, below
 * the limit, starts a helper. Drain empties the queue, running each lookup unlocked, and files the
 * answer in Results once per waiting key. TakeResults hands that list over, while WaitAll sleeps
 * until nothing is outstanding.
 */
#include "statistics/reverselookupcache.h"

#include <QHash>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

struct TReverseLookupCache::TShared {
    struct TEntry {
        bool Answered = false;
        QString Name;
        std::vector<quint32> Waiting;
    };

    TLookup Lookup;
    int MaxRunning = 1;

    std::mutex Lock;
    std::condition_variable Changed;
    QHash<QString, TEntry> Entries;
    std::deque<QString> Queue;
    std::vector<std::pair<quint32, QString>> Results;
    int Running = 0;
    // Distinct addresses queued or being looked up, not requests: three keys for one new address
    // add 1.
    int Outstanding = 0;
    bool Abandoned = false;

    // Takes queued addresses until none is left. The helper holds its own
    // reference, so an abandoned cache's memory outlives its last lookup.
    static void Drain(const std::shared_ptr<TShared> &self)
    {
        std::unique_lock<std::mutex> guard(self->Lock);
        while (!self->Abandoned && !self->Queue.empty()) {
            const QString address = std::move(self->Queue.front());
            self->Queue.pop_front();
            guard.unlock();
            const QString name = self->Lookup(address);
            guard.lock();
            // Found afresh after relocking: a Request made meanwhile may have inserted entries and
            // moved this one.
            TEntry &entry = self->Entries[address];
            entry.Answered = true;
            entry.Name = name;
            for (const quint32 key : entry.Waiting)
                self->Results.emplace_back(key, name);
            entry.Waiting.clear();
            --self->Outstanding;
            self->Changed.notify_all();
        }
        // Still under the lock that saw the queue empty, so a Request either has its address taken
        // by this helper or finds the lower count and can start another.
        --self->Running;
        self->Changed.notify_all();
    }
};

TReverseLookupCache::TReverseLookupCache(TLookup lookup, int maxConcurrent) : shared_(std::make_shared<TShared>())
{
    shared_->Lookup = std::move(lookup);
    shared_->MaxRunning = qMax(1, maxConcurrent);
}

TReverseLookupCache::~TReverseLookupCache()
{
    std::lock_guard<std::mutex> guard(shared_->Lock);
    shared_->Abandoned = true;
    // Lookups already running subtract themselves in Drain.
    shared_->Outstanding -= int(shared_->Queue.size());
    shared_->Queue.clear();
    shared_->Changed.notify_all();
}

void TReverseLookupCache::Request(quint32 key, const QString &address)
{
    bool runHere = false;
    {
        std::lock_guard<std::mutex> guard(shared_->Lock);
        auto it = shared_->Entries.find(address);
        if (it != shared_->Entries.end()) {
            if (it->Answered)
                shared_->Results.emplace_back(key, it->Name);
            else
                it->Waiting.push_back(key);
            return;
        }
        shared_->Entries.insert(address, TShared::TEntry{false, QString(), {key}});
        shared_->Queue.push_back(address);
        ++shared_->Outstanding;
        if (shared_->Running >= shared_->MaxRunning)
            return;
        // Counted before the helper starts, so its place under MaxRunning is taken at once; Drain
        // gives it back on either path.
        ++shared_->Running;
        try {
            std::thread(&TShared::Drain, shared_).detach();
        } catch (const std::system_error &) {
            // No thread to be had: this caller does the work itself.
            runHere = true;
        }
    }
    // Outside the block above, because Drain takes the same lock.
    if (runHere)
        TShared::Drain(shared_);
}

std::vector<std::pair<quint32, QString>> TReverseLookupCache::TakeResults()
{
    std::lock_guard<std::mutex> guard(shared_->Lock);
    std::vector<std::pair<quint32, QString>> out;
    out.swap(shared_->Results);
    return out;
}

bool TReverseLookupCache::WaitAll(const std::function<bool()> &stop)
{
    std::unique_lock<std::mutex> guard(shared_->Lock);
    while (shared_->Outstanding > 0) {
        if (stop && stop())
            return false;
        // Nothing here signals Changed when stop() turns true, hence the short timeout.
        shared_->Changed.wait_for(guard, std::chrono::milliseconds(20));
    }
    return true;
}

int TReverseLookupCache::Outstanding() const
{
    std::lock_guard<std::mutex> guard(shared_->Lock);
    return shared_->Outstanding;
}
