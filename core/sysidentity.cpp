#include "core/sysidentity.h"

#include "platform/sysinfo.h"

QString OsGenerationDisplayName(TOsGeneration generation)
{
    switch (generation) {
    case osUnknown:
        return QStringLiteral("не определена");
    case osWin95:
        return QStringLiteral("Windows 95");
    case osWin98:
        return QStringLiteral("Windows 98");
    case osWinME:
        return QStringLiteral("Windows ME");
    case osWinNT3:
        return QStringLiteral("Windows NT 3");
    case osWinNT4:
        return QStringLiteral("Windows NT 4");
    case osWin2000:
        return QStringLiteral("Windows 2000");
    case osWinXP:
        return QStringLiteral("Windows XP");
    case osWin2003:
        return QStringLiteral("Windows 2003");
    case osWinVista:
        return QStringLiteral("Windows Vista");
    case osLinux:
        return QStringLiteral("Linux");
    }
    return QStringLiteral("не определена");
}

TOsGeneration OsGenerationFromVersion(int platformId, unsigned major, unsigned minor)
{
    // First matching row wins, as in the version table.
    if (major == 3)
        return osWinNT3;
    if (major == 4 && minor == 0)
        return platformId == PlatformNT ? osWinNT4 : osWin95;
    if (major == 4 && minor == 10)
        return osWin98;
    if (major == 4 && minor == 90)
        return osWinME;
    if (major == 5 && minor == 0)
        return osWin2000;
    if (major == 5 && minor == 1)
        return osWinXP;
    if (major == 5 && minor == 2)
        return osWin2003;
    if (major == 6 && minor == 0)
        return osWinVista;
    if (major == 6 && minor == 1)
        return osWinXP;
    if (major == 6 && minor == 2)
        return osWin2003;
    return osUnknown;
}

QString ComposeOsName(TOsGeneration generation, unsigned major, unsigned minor, unsigned build)
{
    return (OsGenerationDisplayName(generation) + QStringLiteral(" %1.%2.%3").arg(major).arg(minor).arg(build))
        .left(SysIdentityTextLimit);
}

void FillWindowsIdentity(const TWindowsVersion &version, TSysIdentity &identity)
{
    identity.OsGeneration = osUnknown;
    identity.OsName = OsGenerationDisplayName(osUnknown);
    if (version.PlatformId == PlatformWin32s)
        return;
    identity.OsGeneration = OsGenerationFromVersion(version.PlatformId, version.Major, version.Minor);
    identity.OsName = ComposeOsName(identity.OsGeneration, version.Major, version.Minor, version.Build);
    identity.OsServicePack = version.CsdVersion.left(SysIdentityTextLimit);
}

QString GetLoggedOnUserName()
{
    return SystemLoginName().left(SysIdentityTextLimit);
}

namespace {
std::function<void(TSysIdentity &)> &ProbeOverride()
{
    static std::function<void(TSysIdentity &)> probe;
    return probe;
}
} // namespace

void OverrideSysIdentityProbe(std::function<void(TSysIdentity &)> probe)
{
    ProbeOverride() = std::move(probe);
}

void ProbeSysIdentity(TSysIdentity &identity)
{
    if (ProbeOverride()) {
        ProbeOverride()(identity);
        return;
    }
    identity.OsGeneration = osUnknown;
    identity.OsName = OsGenerationDisplayName(osUnknown);
    const TKernelVersion kernel = RunningKernelVersion();
    if (kernel.Valid) {
        identity.OsGeneration = osLinux;
        identity.OsName = ComposeOsName(osLinux, kernel.Major, kernel.Minor, kernel.Patch);
    }
    identity.UserName = GetLoggedOnUserName();
    identity.ComputerName = SystemHostName().left(SysIdentityTextLimit);
    identity.OsServicePack = OsReleasePrettyName().left(SysIdentityTextLimit);
}
