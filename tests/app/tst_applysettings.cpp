/*
 * Checks what applying the settings file does to the running program: which profile becomes the
 * default, whose login is loaded, the refresh period, the autostart entry and the skin. A typical
 * test saves profiles, writes an ini file, calls ApplySettings and then compares AppState(), the
 * files on disk and the timer. init() runs before each test function and each data row and starts
 * it from emptied configuration and cache folders, so the tests do not depend on their order.
 */
#include "app/applysettings.h"
#include "common/failingwrites.h"
#include "common/testenv.h"
#include "core/appevents.h"
#include "core/appinit.h"
#include "core/appstate.h"
#include "core/notices.h"
#include "core/settings.h"
#include "core/skinengine.h"
#include "platform/autostart.h"
#include "platform/paths.h"
#include "platform/safefile.h"
#include "profiles/profilefile.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <sys/stat.h>

namespace {
QString UserEntry()
{
    return UserAutostartFolder() + QStringLiteral("/KVT.Mivora Quelt Edition.desktop");
}
} // namespace

class TestApplySettings : public QObject {
    Q_OBJECT
    QTimer timer_;
    // Takes the place of the system-wide autostart folder, so the autostart tests can write and
    // delete entries without touching the real one. It is removed along with the test object.
    QTemporaryDir systemAutostart_;

private slots:
    void initTestCase()
    {
        testenv::PrepareHome();
        // The main window's part: the period restarts the refresh timer.
        connect(&AppEvents(), &TAppEvents::refreshPeriodChanged, this, [this](int milliseconds) {
            timer_.setInterval(milliseconds);
            timer_.start();
        });
        OverrideSystemAutostartFolder(systemAutostart_.path());
    }

    void init()
    {
        // The folders go before the state is reset and built again; otherwise InitAppState could
        // pick up the files of the previous test.
        QDir(XdgConfigHome()).removeRecursively();
        QDir(XdgCacheHome()).removeRecursively();
        ResetAppState();
        timer_.stop();
        // No row or default in these tests leads to 1 ms, so a longer interval later on must have
        // come through refreshPeriodChanged. Stopping the timer lets isActive() show whether the
        // signal came at all.
        timer_.setInterval(1);
        QVERIFY(InitAppState());
    }

    void firstProfileBecomesDefault()
    {
        TAppState &s = AppState();
        // Saved in reverse alphabetical order, so that a-home being chosen cannot be put down to
        // its having been saved first.
        QVERIFY(SaveProfile(QStringLiteral("b-work"), QStringLiteral("bob"), QStringLiteral("pw2"), true));
        QVERIFY(SaveProfile(QStringLiteral("a-home"), QStringLiteral("alice"), QStringLiteral("pw1"), true));
        QVERIFY(ApplySettings(s.IniFileName));
        QVERIFY2(!s.LastErrorFlag, qPrintable(s.LastErrorText));
        QCOMPARE(s.ProfileDefault, QStringLiteral("a-home"));
        QCOMPARE(s.ProfileName, QStringLiteral("a-home"));
        QCOMPARE(s.Login, QStringLiteral("alice"));
        QCOMPARE(s.Password, QStringLiteral("pw1"));
        // The choice must also reach the ini file, with the CR LF line end, and not just the state
        // in memory.
        QVERIFY(testenv::ReadBytes(s.IniFileName).contains("ProfileDefault=a-home\r\n"));
        QVERIFY(timer_.isActive());
        // No period was set here, so the fallback of 15 minutes applies, which is 900000 ms.
        QCOMPARE(timer_.interval(), 15 * 60000);
        QVERIFY(QFile::exists(s.BlankPageFile));
        QVERIFY(QFile::exists(s.LogoFile));
        QVERIFY(QFile::exists(UserEntry()));
        QCOMPARE(SkinEngine().ActiveSkin(), QStringLiteral("Vista (внутренний)"));
    }

    void missingDefaultIsReplacedAndUsedAtOnce_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("no file") << "missing";
        // Neither is a profile file, whatever its name.
        QTest::newRow("folder named like it") << "folder";
        // Opening a fifo for reading waits for a writer, so code that simply opened this path
        // would hang the test instead of failing it.
        QTest::newRow("fifo named like it") << "fifo";
    }
    void missingDefaultIsReplacedAndUsedAtOnce()
    {
        QFETCH(QString, kind);
        TAppState &s = AppState();
        QVERIFY(SaveProfile(QStringLiteral("home"), QStringLiteral("alice"), QStringLiteral("pw1"), true));
        // The path where a profile called "gone" would have its file. The folder and fifo rows put
        // something there that exists but holds no profile; the first row leaves it empty.
        const QString gone = ProfileFilePath(QStringLiteral("gone"));
        if (kind == u"folder")
            QVERIFY(QDir().mkdir(gone));
        else if (kind == u"fifo")
            QVERIFY(::mkfifo(QFile::encodeName(gone).constData(), 0600) == 0);
        QVERIFY(testenv::WriteBytes(s.IniFileName, "[Options]\r\nProfileDefault=gone\r\n"));
        QVERIFY(ApplySettings(s.IniFileName));
        QVERIFY2(!s.LastErrorFlag, qPrintable(s.LastErrorText));
        QCOMPARE(s.ProfileDefault, QStringLiteral("home"));
        QVERIFY(testenv::ReadBytes(s.IniFileName).contains("ProfileDefault=home\r\n"));
        // The running program takes the new default at once, not at the next start.
        QCOMPARE(s.ProfileName, QStringLiteral("home"));
        QCOMPARE(s.Login, QStringLiteral("alice"));
        QCOMPARE(s.Password, QStringLiteral("pw1"));
        QVERIFY(timer_.isActive());
        // Choosing another default must neither delete the folder or fifo in the way nor create a
        // file where there was none.
        QCOMPARE(PathEntryExists(gone), kind != u"missing");
        // Each call fits one kind of entry, remove() the fifo and rmdir() the folder; the one that
        // does not fit fails without effect.
        QFile::remove(gone);
        QDir().rmdir(gone);
    }

    void currentProfileWithAFileStaysCurrent()
    {
        // The default and the current profile are told apart here. The default "gone" has no file
        // and gives way to home, while work, the current one, has a file and stays, so the login
        // is bob and not alice.
        TAppState &s = AppState();
        QVERIFY(SaveProfile(QStringLiteral("home"), QStringLiteral("alice"), QStringLiteral("pw1"), true));
        QVERIFY(SaveProfile(QStringLiteral("work"), QStringLiteral("bob"), QStringLiteral("pw2"), true));
        QVERIFY(testenv::WriteBytes(s.IniFileName, "[Options]\r\nProfileDefault=gone\r\n"));
        s.ProfileName = QStringLiteral("work"); // chosen through the tray menu
        QVERIFY(ApplySettings(s.IniFileName));
        QVERIFY(!s.LastErrorFlag);
        QCOMPARE(s.ProfileDefault, QStringLiteral("home"));
        QCOMPARE(s.ProfileName, QStringLiteral("work"));
        QCOMPARE(s.Login, QStringLiteral("bob"));
    }

    void fallbackSaveFailureStops()
    {
        TAppState &s = AppState();
        QVERIFY(SaveProfile(QStringLiteral("home"), QStringLiteral("alice"), QStringLiteral("pw1"), true));
        const QByteArray before = "[Options]\r\nProfileDefault=gone\r\n";
        QVERIFY(testenv::WriteBytes(s.IniFileName, before));
        {
            // The fault object lives only for this block, so the ini file above is written before
            // it exists and the checks below run after it is gone.
            TFailingWrites full{TWriteFault::Write};
            QVERIFY(!ApplySettings(s.IniFileName));
        }
        QVERIFY(s.LastErrorFlag);
        QCOMPARE(s.LastErrorText, QStringLiteral("Ошибка записи ini файла!"));
        // A failed save must leave the old ini file byte for byte, still naming the missing
        // profile, and not a truncated or half-written one.
        QCOMPARE(testenv::ReadBytes(s.IniFileName), before);
    }

    void noProfilesStopsEarly()
    {
        TAppState &s = AppState();
        // init() has left no profile, so ApplySettings has to give up before its later steps: the
        // timer is not started and neither the blank page nor the autostart entry is written.
        QVERIFY(!ApplySettings(s.IniFileName));
        QVERIFY(s.LastErrorFlag);
        QCOMPARE(s.LastErrorCode, TAppError::NoProfiles);
        QCOMPARE(s.LastErrorText, QStringLiteral("Профили не найдены. Необходимо создать профиль."));
        QVERIFY(!timer_.isActive());
        QVERIFY(!QFile::exists(s.BlankPageFile));
        QVERIFY(!QFile::exists(UserEntry()));
    }

    void pendingErrorStopsAfterLoading()
    {
        TAppState &s = AppState();
        QVERIFY(SaveProfile(QStringLiteral("home"), QStringLiteral("alice"), QStringLiteral("pw1"), true));
        // An error is already pending when ApplySettings is called. The call must report failure
        // and keep that text, and the empty login shows that the profile was not loaded even
        // though it exists.
        SetLastError(QStringLiteral("earlier"));
        QVERIFY(!ApplySettings(s.IniFileName));
        QCOMPARE(s.LastErrorText, QStringLiteral("earlier"));
        QVERIFY(s.Login.isEmpty());
        QVERIFY(!timer_.isActive());
    }

    void traversalInDefaultIsNotFollowed()
    {
        TAppState &s = AppState();
        QVERIFY(SaveProfile(QStringLiteral("evil-src"), QStringLiteral("mallory"), QStringLiteral("x"), true));
        // A profile file outside the profiles folder must not be picked up.
        QVERIFY(QFile::rename(ProfileFilePath(QStringLiteral("evil-src")), s.AppDir + QStringLiteral("evil.kpf")));
        QVERIFY(SaveProfile(QStringLiteral("home"), QStringLiteral("alice"), QStringLiteral("pw1"), true));
        QVERIFY(testenv::WriteBytes(s.IniFileName, "[Options]\r\nProfileDefault=../evil\r\n"));
        ApplySettings(s.IniFileName);
        QCOMPARE(s.ProfileDefault, QStringLiteral("home"));
        // The unusable name gives way to the new default at once.
        QCOMPARE(s.ProfileName, QStringLiteral("home"));
        // The login tells the two files apart: mallory would mean that the file outside the folder
        // was read, alice that the name was refused and home taken in its place.
        QCOMPARE(s.Login, QStringLiteral("alice"));
    }

    void refreshPeriod_data()
    {
        // The number at the start of the text counts, so "20 минут" gives 20. Empty text, letters,
        // zero and a negative number all fall back to 15.
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("minutes");
        QTest::newRow("10") << QStringLiteral("10 минут") << 10;
        QTest::newRow("15") << QStringLiteral("15 минут") << 15;
        QTest::newRow("20") << QStringLiteral("20 минут") << 20;
        QTest::newRow("60") << QStringLiteral("60 минут") << 60;
        QTest::newRow("empty") << QString() << 15;
        QTest::newRow("letters") << QStringLiteral("ab") << 15;
        QTest::newRow("zero") << QStringLiteral("00 минут") << 15;
        QTest::newRow("negative") << QStringLiteral("-5") << 15;
    }
    void refreshPeriod()
    {
        QFETCH(QString, value);
        QFETCH(int, minutes);
        // The conversion is checked by itself first. The same value then makes the whole trip
        // through the ini file and the signal to the timer, where 20 minutes must arrive as
        // 1200000 ms.
        QCOMPARE(RefreshMinutes(value), minutes);
        TAppState &s = AppState();
        QVERIFY(SaveProfile(QStringLiteral("home"), QStringLiteral("alice"), QStringLiteral("pw1"), true));
        // Loading first fills the other settings, so SaveSettings writes a full set in which only
        // the default profile and the period were changed by the test.
        LoadSettings(s.IniFileName);
        s.ProfileDefault = QStringLiteral("home");
        s.RefreshTime = value;
        SaveSettings(s.IniFileName);
        ApplySettings(s.IniFileName);
        QCOMPARE(timer_.interval(), minutes * 60000);
        QVERIFY(timer_.isActive());
    }

    void autostart_data()
    {
        // exists is whether the user's entry must be there afterwards, and written whether its
        // content must be newly made. The "kept" row has an entry that enabling must not
        // overwrite; the "deleted" row has one that disabling removes although its Exec line is
        // foreign.
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QByteArray>("existing"); // empty: no file
        QTest::addColumn<bool>("exists");
        QTest::addColumn<bool>("written");
        QTest::newRow("created") << true << QByteArray() << true << true;
        QTest::newRow("kept") << true << QByteArray("[Desktop Entry]\nExec=other\n") << true << false;
        QTest::newRow("deleted") << false << QByteArray("[Desktop Entry]\nExec=other\n") << false << false;
        QTest::newRow("nothing to delete") << false << QByteArray() << false << false;
    }
    void autostart()
    {
        QFETCH(bool, enabled);
        QFETCH(QByteArray, existing);
        QFETCH(bool, exists);
        QFETCH(bool, written);
        // init() has emptied the configuration folder, so the autostart folder must exist before
        // an entry can be placed in it.
        QVERIFY(QDir().mkpath(UserAutostartFolder()));
        if (!existing.isEmpty())
            QVERIFY(testenv::WriteBytes(UserEntry(), existing));
        // An entry of the same file name in the system folder. It has to be gone afterwards in
        // every row, whether autostart was turned on or off.
        const QString systemEntry = systemAutostart_.filePath(QStringLiteral("KVT.Mivora Quelt Edition.desktop"));
        QVERIFY(testenv::WriteBytes(systemEntry, "[Desktop Entry]\n"));

        QVERIFY(SetAutostartShortcut(enabled));
        QVERIFY(!AppState().LastErrorFlag);
        QCOMPARE(QFile::exists(UserEntry()), exists);
        QVERIFY(!QFile::exists(systemEntry));
        const QByteArray content = testenv::ReadBytes(UserEntry());
        if (written) {
            // The leading line feed ties each key to the start of a line, so "Name=" cannot match
            // inside a longer key. The delay is checked without a closing line feed, which leaves
            // its value open.
            QVERIFY(content.contains("\nX-KDE-autostart-after=panel\n"));
            QVERIFY(content.contains("\nX-GNOME-Autostart-Delay="));
            QVERIFY(content.contains("\nName=KVT.Mivora Quelt Edition\n"));
            QVERIFY(content.contains("\nExec=" + QuoteExecArgument(AppState().ExePath).toUtf8() + "\n"));
            QVERIFY(content.contains("\nIcon=kvtquelt\n"));
            QVERIFY(content.contains("\nPath=" + AppState().AppDir.toUtf8() + "\n"));
        } else if (exists) {
            QCOMPARE(content, existing);
        }
    }

    void autostartFolderUnavailable()
    {
        // A file where the folder should be.
        QDir(UserAutostartFolder()).removeRecursively();
        QVERIFY(testenv::WriteBytes(UserAutostartFolder(), "x"));
        QVERIFY(!SetAutostartShortcut(true));
        // Removed ahead of the checks, because a failing check leaves the function at once and
        // would skip any cleanup after it.
        QFile::remove(UserAutostartFolder());
        QVERIFY(AppState().LastErrorFlag);
        QCOMPARE(AppState().LastErrorText, QStringLiteral("Ошибка работы с реестром!"));
    }

    void execQuoting_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("quoted");
        QTest::newRow("plain") << "/opt/kvt/kvtquelt"
                               << "\"/opt/kvt/kvtquelt\"";
        // A space needs no escape, since the whole argument stands in double quotes.
        QTest::newRow("space") << "/home/a b/kvtquelt"
                               << "\"/home/a b/kvtquelt\"";
        // Inside the quotes the dollar sign, backtick, double quote and backslash each get a
        // backslash. The percent sign is doubled instead, because a desktop entry would take "%f"
        // for a placeholder.
        QTest::newRow("specials") << "/x/$HOME`id`\"q\"\\%f"
                                  << "\"/x/\\$HOME\\`id\\`\\\"q\\\"\\\\%%f\"";
    }
    void execQuoting()
    {
        QFETCH(QString, path);
        QFETCH(QString, quoted);
        QCOMPARE(QuoteExecArgument(path), quoted);
        // In the file, backslashes are escaped once more.
        const QByteArray entry = AutostartEntry(QStringLiteral("n"), path, QStringLiteral("/w"));
        // The file format has an escape level of its own on top of the quoting: "\$HOME" from
        // QuoteExecArgument is stored as "\\$HOME", and a reader undoes the two levels one after
        // the other.
        QString expectedLine = quoted;
        expectedLine.replace(QStringLiteral("\\"), QStringLiteral("\\\\"));
        QVERIFY(entry.contains("\nExec=" + expectedLine.toUtf8() + "\n"));
    }

    void skins()
    {
        TSkinEngine &engine = SkinEngine();
        const QString folder = AppState().AppDir + QStringLiteral("skins");
        QVERIFY(testenv::WriteBytes(folder + QStringLiteral("/Aurora.qss"), "QWidget { color: #123456; }"));
        QVERIFY(testenv::WriteBytes(folder + QStringLiteral("/notes.txt"), "not a skin"));
        // The ending in any case; a hidden file, a longer ending or a folder is no skin.
        QVERIFY(testenv::WriteBytes(folder + QStringLiteral("/Dusk.QSS"), "QWidget { color: #654321; }"));
        QVERIFY(testenv::WriteBytes(folder + QStringLiteral("/.hidden.qss"), "QWidget {}"));
        QVERIFY(testenv::WriteBytes(folder + QStringLiteral("/old.qss.bak"), "QWidget {}"));
        QVERIFY(QDir().mkpath(folder + QStringLiteral("/folder.qss")));
        // The two usable files are listed without their ending, together with the three built-in
        // skins; the five names must come in exactly this order.
        QCOMPARE(engine.Names(),
                 (QStringList{QStringLiteral("Aurora"), QStringLiteral("Dusk"), QStringLiteral("MacOS2 (внутренний)"),
                              QStringLiteral("Opus (внутренний)"), QStringLiteral("Vista (внутренний)")}));

        QSignalSpy changed(&engine, &TSkinEngine::styleSheetChanged);
        engine.SetEnabled(true);
        engine.SetActiveSkin(QStringLiteral("Aurora"));
        QCOMPARE(engine.StyleSheet(), QStringLiteral("QWidget { color: #123456; }"));
        engine.SetActiveSkin(QStringLiteral("Opus (внутренний)"));
        const QString opus = engine.StyleSheet();
        QVERIFY(opus.contains(QStringLiteral("QProgressBar")));
        engine.SetActiveSkin(QStringLiteral("no such skin"));
        // An unknown name falls back to the Vista skin and does not keep the previous one, which
        // the comparison with the Opus sheet confirms.
        QCOMPARE(engine.ActiveSkin(), QStringLiteral("Vista (внутренний)"));
        QVERIFY(engine.StyleSheet() != opus);
        engine.SetEnabled(false);
        QVERIFY(engine.StyleSheet().isEmpty());
        // The signal carries the new style sheet, which is empty when skins are switched off.
        QCOMPARE(changed.last().at(0).toString(), QString());
        engine.SetEnabled(true);
        QVERIFY(!engine.StyleSheet().isEmpty());
        // The count matches the five changes of the sheet: to Aurora, to Opus, to Vista, to empty
        // and back to Vista. The first SetEnabled(true) is thus expected to send no signal.
        QCOMPARE(changed.size(), 5);
    }
};

// A core application without a GUI is enough, as timers and signals work in it and skins are
// compared only as text, so the tests need no display.
QTEST_GUILESS_MAIN(TestApplySettings)
#include "tst_applysettings.moc"
