// Bad input and faults on the files of the settings folder: main.ini, the
// profiles and link.txt, one table per file. Every row ends in the program's
// own message or a defined value, and every file the row is not about stays
// byte for byte as it was. Rows kept elsewhere: main.ini binary junk, folder,
// FIFO and over the cap (tst_settings, tst_inifile); a full disk under each
// write step (tst_settings, tst_profilefile, tst_safefile); a profile cut
// short, empty, a folder, a FIFO and a symlink (tst_profilefile).
#include "base/textcodec.h"
#include "common/failingwrites.h"
#include "common/testenv.h"
#include "core/appstate.h"
#include "core/settings.h"
#include "news/codepages.h"
#include "news/feedlist.h"
#include "news/newspage.h"
#include "platform/filetimes.h"
#include "profiles/profilefile.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
const QString kIniRead = QStringLiteral("Ошибка чтения ini файла!");
const QString kIniWrite = QStringLiteral("Ошибка записи ini файла!");

QString ProfileOpenError(const QString &name)
{
    return QStringLiteral("Не удалось открыть файл профиля \"") + name + QStringLiteral("\"!");
}
QString ProfileWriteError(const QString &name)
{
    return QStringLiteral("Не удалось записать файл профиля \"") + name + QStringLiteral("\"!");
}

// The [Options] section with all nine keys as the program writes them.
QByteArray OptionsSection(const QByteArray &profile, const QByteArray &skin)
{
    return "[Options]\r\nProfileDefault=" + profile +
           "\r\nRefreshTime=60 \xec\xe8\xed\xf3\xf2\r\nMinBalance=-5\r\nStartWithWindows=0\r\nStartInTray=1\r\n"
           "StartOnInet=0\r\nOffOnExit=1\r\nSkinName=" +
           skin + "\r\nDefaultPage=\xd1\xf2\xe0\xf2\xe8\xf1\xf2\xe8\xea\xe0\r\n";
}

// Every entry under root: a file's bytes, a folder, a symlink's target.
QMap<QString, QByteArray> Snapshot(const QString &root)
{
    QMap<QString, QByteArray> all;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        const QString key = QDir(root).relativeFilePath(path);
        if (info.isSymLink())
            all[key] = "<link> " + QFile::encodeName(info.symLinkTarget());
        else if (info.isDir())
            all[key] = "<folder>";
        else if (info.isFile())
            all[key] = testenv::ReadBytes(path);
        else
            all[key] = "<other>";
    }
    return all;
}

// Which entries differ between two snapshots.
QStringList Changed(const QMap<QString, QByteArray> &before, const QMap<QString, QByteArray> &after)
{
    QStringList changed;
    for (auto it = before.cbegin(); it != before.cend(); ++it)
        if (!after.contains(it.key()) || after.value(it.key()) != it.value())
            changed << it.key();
    for (auto it = after.cbegin(); it != after.cend(); ++it)
        if (!before.contains(it.key()))
            changed << it.key();
    return changed;
}

QByteArray Noise(qsizetype size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator gen(seed);
    gen.fillRange(reinterpret_cast<quint32 *>(bytes.data()), size / 4);
    return bytes;
}

// Lines of a foreign section, as another program or a careless hand leaves them.
QByteArray ForeignLines(qsizetype bytes)
{
    QByteArray out = "[Other]\r\n";
    out.reserve(bytes + 64);
    for (int i = 0; out.size() < bytes; ++i)
        out += "Key" + QByteArray::number(i) + "=value " + QByteArray::number(qint64(i) * 7919) + "\r\n";
    return out;
}

enum class TMake { Bytes, Symlink };
} // namespace

class TestBadInput : public QObject {
    Q_OBJECT
    QTemporaryDir root_;
    QString home_;

    QString Ini() const { return AppState().IniFileName; }
    QString LinkTxt() const { return AppState().FeedListFileName; }

private slots:
    void initTestCase()
    {
        testenv::PrepareHome();
        QVERIFY(root_.isValid());
        home_ = root_.filePath(QStringLiteral("kvtquelt/"));
    }

    // A settings folder as a user has it: main.ini, two profiles, link.txt.
    void init()
    {
        QDir(home_).removeRecursively();
        QVERIFY(QDir().mkpath(home_));
        ResetAppState();
        TAppState &s = AppState();
        s.AppDir = home_;
        s.ProfilesDir = home_ + QStringLiteral("profiles/");
        s.IniFileName = home_ + QStringLiteral("main.ini");
        s.FeedListFileName = home_ + QStringLiteral("link.txt");
        QVERIFY(CreateDefaultSettings(Ini()));
        QVERIFY(WriteLastMessage(Ini(), 12));
        QVERIFY(SaveProfile(QStringLiteral("Дом"), QStringLiteral("user"), QStringLiteral("pw"), true));
        QVERIFY(SaveProfile(QStringLiteral("Работа"), QStringLiteral("login2"), QStringLiteral("secret"), false));
        QVERIFY(EnsureFeedList(LinkTxt()));
        QVERIFY(!AppState().LastErrorFlag);
    }

    // main.ini, read at start and saved with the options.
    void settingsFile_data()
    {
        QTest::addColumn<int>("make");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("fault");
        QTest::addColumn<bool>("readable");
        QTest::addColumn<QString>("skin");        // SkinName as loaded
        QTest::addColumn<QString>("profile");     // ProfileDefault as loaded
        QTest::addColumn<bool>("saveKeepsBytes"); // saving what was loaded writes the same bytes

        const QString opus = QStringLiteral("Opus (внутренний)");
        const QByteArray opusBytes = "Opus (\xe2\xed\xf3\xf2\xf0\xe5\xed\xed\xe8\xe9)";
        const int none = int(TWriteFault::None);
        QTest::newRow("50 MB file") << int(TMake::Bytes)
                                    << ForeignLines(50 << 20) + OptionsSection("\xc4\xee\xec", opusBytes) << none
                                    << true << opus << QStringLiteral("Дом") << true;
        // 0x98 is the one byte Windows-1251 leaves unassigned.
        QTest::newRow("invalid Windows-1251")
            << int(TMake::Bytes)
            << QByteArray("[Other]\r\nJunk=\x98\xff\x00\x98\r\n", 20) +
                   OptionsSection("\xc4\x98\xec", "Opus\x98 (\xe2\xed\xf3\xf2\xf0\xe5\xed\xed\xe8\xe9)")
            << none << true << FromCp1251("Opus\x98 (\xe2\xed\xf3\xf2\xf0\xe5\xed\xed\xe8\xe9)")
            << FromCp1251("\xc4\x98\xec") << true;
        QTest::newRow("one huge line") << int(TMake::Bytes)
                                       << "[Other]\r\nHuge=" + QByteArray(20 << 20, 'h') + "\r\n" +
                                              OptionsSection("\xc4\xee\xec", opusBytes)
                                       << none << true << opus << QStringLiteral("Дом") << true;
        QTest::newRow("one huge line, no line end")
            << int(TMake::Bytes) << OptionsSection("\xc4\xee\xec", opusBytes) + "Huge=" + QByteArray(20 << 20, 'h')
            << none << true << opus << QStringLiteral("Дом") << true;
        QTest::newRow("binary garbage, 1 MiB") << int(TMake::Bytes) << Noise(1 << 20, 13) << none << true
                                               << QStringLiteral("Vista (внутренний)") << QString() << false;
        QTest::newRow("not readable") << int(TMake::Bytes) << OptionsSection("\xc4\xee\xec", opusBytes)
                                      << int(TWriteFault::ReadOpen) << false << QString() << QString() << true;
        QTest::newRow("symlink to a folder")
            << int(TMake::Symlink) << QByteArray() << none << false << QString() << QString() << true;
    }
    void settingsFile()
    {
        QFETCH(int, make);
        QFETCH(QByteArray, content);
        QFETCH(int, fault);
        QFETCH(bool, readable);
        QFETCH(QString, skin);
        QFETCH(QString, profile);
        QFETCH(bool, saveKeepsBytes);
        QVERIFY(QFile::remove(Ini()));
        if (TMake(make) == TMake::Bytes)
            QVERIFY(testenv::WriteBytes(Ini(), content));
        else
            QVERIFY(QFile::link(AppState().ProfilesDir, Ini()));
        const QMap<QString, QByteArray> before = Snapshot(home_);

        TAppState &s = AppState();
        s.SkinName = QStringLiteral("как было");
        {
            TFailingWrites faults{TWriteFault(fault)};
            LoadSettings(Ini());
        }
        if (!readable) {
            QVERIFY(s.LastErrorFlag);
            QCOMPARE(s.LastErrorText, kIniRead);
            QCOMPARE(s.SkinName, QStringLiteral("как было")); // nothing half-loaded
        } else {
            QVERIFY2(!s.LastErrorFlag, qPrintable(s.LastErrorText));
            QCOMPARE(s.SkinName, skin);
            QCOMPARE(s.ProfileDefault, profile);
        }
        QCOMPARE(Changed(before, Snapshot(home_)), QStringList());

        // Saving right after the load: a file that could not be read is never
        // replaced by one that lost its content.
        ClearLastError();
        {
            TFailingWrites faults{TWriteFault(fault)};
            SaveSettings(Ini());
        }
        if (!readable) {
            QVERIFY(s.LastErrorFlag);
            QCOMPARE(s.LastErrorText, kIniWrite);
            QCOMPARE(Changed(before, Snapshot(home_)), QStringList());
            return;
        }
        QVERIFY2(!s.LastErrorFlag, qPrintable(s.LastErrorText));
        QStringList changed = Changed(before, Snapshot(home_));
        if (saveKeepsBytes)
            QCOMPARE(changed, QStringList());
        else
            QVERIFY(changed.isEmpty() || changed == QStringList{QStringLiteral("main.ini")});
        // Whatever the file held besides the options is still there.
        const QByteArray after = testenv::ReadBytes(Ini());
        if (!saveKeepsBytes)
            QVERIFY(after.startsWith(content));
        const QString loadedSkin = s.SkinName;
        const QString loadedProfile = s.ProfileDefault;
        s.SkinName.clear();
        s.ProfileDefault.clear();
        LoadSettings(Ini());
        QCOMPARE(AppState().SkinName, loadedSkin);
        QCOMPARE(AppState().ProfileDefault, loadedProfile);
    }

    // A profile file, read when the profile is chosen and listed.
    void profileFile_data()
    {
        QTest::addColumn<QByteArray>("tail"); // added to a whole record
        QTest::addColumn<int>("fault");
        QTest::addColumn<bool>("readable");
        QTest::newRow("oversized, 50 MB") << Noise(50 << 20, 7) << int(TWriteFault::None) << true;
        QTest::newRow("not readable") << QByteArray() << int(TWriteFault::ReadOpen) << false;
    }
    void profileFile()
    {
        QFETCH(QByteArray, tail);
        QFETCH(int, fault);
        QFETCH(bool, readable);
        const QString name = QStringLiteral("Дом");
        const QString path = ProfileFilePath(name);
        if (!tail.isEmpty())
            QVERIFY(testenv::WriteBytes(path, testenv::ReadBytes(path) + tail));
        const QMap<QString, QByteArray> before = Snapshot(home_);

        QString login = QStringLiteral("как было"), password = QStringLiteral("как было");
        bool save = false;
        QStringList list;
        bool listed = false;
        {
            TFailingWrites faults{TWriteFault(fault)};
            QCOMPARE(ReadProfile(name, login, password, save), readable);
            if (!readable) {
                QCOMPARE(AppState().LastErrorText, ProfileOpenError(name));
                ClearLastError();
            }
            listed = ListProfiles(list);
        }
        if (readable) {
            QCOMPARE(login, QStringLiteral("user"));
            QCOMPARE(password, QStringLiteral("pw"));
            QVERIFY(save);
            QVERIFY(listed);
            QCOMPARE(list, (QStringList{QStringLiteral("Дом"), QStringLiteral("Работа")}));
        } else {
            // Untouched outputs; the listing stops at the file it cannot read.
            QCOMPARE(login, QStringLiteral("как было"));
            QCOMPARE(password, QStringLiteral("как было"));
            QVERIFY(!listed);
            QCOMPARE(AppState().LastErrorText, ProfileOpenError(name));
        }
        QCOMPARE(Changed(before, Snapshot(home_)), QStringList());

        // Saving over it: a file that cannot be read is left as it is.
        ClearLastError();
        bool saved = false;
        {
            TFailingWrites faults{TWriteFault(fault)};
            saved = SaveProfile(name, QStringLiteral("user"), QStringLiteral("new"), true);
        }
        QCOMPARE(saved, readable);
        const QStringList changed = Changed(before, Snapshot(home_));
        if (readable) {
            QCOMPARE(changed, QStringList{QStringLiteral("profiles/Дом.kpf")});
            QCOMPARE(QFileInfo(path).size(), qint64(TProfileRecord::Size));
            QVERIFY(ReadProfile(name, login, password, save));
            QCOMPARE(password, QStringLiteral("new"));
        } else {
            QCOMPARE(AppState().LastErrorText, ProfileOpenError(name));
            QCOMPARE(changed, QStringList());
        }
    }

    // A settings folder that takes no new file, or a disk that is full:
    // each save reports it, and the old file stays whole.
    void unwritableFolder_data()
    {
        QTest::addColumn<QString>("what");
        QTest::addColumn<int>("fault");
        QTest::addColumn<int>("code");
        for (const char *what : {"settings", "last message", "profile", "new profile", "feed list"}) {
            QTest::addRow("%s, read-only folder", what) << what << int(TWriteFault::CreateFile) << EACCES;
            QTest::addRow("%s, read-only file system", what) << what << int(TWriteFault::CreateFile) << EROFS;
            QTest::addRow("%s, disk full", what) << what << int(TWriteFault::Write) << ENOSPC;
            QTest::addRow("%s, quota at close", what) << what << int(TWriteFault::Close) << EDQUOT;
        }
    }
    void unwritableFolder()
    {
        QFETCH(QString, what);
        QFETCH(int, fault);
        QFETCH(int, code);
        const QMap<QString, QByteArray> before = Snapshot(home_);
        TAppState &s = AppState();
        LoadSettings(Ini());
        s.SkinName = QStringLiteral("Opus (внутренний)");
        bool ok = true;
        {
            TFailingWrites faults{TWriteFault(fault), code};
            if (what == u"settings") {
                SaveSettings(Ini());
                ok = !s.LastErrorFlag;
                QCOMPARE(s.LastErrorText, kIniWrite);
            } else if (what == u"last message") {
                ok = WriteLastMessage(Ini(), 99);
            } else if (what == u"profile") {
                ok = SaveProfile(QStringLiteral("Дом"), QStringLiteral("user"), QStringLiteral("new"), true);
                QCOMPARE(s.LastErrorText, ProfileWriteError(QStringLiteral("Дом")));
            } else if (what == u"new profile") {
                ok = SaveProfile(QStringLiteral("Новый"), QStringLiteral("user"), QStringLiteral("pw"), true);
                QCOMPARE(s.LastErrorText, ProfileWriteError(QStringLiteral("Новый")));
            } else {
                ok = WriteFeedListLines(LinkTxt(), {QStringLiteral("Лента=http://127.0.0.1/rss")});
            }
        }
        QVERIFY(!ok);
        // No temporary file left behind either.
        QCOMPARE(Changed(before, Snapshot(home_)), QStringList());
        QCOMPARE(ReadLastMessage(Ini()), 12);
    }

    // The cache folder fills up while a generated page is written.
    void cacheFolderFull_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<bool>("before"); // an older whole page is there
        QTest::newRow("news page") << "quelt_news.htm" << false;
        QTest::newRow("news page over an old one") << "quelt_news.htm" << true;
        QTest::newRow("messages page") << "quelt_mess.htm" << false;
    }
    void cacheFolderFull()
    {
        QFETCH(QString, page);
        QFETCH(bool, before);
        QTemporaryDir cache;
        QVERIFY(cache.isValid());
        const QString file = cache.filePath(page);
        if (before) {
            QVERIFY(testenv::WriteBytes(file, "<html>old</html>\r\n"));
            QCOMPARE(SetFileModTime(file, DateTimeToFileTime(25569.0 + 1)), 0); // long ago
        }
        const QMap<QString, QByteArray> home = Snapshot(home_);
        TFeed feed;
        feed.Title = QStringLiteral("Новости");
        for (int i = 0; i < 200; ++i)
            feed.Items.append({QStringLiteral("Заголовок %1").arg(i),
                               QStringLiteral("http://127.0.0.1/%1").arg(i),
                               QString(200, u'ж'),
                               {}});
        const QDateTime now(QDate(2026, 3, 1), QTime(12, 0));
        const QByteArray html =
            page.contains(u"mess") ? RenderMessagesPage(feed, 5, now).Html : RenderNewsPage(feed, now);
        QVERIFY(html.size() > 20000);

        // The file system takes the first 4 KiB and no more (root included).
        struct rlimit old {};
        QVERIFY(::getrlimit(RLIMIT_FSIZE, &old) == 0);
        const auto oldSignal = ::signal(SIGXFSZ, SIG_IGN);
        struct rlimit small = old;
        small.rlim_cur = 4096;
        QVERIFY(::setrlimit(RLIMIT_FSIZE, &small) == 0);
        const bool written = WritePageFile(file, html);
        ::setrlimit(RLIMIT_FSIZE, &old);
        ::signal(SIGXFSZ, oldSignal);

        QVERIFY(!written);
        // No half page is left to be shown from the cache as a fresh one.
        QVERIFY(!QFile::exists(file));
        QVERIFY(!NewsCacheFresh(file, QDateTime::currentDateTime()));
        QCOMPARE(Changed(home, Snapshot(home_)), QStringList());
        // Room again: the page is written whole.
        QVERIFY(WritePageFile(file, html));
        QVERIFY(testenv::ReadBytes(file).size() > 20000);
    }

    // link.txt, read to build the feed menu.
    void feedListFile_data()
    {
        QTest::addColumn<QString>("make"); // bytes, folder, fifo, unreadable, device
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("binary garbage") << "bytes" << QByteArray("a=1\x00\xff\r\x98=\n", 9)
                                        << QStringList{QStringLiteral("a=1") + QChar(0) + DecodeCp1251("\xff"),
                                                       DecodeCp1251("\x98=")};
        QTest::newRow("over the cap") << "bytes" << QByteArray(MaxFeedListBytes + 1, 'x') << QStringList();
        QTest::newRow("at the cap") << "bytes" << QByteArray(MaxFeedListBytes, 'x')
                                    << QStringList{QString(MaxFeedListBytes, u'x')};
        QTest::newRow("folder") << "folder" << QByteArray() << QStringList();
        QTest::newRow("FIFO") << "fifo" << QByteArray() << QStringList(); // opening it blocked the start
        QTest::newRow("endless device") << "device" << QByteArray() << QStringList();
        QTest::newRow("not readable") << "unreadable" << QByteArray("a=1\r\n") << QStringList();
    }
    void feedListFile()
    {
        QFETCH(QString, make);
        QFETCH(QByteArray, content);
        QFETCH(QStringList, lines);
        QVERIFY(QFile::remove(LinkTxt()));
        const QByteArray native = QFile::encodeName(LinkTxt());
        if (make == u"bytes" || make == u"unreadable")
            QVERIFY(testenv::WriteBytes(LinkTxt(), content));
        else if (make == u"folder")
            QVERIFY(QDir().mkdir(LinkTxt()));
        else if (make == u"fifo")
            QVERIFY(::mkfifo(native.constData(), 0600) == 0);
        else
            QVERIFY(QFile::link(QStringLiteral("/dev/zero"), LinkTxt()));
        const QMap<QString, QByteArray> before = Snapshot(home_);
        QStringList got;
        {
            TFailingWrites faults{make == u"unreadable" ? TWriteFault::ReadOpen : TWriteFault::None};
            got = ReadFeedListLines(LinkTxt());
            // An existing entry is never replaced by the defaults.
            QVERIFY(EnsureFeedList(LinkTxt()));
        }
        QCOMPARE(got, lines);
        QCOMPARE(Changed(before, Snapshot(home_)), QStringList());
        QCOMPARE(FeedMenuEntries(got).size(), 2 + lines.size());
    }
};

QTEST_GUILESS_MAIN(TestBadInput)
#include "tst_badinput.moc"
