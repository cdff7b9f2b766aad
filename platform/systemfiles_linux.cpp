/*
 * Reads files in 16 KiB pieces up to a limit, under a movable root guarded by a mutex.
 */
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
    return ReadAtMost(f, limit);
}

QByteArray ReadAtMost(QIODevice &device, qint64 limit)
{
    constexpr qint64 kPiece = 16 * 1024;
    QByteArray out;
    while (out.size() < limit) {
        const qsizetype had = out.size();
        const qint64 want = qMin(kPiece, limit - had);
        out.resize(had + qsizetype(want));
        const qint64 got = device.read(out.data() + had, want);
        // Cut back to what arrived; an error's -1 counts as 0, and the pieces read before it are
        // kept.
        out.resize(had + qsizetype(qMax<qint64>(got, 0)));
        if (got <= 0)
            break;
    }
    out.squeeze();
    return out;
}

void SetSystemRoot(const QString &newRoot)
{
    QMutexLocker locker(&rootLock);
    root = newRoot;
    // Paths bring their own leading slash: "/fix/" and "/etc/x" give "/fix/etc/x". A root of "/"
    // ends up empty, the real one.
    while (root.endsWith(u'/'))
        root.chop(1);
}
