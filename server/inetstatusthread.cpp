/*
 * Finds out whether the network and the server can be reached, then passes the account request on.
 * RequestAccountStatus checks the credentials and may ask for a password, and TInetStatusThread
 * does the probing in a worker. ApplyResult, run on the main thread, copies the findings into
 * AppState() and starts TServerThread with the same login, password and switch request.
 */
#include "server/inetstatusthread.h"

#include "base/workerthread.h"

#include "base/mainthread.h"
#include "core/appevents.h"
#include "core/appstate.h"
#include "core/notices.h"
#include "core/providerconfig.h"
#include "platform/connectivity.h"
#include "server/endpoints.h"
#include "server/serverthread.h"
#include "server/transport.h"

#include <QMutex>

namespace {
QMutex gSeamsLock;
TProbeSeams gSeams;

qint32 Ping(const QString &host)
{
    // The function is copied under the lock and called after unlocking, so a slow probe does not
    // hold up SetProbeSeams or another worker.
    QMutexLocker lock(&gSeamsLock);
    const auto ping = gSeams.Ping;
    lock.unlock();
    return ping ? ping(host) : IcmpPing(host);
}

bool Connected()
{
    QMutexLocker lock(&gSeamsLock);
    const auto connected = gSeams.Connected;
    lock.unlock();
    if (connected)
        return connected();
    const TProviderConfig &provider = Provider();
    return NetworkForProvider(SystemReportsNetwork(), provider.StatHost, provider.FallbackAddress,
                              LoopbackInterfaceUp());
}
} // namespace

bool IsLoopbackHost(const QString &hostPort)
{
    QString host = hostPort.trimmed();
    if (host.startsWith(u'[')) {
        const qsizetype end = host.indexOf(u']');
        if (end < 0)
            return false;
        host = host.mid(1, end - 1);
    } else if (host.count(u':') == 1) {
        host = host.left(host.indexOf(u':'));
    }
    if (host.endsWith(u'.'))
        host.chop(1);
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 || host == QLatin1String("::1"))
        return true;
    const QStringList parts = host.split(u'.');
    if (parts.size() != 4 || parts[0] != QLatin1String("127"))
        return false;
    for (const QString &p : parts) {
        bool ok = false;
        const int v = p.toInt(&ok);
        // The length limit turns away padded parts such as "0001", which toInt alone would accept.
        if (!ok || v < 0 || v > 255 || p.isEmpty() || p.size() > 3)
            return false;
    }
    return true;
}

bool NetworkForProvider(bool systemReports, const QString &statHost, const QString &fallback, bool loopbackUp)
{
    if (systemReports)
        return true;
    // A single address outside this machine is enough to make the system's own report decide; an
    // empty fallback does not count as one.
    const bool allLocal = IsLoopbackHost(statHost) && (fallback.isEmpty() || IsLoopbackHost(fallback));
    return allLocal && loopbackUp;
}

bool QueryInternetConnection()
{
    return SystemReportsNetwork();
}

void SetProbeSeams(const TProbeSeams &seams)
{
    QMutexLocker lock(&gSeamsLock);
    gSeams = seams;
}

void RequestAccountStatus(TSwitchRequest switchRequest)
{
    TAppState &s = AppState();
    if (s.Login.isEmpty() && s.Password.isEmpty()) {
        ShowNotice(QStringLiteral("Не указан Логин или Пароль!"), nkWarning);
        return;
    }
    if (s.ProfileName.isEmpty()) {
        ShowNotice(QStringLiteral("Не выбран профиль!"), nkWarning);
    } else if (s.Password.isEmpty()) {
        AppEvents().AskPassword(s.ProfileName + QStringLiteral(" (") + s.Login + u')', s.Password);
    }
    // Started even if the password is still empty: Execute then leaves ServerReady false.
    TInetStatusThread::Start(s.Login, s.Password, switchRequest);
}

TInetStatusThread::TInetStatusThread(const QString &login, const QString &password, TSwitchRequest switchRequest)
    : Login(login), Password(password), SwitchRequest(switchRequest)
{
}

TInetStatusThread *TInetStatusThread::Start(const QString &login, const QString &password, TSwitchRequest switchRequest)
{
    auto *thread = new TInetStatusThread(login, password, switchRequest);
    TrackAccountWorker(thread);
    return StartSelfFreeing(thread);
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
    // The fallback is pinged only when StatHost gives -1. If both fail, the URLs stored earlier
    // stay in place.
    if (Ping(provider.StatHost) != -1)
        BuildServerUrls(provider.StatHost);
    else if (Ping(provider.FallbackAddress) == -1)
        ServerReachable = false;
    else
        BuildServerUrls(provider.FallbackAddress);
    ServerReady = NetConnected && ServerReachable && !Login.isEmpty() && !Password.isEmpty();
    // The findings travel in this object's members, so they must be complete before the main
    // thread reads them.
    RunOnMainThread([this] { ApplyResult(); });
}

void TInetStatusThread::ApplyResult()
{
    TAppState &s = AppState();
    s.NetConnected = NetConnected;
    s.ServerReachable = ServerReachable;
    s.ServerReady = ServerReady;
    // ServerReady is handed on, not tested here, so a failed probe still goes through
    // TServerThread.
    if (!Login.isEmpty() || !Password.isEmpty())
        TServerThread::Start(Login, Password, SwitchRequest, ServerReady);
    else
        PresentAccountState();
}
