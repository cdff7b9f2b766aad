/*
 * Runs the blocking version check on a thread of its own and reports by signal. The count follows
 * the thread objects from construction to destruction, so Running includes one not yet started or
 * already finished.
 */
#include "update/versionthread.h"

#include "update/versioncheck.h"

#include <atomic>

namespace {
std::atomic<int> g_running{0};
std::atomic<bool> g_checkAtStart{true};
} // namespace

TVersionCheckThread::TVersionCheckThread()
{
    ++g_running;
}

TVersionCheckThread::~TVersionCheckThread()
{
    --g_running;
}

int TVersionCheckThread::Running()
{
    return g_running.load();
}

void TVersionCheckThread::run()
{
    QString announced;
    const bool newer = NewVersionAvailable(&announced);
    emit checked(newer, announced);
}

bool UpdateCheckAtStart()
{
    return g_checkAtStart.load();
}

void SetUpdateCheckAtStart(bool enabled)
{
    g_checkAtStart = enabled;
}
