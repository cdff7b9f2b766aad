// The "Options" section of main.ini, mirrored in TAppState.
#pragma once

#include <QString>
#include <QStringList>

inline const QString SettingsSection = QStringLiteral("Options");

namespace settings_defaults {
inline const QString ProfileDefault;
inline const QString RefreshTime = QStringLiteral("15 минут");
inline const QString MinBalance = QStringLiteral("149");
inline constexpr bool StartWithWindows = true;
inline constexpr bool StartInTray = true;
inline constexpr bool StartOnInet = true;
inline constexpr bool OffOnExit = true;
inline const QString SkinName = QStringLiteral("Vista (внутренний)");
inline const QString DefaultPage = QStringLiteral("Новости");
inline constexpr qint32 LastMessage = -1;
} // namespace settings_defaults

// The nine keys in the order they are read and written.
QStringList SettingsKeys();

// False (with the last error set) when the file could not be read or written.
bool LoadSettings(const QString &fileName);
bool SaveSettings(const QString &fileName);
bool CreateDefaultSettings(const QString &fileName);
qint32 ReadLastMessage(const QString &fileName);
bool WriteLastMessage(const QString &fileName, qint32 id);
