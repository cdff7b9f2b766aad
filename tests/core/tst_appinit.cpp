/*
 * Tests the start of the application: the folders and files InitAppState lays out, what it refuses
 * or reports, the page files, and the lock that keeps a second instance out. Each test begins with
 * wiped folders and a reset state, so InitAppState sees a first start unless the test plants
 * something beforehand. Notices go to a recording dialog instead of the screen, and the tests read
 * from it what the user would have been told. A failed check leaves the test function at once, so
 * several tests undo their changes before they compare.
 */
#include "common/recordingtray.h"
#include "common/testenv.h"
#include "core/appinit.h"
#include "core/appstate.h"
#include "core/notices.h"
#include "platform/instancelock.h"
#include "platform/paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include <sys/stat.h>
#include <unistd.h>

namespace {
// Qt reports the rights of the owner and those of the current user separately. For a folder the
// test owns, mode 0700 therefore shows up as both sets, and an exact comparison has to name both.
QFileDevice::Permissions OwnerOnly()
{
    return QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadUser |
           QFileDevice::WriteUser | QFileDevice::ExeUser;
}
} // namespace

class TestAppInit : public QObject {
    Q_OBJECT
    TRecordingTray tray_;
    TRecordingDialog dialog_{&tray_};
    // Declared last and so destroyed first, while the tray and dialog it points to still exist.
    std::unique_ptr<TNoticeTargets> notices_;

    // Removes the settings and cache trees before resetting, so neither files nor memory carry
    // over. Clearing the dialog lets a test count its own notices from zero.
    void wipe()
    {
        QDir(XdgConfigHome() + QStringLiteral("/kvtquelt")).removeRecursively();
        QDir(XdgCacheHome() + QStringLiteral("/kvtquelt")).removeRecursively();
        ResetAppState();
        dialog_.shown.clear();
    }

private slots:
    void initTestCase()
    {
        // Has to come before the first wipe, which deletes folders below the XDG paths; this call
        // points those at the test's home.
        testenv::PrepareHome();
        notices_ = std::make_unique<TNoticeTargets>(&tray_, &dialog_);
    }
    void init() { wipe(); }

    void firstStartLaysOutFolders()
    {
        QVERIFY(InitAppState());
        const TAppState &s = AppState();
        const QString data = XdgConfigHome() + QStringLiteral("/kvtquelt/");
        QCOMPARE(s.AppTitle, QStringLiteral("KVT.Mivora Quelt Edition"));
        QCOMPARE(s.AppDir, data);
        QCOMPARE(s.ProfilesDir, data + QStringLiteral("profiles/"));
        QCOMPARE(s.IniFileName, data + QStringLiteral("main.ini"));
        QCOMPARE(s.FeedListFileName, data + QStringLiteral("link.txt"));
        QCOMPARE(s.ExePath, QCoreApplication::applicationFilePath());
        QVERIFY(QFileInfo(data + QStringLiteral("skins")).isDir());
        // Checks just the beginning, so further default options can follow without breaking the
        // test. The CRLF line ends are part of what is expected.
        QVERIFY(testenv::ReadBytes(s.IniFileName).startsWith("[Options]\r\nProfileDefault=\r\n"));
        QCOMPARE(s.LastSeenMessageId, -1);
        QCOMPARE(s.NewestMessageId, -1);

        const QString temp = XdgCacheHome() + QStringLiteral("/kvtquelt/tmp/");
        QCOMPARE(s.TempDir, temp);
        // An exact match: a right for group or others fails it as much as a missing one for the
        // owner.
        QCOMPARE(QFileInfo(temp).permissions(), OwnerOnly());
        QCOMPARE(s.NewsPageFile, temp + QStringLiteral("quelt_news.htm"));
        QCOMPARE(s.MessagesPageFile, temp + QStringLiteral("quelt_mess.htm"));
        QCOMPARE(s.DetailStatFile, temp + QStringLiteral("kvtquelt"));
        QCOMPARE(s.InstallerFile, temp + QStringLiteral("kvtquelt.deb"));
        QCOMPARE(s.BlankPageFile, temp + QStringLiteral("webblank.htm"));
        QCOMPARE(s.LogoFile, temp + QStringLiteral("logo.gif"));
        QCOMPARE(s.SysIdentity.OsGeneration, osLinux);
        QVERIFY(dialog_.shown.isEmpty());
    }

    void existingIniIsKept()
    {
        const QString data = XdgConfigHome() + QStringLiteral("/kvtquelt/");
        QVERIFY(QDir().mkpath(data));
        QFile f(data + QStringLiteral("main.ini"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("[Options]\nStartInTray=0\n");
        f.close();
        QVERIFY(InitAppState());
        // The planted file has bare LF line ends and a single option, so a rewrite with CRLF or
        // added defaults would show in this comparison.
        QCOMPARE(testenv::ReadBytes(data + QStringLiteral("main.ini")), QByteArray("[Options]\nStartInTray=0\n"));
    }

    void nonFileInIniPlaceIsLeftAlone_data()
    {
        QTest::addColumn<bool>("fifo");
        QTest::newRow("folder") << false;
        QTest::newRow("fifo") << true; // opening it would block the start for ever
    }
    void nonFileInIniPlaceIsLeftAlone()
    {
        QFETCH(bool, fifo);
        const QString ini = XdgConfigHome() + QStringLiteral("/kvtquelt/main.ini");
        QVERIFY(QDir().mkpath(QFileInfo(ini).path()));
        if (fifo)
            QVERIFY(::mkfifo(QFile::encodeName(ini).constData(), 0600) == 0);
        else
            QVERIFY(QDir().mkdir(ini));
        QVERIFY(InitAppState());
        // Not replaced by defaults: loading it reports the unreadable file.
        struct stat st {};
        // lstat looks at the entry itself without opening it, so the check cannot hang on the
        // FIFO.
        QVERIFY(::lstat(QFile::encodeName(ini).constData(), &st) == 0);
        QVERIFY(fifo ? S_ISFIFO(st.st_mode) : S_ISDIR(st.st_mode));
        QVERIFY(dialog_.shown.isEmpty());
    }

    void pageFilesAreReplacedNotOpened()
    {
        // A FIFO planted under a page name would block a plain write.
        QVERIFY(InitAppState());
        const TAppState &s = AppState();
        // InitAppState may already have put the page there, and mkfifo fails on a name that is
        // taken.
        QFile::remove(s.BlankPageFile);
        QVERIFY(::mkfifo(QFile::encodeName(s.BlankPageFile).constData(), 0600) == 0);
        WritePageResources();
        // isFile is false for a FIFO, so this proves the replacement. It also guards the next
        // line, where reading a FIFO that was left in place would block.
        QVERIFY(QFileInfo(s.BlankPageFile).isFile());
        QVERIFY(testenv::ReadBytes(s.BlankPageFile).contains("charset=windows-1251"));
    }

    void unwritableDataFolderIsReported()
    {
        // A file where the data folder should be: nothing can be created in it.
        const QString data = XdgConfigHome() + QStringLiteral("/kvtquelt");
        // The name is free because init has just removed the folder.
        QFile f(data);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        // True although nothing could be written: the trouble is reported in a dialog and the
        // start goes on.
        QVERIFY(InitAppState());
        // Removed before the comparisons, because wipe deletes folders and would leave a plain
        // file in the way of the tests that follow.
        QFile::remove(data);
        QCOMPARE(dialog_.shown.size(), 1);
        QCOMPARE(dialog_.shown[0].Type, TMessageType::Error);
        QCOMPARE(dialog_.shown[0].Text,
                 QStringLiteral("Ошибка записи в каталог программы!\n\rПроверьте права пользователя на запись."));
    }

    void tempFolderSafety_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<bool>("usable");
        QTest::newRow("wide mode tightened") << "wide" << true;
        QTest::newRow("symlink refused") << "symlink" << false;
        QTest::newRow("foreign owner refused") << "foreign" << false;
    }
    // Puts something unsuitable where the temporary folder belongs. A folder of one's own with
    // wide rights is repaired and used; a symlink or another user's folder is turned down with one
    // notice, and the start continues without a temporary folder.
    void tempFolderSafety()
    {
        QFETCH(QString, setup);
        QFETCH(bool, usable);
        const QString temp = XdgCacheHome() + QStringLiteral("/kvtquelt/tmp");
        QVERIFY(QDir().mkpath(XdgCacheHome() + QStringLiteral("/kvtquelt")));
        QTemporaryDir elsewhere;
        if (setup == QLatin1String("wide")) {
            QVERIFY(QDir().mkpath(temp));
            // Qt's flags take one hex digit each for owner, user, group and others, so 0x7777
            // gives everyone full rights, as mode 0777 does.
            QFile::setPermissions(temp, QFileDevice::Permissions(0x7777));
        } else if (setup == QLatin1String("symlink")) {
            // The link sits at temp and points to elsewhere, so anything written through it would
            // turn up there.
            QVERIFY(QFile::link(elsewhere.path(), temp));
        } else {
            // Handing a folder to another user takes root. The skip ends this row; the other rows
            // still run.
            if (geteuid() != 0)
                QSKIP("needs root to give a folder to another user");
            QVERIFY(QDir().mkpath(temp));
            QVERIFY(chown(QFile::encodeName(temp).constData(), 65534, 65534) == 0);
        }
        QVERIFY(InitAppState());
        const TAppState &s = AppState();
        if (usable) {
            QCOMPARE(s.TempDir, temp + u'/');
            QCOMPARE(QFileInfo(temp).permissions(), OwnerOnly());
            QVERIFY(dialog_.shown.isEmpty());
        } else {
            QVERIFY(s.TempDir.isEmpty());
            // The file names must be empty too: a bare name joined to an empty folder would point
            // into the current directory.
            QVERIFY(s.BlankPageFile.isEmpty() && s.NewsPageFile.isEmpty() && s.DetailStatFile.isEmpty());
            QCOMPARE(dialog_.shown.size(), 1);
            QVERIFY2(dialog_.shown[0].Text.contains(temp), qPrintable(dialog_.shown[0].Text));
            // Nothing was written through the link.
            WritePageResources();
            QVERIFY(QDir(elsewhere.path()).isEmpty());
        }
        // QFile::remove takes away a symlink itself but fails on a folder, which the next line
        // then deletes. In this order the recursive delete does not follow the link into
        // elsewhere.
        QFile::remove(temp);
        QDir(temp).removeRecursively();
    }

    void pageResourcesRewritten()
    {
        QVERIFY(InitAppState());
        const TAppState &s = AppState();
        // The expected page comes from the resources built into the program, so the test compares
        // with the source and not with a file written earlier.
        QFile blankRes(QStringLiteral(":/pages/webblank.htm"));
        QVERIFY(blankRes.open(QIODevice::ReadOnly));
        const QByteArray blank = blankRes.readAll();
        QVERIFY(blank.contains("charset=windows-1251"));
        QVERIFY(blank.contains("src=\"logo.gif\" width=\"296\" height=\"212\""));

        // Old content under the logo's name shows whether WritePageResources replaces a file that
        // exists; the check for "GIF8" fails if the stale text survives.
        QFile stale(s.LogoFile);
        QVERIFY(stale.open(QIODevice::WriteOnly));
        stale.write("stale content that is longer than nothing");
        stale.close();
        WritePageResources();
        QCOMPARE(testenv::ReadBytes(s.BlankPageFile), blank);
        const QByteArray logo = testenv::ReadBytes(s.LogoFile);
        QVERIFY(logo.startsWith("GIF8"));
        // Logical screen size in the GIF header: 296 x 212, little endian.
        QCOMPARE(quint8(logo[6]) | (quint8(logo[7]) << 8), 296);
        // The low byte comes first: a width of 296 is stored as 40 and 1, since 40 + 1 * 256 =
        // 296, and a height of 212 as 212 and 0. Both match the size the blank page gives its
        // image.
        QCOMPARE(quint8(logo[8]) | (quint8(logo[9]) << 8), 212);
    }

    void refusesOldestSystems_data()
    {
        QTest::addColumn<int>("generation");
        QTest::addColumn<bool>("runs");
        QTest::newRow("unknown") << int(osUnknown) << false;
        QTest::newRow("95") << int(osWin95) << false;
        QTest::newRow("98") << int(osWin98) << true;
        QTest::newRow("linux") << int(osLinux) << true;
    }
    void refusesOldestSystems()
    {
        QFETCH(int, generation);
        QFETCH(bool, runs);
        // Stands in for the real system check, so one machine can play each generation in the
        // table.
        OverrideSysIdentityProbe([generation](TSysIdentity &id) { id.OsGeneration = TOsGeneration(generation); });
        const bool accepted = InitAppState();
        // Put back before the first comparison; a failure there would return and leave the made-up
        // system in force for later tests.
        OverrideSysIdentityProbe(nullptr);
        QCOMPARE(accepted, runs);
        if (runs) {
            QVERIFY(dialog_.shown.isEmpty());
            return;
        }
        QCOMPARE(dialog_.shown.size(), 1);
        QCOMPARE(dialog_.shown[0].Type, TMessageType::Warning);
        QCOMPARE(dialog_.shown[0].Text, QStringLiteral("Эта версия программы не предназначена для запуска на этой "
                                                       "операционной системе!\n\rПрограмма будет закрыта."));
    }

    void safeMutexName_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("name");
        QTest::newRow("title") << "KVT.Mivora Quelt Edition"
                               << "KVT.Mivora Quelt Edition";
        // In C++ source a doubled backslash is one character, so the title reads a\b\\c. Each
        // backslash turns into its own underscore and runs are not merged, which gives a_b__c.
        QTest::newRow("backslashes") << "a\\b\\\\c"
                                     << "a_b__c";
        QTest::newRow("slash") << "a/b"
                               << "a_b";
    }
    void safeMutexName()
    {
        QFETCH(QString, title);
        QFETCH(QString, name);
        QCOMPARE(SafeMutexName(title), name);
    }

    // The lock belongs to folder and name together: the same name is refused even within one
    // process, while another name in the same folder is free. After Release a new object can take
    // the name again.
    void secondLockRefused()
    {
        QTemporaryDir dir;
        TInstanceLock first;
        TInstanceLock second;
        QVERIFY(first.Acquire(dir.path(), QStringLiteral("x")));
        QVERIFY(!second.Acquire(dir.path(), QStringLiteral("x")));
        QVERIFY(second.Acquire(dir.path(), QStringLiteral("other")));
        first.Release();
        QVERIFY(TInstanceLock().Acquire(dir.path(), QStringLiteral("x")));
    }

    void crashedHolderDoesNotBlock()
    {
        QTemporaryDir dir;
        // Has to be the file TInstanceLock uses for the name "x", or the two would not compete for
        // the same lock.
        const QString file = dir.filePath(QStringLiteral("x.lock"));
        QProcess holder;
        // One process that takes the lock and then waits to be killed.
        holder.start(QStringLiteral("python3"), {QStringLiteral("-c"),
                                                 QStringLiteral("import fcntl,sys,time\n"
                                                                "f=open(sys.argv[1],'w')\n"
                                                                "fcntl.flock(f,fcntl.LOCK_EX)\n"
                                                                "print('locked',flush=True)\n"
                                                                "time.sleep(60)\n"),
                                                 file});
        // The script prints after it holds the lock and flushes at once, so output here means
        // Acquire really meets a taken lock.
        QVERIFY(holder.waitForReadyRead(10000));
        TInstanceLock lock;
        QVERIFY(!lock.Acquire(dir.path(), QStringLiteral("x")));
        holder.kill(); // SIGKILL: no chance to clean up
        // The kernel drops the flock when the process is gone, so the test waits for that before
        // trying again. The lock file itself remains, and its mere presence must not count as a
        // running instance.
        QVERIFY(holder.waitForFinished());
        QVERIFY(lock.Acquire(dir.path(), QStringLiteral("x")));
    }
};

// Runs with a QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(TestAppInit)
#include "tst_appinit.moc"
