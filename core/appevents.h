// What the core asks of the windows, as signals on one object: the windows
// connect to it, the core never holds a window.
#pragma once

#include "platform/tray.h"

#include <QObject>
#include <QString>

class TAppEvents : public QObject {
    Q_OBJECT

public:
    // Emits passwordNeeded; false when nobody gave a password.
    bool AskPassword(const QString &profileCaption, QString &password);

signals:
    // A probe and exchange ended: present the account anew.
    void accountStateChanged();
    // The profile keeps no password: a connected window asks for it, sets
    // *given and fills *password. Connect it directly (same thread).
    void passwordNeeded(const QString &profileCaption, QString *password, bool *given);

    // Notices for the tray and the message dialog.
    void trayHintChanged(const QString &hint);
    // The account's balloons; the new-messages balloon has a slot of its own.
    void balloonShown(const QString &title, const QString &text, TBalloonKind kind, int seconds, TUrgency urgency,
                      TBalloonAction action);
    void balloonHidden();
    void messageShown(TMessageType type, const QString &title, const QString &text);

    // The settings' refresh period: (re)start the refresh timer with it.
    void refreshPeriodChanged(int milliseconds);
};

TAppEvents &AppEvents();
