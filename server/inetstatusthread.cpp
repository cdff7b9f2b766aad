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
    if (!Login.isEmpty() || !Password.isEmpty())
        TServerThread::Start(Login, Password, SwitchRequest, ServerReady);
    else
        PresentAccountState();
}
