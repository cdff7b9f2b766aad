/*
 * Wraps stat, futimens and chmod so that times are nanosecond counts and modes are attribute bits.
 * The query functions share one stat helper and fold its failures into a neutral value, while the
 * setters make their own system calls because they must return errno.
 */
#include "platform/filetimes.h"

#include <QFile>

#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Follows symbolic links, so callers see the target and a dangling link counts as not found.
bool StatName(const QString &name, struct stat &st)
{
    if (name.isEmpty())
        return false;
    return ::stat(QFile::encodeName(name).constData(), &st) == 0;
}
} // namespace

bool FileFound(const QString &name)
{
    struct stat st {};
    return StatName(name, st);
}

TFileTime GetFileModTime(const QString &name)
{
    struct stat st {};
    if (!StatName(name, st) || S_ISDIR(st.st_mode))
        return 0;
    return TFileTime(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

int SetFileModTime(const QString &name, TFileTime time)
{
    if (name.isEmpty())
        return ENOENT;
    const int fd = ::open(QFile::encodeName(name).constData(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return errno;
    struct timespec ts[2]{};
    // UTIME_OMIT leaves the access time as it is; ts[1] is the modification time.
    ts[0].tv_nsec = UTIME_OMIT;
    // Floor division keeps tv_nsec in range for times before 1970.
    ts[1].tv_sec = time_t(time / 1000000000);
    // Division truncates toward zero: time -1 gives 0 s and -1 ns, which the adjustment turns into
    // -1 s and 999999999 ns.
    ts[1].tv_nsec = long(time % 1000000000);
    if (ts[1].tv_nsec < 0) {
        ts[1].tv_nsec += 1000000000;
        --ts[1].tv_sec;
    }
    int result = 0;
    if (::futimens(fd, ts) != 0)
        result = errno;
    if (::close(fd) != 0 && result == 0)
        result = errno;
    return result;
}

quint32 GetFileAttr(const QString &name)
{
    struct stat st {};
    if (!StatName(name, st))
        return FileAttr::Invalid;
    quint32 attr = S_ISDIR(st.st_mode) ? FileAttr::Directory : FileAttr::Archive;
    if (!(st.st_mode & S_IWUSR))
        attr |= FileAttr::ReadOnly;
    return attr;
}

int SetFileAttr(const QString &name, quint32 attr)
{
    struct stat st {};
    if (name.isEmpty())
        return ENOENT;
    if (attr == FileAttr::Invalid) // what a failed look-up gave: nothing to apply
        return EINVAL;
    const QByteArray path = QFile::encodeName(name);
    if (::stat(path.constData(), &st) != 0)
        return errno;
    const mode_t old = st.st_mode & 07777;
    // Setting turns 0666 into 0444, but clearing then gives 0644, as group and others do not get
    // write permission back. An unchanged mode skips chmod, which could fail for a user who is not
    // the owner.
    const mode_t mode = (attr & FileAttr::ReadOnly) ? (old & ~mode_t(S_IWUSR | S_IWGRP | S_IWOTH)) : (old | S_IWUSR);
    if (mode != old && ::chmod(path.constData(), mode) != 0)
        return errno;
    return 0;
}

bool IsSameFile(const QString &a, const QString &b)
{
    struct stat sa {};
    struct stat sb {};
    // Inode numbers are unique only within one file system, so the device must match as well.
    return StatName(a, sa) && StatName(b, sb) && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

TFileTime DateTimeToFileTime(double dateTime)
{
    constexpr double UnixEpochDays = 25569.0; // 1970-01-01 counted from 1899-12-30
    // Rounding to whole milliseconds absorbs the error of the binary fraction: 25569.5 gives
    // 43200000 ms, noon on 1970-01-01.
    const double ms = std::round((dateTime - UnixEpochDays) * 86400000.0);
    // 9.2e12 ms keeps the nanosecond count inside 64 bits.
    if (!std::isfinite(ms) || std::fabs(ms) > 9.2e12)
        return 0;
    return TFileTime(ms) * 1000000;
}
