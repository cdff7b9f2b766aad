// A second start asks the running copy, over the session D-Bus, to show its
// main window.
#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QObject>
#include <QString>

#include <functional>

inline const QString ActivationServiceName = QStringLiteral("org.kvtquelt.Tray");
inline const QString ActivationObjectPath = QStringLiteral("/org/kvtquelt/Tray");
inline const QString ActivationInterface = QStringLiteral("org.kvtquelt.Tray");

// True when a session bus is known to exist: its address is set, or the
// per-user bus socket is there. Without one we never connect, so libdbus does
// not autolaunch a bus for us.
bool SessionBusKnown();

// The running copy's side: the object at ActivationObjectPath whose Activate
// method calls onActivate, for callers of our own user only.
class TActivationService : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kvtquelt.Tray")

public:
    explicit TActivationService(std::function<void()> onActivate, QObject *parent = nullptr);
    ~TActivationService() override;

    // Exports the object and takes the service name on the session bus;
    // false when there is no bus or the name is taken.
    bool Register();
    // The same on a given connection (tests use a private bus).
    bool Register(QDBusConnection bus);

public slots:
    Q_SCRIPTABLE void Activate();

private:
    std::function<void()> onActivate_;
    QString connectionName_;
    bool registered_ = false;
};

// The second copy's side: asks the running copy to show its window. False
// when there is no session bus, nobody answers within timeoutMs, or the call
// is refused.
bool ActivateRunningInstance(int timeoutMs = 2000);
