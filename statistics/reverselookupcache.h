// Reverse lookups of many addresses, a few at a time, each asked once.
#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

class TReverseLookupCache {
public:
    using TLookup = std::function<QString(const QString &address)>;

    // lookup runs on helper threads, at most maxConcurrent at once.
    TReverseLookupCache(TLookup lookup, int maxConcurrent);
    // Queued requests are dropped; lookups already running end on their own
    // and their results go nowhere.
    ~TReverseLookupCache();
    TReverseLookupCache(const TReverseLookupCache &) = delete;
    TReverseLookupCache &operator=(const TReverseLookupCache &) = delete;

    // Asks for the name of address, under the caller's key. Each address is
    // looked up once: a second request for it gets the first one's answer
    // under the new key, without a second lookup.
    void Request(quint32 key, const QString &address);

    // The answers that came since the last call, empty names included.
    std::vector<std::pair<quint32, QString>> TakeResults();

    // Waits until every request has its answer; gives up (false) as soon as
    // stop() returns true, which is asked at least every 20 ms.
    bool WaitAll(const std::function<bool()> &stop);

    int Outstanding() const;

private:
    struct TShared;
    std::shared_ptr<TShared> shared_;
};
