/*
 * Holds the program's single state object, made at the first call to AppState(); server URLs are
 * copied in and out under a lock.
 */
#include "app/appstate.h"

namespace {
std::unique_ptr<TAppState> &StateHolder()
{
    static std::unique_ptr<TAppState> state = std::make_unique<TAppState>();
    return state;
}
} // namespace

TAppState &AppState()
{
    return *StateHolder();
}

void ResetAppState()
{
    // The old object is destroyed here, so references taken from AppState() earlier dangle.
    StateHolder() = std::make_unique<TAppState>();
}

TServerUrls TAppState::ServerUrls() const
{
    QMutexLocker lock(&urlsLock_);
    return urls_;
}

void TAppState::SetServerUrls(const TServerUrls &urls)
{
    QMutexLocker lock(&urlsLock_);
    urls_ = urls;
}

void SetLastError(const QString &text)
{
    AppState().LastErrorFlag = true;
    AppState().LastErrorText = text;
}

void ClearLastError()
{
    AppState().LastErrorFlag = false;
    AppState().LastErrorText.clear();
}
