// Who and what the program runs on, probed once at start-up.
#pragma once

#include <QString>

#include <functional>

enum TOsGeneration : quint8 {
    osUnknown = 0,
    osWin95 = 1,
    osWin98 = 2,
    osWinME = 3,
    osWinNT3 = 4,
    osWinNT4 = 5,
    osWin2000 = 6,
    osWinXP = 7,
    osWin2003 = 8,
    osWinVista = 9,
    osLinux = 10,
};

struct TSysIdentity {
    TOsGeneration OsGeneration = osUnknown;
    QString OsName;
    QString OsServicePack;
    QString ComputerName;
    QString UserName;
};

inline constexpr int SysIdentityTextLimit = 250;

// Windows platform ids as the version query reports them.
inline constexpr int PlatformWin32s = 0;
inline constexpr int PlatformWindows = 1;
inline constexpr int PlatformNT = 2;

QString OsGenerationDisplayName(TOsGeneration generation);
TOsGeneration OsGenerationFromVersion(int platformId, unsigned major, unsigned minor);
QString ComposeOsName(TOsGeneration generation, unsigned major, unsigned minor, unsigned build);

struct TWindowsVersion {
    int PlatformId = PlatformNT;
    unsigned Major = 0;
    unsigned Minor = 0;
    unsigned Build = 0;
    QString CsdVersion;
};

// The Windows composition, kept for the version table.
void FillWindowsIdentity(const TWindowsVersion &version, TSysIdentity &identity);

void ProbeSysIdentity(TSysIdentity &identity);
// Tests stand in for the system being probed; null restores the real probe.
void OverrideSysIdentityProbe(std::function<void(TSysIdentity &)> probe);
QString GetLoggedOnUserName();
