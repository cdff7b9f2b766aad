#include "platform/instancelock.h"

#include "platform/paths.h"

#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

TInstanceLock::~TInstanceLock()
{
    Release();
}

bool TInstanceLock::Acquire(const QString &folder, const QString &name)
{
    Release();
    const QByteArray path = QFile::encodeName(folder + QLatin1Char('/') + name + QStringLiteral(".lock"));
    // flock needs no write access: a lock file left by another run that we
    // cannot write must not block a start.
    const int fd = open(path.constData(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return false;
    }
    fd_ = fd;
    return true;
}

void TInstanceLock::Release()
{
    if (fd_ >= 0) {
        close(fd_);
        fd_ = -1;
    }
}

QString InstanceLockFolder()
{
    const QString runtime = XdgRuntimeDir();
    // The session manager owns this folder; use it as it is.
    const QFileInfo info(runtime);
    if (!runtime.isEmpty() && info.isDir() && info.isWritable())
        return runtime;
    const QString fallback = XdgCacheHome() + QStringLiteral("/kvtquelt/run");
    if (EnsurePrivateDir(fallback) == TPrivateDirStatus::Ok)
        return fallback;
    return {};
}
