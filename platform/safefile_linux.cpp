#include "platform/safefile.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
ssize_t SysWrite(int fd, const void *buf, size_t count)
{
    return ::write(fd, buf, count);
}

int SysFsync(int fd)
{
    return ::fsync(fd);
}

qint64 SysSize(int fd)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return -1;
    return qint64(st.st_size);
}

int SysClose(int fd)
{
    return ::close(fd);
}

int SysRename(const char *from, const char *to)
{
    return ::rename(from, to);
}

int SysOpen(const char *path, int flags, mode_t mode)
{
    return ::open(path, flags, mode);
}

const TFileWriteOps kSystemOps{SysWrite, SysFsync, SysSize, SysClose, SysRename, SysOpen};
std::atomic<const TFileWriteOps *> gOps{&kSystemOps};

int OpenThrough(const TFileWriteOps &ops, const char *path, int flags, mode_t mode = 0)
{
    return ops.Open ? ops.Open(path, flags, mode) : ::open(path, flags, mode);
}

// A fresh name beside the target, so the rename stays inside one file system.
QByteArray TempNameFor(const QString &path)
{
    const QFileInfo info(path);
    const QString name = info.path() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".tmp-") +
                         QString::number(QRandomGenerator::global()->generate64(), 36);
    return QFile::encodeName(name);
}

bool Fail(int code, int *error)
{
    if (error)
        *error = code;
    return false;
}

// The rename is only durable once the folder's entry is on disk too. The new
// file is already in place when this runs, so a failure cannot be undone and
// is not reported.
void SyncFolderOf(const QString &path)
{
    const int dir = ::open(QFile::encodeName(QFileInfo(path).path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}
} // namespace

const TFileWriteOps &SystemFileWriteOps()
{
    return kSystemOps;
}

void OverrideFileWriteOps(const TFileWriteOps *ops)
{
    gOps.store(ops ? ops : &kSystemOps);
}

const TFileWriteOps &CurrentFileWriteOps()
{
    return *gOps.load();
}

bool ReplaceFile(const QString &path, const QByteArray &bytes, TFileAccess access, int *error, TFileSync sync)
{
    if (path.isEmpty() || QFileInfo(path).fileName().isEmpty())
        return Fail(EINVAL, error);
    const TFileWriteOps &ops = *gOps.load();
    const QByteArray target = QFile::encodeName(path);
    const mode_t mode = access == TFileAccess::OwnerOnly ? 0600 : 0666; // the umask applies to 0666

    QByteArray temp;
    int fd = -1;
    for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
        temp = TempNameFor(path);
        fd = OpenThrough(ops, temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, mode);
        if (fd < 0 && errno != EEXIST)
            return Fail(errno, error);
    }
    if (fd < 0)
        return Fail(EEXIST, error);

    int code = 0;
    // A replaced file keeps the permissions its owner gave it.
    struct stat old {};
    if (access == TFileAccess::Default && ::stat(target.constData(), &old) == 0 && S_ISREG(old.st_mode) &&
        ::fchmod(fd, old.st_mode & 07777) != 0)
        code = errno;
    const char *data = bytes.constData();
    qint64 left = bytes.size();
    while (left > 0 && code == 0) {
        const ssize_t n = ops.Write(fd, data, size_t(qMin<qint64>(left, 1 << 20)));
        if (n < 0) {
            if (errno != EINTR)
                code = errno ? errno : EIO;
        } else if (n == 0) {
            code = ENOSPC; // no progress: the device takes no more
        } else {
            data += n;
            left -= n;
        }
    }
    if (code == 0 && sync == TFileSync::Durable && ops.Fsync(fd) != 0)
        code = errno ? errno : EIO;
    // What the file system holds must be what was meant, byte for byte.
    if (code == 0 && ops.Size(fd) != qint64(bytes.size()))
        code = EIO;
    if (ops.Close(fd) != 0 && code == 0)
        code = errno ? errno : EIO;
    if (code == 0 && ops.Rename(temp.constData(), target.constData()) != 0)
        code = errno ? errno : EIO;
    if (code != 0) {
        ::unlink(temp.constData());
        return Fail(code, error);
    }
    if (sync == TFileSync::Durable)
        SyncFolderOf(path);
    return true;
}

bool ReplaceFileThroughLink(const QString &path, const QByteArray &bytes, TFileAccess access, int *error)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat st {};
    if (path.isEmpty() || ::lstat(name.constData(), &st) != 0 || !S_ISLNK(st.st_mode))
        return ReplaceFile(path, bytes, access, error);
    char *resolved = ::realpath(name.constData(), nullptr);
    if (!resolved)
        return Fail(errno ? errno : ENOENT, error);
    const QString target = QFile::decodeName(resolved);
    ::free(resolved);
    struct stat t {};
    if (::lstat(QFile::encodeName(target).constData(), &t) != 0)
        return Fail(errno, error);
    // Writing through a link must not let it aim our writes at a file that is
    // not the user's own settings.
    if (!S_ISREG(t.st_mode) || t.st_uid != ::geteuid())
        return Fail(EPERM, error);
    return ReplaceFile(target, bytes, access, error);
}

TReadResult ReadRegularFile(const QString &path, qint64 maxBytes, bool noFollow)
{
    TReadResult result;
    if (path.isEmpty()) {
        result.Status = TReadStatus::Missing;
        return result;
    }
    const QByteArray name = QFile::encodeName(path);
    struct stat st {};
    if ((noFollow ? ::lstat(name.constData(), &st) : ::stat(name.constData(), &st)) != 0) {
        result.Status = (errno == ENOENT || errno == ENOTDIR) ? TReadStatus::Missing : TReadStatus::Error;
        return result;
    }
    // A FIFO would block the open or the read, a device may never end: only
    // plain files are opened at all.
    if (!S_ISREG(st.st_mode)) {
        result.Status = TReadStatus::NotRegular;
        return result;
    }
    const int fd = OpenThrough(*gOps.load(), name.constData(),
                               O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | (noFollow ? O_NOFOLLOW : 0));
    if (fd < 0) {
        // A symlink slipped in after the look: ELOOP under O_NOFOLLOW.
        result.Status = errno == ENOENT  ? TReadStatus::Missing
                        : errno == ELOOP ? TReadStatus::NotRegular
                                         : TReadStatus::Error;
        return result;
    }
    // The name may have been swapped between the check and the open.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        result.Status = TReadStatus::NotRegular;
        return result;
    }
    maxBytes = qMax<qint64>(0, maxBytes);
    // Sized for what fstat says; a file that grows meanwhile is read on in
    // small steps, and one byte past the cap tells whether it was cut.
    QByteArray bytes(qsizetype(qMin<qint64>(maxBytes, qint64(st.st_size))), Qt::Uninitialized);
    qint64 got = 0;
    bool failed = false;
    char step[65536];
    for (;;) {
        char *into = got < bytes.size() ? bytes.data() + got : step;
        const qint64 room = got < bytes.size() ? bytes.size() - got : qint64(sizeof step);
        const ssize_t n = ::read(fd, into, size_t(room));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            failed = true;
            break;
        }
        if (n == 0)
            break;
        if (into == step) {
            const qint64 keep = qMin<qint64>(n, maxBytes - got);
            bytes.append(step, qsizetype(keep));
            if (keep < n) {
                result.Truncated = true;
                got += keep;
                break;
            }
        }
        got += n;
        if (got >= maxBytes && into != step) {
            // At the cap: is there more?
            ssize_t m;
            do {
                m = ::read(fd, step, 1);
            } while (m < 0 && errno == EINTR);
            result.Truncated = m > 0;
            break;
        }
    }
    ::close(fd);
    if (failed) {
        result.Status = TReadStatus::Error;
        return result;
    }
    bytes.truncate(qsizetype(got));
    result.Bytes = std::move(bytes);
    result.Status = TReadStatus::Ok;
    return result;
}

bool ReadRegularFileCapped(const QString &path, qint64 maxBytes, QByteArray &out, bool noFollow)
{
    out.clear();
    if (maxBytes < 0)
        return false;
    TReadResult r = ReadRegularFile(path, maxBytes, noFollow);
    if (r.Status != TReadStatus::Ok || r.Truncated)
        return false;
    out = std::move(r.Bytes);
    return true;
}

bool RegularFileExists(const QString &path)
{
    struct stat st {};
    return !path.isEmpty() && ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

bool PathEntryExists(const QString &path)
{
    struct stat st {};
    return !path.isEmpty() && ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}
