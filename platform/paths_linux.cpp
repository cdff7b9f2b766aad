/*
 * Works out the XDG folders from the environment and the program's own path from /proc, and
 * prepares private folders. The config, cache and data lookups share FromEnvOrDefault; the runtime
 * folder has no fallback. EnsurePrivateDir creates only what is missing, then checks type, owner
 * and mode in that order, and PrivateDirStatusText turns its result into a message for the user.
 */
#include "platform/paths.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {
QString HomeDir()
{
    const QByteArray home = qgetenv("HOME");
    return home.isEmpty() ? QDir::homePath() : QString::fromLocal8Bit(home);
}

QString FromEnvOrDefault(const char *var, const QString &fallback)
{
    // XDG_CACHE_HOME=cache is relative, so with HOME=/home/u the result is /home/u/.cache.
    const QByteArray v = qgetenv(var);
    // The XDG spec says relative paths are invalid and must be ignored.
    if (!v.isEmpty() && v.startsWith('/'))
        return QDir::cleanPath(QString::fromLocal8Bit(v));
    return QDir::cleanPath(fallback);
}
} // namespace

QString XdgConfigHome()
{
    return FromEnvOrDefault("XDG_CONFIG_HOME", HomeDir() + QStringLiteral("/.config"));
}

QString XdgCacheHome()
{
    return FromEnvOrDefault("XDG_CACHE_HOME", HomeDir() + QStringLiteral("/.cache"));
}

QString XdgDataHome()
{
    return FromEnvOrDefault("XDG_DATA_HOME", HomeDir() + QStringLiteral("/.local/share"));
}

QString XdgRuntimeDir()
{
    const QByteArray v = qgetenv("XDG_RUNTIME_DIR");
    if (v.isEmpty() || !v.startsWith('/'))
        return {};
    return QDir::cleanPath(QString::fromLocal8Bit(v));
}

QString RunningExecutablePath()
{
    char buf[4096];
    // readlink adds no terminating zero, so the string is built from the returned length.
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return {};
    return QString::fromLocal8Bit(buf, int(n));
}

TPrivateDirStatus EnsurePrivateDir(const QString &path)
{
    const QByteArray p = QFile::encodeName(path);
    struct stat st {};
    // lstat looks at the entry itself; stat would follow a symlink and hide it from the check
    // below.
    if (lstat(p.constData(), &st) != 0) {
        if (errno != ENOENT)
            return TPrivateDirStatus::CannotCreate;
        const QString parent = QFileInfo(path).absolutePath();
        if (!QDir().mkpath(parent))
            return TPrivateDirStatus::CannotCreate;
        // EEXIST means something appeared at path since the first look. It is not taken on trust:
        // the second lstat fetches its details for the same checks as a folder that was there
        // before.
        if (mkdir(p.constData(), 0700) != 0 && errno != EEXIST)
            return TPrivateDirStatus::CannotCreate;
        if (lstat(p.constData(), &st) != 0)
            return TPrivateDirStatus::CannotCreate;
    }
    if (S_ISLNK(st.st_mode))
        return TPrivateDirStatus::IsSymlink;
    if (!S_ISDIR(st.st_mode))
        return TPrivateDirStatus::NotADirectory;
    if (st.st_uid != geteuid())
        return TPrivateDirStatus::ForeignOwner;
    // The mask includes the setuid, setgid and sticky bits, so 01700 is reset just like 0755. The
    // owner check comes first, so a folder of another user is never changed, even when running as
    // root.
    if ((st.st_mode & 07777) != 0700 && chmod(p.constData(), 0700) != 0)
        return TPrivateDirStatus::CannotTighten;
    return TPrivateDirStatus::Ok;
}

QString PrivateDirStatusText(TPrivateDirStatus status, const QString &path)
{
    switch (status) {
    case TPrivateDirStatus::Ok:
        return {};
    case TPrivateDirStatus::IsSymlink:
        return QStringLiteral("Временная папка \"%1\" является символической ссылкой и не будет использована.")
            .arg(path);
    case TPrivateDirStatus::ForeignOwner:
        return QStringLiteral("Временная папка \"%1\" принадлежит другому пользователю и не будет использована.")
            .arg(path);
    case TPrivateDirStatus::NotADirectory:
        return QStringLiteral("Путь \"%1\" занят файлом; временная папка не может быть создана.").arg(path);
    case TPrivateDirStatus::CannotTighten:
        return QStringLiteral("Не удалось ограничить права на временную папку \"%1\".").arg(path);
    case TPrivateDirStatus::CannotCreate:
        return QStringLiteral("Не удалось создать временную папку \"%1\".").arg(path);
    }
    return {};
}
