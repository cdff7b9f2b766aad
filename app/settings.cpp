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
    content.clear();
    if (!QFile::exists(fileName))
        return true;
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    content = f.readAll();
    return f.error() == QFileDevice::NoError;
}

QString ReadString(const QByteArray &content, const QString &key, const QString &def)
{
    return TIniFile::FindValue(content, SettingsSection, key).value_or(def);
}

bool ReadBool(const QByteArray &content, const QString &key, bool def)
{
    const auto v = TIniFile::FindValue(content, SettingsSection, key);
    if (!v)
        return def;
    bool ok = false;
    const qlonglong n = v->toLongLong(&ok);
    return ok ? n != 0 : def;
}

struct TSettingValue {
    QString Key;
    QString Value;
};

QList<TSettingValue> CurrentValues()
{
    const TAppState &s = AppState();
    const auto b = [](bool v) { return v ? QStringLiteral("1") : QStringLiteral("0"); };
    return {{QStringLiteral("ProfileDefault"), s.ProfileDefault}, {QStringLiteral("RefreshTime"), s.RefreshTime},
            {QStringLiteral("MinBalance"), s.MinBalance},         {QStringLiteral("StartWithWindows"), b(s.StartWithWindows)},
            {QStringLiteral("StartInTray"), b(s.StartInTray)},    {QStringLiteral("StartOnInet"), b(s.StartOnInet)},
            {QStringLiteral("OffOnExit"), b(s.OffOnExit)},        {QStringLiteral("SkinName"), s.SkinName},
            {QStringLiteral("DefaultPage"), s.DefaultPage}};
}

QList<TSettingValue> DefaultValues()
{
    using namespace settings_defaults;
    const auto b = [](bool v) { return v ? QStringLiteral("1") : QStringLiteral("0"); };
    return {{QStringLiteral("ProfileDefault"), ProfileDefault}, {QStringLiteral("RefreshTime"), RefreshTime},
            {QStringLiteral("MinBalance"), MinBalance},         {QStringLiteral("StartWithWindows"), b(StartWithWindows)},
            {QStringLiteral("StartInTray"), b(StartInTray)},    {QStringLiteral("StartOnInet"), b(StartOnInet)},
            {QStringLiteral("OffOnExit"), b(OffOnExit)},        {QStringLiteral("SkinName"), SkinName},
            {QStringLiteral("DefaultPage"), DefaultPage}};
}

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
    if (!ReadSettingsBytes(fileName, content)) {
        SetLastError(kReadError);
        return;
    }
    TAppState &s = AppState();
    s.ProfileDefault = ReadString(content, QStringLiteral("ProfileDefault"), ProfileDefault);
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

bool CreateDefaultSettings(const QString &fileName)
{
    return WriteAll(fileName, DefaultValues());
}

qint32 ReadLastMessage(const QString &fileName)
{
    QByteArray content;
    if (!ReadSettingsBytes(fileName, content))
        return settings_defaults::LastMessage;
    const auto v = TIniFile::FindValue(content, SettingsSection, QStringLiteral("LastMessage"));
    if (!v)
        return settings_defaults::LastMessage;
    bool ok = false;
    const qint32 n = v->toInt(&ok);
    return ok ? n : settings_defaults::LastMessage;
}

bool WriteLastMessage(const QString &fileName, qint32 id)
{
    return TIniFile(fileName).WriteInteger(SettingsSection, QStringLiteral("LastMessage"), id);
}
