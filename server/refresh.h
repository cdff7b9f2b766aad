// Every refresh of the account state starts here: credentials, the
// connectivity probe on a worker thread, then the status exchange.
#pragma once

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

// The password prompt: gets "profile (login)" for its label; returns true
// with the typed password on OK. Set by the windows.
void SetPasswordPrompt(std::function<bool(const QString &profileCaption, QString &password)> prompt);

// switchValue: "" status only, "1" switch internet on first, "0" off first.
void RequestAccountStatus(const QString &switchValue);

class TInetStatusThread : public QThread {
    Q_OBJECT

public:
    static TInetStatusThread *Start(const QString &login, const QString &password, const QString &switchValue);

    bool NetConnected = false;
    bool ServerReachable = false;
    bool ServerReady = false;
    QString Login;
    QString Password;
    QString SwitchValue;

    void Execute();

protected:
    void run() override;

private:
    TInetStatusThread(const QString &login, const QString &password, const QString &switchValue);
    void ApplyResult();
};
