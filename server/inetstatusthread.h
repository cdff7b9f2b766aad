// Every refresh of the account state starts here: credentials, the
// connectivity probe on a worker thread, then the status exchange.
#pragma once

#include "server/endpoints.h"

#include <QString>
#include <QThread>

#include <functional>

bool QueryInternetConnection();

// Seams of the probe, so tests can make a host silent without sending
// anything anywhere. Null members restore the real ones.
struct TProbeSeams {
    std::function<qint32(const QString &host)> Ping;
    std::function<bool()> Connected;
};
void SetProbeSeams(const TProbeSeams &seams);

// "host", "host:port" or "[v6]:port" names this machine: localhost or 127/8.
bool IsLoopbackHost(const QString &hostPort);
// Whether there is a network to reach the provider by: what the system
// reports, or, for an edition whose hosts all live on this machine (the demo
// and the tests), the loopback interface.
bool NetworkForProvider(bool systemReports, const QString &statHost, const QString &fallback, bool loopbackUp);

// The one entry of every refresh and switch. A profile without a password
// asks for one through AppEvents().passwordNeeded.
void RequestAccountStatus(TSwitchRequest switchRequest);

class TInetStatusThread : public QThread {
    Q_OBJECT

public:
    static TInetStatusThread *Start(const QString &login, const QString &password, TSwitchRequest switchRequest);

    bool NetConnected = false;
    bool ServerReachable = false;
    bool ServerReady = false;
    QString Login;
    QString Password;
    TSwitchRequest SwitchRequest;

    void Execute();

protected:
    void run() override;

private:
    TInetStatusThread(const QString &login, const QString &password, TSwitchRequest switchRequest);
    void ApplyResult();
};
