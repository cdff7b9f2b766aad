#include "app/applysettings.h"

#include "core/appevents.h"
#include "core/appinit.h"
#include "core/appstate.h"
#include "core/settings.h"
#include "core/skinengine.h"
#include "platform/autostart.h"
#include "platform/safefile.h"
#include "profiles/profilefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>

namespace {

constexpr int kDefaultRefreshMinutes = 15;

QString EntryFileName(const QString &folder)
{
    return folder + u'/' + AppState().AppTitle + QStringLiteral(".desktop");
}

void WriteEntry(const QString &path)
{
    // Failures here have no effect and no message; the entry is whole or absent.
    const TAppState &s = AppState();
    ReplaceFile(path, AutostartEntry(s.AppTitle, s.ExePath, s.AppDir));
}
} // namespace

int RefreshMinutes(const QString &refreshTime)
{
    bool ok = false;
    const int minutes = refreshTime.left(2).toInt(&ok);
    return ok && minutes > 0 ? minutes : kDefaultRefreshMinutes;
}

void RegisterFirewallException() {}

bool SetAutostartShortcut(bool enabled)
{
    bool ok = true;
    const QString userFolder = UserAutostartFolder();
    if (QDir().mkpath(userFolder) && QFileInfo(userFolder).isDir()) {
        const QString path = EntryFileName(userFolder);
        if (enabled) {
            // An entry already there is left as it is, whatever it runs.
            if (!PathEntryExists(path))
                WriteEntry(path);
        } else if (QFileInfo::exists(path) || QFileInfo(path).isSymLink()) {
            QFile::remove(path);
        }
    } else {
        SetLastError(QStringLiteral("Ошибка работы с реестром!"));
        ok = false;
    }

    // The all-users folder is only ever cleaned, where we may write to it.
    const QString systemFolder = SystemAutostartFolder();
    if (QFileInfo(systemFolder).isWritable()) {
        const QString path = EntryFileName(systemFolder);
        if (QFileInfo::exists(path))
            QFile::remove(path);
    }
    return ok;
}

bool ApplySettings(const QString &fileName)
{
    TAppState &s = AppState();
    // An error still pending from before stops here too, unseen no more.
    if (!LoadSettings(fileName) || s.LastErrorFlag)
        return false;
    RegisterFirewallException();

    if (!ProfileFileExists(s.ProfileDefault)) {
        QStringList profiles;
        if (!ListProfiles(profiles))
            return false;
        s.ProfileDefault = profiles.value(0);
        if (!SaveSettings(fileName) || !LoadSettings(fileName))
            return false;
        // The missing profile cannot be used; the new default is, from now on.
        if (!ProfileFileExists(s.ProfileName))
            s.ProfileName = s.ProfileDefault;
    }

    // A failure here is reported, but the rest still applies.
    const bool profileRead = ReadProfile(s.ProfileName, s.Login, s.Password, s.SavePassword);

    SkinEngine().SetActiveSkin(s.SkinName);

    emit AppEvents().refreshPeriodChanged(RefreshMinutes(s.RefreshTime) * 60000);

    WritePageResources();
    const bool autostartSet = SetAutostartShortcut(s.StartWithWindows);
    return profileRead && autostartSet;
}
