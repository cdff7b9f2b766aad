// The system's own configuration and state files (/etc, /run, /var/lib),
// read under a root that tests move to a folder of fixtures.
#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QString>

// root + absolute; "/etc/x" itself while the root is the real one.
QString SystemFilePath(const QString &absolute);
// At most limit bytes of the file; empty when it cannot be read.
QByteArray ReadSystemFile(const QString &absolute, qint64 limit = 64 * 1024);
// At most limit bytes from the device, read in pieces: QIODevice::read(limit)
// would take a buffer of the whole limit first, and malloc, once such a block
// comes back, keeps far more of the heap for good.
QByteArray ReadAtMost(QIODevice &device, qint64 limit);
// Tests point it at their folder; empty brings back the real root.
void SetSystemRoot(const QString &root);
