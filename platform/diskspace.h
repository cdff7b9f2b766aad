// Free room on the file system that holds a path.
#pragma once

#include <QString>
#include <QtGlobal>

#include <functional>

// Bytes an unprivileged process may still write on the file system holding
// path (a file or a folder); -1 when that cannot be found out.
qint64 FreeDiskBytes(const QString &path);

// Lets tests pretend the disk is nearly full. An empty function clears it.
void SetFreeDiskBytesOverride(std::function<qint64(const QString &path)> probe);
