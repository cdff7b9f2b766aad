// The system's own configuration and state files (/etc, /run, /var/lib),
// read under a root that tests move to a folder of fixtures.
#pragma once

#include <QByteArray>
#include <QString>

// root + absolute; "/etc/x" itself while the root is the real one.
QString SystemFilePath(const QString &absolute);
// At most limit bytes of the file; empty when it cannot be read.
QByteArray ReadSystemFile(const QString &absolute, qint64 limit = 64 * 1024);
// Tests point it at their folder; empty brings back the real root.
void SetSystemRoot(const QString &root);
