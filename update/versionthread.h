// The version check off the main thread: a web host that does not answer
// must not freeze the window for the transport's timeout.
#pragma once

#include <QThread>

class TVersionCheckThread : public QThread {
    Q_OBJECT

public:
    // Frees itself when it ends.
    TVersionCheckThread();
    ~TVersionCheckThread() override;
    static int Running();

signals:
    // From the worker; queued to receivers on the main thread. announced:
    // the version the web host names when it is newer.
    void checked(bool newer, const QString &announced);

protected:
    void run() override;
};

// Whether the main window checks at start-up. Tests that are not about
// updates switch it off, so their request logs stay their own.
bool UpdateCheckAtStart();
void SetUpdateCheckAtStart(bool enabled);
