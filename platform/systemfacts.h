// Facts the system's services give over D-Bus (NetworkManager,
// systemd-resolved, systemd). A call to a busy or hung service may take long,
// so the window reads the last gathered facts and they are gathered again in
// the background.
#pragma once

#include <QHash>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>

struct TNmDeviceFacts {
    QString Interface;
    QString ConnectionName; // the active connection's name; empty when none
    bool Dhcp4 = false;     // the device's IPv4 came from DHCP
    QString DhcpServer;
    bool operator==(const TNmDeviceFacts &) const = default;
};

struct TSystemFacts {
    bool Gathered = false;
    bool NetworkManagerRuns = false;
    QList<TNmDeviceFacts> Devices;
    bool ResolvedRuns = false;
    QStringList ResolvedDns;                  // in the resolver's order
    QHash<QString, QString> UnitActiveStates; // unit -> ActiveState; "" unknown
    bool operator==(const TSystemFacts &) const = default;
};

// Asks the services now, each call waiting at most callTimeoutMs and the whole
// gathering at most about totalBudgetMs. Any thread.
TSystemFacts GatherSystemFacts(const QStringList &units, int callTimeoutMs = 300, int totalBudgetMs = 1500);
// One unit's ActiveState ("active", "inactive", ...), asked now; empty when
// systemd cannot be asked.
QString QueryUnitActiveState(const QString &unit, int timeoutMs = 500);

class TSystemFactsCache : public QObject {
    Q_OBJECT

public:
    // Lives on the main thread for the rest of the process.
    static TSystemFactsCache &Instance();

    // The last gathered facts; starts a background gathering when they are
    // older than the refresh interval (or none were gathered yet).
    TSystemFacts Snapshot();
    // Units whose state is gathered from now on.
    void WatchUnits(const QStringList &units);

signals:
    // New facts differ from the previous ones (main thread).
    void changed();

private:
    TSystemFactsCache() = default;
    void StartGathering();
    void Deliver(const TSystemFacts &facts);

    QMutex lock_;
    TSystemFacts facts_;
    QStringList units_;
    bool running_ = false;
    bool unitsAdded_ = false; // asked for since the last gathering began
    std::chrono::steady_clock::time_point gatheredAt_{};
};
