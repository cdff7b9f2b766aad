#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A private session bus that lets every user in, as a misconfigured one
// might: what the program itself must then refuse is left to it. Callers
// run dbus-send on it as another user through setpriv (root only).
class TOpenBus {
public:
    TOpenBus() = default;
    TOpenBus(const TOpenBus &) = delete;
    TOpenBus &operator=(const TOpenBus &) = delete;
    ~TOpenBus();

    // Empty when the calls can be made here; otherwise why not (a reason to skip).
    static QString Unavailable();
    // Starts the daemon; false when it does not come up.
    bool Start();
    QString Address() const { return address_; }

    struct TReply {
        bool Ended = false;
        QString Out;
        QString Err;
    };
    // dbus-send --print-reply ARGS on this bus, as USER (setpriv's options).
    TReply SendAs(const QStringList &user, const QStringList &args) const;

    static QStringList AnotherUser() { return {"--reuid=65534", "--regid=65534", "--clear-groups"}; }
    static QStringList Ourselves() { return {"--reuid=0"}; }

private:
    QTemporaryDir dir_;
    QProcess daemon_;
    QString address_;
};
