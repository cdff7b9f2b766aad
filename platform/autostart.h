// Starting with the desktop session: XDG autostart entries.
#pragma once

#include <QString>

// The user's autostart folder ($XDG_CONFIG_HOME/autostart) and the
// all-users one (/etc/xdg/autostart).
QString UserAutostartFolder();
QString SystemAutostartFolder();
// Tests point the all-users folder somewhere harmless.
void OverrideSystemAutostartFolder(const QString &folder);

// The name of the installed application icon (hicolor theme), the same as the
// launcher's.
inline const QString ApplicationIconName = QStringLiteral("kvtquelt");

// The contents of a .desktop entry that starts exePath in workDir.
QByteArray AutostartEntry(const QString &name, const QString &exePath, const QString &workDir);

// Quotes one argument for an Exec line so that no character in it can be
// taken as a field code, a separator or another argument.
QString QuoteExecArgument(const QString &arg);
