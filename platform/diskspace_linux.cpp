/*
 * Measures free room with statvfs, unless a probe set through the override answers first. The
 * mutex guards the probe against being replaced while it is read or run.
 */
#include "platform/diskspace.h"

#include <QFile>
#include <QFileInfo>

#include <limits>
#include <mutex>

#include <sys/statvfs.h>

namespace {
std::mutex g_overrideLock;
std::function<qint64(const QString &)> g_override;
} // namespace

void SetFreeDiskBytesOverride(std::function<qint64(const QString &path)> probe)
{
    const std::lock_guard<std::mutex> guard(g_overrideLock);
    g_override = std::move(probe);
}

qint64 FreeDiskBytes(const QString &path)
{
    {
        const std::lock_guard<std::mutex> guard(g_overrideLock);
        // The probe runs with the lock held, so it must not set the override itself: the mutex is
        // not recursive.
        if (g_override)
            return g_override(path);
    }
    // A file that does not exist yet: ask about its folder.
    QString probe = path;
    if (!QFileInfo::exists(probe))
        probe = QFileInfo(path).absolutePath();
    struct statvfs st {};
    if (statvfs(QFile::encodeName(probe).constData(), &st) != 0)
        return -1;
    // f_bavail leaves out blocks reserved for root and counts in units of f_frsize, so 1000 blocks
    // of 4096 give 4096000 bytes.
    const unsigned long long bytes = static_cast<unsigned long long>(st.f_bavail) * st.f_frsize;
    return bytes > static_cast<unsigned long long>(std::numeric_limits<qint64>::max())
               ? std::numeric_limits<qint64>::max()
               : qint64(bytes);
}
