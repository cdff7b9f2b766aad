// Single-instance guard: an exclusive flock on a per-session lock file.
#pragma once

#include <QString>

class TInstanceLock {
public:
    TInstanceLock() = default;
    ~TInstanceLock();
    TInstanceLock(const TInstanceLock &) = delete;
    TInstanceLock &operator=(const TInstanceLock &) = delete;

    // Takes the lock named name in folder; false when another process holds
    // it or the lock file cannot be opened. The kernel drops the lock when the
    // process ends, so a crashed copy never blocks a start.
    bool Acquire(const QString &folder, const QString &name);
    void Release();
    bool Held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// The folder for lock files: $XDG_RUNTIME_DIR, or a private per-user folder.
QString InstanceLockFolder();
