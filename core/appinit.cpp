#include "core/appinit.h"

#include "core/appstate.h"
#include "core/notices.h"
#include "core/settings.h"
#include "core/skinengine.h"
#include "core/sysidentity.h"
#include "platform/instancelock.h"
#include "platform/paths.h"
#include "platform/safefile.h"

#include <QDir>
#include <QFile>

namespace {
const QString kRefusal = QStringLiteral(
    "Эта версия программы не предназначена для запуска на этой операционной системе!\n\rПрограмма будет закрыта.");
const QString kIniWriteError =
    QStringLiteral("Ошибка записи в каталог программы!\n\rПроверьте права пользователя на запись.");

TInstanceLock &InstanceLock()
{
    static TInstanceLock lock;
    return lock;
}

bool CopyResource(const QString &resource, const QString &target)
{
    if (target.isEmpty())
        return false;
    QFile in(resource);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = in.readAll();
    if (in.error() != QFileDevice::NoError)
        return false;
    // Whatever sits at the name (a FIFO, a symlink) is replaced, never opened.
    // Written afresh whenever settings are applied: no need to wait for the disk.
    return ReplaceFile(target, bytes, TFileAccess::Default, nullptr, TFileSync::Cache);
}
} // namespace

QString SafeMutexName(const QString &title)
{
    QString name = title;
    name.replace(u'\\', u'_');
    // The name becomes a file name here, so a slash must not make a path.
    name.replace(u'/', u'_');
    return name;
}

bool IsFirstInstance(const QString &title)
{
    const QString folder = InstanceLockFolder();
    if (folder.isEmpty())
        return false;
    return InstanceLock().Acquire(folder, SafeMutexName(title));
}

QString DataFolder()
{
    return XdgConfigHome() + QStringLiteral("/kvtquelt/");
}

QString PrivateTempFolder()
{
    return XdgCacheHome() + QStringLiteral("/kvtquelt/tmp/");
}

bool InitAppState()
{
    TAppState &s = AppState();
    s.ExitRequested = false;
    s.UnreadMessages = false;
    s.LastSeenMessageId = -1;
    s.NewestMessageId = -1;

    s.AppTitle = ApplicationTitle;
    s.ExePath = RunningExecutablePath();
    s.AppDir = DataFolder();
    QDir().mkpath(s.AppDir);

    s.ProfilesDir = s.AppDir + QStringLiteral("profiles/");
    s.IniFileName = s.AppDir + QStringLiteral("main.ini");
    s.FeedListFileName = s.AppDir + QStringLiteral("link.txt");

    // A private folder instead of a shared one: fixed names in a shared
    // folder can be planted as symlinks by another user.
    const QString temp = PrivateTempFolder();
    const TPrivateDirStatus tempStatus = EnsurePrivateDir(QDir::cleanPath(temp));
    s.TempDir = tempStatus == TPrivateDirStatus::Ok ? temp : QString();
    const auto inTemp = [&s](const char *name) {
        return s.TempDir.isEmpty() ? QString() : s.TempDir + QLatin1String(name);
    };
    s.NewsPageFile = inTemp("quelt_news.htm");
    s.MessagesPageFile = inTemp("quelt_mess.htm");
    s.DetailStatFile = inTemp("kvtquelt");
    s.BlankPageFile = inTemp("webblank.htm");
    s.LogoFile = inTemp("logo.gif");
    s.InstallerFile = inTemp("kvtquelt.deb");

    QDir().mkpath(s.AppDir + QStringLiteral("skins"));
    SkinEngine().SetSkinsFolder(s.AppDir + QStringLiteral("skins"));

    // Only when nothing is there: a folder or a FIFO in its place is left for
    // the load to report.
    if (!PathEntryExists(s.IniFileName) && !CreateDefaultSettings(s.IniFileName))
        ShowNotice(kIniWriteError, nkError);
    if (tempStatus != TPrivateDirStatus::Ok)
        ShowNotice(PrivateDirStatusText(tempStatus, QDir::cleanPath(temp)), nkError);

    ProbeSysIdentity(s.SysIdentity);

    if (s.SysIdentity.OsGeneration == osUnknown || s.SysIdentity.OsGeneration == osWin95) {
        // The caller ends the program on false.
        ShowMessageDialog(TMessageType::Warning, kRefusal);
        return false;
    }
    return true;
}

void WritePageResources()
{
    const TAppState &s = AppState();
    CopyResource(QStringLiteral(":/pages/webblank.htm"), s.BlankPageFile);
    CopyResource(QStringLiteral(":/pages/logo.gif"), s.LogoFile);
}
