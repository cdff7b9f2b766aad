#include "core/appstate.h"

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
    StateHolder() = std::make_unique<TAppState>();
}

namespace {
// The stored set shares no string data with any other thread: a shared
// QString would be released by whichever thread drops it last, inside Qt's
// own (uninstrumented) code, where ThreadSanitizer cannot follow the count.
QString Unshared(const QString &text)
{
    return text.isNull() ? QString() : QString(text.constData(), text.size());
}

TServerUrls Unshared(const TServerUrls &urls)
{
    return {Unshared(urls.StatusUrlTemplate), Unshared(urls.SwitchUrlTemplate), Unshared(urls.StatUrlTemplate),
            Unshared(urls.DetailStatUrlTemplate), Unshared(urls.MessagesUrlTemplate)};
}
} // namespace

TServerUrls TAppState::ServerUrls() const
{
    QMutexLocker lock(&urlsLock_);
    return Unshared(urls_);
}

void TAppState::SetServerUrls(const TServerUrls &urls)
{
    TServerUrls own = Unshared(urls);
    QMutexLocker lock(&urlsLock_);
    std::swap(urls_, own);
}

void SetLastError(const QString &text, TAppError code)
{
    AppState().LastErrorFlag = true;
    AppState().LastErrorText = text;
    AppState().LastErrorCode = code;
}

void ClearLastError()
{
    AppState().LastErrorFlag = false;
    AppState().LastErrorText.clear();
    AppState().LastErrorCode = TAppError::None;
}
