/*
 * Checks that the program's settings travel correctly between the shared AppState() and main.ini.
 * Most tests put bytes in the file or values in the state, call LoadSettings() or SaveSettings(),
 * and compare the other side. Both report trouble through LastErrorFlag and LastErrorText, while
 * CreateDefaultSettings() and WriteLastMessage() return false. A failed load must leave the state
 * alone, and a failed save must leave the file alone.
 */
#include "common/failingwrites.h"
#include "common/testenv.h"
#include "core/appstate.h"
#include "core/settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

namespace {
// The NULs inside mean that the length has to come from sizeof, as a string function would stop at
// the first byte. The section name is broken by a NUL and the key has no usable value, so the
// defaults must apply.
const char kJunk[] = "\x00\x01\xff\xfe[Options\x00]\nStartInTray=\x00";
} // namespace

class TestSettings : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;
    // One path in a folder shared by all the tests. init() removes the file, but QFile::remove()
    // does not delete a folder, so a test that puts one there has to take it away itself.
    QString ini_;

private slots:
    void initTestCase() { testenv::PrepareHome(); }
    void init()
    {
        ResetAppState();
        ini_ = dir_.filePath(QStringLiteral("main.ini"));
        QFile::remove(ini_);
    }

    // Compares the whole file, so the order of the keys, the CR LF line ends and the Windows-1251
    // text are all fixed. LastMessage is not among the defaults and therefore reads as -1.
    void defaultFileIsExact()
    {
        QVERIFY(CreateDefaultSettings(ini_));
        const QByteArray expected = "[Options]\r\n"
                                    "ProfileDefault=\r\n"
                                    "RefreshTime=15 \xec\xe8\xed\xf3\xf2\r\n"
                                    "MinBalance=149\r\n"
                                    "StartWithWindows=1\r\n"
                                    "StartInTray=1\r\n"
                                    "StartOnInet=1\r\n"
                                    "OffOnExit=1\r\n"
                                    "SkinName=Vista (\xe2\xed\xf3\xf2\xf0\xe5\xed\xed\xe8\xe9)\r\n"
                                    "DefaultPage=\xcd\xee\xe2\xee\xf1\xf2\xe8\r\n";
        QCOMPARE(testenv::ReadBytes(ini_), expected);
        QCOMPARE(ReadLastMessage(ini_), -1);
    }

    void createFailsInMissingFolder()
    {
        QVERIFY(!CreateDefaultSettings(QStringLiteral("/nonexistent-kvt/main.ini")));
        // Failure is told by the return value alone; the shared error flag stays clear.
        QVERIFY(!AppState().LastErrorFlag);
    }

    void loadDefaults_data()
    {
        QTest::addColumn<QByteArray>("content");
        // The text "<missing>" is a marker and is never written: it tells the test to leave the
        // file out, which is a different case from an empty file.
        QTest::newRow("missing file") << QByteArray("<missing>");
        QTest::newRow("empty file") << QByteArray();
        // The array is used without copying, which works because kJunk lives as long as the
        // program. One is taken off for the literal's closing NUL.
        QTest::newRow("binary junk") << QByteArray::fromRawData(kJunk, sizeof kJunk - 1);
    }
    void loadDefaults()
    {
        QFETCH(QByteArray, content);
        if (content != "<missing>")
            QVERIFY(testenv::WriteBytes(ini_, content));
        LoadSettings(ini_);
        const TAppState &s = AppState();
        // A missing or senseless file is no error. Each setting simply takes its default.
        QVERIFY(!s.LastErrorFlag);
        QCOMPARE(s.ProfileDefault, QString());
        QCOMPARE(s.RefreshTime, QStringLiteral("15 минут"));
        QCOMPARE(s.MinBalance, QStringLiteral("149"));
        QVERIFY(s.StartWithWindows && s.StartInTray && s.StartOnInet && s.OffOnExit);
        QCOMPARE(s.SkinName, QStringLiteral("Vista (внутренний)"));
        QCOMPARE(s.DefaultPage, QStringLiteral("Новости"));
        // A read never changes the file.
        if (content != "<missing>")
            QCOMPARE(testenv::ReadBytes(ini_), content);
        else
            QVERIFY(!QFile::exists(ini_));
    }

    void booleans_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("expected");
        QTest::newRow("0") << QByteArray("0") << false;
        QTest::newRow("1") << QByteArray("1") << true;
        QTest::newRow("2") << QByteArray("2") << true;
        QTest::newRow("yes") << QByteArray("yes") << true;
        // Only "0" turns the setting off. Any other number is true, and a word like "yes" falls
        // back to the default, which is true here.
        QTest::newRow("-1") << QByteArray("-1") << true;
    }
    void booleans()
    {
        QFETCH(QByteArray, value);
        QFETCH(bool, expected);
        QVERIFY(testenv::WriteBytes(ini_, "[Options]\nstartintray=" + value + "\n"));
        LoadSettings(ini_);
        QCOMPARE(AppState().StartInTray, expected);
    }

    // The profile in use is taken from the file only when none is set. With "work" in use, loading
    // "home" changes ProfileDefault alone; once the name is cleared, the next load sets it to
    // "home".
    void currentProfileStays()
    {
        QVERIFY(testenv::WriteBytes(ini_, "[Options]\nProfileDefault=home\n"));
        AppState().ProfileName = QStringLiteral("work");
        LoadSettings(ini_);
        QCOMPARE(AppState().ProfileDefault, QStringLiteral("home"));
        QCOMPARE(AppState().ProfileName, QStringLiteral("work"));
        AppState().ProfileName.clear();
        LoadSettings(ini_);
        QCOMPARE(AppState().ProfileName, QStringLiteral("home"));
    }

    void unreadableFileIsAnError()
    {
        // A folder in the file's place cannot be read, whatever our rights.
        QVERIFY(QDir().mkpath(ini_));
        // The opposite of the default, so a failed load that had reset the settings first would be
        // noticed at the end.
        AppState().StartInTray = false;
        LoadSettings(ini_);
        // Removed before the checks, because a failing QVERIFY returns at once and would leave the
        // folder in the way of the tests that follow.
        QDir().rmdir(ini_);
        QVERIFY(AppState().LastErrorFlag);
        QCOMPARE(AppState().LastErrorText, QStringLiteral("Ошибка чтения ini файла!"));
        QVERIFY(!AppState().StartInTray);
    }

    void saveRoundTripKeepsForeignLines()
    {
        // The file holds a comment, another section, a counter and an unknown key but none of the
        // nine settings. They all have to be added after these lines, which must keep their bytes
        // and order.
        QVERIFY(
            testenv::WriteBytes(ini_, "; keep me\r\n[Other]\r\nx=1\r\n[Options]\r\nLastMessage=42\r\nExtra=yes\r\n"));
        TAppState &s = AppState();
        s.ProfileDefault = QStringLiteral("Дом");
        s.RefreshTime = QStringLiteral("60 минут");
        // The balance limit is kept as text, so the minus sign has to come back unchanged.
        s.MinBalance = QStringLiteral("-5");
        s.StartWithWindows = false;
        s.StartInTray = true;
        s.StartOnInet = false;
        s.OffOnExit = true;
        s.SkinName = QStringLiteral("Opus (внутренний)");
        s.DefaultPage = QStringLiteral("Статистика");
        SaveSettings(ini_);
        QVERIFY(!s.LastErrorFlag);
        const QByteArray bytes = testenv::ReadBytes(ini_);
        QVERIFY(bytes.startsWith("; keep me\r\n[Other]\r\nx=1\r\n[Options]\r\nLastMessage=42\r\nExtra=yes\r\n"));
        // The name is stored in Windows-1251, one byte per letter: c4 ee ec.
        QVERIFY(bytes.contains("ProfileDefault=\xc4\xee\xec\r\n"));
        QCOMPARE(ReadLastMessage(ini_), 42);

        // Back to the defaults first, so that the values compared below can come only from the
        // file.
        ResetAppState();
        LoadSettings(ini_);
        QCOMPARE(AppState().ProfileDefault, QStringLiteral("Дом"));
        QCOMPARE(AppState().RefreshTime, QStringLiteral("60 минут"));
        QCOMPARE(AppState().MinBalance, QStringLiteral("-5"));
        QCOMPARE(AppState().StartWithWindows, false);
        QCOMPARE(AppState().StartOnInet, false);
        QCOMPARE(AppState().SkinName, QStringLiteral("Opus (внутренний)"));
        QCOMPARE(AppState().DefaultPage, QStringLiteral("Статистика"));
    }

    void saveFailureIsReported()
    {
        SaveSettings(QStringLiteral("/nonexistent-kvt/main.ini"));
        QVERIFY(AppState().LastErrorFlag);
        QCOMPARE(AppState().LastErrorText, QStringLiteral("Ошибка записи ini файла!"));
    }

    void failedSaveKeepsTheFile_data()
    {
        QTest::addColumn<int>("fault");
        // One row for each step of replacing a file at which the system can report an error, from
        // the first write to the final rename.
        for (TWriteFault f : {TWriteFault::Write, TWriteFault::ShortWrite, TWriteFault::Fsync, TWriteFault::Size,
                              TWriteFault::Close, TWriteFault::Rename})
            QTest::newRow(TFailingWrites::Name(f)) << int(f);
    }
    void failedSaveKeepsTheFile()
    {
        // A full disk once turned main.ini into an empty file and said nothing.
        QFETCH(int, fault);
        QVERIFY(CreateDefaultSettings(ini_));
        const QByteArray before = testenv::ReadBytes(ini_);
        TAppState &s = AppState();
        s.ProfileDefault = QStringLiteral("Дом");
        s.SkinName = QStringLiteral("Opus (внутренний)");
        {
            // The fault is confined to this block, so the comparisons after it read the disk
            // without it.
            TFailingWrites failing{TWriteFault(fault)};
            SaveSettings(ini_);
            QVERIFY(s.LastErrorFlag);
            QCOMPARE(s.LastErrorText, QStringLiteral("Ошибка записи ini файла!"));
            // The other two ways of writing go through the same fault. A file that did not exist
            // before must not be left behind half made.
            QVERIFY(!WriteLastMessage(ini_, 7));
            const QString fresh = dir_.filePath(QStringLiteral("fresh.ini"));
            QVERIFY(!CreateDefaultSettings(fresh));
            QVERIFY(!QFile::exists(fresh));
        }
        QCOMPARE(testenv::ReadBytes(ini_), before);
        // No temporary file may remain, hidden ones included. The folder is shared, so a test that
        // left another file in it would make this one fail.
        QCOMPARE(QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("main.ini")});
    }

    void saveIsOneReplace()
    {
        QVERIFY(CreateDefaultSettings(ini_));
        // Made with no fault, just to count. The default file is written before it, so the single
        // rename belongs to SaveSettings(): nine settings go out in one replacement, and a reader
        // never finds some new and some old.
        TFailingWrites counting{TWriteFault::None};
        AppState().RefreshTime = QStringLiteral("60 минут");
        SaveSettings(ini_);
        QVERIFY(!AppState().LastErrorFlag);
        QCOMPARE(TFailingWrites::Renames(), 1);
        QVERIFY(testenv::ReadBytes(ini_).contains("RefreshTime=60 \xec\xe8\xed\xf3\xf2\r\n"));
    }

    void lineBreakInValueWritesNothing()
    {
        // The value would add a section of its own.
        QVERIFY(CreateDefaultSettings(ini_));
        const QByteArray before = testenv::ReadBytes(ini_);
        TAppState &s = AppState();
        LoadSettings(ini_);
        // A valid change beside the bad one. The file must not receive it either, since the
        // settings are saved together or not at all.
        s.ProfileDefault = QStringLiteral("Дом");
        s.SkinName = QStringLiteral("x\r\n[Evil]\r\nStartWithWindows=0");
        SaveSettings(ini_);
        QVERIFY(s.LastErrorFlag);
        QCOMPARE(s.LastErrorText, QStringLiteral("Ошибка записи ini файла!"));
        QCOMPARE(testenv::ReadBytes(ini_), before);
    }

    void fifoIsNotOpened()
    {
        // Opening a FIFO for reading blocks until a writer comes: the start hung.
        QVERIFY(::mkfifo(QFile::encodeName(ini_).constData(), 0600) == 0);
        LoadSettings(ini_);
        QVERIFY(AppState().LastErrorFlag);
        QCOMPARE(AppState().LastErrorText, QStringLiteral("Ошибка чтения ini файла!"));
        // The counter is read by a separate function, which must also refuse the pipe instead of
        // waiting on it.
        QCOMPARE(ReadLastMessage(ini_), -1);
        // Clears the read error, so that the text checked next can come only from the save.
        ClearLastError();
        SaveSettings(ini_);
        QCOMPARE(AppState().LastErrorText, QStringLiteral("Ошибка записи ini файла!"));
        // The save must not have put a regular file in the pipe's place.
        QVERIFY(!QFileInfo(ini_).isFile());
        QFile::remove(ini_);
    }

    // -1 stands for no usable number: the key is missing, is not a number, or is in another
    // section.
    void lastMessage_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("expected");
        QTest::newRow("missing key") << QByteArray("[Options]\nA=1\n") << -1;
        QTest::newRow("number") << QByteArray("[Options]\nLastMessage=17\n") << 17;
        QTest::newRow("not a number") << QByteArray("[Options]\nLastMessage=x\n") << -1;
        QTest::newRow("other section") << QByteArray("[X]\nLastMessage=3\n") << -1;
    }
    void lastMessage()
    {
        QFETCH(QByteArray, content);
        QFETCH(int, expected);
        QVERIFY(testenv::WriteBytes(ini_, content));
        QCOMPARE(ReadLastMessage(ini_), expected);
    }

    void writeLastMessage()
    {
        QVERIFY(CreateDefaultSettings(ini_));
        QVERIFY(WriteLastMessage(ini_, 5));
        QVERIFY(WriteLastMessage(ini_, 6));
        QCOMPARE(ReadLastMessage(ini_), 6);
        // The first write adds the line at the end of the section and the second replaces it. If
        // both had been added, LastMessage=5 would stand between DefaultPage and the last line.
        QVERIFY(testenv::ReadBytes(ini_).endsWith("DefaultPage=\xcd\xee\xe2\xee\xf1\xf2\xe8\r\nLastMessage=6\r\n"));
        QVERIFY(!WriteLastMessage(QStringLiteral("/nonexistent-kvt/main.ini"), 1));
    }
};

QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
