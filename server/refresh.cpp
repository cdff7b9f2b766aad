/*
 * Probes the network and the provider's hosts on a worker thread, then passes the verdict on to
 * the status exchange. RequestAccountStatus settles the credentials and starts the worker; Execute
 * picks the host that answers and builds the server URLs from it. ApplyResult then copies the
 * flags into the shared state and starts the exchange, or presents the state at once when there
 * are no credentials. The probe's two system calls can be replaced through a pair of functions
 * kept under a mutex.
 */
#include "server/refresh.h"

#include "core/appstate.h"
#include "base/mainthread.h"
#include "core/notices.h"
#include "core/provider.h"
#include "platform/connectivity.h"
#include "server/endpoints.h"
#include "server/statusexchange.h"
#include "server/transport.h"

#include <QMutex>

namespace {
QMutex gSeamsLock;
TProbeSeams gSeams;

std::function<bool(const QString &, QString &)> &PasswordPrompt()
{
    // Built at the first call, so it exists whenever it is first set or read. The reference lets
    // SetPasswordPrompt assign to it.
    static std::function<bool(const QString &, QString &)> prompt;
    return prompt;
}

qint32 Ping(const QString &host)
{
    QMutexLocker lock(&gSeamsLock);
    // Copied under the lock and called after it is released: a slow ping would otherwise hold up
    // SetProbeSeams, and a seam that calls SetProbeSeams itself would deadlock.
    const auto ping = gSeams.Ping;
    lock.unlock();
    return ping ? ping(host) : IcmpPing(host);
}

bool Connected()
{
    QMutexLocker lock(&gSeamsLock);
    const auto connected = gSeams.Connected;
    lock.unlock();
    return connected ? connected() : SystemReportsNetwork();
}
} // namespace

bool QueryInternetConnection()
{
    return SystemReportsNetwork();
}

void SetProbeSeams(const TProbeSeams &seams)
{
    QMutexLocker lock(&gSeamsLock);
    gSeams = seams;
}

void SetPasswordPrompt(std::function<bool(const QString &, QString &)> prompt)
{
    PasswordPrompt() = std::move(prompt);
}

void RequestAccountStatus(const QString &switchValue)
{
    TAppState &s = AppState();
    // Stops only when both are empty; a login without a password goes on to the prompt below.
    if (s.Login.isEmpty() && s.Password.isEmpty()) {
        ShowNotice(QStringLiteral("Не указан Логин или Пароль!"), nkWarning);
        return;
    }
    // Neither a missing profile name nor a cancelled prompt ends the refresh. The probe still
    // runs, and an empty password then leaves ServerReady false.
    if (s.ProfileName.isEmpty()) {
        ShowNotice(QStringLiteral("Не выбран профиль!"), nkWarning);
    } else if (s.Password.isEmpty() && PasswordPrompt()) {
        QString typed;
        // Kept in the shared state, so the next refresh finds it and does not ask again.
        if (PasswordPrompt()(s.ProfileName + QStringLiteral(" (") + s.Login + u')', typed))
            s.Password = typed;
    }
    TInetStatusThread::Start(s.Login, s.Password, switchValue);
}

TInetStatusThread::TInetStatusThread(const QString &login, const QString &password, const QString &switchValue)
    : Login(login), Password(password), SwitchValue(switchValue)
{
}

TInetStatusThread *TInetStatusThread::Start(const QString &login, const QString &password, const QString &switchValue)
{
    auto *thread = new TInetStatusThread(login, password, switchValue);
    TrackAccountWorker(thread);
    // The object deletes itself after the run, so a caller must not keep the returned pointer
    // beyond that.
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
    return thread;
}

void TInetStatusThread::run()
{
    Execute();
}

void TInetStatusThread::Execute()
{
    NetConnected = Connected();
    ServerReachable = true;
    const TProviderConfig &provider = Provider();
    // -1 means no answer. The fallback is pinged only when the main host is silent: with -1 and
    // then 12, the URLs are built from the fallback and the server counts as reachable. If both
    // are silent, the URLs are left as they were.
    if (Ping(provider.StatHost) != -1)
        BuildServerUrls(provider.StatHost);
    else if (Ping(provider.FallbackAddress) == -1)
        ServerReachable = false;
    else
        BuildServerUrls(provider.FallbackAddress);
    ServerReady = NetConnected && ServerReachable && !Login.isEmpty() && !Password.isEmpty();
    RunOnMainThread([this] { ApplyResult(); });
}

void TInetStatusThread::ApplyResult()
{
    TAppState &s = AppState();
    s.NetConnected = NetConnected;
    s.ServerReachable = ServerReachable;
    s.ServerReady = ServerReady;
    // One credential is enough to start the exchange, even when ServerReady is false; the verdict
    // goes along with it.
    if (!Login.isEmpty() || !Password.isEmpty())
        TServerThread::Start(Login, Password, SwitchValue, ServerReady);
    else
        PresentAccountState();
}
