#include "core/settings.h"

#include "core/appstate.h"
#include "core/inifile.h"

namespace {
const QString kReadError = QStringLiteral("Ошибка чтения ini файла!");
const QString kWriteError = QStringLiteral("Ошибка записи ini файла!");

// The file's bytes; a missing file reads as empty, which is not an error.
bool ReadSettingsBytes(const QString &fileName, QByteArray &content)
{
    return TIniFile::ReadFileBytes(fileName, content);
}

QString ReadString(const QHash<QString, QString> &values, const QString &key, const QString &def)
{
    return values.value(key.toCaseFolded(), def);
}

bool ReadBool(const QHash<QString, QString> &values, const QString &key, bool def)
{
    const auto it = values.constFind(key.toCaseFolded());
    return TIniFile::ToBool(it == values.cend() ? std::nullopt : std::optional<QString>(*it), def);
}

using TSettingValue = TIniValue;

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

// One read and one replace for all keys: either every key is written or the
// file stays as it was.
bool WriteAll(const QString &fileName, const QList<TSettingValue> &values)
{
    return TIniFile(fileName).WriteValues(SettingsSection, values);
}
} // namespace

QStringList SettingsKeys()
{
    QStringList keys;
    for (const TSettingValue &v : DefaultValues())
        keys << v.Key;
    return keys;
}

bool LoadSettings(const QString &fileName)
{
    using namespace settings_defaults;
    QByteArray content;
    if (!ReadSettingsBytes(fileName, content)) {
        SetLastError(kReadError);
        return false;
    }
    const QHash<QString, QString> values = TIniFile::SectionValues(content, SettingsSection);
    TAppState &s = AppState();
    s.ProfileDefault = ReadString(values, QStringLiteral("ProfileDefault"), ProfileDefault);
    if (s.ProfileName.isEmpty())
        s.ProfileName = s.ProfileDefault;
    s.RefreshTime = ReadString(values, QStringLiteral("RefreshTime"), RefreshTime);
    s.MinBalance = ReadString(values, QStringLiteral("MinBalance"), MinBalance);
    s.StartWithWindows = ReadBool(values, QStringLiteral("StartWithWindows"), StartWithWindows);
    s.StartInTray = ReadBool(values, QStringLiteral("StartInTray"), StartInTray);
    s.StartOnInet = ReadBool(values, QStringLiteral("StartOnInet"), StartOnInet);
    s.OffOnExit = ReadBool(values, QStringLiteral("OffOnExit"), OffOnExit);
    s.SkinName = ReadString(values, QStringLiteral("SkinName"), SkinName);
    s.DefaultPage = ReadString(values, QStringLiteral("DefaultPage"), DefaultPage);
    return true;
}

bool SaveSettings(const QString &fileName)
{
    if (WriteAll(fileName, CurrentValues()))
        return true;
    SetLastError(kWriteError);
    return false;
}

bool CreateDefaultSettings(const QString &fileName)
{
    return WriteAll(fileName, DefaultValues());
}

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
