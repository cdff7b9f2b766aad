// The one process-wide state record, owned by the main thread.
#pragma once

#include "core/sysidentity.h"

#include <QMutex>
#include <QString>

#include <atomic>
#include <memory>

// An account value that the last exchange did not deliver.
inline constexpr float NotReceived = -10.0f;

// The five server URL templates, always handled as one complete set.
struct TServerUrls {
    QString StatusUrlTemplate;
    QString SwitchUrlTemplate;
    QString StatUrlTemplate;
    QString DetailStatUrlTemplate;
    QString MessagesUrlTemplate;
};

enum class TAppError { None, Failed, NoProfiles };

struct TAppState {
    bool NetConnected = false;
    bool ServerReachable = false;
    bool ServerReady = false;

    QString AppTitle;
    QString AppDir; // ends with "/"
    QString ExePath;
    QString ProfilesDir; // ends with "/"
    QString IniFileName;
    QString FeedListFileName;
    QString TempDir; // ends with "/"; empty when no private folder could be had
    QString NewsPageFile;
    QString MessagesPageFile;
    QString DetailStatFile;
    QString InstallerFile;
    QString BlankPageFile;
    QString LogoFile;

    QString Login;
    QString Password;
    bool SavePassword = false;
    QString ProfileName;

    // Mirror of the "Options" section of main.ini.
    QString ProfileDefault;
    QString RefreshTime;
    QString MinBalance;
    bool StartWithWindows = false;
    bool StartInTray = false;
    bool StartOnInet = false;
    bool OffOnExit = false;
    QString SkinName;
    QString DefaultPage;

    float IsBlocked = 0.0f;
    float Credit = 0.0f;
    float Balance = 0.0f;
    float IntStatus = 0.0f;

    qint32 LastSeenMessageId = 0;
    qint32 NewestMessageId = 0;
    bool UnreadMessages = false;

    bool ExitRequested = false;
    std::atomic<bool> UpdateCancelled{false};
    std::atomic<bool> UpdateDownloaded{false};

    bool LastErrorFlag = false;
    QString LastErrorText;
    // What kind of failure the text tells of, for callers that act on it.
    TAppError LastErrorCode = TAppError::None;

    TSysIdentity SysIdentity;

    // The URL templates are written by the probe's worker thread and read
    // everywhere; the lock makes every reader see one complete set.
    TServerUrls ServerUrls() const;
    void SetServerUrls(const TServerUrls &urls);

private:
    mutable QMutex urlsLock_;
    TServerUrls urls_;
};

TAppState &AppState();

// Starts over with a fresh record (every string empty, every number zero).
// Used by tests; the program itself has one record for its whole life.
void ResetAppState();

// The shared error pattern: operations set the flag and a Russian text.
void SetLastError(const QString &text, TAppError code = TAppError::Failed);
void ClearLastError();
