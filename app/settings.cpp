/*
 * Moves the application's settings between an ini file and the shared AppState(). Loading reads
 * the file's bytes once and looks each key up in them; saving and creating defaults build one
 * key/value list and write it key by key through TIniFile. The LastMessage number lives in the
 * same section but has its own read and write functions, so loading and saving the settings leave
 * it alone.
 */
#include "app/settings.h"

#include "app/appstate.h"
#include "app/inifile.h"

#include <QFile>

namespace {
const QString kReadError = QStringLiteral("Ошибка чтения ini файла!");
const QString kWriteError = QStringLiteral("Ошибка записи ini файла!");

// The file's bytes; a missing file reads as empty, which is not an error.
bool ReadSettingsBytes(const QString &fileName, QByteArray &content)
{
    // Cleared first, so a missing file reads as empty whatever the caller's array held.
    content.clear();
    if (!QFile::exists(fileName))
        return true;
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    content = f.readAll();
    // readAll returns no status; error() tells a failed read from an empty file.
    return f.error() == QFileDevice::NoError;
}

// def applies only when FindValue gives no value; one it does return, even empty, is kept.
QString ReadString(const QByteArray &content, const QString &key, const QString &def)
{
    return TIniFile::FindValue(content, SettingsSection, key).value_or(def);
}

bool ReadBool(const QByteArray &content, const QString &key, bool def)
{
    return TIniFile::ToBool(TIniFile::FindValue(content, SettingsSection, key), def);
}

struct TSettingValue {
    QString Key;
    QString Value;
};

// The one list of keys that get written; LoadSettings repeats the names, so a new setting must be
// added in both. The four bools sit side by side, and the compiler won't notice two of them
// swapped.
QList<TSettingValue> ValuesOf(const QString &profileDefault, const QString &refreshTime, const QString &minBalance,
                              bool startWithWindows, bool startInTray, bool startOnInet, bool offOnExit,
                              const QString &skinName, const QString &defaultPage)
{
    const auto b = [](bool v) { return v ? QStringLiteral("1") : QStringLiteral("0"); };
    return {
        {QStringLiteral("ProfileDefault"), profileDefault}, {QStringLiteral("RefreshTime"), refreshTime},
        {QStringLiteral("MinBalance"), minBalance},         {QStringLiteral("StartWithWindows"), b(startWithWindows)},
        {QStringLiteral("StartInTray"), b(startInTray)},    {QStringLiteral("StartOnInet"), b(startOnInet)},
        {QStringLiteral("OffOnExit"), b(offOnExit)},        {QStringLiteral("SkinName"), skinName},
        {QStringLiteral("DefaultPage"), defaultPage}};
}

QList<TSettingValue> CurrentValues()
{
    const TAppState &s = AppState();
    return ValuesOf(s.ProfileDefault, s.RefreshTime, s.MinBalance, s.StartWithWindows, s.StartInTray, s.StartOnInet,
                    s.OffOnExit, s.SkinName, s.DefaultPage);
}

QList<TSettingValue> DefaultValues()
{
    using namespace settings_defaults;
    return ValuesOf(ProfileDefault, RefreshTime, MinBalance, StartWithWindows, StartInTray, StartOnInet, OffOnExit,
                    SkinName, DefaultPage);
}

// Stops at the first failed key; keys before it have already been handed to WriteString.
bool WriteAll(const QString &fileName, const QList<TSettingValue> &values)
{
    TIniFile ini(fileName);
    for (const TSettingValue &v : values) {
        if (!ini.WriteString(SettingsSection, v.Key, v.Value))
            return false;
    }
    return true;
}
} // namespace

// Taken from the default list, so it matches what SaveSettings writes, in the same order;
// LastMessage is not among them.
QStringList SettingsKeys()
{
    QStringList keys;
    for (const TSettingValue &v : DefaultValues())
        keys << v.Key;
    return keys;
}

void LoadSettings(const QString &fileName)
{
    using namespace settings_defaults;
    QByteArray content;
    // On a read error the state keeps its former values; a missing file passes and gives the
    // defaults.
    if (!ReadSettingsBytes(fileName, content)) {
        SetLastError(kReadError);
        return;
    }
    TAppState &s = AppState();
    s.ProfileDefault = ReadString(content, QStringLiteral("ProfileDefault"), ProfileDefault);
    // Only an empty ProfileName takes the default, so loading again keeps a profile already
    // chosen.
    if (s.ProfileName.isEmpty())
        s.ProfileName = s.ProfileDefault;
    s.RefreshTime = ReadString(content, QStringLiteral("RefreshTime"), RefreshTime);
    s.MinBalance = ReadString(content, QStringLiteral("MinBalance"), MinBalance);
    s.StartWithWindows = ReadBool(content, QStringLiteral("StartWithWindows"), StartWithWindows);
    s.StartInTray = ReadBool(content, QStringLiteral("StartInTray"), StartInTray);
    s.StartOnInet = ReadBool(content, QStringLiteral("StartOnInet"), StartOnInet);
    s.OffOnExit = ReadBool(content, QStringLiteral("OffOnExit"), OffOnExit);
    s.SkinName = ReadString(content, QStringLiteral("SkinName"), SkinName);
    s.DefaultPage = ReadString(content, QStringLiteral("DefaultPage"), DefaultPage);
}

void SaveSettings(const QString &fileName)
{
    if (!WriteAll(fileName, CurrentValues()))
        SetLastError(kWriteError);
}

// Unlike SaveSettings, failure is only returned; SetLastError is not called here.
bool CreateDefaultSettings(const QString &fileName)
{
    return WriteAll(fileName, DefaultValues());
}

// A failed read gives the default number without setting the last error, so the caller can't tell
// the two apart.
qint32 ReadLastMessage(const QString &fileName)
{
    QByteArray content;
    if (!ReadSettingsBytes(fileName, content))
        return settings_defaults::LastMessage;
    return TIniFile::ToInteger(TIniFile::FindValue(content, SettingsSection, QStringLiteral("LastMessage")),
                               settings_defaults::LastMessage);
}

bool WriteLastMessage(const QString &fileName, qint32 id)
{
    return TIniFile(fileName).WriteInteger(SettingsSection, QStringLiteral("LastMessage"), id);
}
