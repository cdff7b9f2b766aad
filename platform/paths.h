// Where the program keeps its files, following the XDG base directories.
#pragma once

#include <QString>

QString XdgConfigHome(); // $XDG_CONFIG_HOME or ~/.config
QString XdgCacheHome();  // $XDG_CACHE_HOME or ~/.cache
QString XdgDataHome();   // $XDG_DATA_HOME or ~/.local/share
QString XdgRuntimeDir(); // $XDG_RUNTIME_DIR; empty when unset or unusable
QString RunningExecutablePath();

enum class TPrivateDirStatus { Ok, NotADirectory, IsSymlink, ForeignOwner, CannotCreate, CannotTighten };

// Makes sure path is a real folder owned by us with mode 0700 (creating the
// parents as needed). A symlink or a folder of another user is refused.
TPrivateDirStatus EnsurePrivateDir(const QString &path);
QString PrivateDirStatusText(TPrivateDirStatus status, const QString &path);
