// The internet switch-off sent as the program ends, when the settings ask
// for it. A server that stalls must not keep the program from ending: the
// request runs on a thread of its own and the exit waits for it a while only.
#pragma once

#include <QString>

inline constexpr int ExitSwitchWaitMs = 5000;

// Sends the switch-off for login from a detached thread and waits for the
// answer at most waitMs, blocking the calling (main) thread. True when a
// complete answer came in time. The sender holds copies of all it needs, so
// it may outlive the caller and the program's teardown.
bool SwitchOffBeforeExit(const QString &login, const QString &password, int waitMs = ExitSwitchWaitMs);

// Senders started above whose transfer has not ended yet (tests wait for none).
int ExitSwitchSendersRunning();
