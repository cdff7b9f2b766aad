#include "base/mainthread.h"

#include <QCoreApplication>
#include <QThread>

#include <condition_variable>
#include <mutex>
#include <utility>

namespace {

// The order between a worker and the main thread is kept by our own locks, not
// by BlockingQueuedConnection: Qt's event queue and its semaphore are bare
// futexes that the thread sanitizer cannot see, so every result handed over
// would look like a race to it.

// Held by the worker while it builds and posts the call, and taken by the main
// thread before it touches the call: whatever the worker wrote before posting
// (its result, the queued call itself) is ordered before the step. Recursive,
// because the call's moved-from copies die on the worker inside the post.
std::recursive_mutex g_postLock;

struct THandOff {
    const std::function<void()> *Step = nullptr;
    std::mutex Lock;
    std::condition_variable Finished;
    bool Done = false;
};

void Finish(THandOff *handOff)
{
    // Notify under the lock: once it is released the worker may return and
    // destroy the hand-off.
    std::lock_guard<std::mutex> lock(handOff->Lock);
    handOff->Done = true;
    handOff->Finished.notify_one();
}

class TMainThreadCall {
public:
    explicit TMainThreadCall(THandOff *handOff) : handOff_(handOff) {}
    TMainThreadCall(TMainThreadCall &&other) noexcept : handOff_(other.Take()) {}
    TMainThreadCall(const TMainThreadCall &) = delete;
    TMainThreadCall &operator=(const TMainThreadCall &) = delete;
    TMainThreadCall &operator=(TMainThreadCall &&) = delete;

    void operator()()
    {
        if (THandOff *handOff = Take()) {
            (*handOff->Step)();
            Finish(handOff);
        }
    }

    // A call dropped unrun (the application going away) still releases the worker.
    ~TMainThreadCall()
    {
        if (THandOff *handOff = Take())
            Finish(handOff);
    }

private:
    THandOff *Take()
    {
        std::lock_guard<std::recursive_mutex> lock(g_postLock);
        return std::exchange(handOff_, nullptr);
    }

    THandOff *handOff_;
};

} // namespace

void RunOnMainThread(const std::function<void()> &step)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread()) {
        step();
        return;
    }
    THandOff handOff;
    handOff.Step = &step;
    {
        std::lock_guard<std::recursive_mutex> lock(g_postLock);
        QMetaObject::invokeMethod(app, TMainThreadCall(&handOff), Qt::QueuedConnection);
    }
    std::unique_lock<std::mutex> lock(handOff.Lock);
    handOff.Finished.wait(lock, [&] { return handOff.Done; });
}
