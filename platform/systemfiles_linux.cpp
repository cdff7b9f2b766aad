#include "platform/systemfiles.h"

#include <QFile>
#include <QMutex>

namespace {
QMutex rootLock;
QString root; // empty: "/"
} // namespace

QString SystemFilePath(const QString &absolute)
{
    QMutexLocker locker(&rootLock);
    return root.isEmpty() ? absolute : root + absolute;
}

QByteArray ReadSystemFile(const QString &absolute, qint64 limit)
{
    QFile f(SystemFilePath(absolute));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.read(limit);
}

void SetSystemRoot(const QString &newRoot)
{
    QMutexLocker locker(&rootLock);
    root = newRoot;
    while (root.endsWith(u'/'))
        root.chop(1);
}
