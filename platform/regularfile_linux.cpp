#include "platform/regularfile.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool ReadRegularFileCapped(const QString &path, qint64 maxBytes, QByteArray &out, bool noFollow)
{
    out.clear();
    if (path.isEmpty() || maxBytes < 0)
        return false;
    const QByteArray native = QFile::encodeName(path);
    // Look before opening: opening a FIFO, even without blocking, wakes a writer.
    struct stat before {};
    if ((noFollow ? ::lstat(native.constData(), &before) : ::stat(native.constData(), &before)) != 0 ||
        !S_ISREG(before.st_mode))
        return false;
    int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    if (noFollow)
        flags |= O_NOFOLLOW;
    int fd = -1;
    do {
        fd = ::open(native.constData(), flags);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return false;
    // The name may have been swapped between the look and the open.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > maxBytes) {
        ::close(fd);
        return false;
    }
    QByteArray data;
    data.reserve(qsizetype(st.st_size));
    char buffer[65536];
    bool ok = true;
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ok = false;
            break;
        }
        if (n == 0)
            break;
        // A file that grows while read is cut off at the cap, not followed.
        if (data.size() + n > maxBytes) {
            ok = false;
            break;
        }
        data.append(buffer, qsizetype(n));
    }
    ::close(fd);
    if (!ok)
        return false;
    out = data;
    return true;
}
