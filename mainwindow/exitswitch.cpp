#include "mainwindow/exitswitch.h"

#include "core/appstate.h"
#include "server/endpoints.h"
#include "server/transport.h"

#include <QStringList>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace {
std::atomic<int> gSenders{0};

// What the sender and the waiting exit share; whichever lets go last frees it.
struct TExitRequest {
    std::mutex Lock;
    std::condition_variable Changed;
    bool Done = false;
    bool Answered = false;
};

void Send(std::shared_ptr<TExitRequest> request, QString url)
{
    {
        QStringList lines;
        const bool answered = HttpGetLines(url, lines);
        std::lock_guard<std::mutex> lock(request->Lock);
        request->Done = true;
        request->Answered = answered;
        request->Changed.notify_all();
    }
    // Counted out only once nothing of ours is held any more.
    request.reset();
    url = QString();
    --gSenders;
}
} // namespace

bool SwitchOffBeforeExit(const QString &login, const QString &password, int waitMs)
{
    // Read here: the sender touches nothing of the program's state.
    const QString url =
        FillTemplate(AppState().ServerUrls().SwitchUrlTemplate, {login, password, SwitchValue(TSwitchRequest::Off)});
    auto request = std::make_shared<TExitRequest>();
    ++gSenders;
    // Detached: a thread still in the transfer when the program ends must not
    // be joined or destroyed (the program ends with _Exit, so nothing is torn
    // down under it either).
    try {
        std::thread(Send, request, url).detach();
    } catch (const std::system_error &) {
        --gSenders;
        return false;
    }
    std::unique_lock<std::mutex> lock(request->Lock);
    request->Changed.wait_for(lock, std::chrono::milliseconds(waitMs), [&request] { return request->Done; });
    return request->Done && request->Answered;
}

int ExitSwitchSendersRunning()
{
    return gSenders.load();
}
