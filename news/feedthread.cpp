/*
 * Loads one feed per thread object and reports the outcome through a callback. Start fills in the
 * object before the thread runs, so Execute reads its settings without a lock, then echoes if
 * asked, downloads into a capped buffer, parses and hands over the result. The pinger is shared
 * between workers under gPingLock.
 */
#include "news/feedthread.h"

#include "base/workerthread.h"

#include "base/mainthread.h"
#include "server/transport.h"

#include <QBuffer>
#include <QMutex>

#include <atomic>

namespace {
QMutex gPingLock;
std::function<qint32(const QString &)> gPinger;
std::atomic<int> gRunning{0};

// Refuses to grow past the reader's cap, which ends the transfer early.
class TCappedBuffer : public QBuffer {
protected:
    qint64 writeData(const char *data, qint64 len) override
    {
        if (pos() + len > MaxFeedBytes)
            return -1;
        return QBuffer::writeData(data, len);
    }
};
} // namespace

void SetNewsPinger(std::function<qint32(const QString &)> pinger)
{
    QMutexLocker lock(&gPingLock);
    gPinger = std::move(pinger);
}

qint32 NewsPing(const QString &host)
{
    QMutexLocker lock(&gPingLock);
    // The copy is called outside the lock, so a slow echo holds up neither other workers nor
    // SetNewsPinger.
    const auto pinger = gPinger;
    lock.unlock();
    return pinger ? pinger(host) : IcmpPing(host);
}

int FeedWorkersRunning()
{
    return gRunning.load();
}

TFeedThread *TFeedThread::Start(const QString &url, const QString &pingHost, bool ping,
                                std::function<void(TFeedLoadResult, const TFeed &)> done)
{
    auto *thread = new TFeedThread;
    thread->Url = url;
    thread->PingHost = pingHost;
    thread->Ping = ping;
    thread->done_ = std::move(done);
    ++gRunning;
    // Queued to the thread that called Start, so the count drops when its event loop gets there, a
    // little after run ends.
    connect(thread, &QThread::finished, thread, [] { --gRunning; });
    return StartSelfFreeing(thread);
}

void TFeedThread::run()
{
    Execute();
}

void TFeedThread::Execute()
{
    // An empty host is never sent to the resolver.
    if (Ping && (PingHost.isEmpty() || NewsPing(PingHost) == -1)) {
        Result = TFeedLoadResult::HostDown;
    } else {
        TCappedBuffer body;
        body.open(QIODevice::ReadWrite);
        // Whatever arrived goes to the reader; a failed transfer leaves nothing.
        HttpGetStream(Url, body);
        Result = ReadFeed(body.data(), Feed) ? TFeedLoadResult::Loaded : TFeedLoadResult::Failed;
    }
    // The lambda borrows this object's Result and Feed; the blocking hand-off keeps them in place
    // until done_ returns.
    RunOnMainThread([this] {
        if (done_)
            done_(Result, Feed);
    });
}
