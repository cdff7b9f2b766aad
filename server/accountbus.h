// The account on the session bus, for status bars and scripts: object
// /org/kvtquelt/Account, interface org.kvtquelt.Account1, on the bus name the
// running copy owns. Read-only properties, a change signal only on change,
// and the tray's refresh and switch commands. Only callers of our own user
// are answered. `kvtquelt --status` reads it with launcher/accountstatus.h.
#pragma once

#include "launcher/accountstatus.h"
#include "server/endpoints.h"

#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QDate>
#include <QHash>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <optional>

struct TAppState;

inline const QString AccountObjectPath = QString::fromLatin1(AccountObjectPathName);
inline const QString AccountInterface = QString::fromLatin1(AccountInterfaceName);

// What the object shows; every field is one property.
struct TAccountSnapshot {
    double Balance = 0;
    double Credit = 0;
    bool Blocked = false;
    bool InternetOn = false;
    QString Profile;
    qint64 Updated = 0;                        // Unix seconds of the last answer; 0 before the first
    QString Forecast;                          // ISO date, or empty
    QString State = QStringLiteral("offline"); // ok, low, blocked, off, offline

    QVariantMap Properties() const;
};

// The snapshot after an account presentation: the last answer's values when
// the exchange worked (updated then is now), the earlier values and
// "offline" when it failed. The forecast is left as it was: it comes later,
// from the history's worker.
TAccountSnapshot NextSnapshot(const TAccountSnapshot &previous, const TAppState &s, qint64 now);
// The properties whose values differ.
QVariantMap ChangedProperties(const TAccountSnapshot &before, const TAccountSnapshot &after);

class TAccountBus : public QDBusVirtualObject {
    Q_OBJECT

public:
    explicit TAccountBus(QObject *parent = nullptr);
    ~TAccountBus() override;

    // Exports the object on bus (the connection that owns our name); false
    // when it cannot. It then follows AppEvents().accountStateChanged.
    bool Register(QDBusConnection bus);
    // Takes the state again; signals what changed.
    void Update();
    const TAccountSnapshot &Snapshot() const { return snapshot_; }

    QString introspect(const QString &path) const override;
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override;

public slots:
    // A forecast made for login and threshold (an invalid date: none). Shown
    // only while they are still the state's login and low-balance threshold.
    void SetForecast(const QString &login, int threshold, const QDate &date);
    // After the login or the threshold may have changed: a forecast made for
    // others is dropped at once, and forecastWanted asks for the right one.
    // Update does it too.
    void CheckForecast();

signals:
    // The forecast shown was made for another login or threshold.
    void forecastWanted(const QString &login, int threshold);

private:
    struct TForecastKey {
        QString Login;
        int Threshold = 0;
        bool operator==(const TForecastKey &) const = default;
    };

    bool CallerIsOurs(const QDBusMessage &message, const QDBusConnection &connection);
    // Drops next's forecast when it was made for another key than the
    // state's; true when one should be asked for.
    bool DropStaleForecast(TAccountSnapshot &next);
    // Makes next the snapshot and signals what changed.
    void Publish(const TAccountSnapshot &next);

    TAccountSnapshot snapshot_;
    // What the forecast shown is for; none before the first one came, so
    // that start-up asks the history nothing.
    std::optional<TForecastKey> forecastFor_;
    QString connectionName_;
    bool registered_ = false;
    // Unique bus names are never reused, so a verdict holds for the name's life.
    QHash<QString, bool> callers_;
};
