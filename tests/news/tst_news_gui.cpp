/*
 * Drives a whole main window against a fake provider on this machine and checks the menus, cache
 * files, tray balloons and requests that result. A test writes its settings first, then builds a
 * TWindow, which starts the program on them. Loads run on workers, so a test triggers one and then
 * polls for its end before it looks at the page or the state. The application state, the fake
 * provider, the news clock and the list of echoed hosts are shared by the whole process: init
 * resets them, and cleanup waits until no worker is left that could touch them.
 */
#include "app/program_gui.h"
#include "base/textcodec.h"
#include "common/children.h"
#include "common/failingwrites.h"
#include "common/fakeprovider.h"
#include "common/recordingtray.h"
#include "common/scripteddialogs.h"
#include "common/testenv.h"
#include "core/appinit.h"
#include "core/appstate.h"
#include "core/notices.h"
#include "core/settings.h"
#include "mainwindow/tfmmain.h"
#include "news/feedlist.h"
#include "news/feedthread.h"
#include "news/newsfeedpage_gui.h"
#include "news/newspage.h"
#include "news/servicemessagespage_gui.h"
#include "news/tfmrssedit.h"
#include "platform/filetimes.h"
#include "platform/paths.h"
#include "profiles/profilefile.h"
#include "server/inetstatusthread.h"
#include "server/presentation.h"
#include "server/serverthread.h"
#include "widgets/browserview_gui.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFrame>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMutex>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <optional>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// The hosts the news page sent its echo to; only the loopback name answers.
QMutex gPingedLock;
// Filled by LoopbackOnly, read through Pinged and emptied by init, under gPingedLock each time, so
// an echo from a worker cannot collide with a read by the test.
QStringList gPinged;
qint32 LoopbackOnly(const QString &host)
{
    QMutexLocker lock(&gPingedLock);
    gPinged << host;
    return host.startsWith(QLatin1String("localhost:")) ? 1 : -1;
}
// Returns a copy made under the lock, which a later echo does not change.
QStringList Pinged()
{
    QMutexLocker lock(&gPingedLock);
    return gPinged;
}

// Flattens a menu to one list that a single compare can check, order included. A separator becomes
// "|" whatever its own text.
QStringList MenuTexts(const QMenu *menu)
{
    QStringList texts;
    for (const QAction *a : menu->actions())
        texts << (a->isSeparator() ? QStringLiteral("|") : a->text());
    return texts;
}

// The first action with exactly this text, or null. Callers use the result unchecked, so the text
// has to be in the menu.
QAction *MenuItem(const QMenu *menu, const QString &text)
{
    for (QAction *a : menu->actions())
        if (a->text() == text)
            return a;
    return nullptr;
}

int Count(const QByteArray &hay, const QByteArray &needle)
{
    return int(hay.count(needle));
}

// The file system takes no more than `bytes` of any file while this lives
// (root included): writes past that fail as on a full disk.
class TDiskFull {
public:
    // An inactive object changes nothing, so a data-driven test can declare one in every row and
    // let the row decide. The 512 bytes must stay below the size of a written page, or the write
    // would succeed; pageNotSaved checks that size.
    explicit TDiskFull(bool active, rlim_t bytes = 512) : active_(active)
    {
        if (!active_)
            return;
        ::getrlimit(RLIMIT_FSIZE, &old_);
        // A write past the limit raises SIGXFSZ, which by default ends the process. Ignored, it
        // lets the write fail with an error the program can handle, so it is set before the limit
        // drops.
        oldSignal_ = ::signal(SIGXFSZ, SIG_IGN);
        // Only the soft limit is lowered. The hard one stays as it was, which lets the destructor
        // raise the soft limit again without special rights.
        struct rlimit small = old_;
        small.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &small);
    }
    // Undone in reverse: the limit goes up before the signal gets its old handler back, so the
    // default action is never in force under the small limit.
    ~TDiskFull()
    {
        if (!active_)
            return;
        ::setrlimit(RLIMIT_FSIZE, &old_);
        ::signal(SIGXFSZ, oldSignal_);
    }
    // A copy would restore the limit a second time, perhaps while another object still relies on
    // it.
    TDiskFull(const TDiskFull &) = delete;
    TDiskFull &operator=(const TDiskFull &) = delete;

private:
    bool active_;
    // This and oldSignal_ are filled only when active_ is set, and the destructor uses them only
    // then.
    struct rlimit old_ {};
    void (*oldSignal_)(int) = nullptr;
};

// Warnings on the account slot from index `from` on. A test notes the balloon count before a step
// and passes it here, so earlier balloons do not count; the info balloon about new messages is
// left out by its kind.
QStringList WarningTexts(const QList<TBalloonRecord> &balloons, qsizetype from)
{
    QStringList out;
    for (qsizetype i = from; i < balloons.size(); ++i)
        if (balloons[i].Kind == TBalloonKind::Warning && balloons[i].Slot == TBalloonSlot::Account)
            out << balloons[i].Text;
    return out;
}

// The order of the members matters: they are built from top to bottom, so the dialogs and the tray
// exist before the program, which is given the tray's address and may ask questions as it starts.
// They are destroyed the other way round, the program first. w refers into program and lives no
// longer than it.
struct TWindow {
    TScriptedDialogs dialogs;
    TRecordingTray tray;
    TProgram program{&tray};
    TfmMain &w = program.Window();
    // Without a profile start-up stops before it writes the blank page.
    TWindow() { WritePageResources(); }
};
} // namespace

class TestNewsGui : public QObject {
    Q_OBJECT
    TFakeProvider fake_;

    // Whatever is not under /tray/ counts as a feed download. The provider's order is kept, so
    // tests can tell the first load from the second by index.
    QList<TFakeRequest> FeedRequests() const
    {
        QList<TFakeRequest> out;
        for (const TFakeRequest &r : fake_.Requests())
            if (!r.Path.startsWith(QLatin1String("/tray/")))
                out << r;
        return out;
    }
    // Narrower than "/tray/", so that other tray requests of the same session do not upset the
    // counts the tests wait for.
    QList<TFakeRequest> MessageRequests() const
    {
        QList<TFakeRequest> out;
        for (const TFakeRequest &r : fake_.Requests())
            if (r.Path.startsWith(QLatin1String("/tray/message.php")))
                out << r;
        return out;
    }

    // Signed in from the tray with the messages fetched; lastSeen is the
    // stored "LastMessage" ("" for none).
    void StartWithMessages(std::optional<TWindow> &t, const QByteArray &lastSeen = QByteArray())
    {
        // The window comes in an optional because start-up reads the profile and the settings:
        // both have to be on disk before emplace() runs the program.
        testenv::MakeProfile(QStringLiteral("home"), QStringLiteral("demo"), QStringLiteral("demo"));
        // With no lastSeen the key is left out altogether and the program holds -1, so every
        // message is new. With "12" the line "LastMessage=12" is written, and messages up to 12
        // count as seen.
        testenv::WriteMainIni("StartOnInet=0\r\nStartInTray=1\r\n" +
                              (lastSeen.isEmpty() ? QByteArray() : "LastMessage=" + lastSeen + "\r\n"));
        t.emplace();
        // Three waits in the order things happen: signed in, request received, load ended. The
        // request alone is not enough, because the page file and the unread state follow only
        // after the answer has been handled.
        QTRY_COMPARE_WITH_TIMEOUT(t->tray.IconIndex(), IconInetOn, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(MessageRequests().size(), 1, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!t->w.MessagesPage().LoadRunning(), 20000);
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(fake_.StartForTest(), qPrintable(fake_.ErrorText()));
        // The probes give fixed answers, 1 and true, so signing in does not hang on the state of
        // the network where the tests run.
        SetProbeSeams({[](const QString &) { return 1; }, [] { return true; }});
        SetNewsPinger(LoopbackOnly);
        // A link passed on to an outside program goes nowhere, so no browser starts during the
        // tests.
        TBrowserView::SetExternalOpener([](const QUrl &) {});
    }
    void cleanupTestCase()
    {
        // The seams are global and would otherwise keep pointing at this test's functions.
        SetProbeSeams({});
        SetNewsPinger(nullptr);
        TBrowserView::SetExternalOpener(nullptr);
    }
    void init()
    {
        // The files go first and the state in memory after them, so no test starts with the
        // settings, feed list, pages or message marks of the one before.
        QDir(XdgConfigHome()).removeRecursively();
        QDir(XdgCacheHome()).removeRecursively();
        ResetAppState();
        SetNewsClock(nullptr);
        QVERIFY(fake_.ResetForTest());
        QMutexLocker lock(&gPingedLock);
        gPinged.clear();
    }
    void cleanup()
    {
        // A worker can outlive the window that started it. Were one left running, it could send a
        // request or an echo after the next init had cleared both records.
        QTRY_COMPARE_WITH_TIMEOUT(AccountWorkersRunning(), 0, 30000);
        QTRY_COMPARE_WITH_TIMEOUT(FeedWorkersRunning(), 0, 30000);
        SetNewsClock(nullptr);
    }

    void firstStartMenu()
    {
        testenv::WriteMainIni("StartOnInet=0\r\n");
        TWindow t;
        const TAppState &s = AppState();
        const TProviderConfig &p = Provider();
        // With no list on disk, start-up writes one from the provider's two feeds, a "caption=URL"
        // line each, CR LF, in Windows-1251.
        QCOMPARE(testenv::ReadBytes(s.FeedListFileName),
                 ToCp1251(p.Feed1.Caption + u'=' + p.Feed1.Url + QStringLiteral("\r\n") + p.Feed2.Caption + u'=' +
                          p.Feed2.Url + QStringLiteral("\r\n")));
        // The fixed frame of the menu: the provider feed, a separator, the lines of the list, a
        // separator, the edit command. The list therefore starts at index 2, and an empty list
        // leaves the two separators side by side.
        QCOMPARE(MenuTexts(t.w.NewsPage().FeedMenu()),
                 (QStringList{ProviderFeedEntry().Title, "|", p.Feed1.Caption, p.Feed2.Caption, "|",
                              QStringLiteral("Изменить ленты")}));
        QCOMPARE(t.w.NewsPage().FeedMenu()->defaultAction(), t.w.NewsPage().FeedMenu()->actions().first());
        QCOMPARE(t.w.NewsPage().FeedMenu()->actions().first()->data().toString(), ProviderFeedEntry().Url);
        QCOMPARE(t.w.NewsPage().FeedButton()->text(), QStringLiteral("RSS-каналы"));
        QCOMPARE(t.w.NewsPage().FeedButton()->menu(), t.w.NewsPage().FeedMenu());
        for (const QAction *a : t.w.NewsPage().FeedMenu()->actions())
            QVERIFY(!a->isChecked());
    }

    void oddLinesInMenu()
    {
        testenv::WriteMainIni("StartOnInet=0\r\n");
        // The name of the list file is known only after InitAppState, and the list has to be there
        // before the window starts. Start-up then finds the file and does not write the default
        // one.
        ResetAppState();
        QVERIFY(InitAppState());
        // Three kinds of line: the first equals sign parts title from URL, and the later ones in
        // "x=1&y=2" stay in the URL; "-=-" is a separator; a line with no equals sign is a title
        // without a URL.
        QVERIFY(testenv::WriteBytes(AppState().FeedListFileName,
                                    "Q=http://localhost/a?x=1&y=2\r\n-=-\r\nno equals sign\r\n"));
        TWindow t;
        QCOMPARE(MenuTexts(t.w.NewsPage().FeedMenu()),
                 (QStringList{ProviderFeedEntry().Title, "|", "Q", "|", "no equals sign", "|",
                              QStringLiteral("Изменить ленты")}));
        QCOMPARE(MenuItem(t.w.NewsPage().FeedMenu(), "Q")->data().toString(),
                 QStringLiteral("http://localhost/a?x=1&y=2"));
        // Chosen, the line without a URL fails as an unreachable host, with no echo and no request.
        MenuItem(t.w.NewsPage().FeedMenu(), "no equals sign")->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(!t.w.NewsPage().LoadRunning(), 10000);
        QCOMPARE(AppState().LastErrorText, QString());
        QVERIFY(Pinged().isEmpty());
        QVERIFY(FeedRequests().isEmpty());
        QCOMPARE(t.w.NewsPage().View()->CurrentFile(), AppState().BlankPageFile);
        QVERIFY(t.tray.Hint().endsWith(QStringLiteral("Ошибка загрузки новостей. Хост недоступен.")));
    }

    // Separators of the list show one by one, however many stand together;
    // a UTF-8 mark in front of the file is not part of the first title.
    void separatorsShowAndMarkDropped()
    {
        testenv::WriteMainIni("StartOnInet=0\r\n");
        ResetAppState();
        QVERIFY(InitAppState());
        QVERIFY(testenv::WriteBytes(AppState().FeedListFileName, "\xEF\xBB\xBFQ=http://localhost/a\r\n-=-\r\n"));
        TWindow t;
        // The file gives "Q" and one separator, and the menu adds its own behind them, which makes
        // two in a row.
        QMenu *menu = t.w.NewsPage().FeedMenu();
        QCOMPARE(MenuTexts(menu),
                 (QStringList{ProviderFeedEntry().Title, "|", "Q", "|", "|", QStringLiteral("Изменить ленты")}));
        // By default QMenu folds neighbouring separators into one and gives the hidden ones an
        // empty rectangle. The layout is sure only once the menu is on screen, so it is opened
        // before the rectangles are checked.
        menu->popup(QPoint(0, 0));
        QVERIFY(QTest::qWaitForWindowExposed(menu));
        for (QAction *a : menu->actions())
            QVERIFY2(!menu->actionGeometry(a).isEmpty(), qPrintable(a->text()));
        menu->hide();
    }

    void editor()
    {
        testenv::WriteMainIni("StartOnInet=0\r\n");
        TWindow t;
        const QString file = AppState().FeedListFileName;
        // The list as start-up wrote it, two provider feeds. The file is compared with it after
        // the cancel and extended from it after OK.
        const QByteArray before = testenv::ReadBytes(file);
        {
            // Cancel after adding and deleting leaves the file as it was.
            TfmRssEdit e(&t.w);
            // The editor does not write the file itself: it hands the name and the lines to
            // OnSave, and the news page saves them and rebuilds its menu.
            e.OnSave = [&t](const QString &f, const QStringList &l) { t.w.NewsPage().SaveFeedList(f, l); };
            QCOMPARE(e.lwFeeds->count(), 2);
            QVERIFY(!e.btAdd->isEnabled() && !e.btDel->isEnabled());
            // Adding needs both fields: with the name alone the button stays off, and it goes off
            // again once a successful add has emptied them.
            e.edRssName->setText(QStringLiteral("-"));
            QVERIFY(!e.btAdd->isEnabled());
            e.edRssLink->setText(QStringLiteral("-"));
            QVERIFY(e.btAdd->isEnabled());
            QTest::mouseClick(e.btAdd, Qt::LeftButton);
            // Name and link are joined with an equals sign, so a dash in each gives "-=-", the
            // line the menu shows as a separator.
            QCOMPARE(e.lwFeeds->item(2)->text(), QStringLiteral("-=-"));
            QVERIFY(e.edRssName->text().isEmpty() && !e.btAdd->isEnabled());
            e.lwFeeds->setCurrentRow(0);
            // The row is chosen from code and not by a click, so the step that switches the delete
            // button on is called by hand.
            e.EnableDelete();
            QVERIFY(e.btDel->isEnabled());
            QTest::mouseClick(e.btDel, Qt::LeftButton);
            // Two lines, one added and one deleted: two again. The count alone would not tell this
            // list from the one on disk, hence the compare of the file after the cancel.
            QCOMPARE(e.lwFeeds->count(), 2);
            // Nothing chosen after a delete: a second click deletes nothing.
            QVERIFY(e.lwFeeds->selectedItems().isEmpty());
            QVERIFY(!e.btDel->isEnabled());
            e.DeleteSelected();
            QCOMPARE(e.lwFeeds->count(), 2);
            // A dialog border: the user cannot resize it.
            QCOMPARE(e.minimumSize(), e.maximumSize());
            QTest::mouseClick(e.btCancel, Qt::LeftButton);
            QCOMPARE(e.result(), int(QDialog::Rejected));
        }
        QCOMPARE(testenv::ReadBytes(file), before);
        {
            TfmRssEdit e(&t.w);
            e.OnSave = [&t](const QString &f, const QStringList &l) { t.w.NewsPage().SaveFeedList(f, l); };
            // The blanks around the name must survive into the file and the menu, and the equals
            // sign inside the link must not be taken for the one that parts name and link.
            e.edRssName->setText(QStringLiteral(" Лента "));
            e.edRssLink->setText(QStringLiteral("http://localhost:1/x?a=b"));
            QTest::mouseClick(e.btAdd, Qt::LeftButton);
            e.edRssName->setText(QStringLiteral("-"));
            e.edRssLink->setText(QStringLiteral("-"));
            QTest::mouseClick(e.btAdd, Qt::LeftButton);
            QTest::mouseClick(e.btOk, Qt::LeftButton);
            QCOMPARE(e.result(), int(QDialog::Accepted));
        }
        // Written untrimmed, CR LF, Windows-1251; the menu follows at once.
        QCOMPARE(testenv::ReadBytes(file), before + " \xcb\xe5\xed\xf2\xe0 =http://localhost:1/x?a=b\r\n-=-\r\n");
        const QStringList menu = MenuTexts(t.w.NewsPage().FeedMenu());
        // mid(4) skips the provider feed, the first separator and the two default feeds. What
        // remains is the new feed, the separator just added, the menu's own separator and the edit
        // command.
        QCOMPARE(menu.mid(4), (QStringList{QStringLiteral(" Лента "), "|", "|", QStringLiteral("Изменить ленты")}));
        {
            // Everything deleted: an empty file, the provider feed still there.
            TfmRssEdit e(&t.w);
            e.OnSave = [&t](const QString &f, const QStringList &l) { t.w.NewsPage().SaveFeedList(f, l); };
            QCOMPARE(e.lwFeeds->count(), 4);
            // A delete leaves nothing chosen, so each round picks row 0 again. Four lines take
            // four rounds.
            while (e.lwFeeds->count()) {
                e.lwFeeds->setCurrentRow(0);
                e.EnableDelete();
                e.DeleteSelected();
            }
            e.SaveAndClose();
        }
        QCOMPARE(testenv::ReadBytes(file), QByteArray());
        QCOMPARE(MenuTexts(t.w.NewsPage().FeedMenu()),
                 (QStringList{ProviderFeedEntry().Title, "|", "|", QStringLiteral("Изменить ленты")}));
    }

    void unwritableList()
    {
        testenv::WriteMainIni("StartOnInet=0\r\n");
        TWindow t;
        const QString file = AppState().FeedListFileName;
        // A folder where the file should be: nothing can be written or read.
        QVERIFY(QFile::remove(file));
        // A folder of the same name defeats the save even for root, whom file modes would not
        // stop.
        QVERIFY(QDir().mkpath(file));
        t.w.NewsPage().SaveFeedList(file, {QStringLiteral("A=http://localhost/")});
        QVERIFY2(t.tray.Hint().endsWith(QStringLiteral("Не удалось сохранить список RSS лент.")),
                 qPrintable(t.tray.Hint()));
        // The menu shows what can be read from the file, not what was asked to be saved, so "A" is
        // missing here along with the old feeds.
        QCOMPARE(MenuTexts(t.w.NewsPage().FeedMenu()),
                 (QStringList{ProviderFeedEntry().Title, "|", "|", QStringLiteral("Изменить ленты")}));
        QVERIFY(QDir(file).removeRecursively());
    }

    // A list that is there but was not read is never replaced by the empty
    // list the editor shows for it; the user is told why.
    void editorKeepsUnreadList_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        // FILE stands for the path of the list, which is known only once the window runs; the test
        // puts it in before it compares the warning.
        QTest::newRow("folder") << "folder"
                                << "FILE не является обычным файлом";
        QTest::newRow("FIFO") << "fifo"
                              << "FILE не является обычным файлом";
        QTest::newRow("mode 0000") << "mode0"
                                   << "нет доступа к файлу FILE";
        QTest::newRow("over the size cap") << "big"
                                           << "файл FILE больше 4 МБ";
    }
    void editorKeepsUnreadList()
    {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        testenv::WriteMainIni("StartOnInet=0\r\n");
        TWindow t;
        const QString file = AppState().FeedListFileName;
        // Start-up has already written the default list, so it has to go before something else can
        // take its name.
        QVERIFY(QFile::remove(file));
        QByteArray bytes;
        // Left empty unless the mode 0000 row runs as root. The optional lets the fault begin in
        // that branch and end before the block does.
        std::optional<TFailingWrites> unreadable;
        if (kind == QLatin1String("folder")) {
            QVERIFY(QDir().mkpath(file));
        } else if (kind == QLatin1String("fifo")) {
            // Nobody writes to this FIFO, so a plain open for reading would wait forever. That the
            // editor opens at all shows it did not try one.
            QCOMPARE(::mkfifo(QFile::encodeName(file).constData(), 0600), 0);
        } else if (kind == QLatin1String("mode0")) {
            bytes = "A=http://localhost/a\r\n";
            QVERIFY(testenv::WriteBytes(file, bytes));
            QCOMPARE(::chmod(QFile::encodeName(file).constData(), 0), 0);
            // Root reads a mode 0000 file all the same: its open is made to fail.
            if (::geteuid() == 0)
                unreadable.emplace(TWriteFault::ReadOpen);
        } else {
            // Stops at the first size above the cap, which is passed by at most one line of 22
            // bytes.
            while (bytes.size() <= MaxFeedListBytes)
                bytes += "A=http://localhost/a\r\n";
            QVERIFY(testenv::WriteBytes(file, bytes));
        }
        // Counts the calls of OnSave. An unchanged file would not be proof enough, since a save
        // could have been tried and failed.
        int saves = 0;
        // Start-up's own questions are not the editor's.
        t.dialogs.Asked.clear();
        {
            TfmRssEdit e(&t.w);
            // The editor reads the list as it is built, so the fault has done its work here.
            // Lifted now, it cannot be what keeps the later steps from writing.
            unreadable.reset();
            e.OnSave = [&](const QString &f, const QStringList &l) {
                ++saves;
                t.w.NewsPage().SaveFeedList(f, l);
            };
            QCOMPARE(t.dialogs.Asked.size(), 1);
            QCOMPARE(t.dialogs.Asked[0].Type, TDialogType::Warning);
            // The reason is completed with the path first and then set into the sentence for %1.
            QCOMPARE(t.dialogs.Asked[0].Text,
                     QStringLiteral("Не удалось прочитать список лент: %1. Изменения не будут сохранены.")
                         .arg(QString(reason).replace(QStringLiteral("FILE"), file)));
            QCOMPARE(e.lwFeeds->count(), 0);
            QVERIFY(!e.btOk->isEnabled());
            // The greyed button stops a click only. CanSave is the rule behind it, and
            // SaveAndClose obeys it as well, ending as a cancel.
            QVERIFY(!e.CanSave());
            // Even called directly, OK saves nothing.
            e.SaveAndClose();
            QCOMPARE(e.result(), int(QDialog::Rejected));
        }
        QCOMPARE(saves, 0);
        const QFileInfo after(file);
        if (kind == QLatin1String("folder")) {
            QVERIFY(after.isDir());
            QVERIFY(QDir(file).removeRecursively());
        } else if (kind == QLatin1String("fifo")) {
            struct stat st {};
            // lstat looks at the file without opening it, which on a FIFO could block.
            QCOMPARE(::lstat(QFile::encodeName(file).constData(), &st), 0);
            QVERIFY(S_ISFIFO(st.st_mode));
            QVERIFY(QFile::remove(file));
        } else {
            // Access is given back so that the bytes can be read and compared; for the oversized
            // file this changes nothing that matters.
            QCOMPARE(::chmod(QFile::encodeName(file).constData(), 0600), 0);
            QCOMPARE(testenv::ReadBytes(file), bytes);
        }
    }

    // A list that is not there is an empty one: OK makes the file.
    void editorMakesMissingList()
    {
        testenv::WriteMainIni("StartOnInet=0\r\n");
        TWindow t;
        const QString file = AppState().FeedListFileName;
        QVERIFY(QFile::remove(file));
        t.dialogs.Asked.clear();
        TfmRssEdit e(&t.w);
        e.OnSave = [&t](const QString &f, const QStringList &l) { t.w.NewsPage().SaveFeedList(f, l); };
        // No file and an unreadable file both give an empty list. Only the second brings a warning
        // and switches OK off.
        QVERIFY(t.dialogs.Asked.isEmpty());
        QVERIFY(e.btOk->isEnabled());
        e.edRssName->setText(QStringLiteral("A"));
        e.edRssLink->setText(QStringLiteral("http://localhost/a"));
        QTest::mouseClick(e.btAdd, Qt::LeftButton);
        QTest::mouseClick(e.btOk, Qt::LeftButton);
        QCOMPARE(testenv::ReadBytes(file), QByteArray("A=http://localhost/a\r\n"));
    }

    // link.txt is Windows-1251: what it cannot hold is refused, not stored as "?".
    void editorRefusesCharsOutsideCp1251_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("link");
        // An empty message marks a row that is accepted. `stored` is what the file gains after OK,
        // nothing for a refused row.
        QTest::addColumn<QString>("message");
        QTest::addColumn<QByteArray>("stored");
        QTest::newRow("smiley in the name")
            << QStringLiteral("Лента ☺") << "http://localhost/a"
            << QStringLiteral("Наименование содержит недопустимые символы: ☺") << QByteArray();
        // The warning gathers the characters that do not fit from the whole field, in order: the
        // slash between them does, so it is not listed.
        QTest::newRow("CJK in the link") << "A" << QStringLiteral("http://localhost/中文/日")
                                         << QStringLiteral("Ссылка содержит недопустимые символы: 中文日")
                                         << QByteArray();
        // Both fields are bad, yet there is one warning, for the name. The link is not reported
        // along with it.
        QTest::newRow("both: the name first")
            << QStringLiteral("é") << QStringLiteral("http://localhost/ā")
            << QStringLiteral("Наименование содержит недопустимые символы: é") << QByteArray();
        // The euro and numero signs have a place in Windows-1251. The literal is split after \xb9
        // because the digit 1 behind it would be read as part of the hex escape.
        QTest::newRow("Cyrillic, euro and numero") << QStringLiteral("Лента € №1") << "http://localhost/a" << QString()
                                                   << QByteArray("\xcb\xe5\xed\xf2\xe0 \x88 \xb9"
                                                                 "1=http://localhost/a\r\n");
    }
    void editorRefusesCharsOutsideCp1251()
    {
        QFETCH(QString, name);
        QFETCH(QString, link);
        QFETCH(QString, message);
        QFETCH(QByteArray, stored);
        testenv::WriteMainIni("StartOnInet=0\r\n");
        TWindow t;
        const QString file = AppState().FeedListFileName;
        const QByteArray before = testenv::ReadBytes(file);
        t.dialogs.Asked.clear();
        TfmRssEdit e(&t.w);
        e.OnSave = [&t](const QString &f, const QStringList &l) { t.w.NewsPage().SaveFeedList(f, l); };
        const int count = e.lwFeeds->count();
        e.edRssName->setText(name);
        e.edRssLink->setText(link);
        QTest::mouseClick(e.btAdd, Qt::LeftButton);
        if (message.isEmpty()) {
            QVERIFY(t.dialogs.Asked.isEmpty());
            QCOMPARE(e.lwFeeds->count(), count + 1);
        } else {
            QCOMPARE(t.dialogs.Texts(), QStringList{message});
            QCOMPARE(t.dialogs.Asked[0].Type, TDialogType::Warning);
            // Nothing added, and what was typed stays to be corrected.
            QCOMPARE(e.lwFeeds->count(), count);
            QCOMPARE(e.edRssName->text(), name);
            QCOMPARE(e.edRssLink->text(), link);
        }
        // OK after a refusal saves the unchanged list. The text still standing in the fields must
        // not slip into the file.
        QTest::mouseClick(e.btOk, Qt::LeftButton);
        QCOMPARE(testenv::ReadBytes(file), before + stored);
    }

    void editorFromMenu()
    {
        testenv::WriteMainIni("StartOnInet=0\r\n");
        TWindow t;
        const QByteArray before = testenv::ReadBytes(AppState().FeedListFileName);
        bool seen = false;
        // trigger() does not return while the dialog is open, so the steps inside it are queued
        // beforehand and run from the dialog's own event loop.
        QTimer::singleShot(0, [&] {
            auto *e = qobject_cast<TfmRssEdit *>(QApplication::activeModalWidget());
            QVERIFY(e);
            // A failed check inside the lambda leaves only the lambda. The flag lets the test
            // notice that no dialog was found.
            seen = true;
            QCOMPARE(e->windowTitle(), QStringLiteral("Редактор RSS лент"));
            e->edRssName->setText(QStringLiteral("X"));
            e->edRssLink->setText(QStringLiteral("http://localhost/"));
            e->AddFeed();
            // Escape rejects the dialog, so the feed just added is dropped with it and the file
            // stays as it was.
            QTest::keyClick(e, Qt::Key_Escape);
        });
        MenuItem(t.w.NewsPage().FeedMenu(), QStringLiteral("Изменить ленты"))->trigger();
        QVERIFY(seen);
        QCOMPARE(testenv::ReadBytes(AppState().FeedListFileName), before);
        // The dialog is gone after it closes, not kept as a hidden child that would pile up with
        // each use.
        QVERIFY(t.w.findChildren<TfmRssEdit *>().isEmpty());
    }

    void newsLoadAndCache()
    {
        testenv::WriteMainIni("StartOnInet=0\r\n");
        TWindow t;
        const TAppState &s = AppState();
        t.w.NewsPage().FeedButton()->click();
        // The load counts as running as soon as the click returns, which is why the other tests
        // can wait for LoadRunning to turn false right after they start one.
        QVERIFY(t.w.NewsPage().LoadRunning());
        QTRY_COMPARE_WITH_TIMEOUT(t.w.NewsPage().View()->CurrentFile(), s.NewsPageFile, 20000);
        QCOMPARE(FeedRequests().size(), 1);
        QCOMPARE(FeedRequests()[0].Path, QStringLiteral("/adm-rss-news.php"));
        // The echo goes out once, to host and port as they stand in the URL, before the one
        // request.
        QCOMPARE(Pinged(), QStringList{fake_.WebHost()});
        const QByteArray page = testenv::ReadBytes(s.NewsPageFile);
        QVERIFY(page.startsWith(HtmlPageHead.toLatin1()));
        QVERIFY(page.endsWith("</body></html>\r\n"));
        // The whole page is one line: its single CR LF is the one at the very end.
        QCOMPARE(Count(page, "\r\n"), 1);
        QCOMPARE(Count(page, "target=\"_self\">http://"), 5);
        QVERIFY(page.contains(ToCp1251(QStringLiteral("<b>Домашний 200</b>"))));
        QVERIFY(t.w.NewsPage().View()->toPlainText().contains(QStringLiteral("Новый тариф")));

        // Another feed, from the menu: its page takes the file's place.
        MenuItem(t.w.NewsPage().FeedMenu(), Provider().Feed2.Caption)->trigger();
        // Waiting for the second request first matters: the file name on show is the same as
        // before and cannot tell that the new page has come.
        QTRY_COMPARE_WITH_TIMEOUT(FeedRequests().size(), 2, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!t.w.NewsPage().LoadRunning(), 20000);
        QVERIFY(testenv::ReadBytes(s.NewsPageFile).contains("demo/1.html"));
        // The same file rewritten is read again.
        QVERIFY(t.w.NewsPage().View()->toPlainText().contains(QStringLiteral("Демо-лента")));

        // The page switch within the cache age shows that file again, with no traffic.
        const QDateTime written = QDateTime::fromMSecsSinceEpoch(GetFileModTime(s.NewsPageFile) / 1000000);
        // The clock is set from the file's own time, so no waiting is needed. 28 * 60 + 48 is 1728
        // seconds, the last age that counts as fresh; one second more, further down, is too old.
        // The time is captured by value because the clock stays in place until cleanup, when the
        // local is gone.
        SetNewsClock([written] { return written.addSecs(28 * 60 + 48); });
        // The blank page is put on show first, so that finding the news file there afterwards
        // proves that the button brought it back.
        t.w.NewsPage().View()->Navigate(s.BlankPageFile);
        Child<QToolButton>(t.w, "btNewsPage")->click();
        QCOMPARE(t.w.NewsPage().View()->CurrentFile(), s.NewsPageFile);
        QVERIFY(!t.w.NewsPage().LoadRunning());
        QVERIFY(t.w.NewsPage().View()->toPlainText().contains(QStringLiteral("Демо-лента")));
        // The button always downloads the provider feed.
        t.w.NewsPage().LoadFirstFeed(TNewsFeedPage::TCache::Reload);
        QTRY_COMPARE_WITH_TIMEOUT(FeedRequests().size(), 3, 20000);
        QCOMPARE(FeedRequests()[2].Path, QStringLiteral("/adm-rss-news.php"));
        QTRY_VERIFY_WITH_TIMEOUT(!t.w.NewsPage().LoadRunning(), 20000);
        // After the cache age the page switch downloads.
        const QDateTime again = QDateTime::fromMSecsSinceEpoch(GetFileModTime(s.NewsPageFile) / 1000000);
        // The reload rewrote the file, so the age is counted from its new time. At 1729 seconds
        // UseFresh no longer accepts it.
        SetNewsClock([again] { return again.addSecs(28 * 60 + 49); });
        t.w.NewsPage().LoadFirstFeed(TNewsFeedPage::TCache::UseFresh);
        QTRY_COMPARE_WITH_TIMEOUT(FeedRequests().size(), 4, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!t.w.NewsPage().LoadRunning(), 20000);
        QVERIFY(!t.tray.Hint().contains(QStringLiteral("новостей")));
    }

    void newsFailures_data()
    {
        // An empty url means the provider feed, one that starts with a slash a path on the fake
        // provider, and the rest are taken as they stand. An empty `pinged` leaves the echo
        // unchecked.
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("pinged");
        const QString down = QStringLiteral("Ошибка загрузки новостей. Хост недоступен.");
        const QString failed = QStringLiteral("Ошибка загрузки новостей. Не удалось получить информацию.");
        // What is echoed here is "https:", the text before the first slash. LoopbackOnly refuses
        // it, so the load ends as an unreachable host.
        QTest::newRow("https") << "https://localhost:1/feed"
                               << "normal" << down << "https:";
        QTest::newRow("silent host") << "http://127.0.0.9/feed"
                                     << "normal" << down << "127.0.0.9";
        // From here on the host answers the echo and the download itself goes wrong, which gives
        // the other message.
        QTest::newRow("html error page") << ""
                                         << "html404" << failed << "";
        QTest::newRow("not a feed") << "/kvtquelt/ver.info"
                                    << "normal" << failed << "";
        QTest::newRow("cut body") << ""
                                  << "cut" << failed << "";
    }
    void newsFailures()
    {
        QFETCH(QString, url);
        QFETCH(QString, scenario);
        QFETCH(QString, message);
        QFETCH(QString, pinged);
        QVERIFY(fake_.SetScenario(scenario));
        testenv::WriteMainIni("StartOnInet=0\r\n");
        TWindow t;
        const TAppState &s = AppState();
        // A page from before stays as it was.
        QVERIFY(testenv::WriteBytes(s.NewsPageFile, "old\r\n"));
        if (url.isEmpty())
            url = QStringLiteral("http://") + fake_.WebHost() + QStringLiteral("/adm-rss-news.php");
        else if (url.startsWith(u'/'))
            url = QStringLiteral("http://") + fake_.WebHost() + url;
        t.w.NewsPage().LoadFeed(url);
        QTRY_VERIFY_WITH_TIMEOUT(!t.w.NewsPage().LoadRunning(), 20000);
        QVERIFY2(t.tray.Hint().endsWith(message), qPrintable(t.tray.Hint()));
        // The view turns to the blank page although the old news file is still on disk: a failed
        // load neither shows nor overwrites it.
        QCOMPARE(t.w.NewsPage().View()->CurrentFile(), s.BlankPageFile);
        QCOMPARE(testenv::ReadBytes(s.NewsPageFile), QByteArray("old\r\n"));
        if (!pinged.isEmpty())
            QCOMPARE(Pinged(), QStringList{pinged});
    }

    void slowFeedKeepsWindowLive()
    {
        QVERIFY(fake_.SetScenario(QStringLiteral("slow"), 2.0));
        testenv::WriteMainIni("StartOnInet=0\r\n");
        TWindow t;
        int ticks = 0;
        QTimer tick;
        // The timer shares the window's event loop. If the load blocked that loop, the count would
        // stand still.
        connect(&tick, &QTimer::timeout, [&] { ++ticks; });
        tick.start(20);
        t.w.NewsPage().FeedButton()->click();
        // While it waits, the loop runs and a second choice waits its turn.
        QTRY_VERIFY_WITH_TIMEOUT(ticks >= 10, 1500);
        QVERIFY(t.w.NewsPage().LoadRunning());
        MenuItem(t.w.NewsPage().FeedMenu(), Provider().Feed1.Caption)->trigger();
        // The second choice starts no worker beside the first; it is queued until that one is
        // done. The two requests therefore arrive in the order of the choices, and the page that
        // stays in the file is that of the last choice.
        QCOMPARE(FeedWorkersRunning(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(FeedRequests().size(), 2, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!t.w.NewsPage().LoadRunning(), 20000);
        QCOMPARE(FeedRequests()[0].Path, QStringLiteral("/adm-rss-news.php"));
        QCOMPARE(FeedRequests()[1].Path, QStringLiteral("/humour.xml"));
        QVERIFY(testenv::ReadBytes(AppState().NewsPageFile).contains("humour/1.html"));
    }

    // The account's first fetch: all three messages are new, with a balloon.
    void firstMessagesAreNew()
    {
        std::optional<TWindow> t;
        StartWithMessages(t);
        TfmMain &w = t->w;
        const TAppState &s = AppState();
        // The newest balloon is checked by its 60 seconds as well, so the texts are compared only
        // when the right one is up.
        QTRY_VERIFY_WITH_TIMEOUT(!t->tray.balloons.isEmpty() && t->tray.balloon.Seconds == 60, 20000);
        QCOMPARE(MessageRequests()[0].Path, QStringLiteral("/tray/message.php?uname=demo&upass=demo&messages=true"));
        QCOMPARE(t->tray.balloon.Title, s.AppTitle);
        QCOMPARE(t->tray.balloon.Text,
                 QStringLiteral("Есть новые служебные сообщения. Нажмите на это окно, чтобы их посмотреть."));
        QCOMPARE(t->tray.balloon.Kind, TBalloonKind::Info);
        QVERIFY(s.UnreadMessages);
        QCOMPARE(s.NewestMessageId, 12);
        // Fetching is not seeing: the newest number is known, but the last seen one stays at -1
        // until the page has been on show for a while.
        QCOMPARE(s.LastSeenMessageId, -1);
        const QByteArray page = testenv::ReadBytes(s.MessagesPageFile);
        // The colour #ffc8c8 marks an unread message, so its count is the number of unread ones;
        // read ones have #e6f3ff.
        QCOMPARE(Count(page, "bgcolor=#ffc8c8"), 3);
        QVERIFY(page.indexOf("<a>12</a>") < page.indexOf("<a>11</a>"));
        QCOMPARE(w.MessagesPage().View()->CurrentFile(), s.MessagesPageFile);
        // The page is loaded but not on show, so the time to being read has not begun.
        QVERIFY(!w.MessagesPage().ReadTimer()->isActive());
        QVERIFY(t->tray.OnBalloonClick);
    }

    // Clicking the balloon opens the messages page; a while later they are read.
    void balloonOpensThePageAndMarksRead()
    {
        std::optional<TWindow> t;
        StartWithMessages(t);
        TfmMain &w = t->w;
        const TAppState &s = AppState();
        QTRY_VERIFY_WITH_TIMEOUT(t->tray.OnBalloonClick, 20000);
        // Shortened before the page opens, since the timer starts with the page.
        w.MessagesPage().ReadTimer()->setInterval(200);
        // A copy is called because a click on the messages balloon clears the handler in the tray,
        // which would otherwise happen while it runs.
        const auto click = t->tray.OnBalloonClick;
        // A click on the account's balloon is left to the default.
        QVERIFY(!click(TBalloonSlot::Account));
        QVERIFY(t->tray.OnBalloonClick);
        QVERIFY(click(TBalloonSlot::Messages));
        QVERIFY(!t->tray.OnBalloonClick);
        QVERIFY(w.isVisible());
        QVERIFY(Child<QFrame>(w, "pnMessages")->isVisible() && Child<QToolButton>(w, "btMessagesPage")->isChecked());
        QVERIFY(w.MessagesPage().ReadTimer()->isActive());
        // Leaving the page does not stop it.
        Child<QToolButton>(w, "btInfoPage")->click();
        // The timer stopping is the sign that the messages were marked: the number 12 is in the
        // settings, the flag is cleared and the page is rewritten, its three unread colours now
        // read ones.
        QTRY_VERIFY_WITH_TIMEOUT(!w.MessagesPage().ReadTimer()->isActive(), 5000);
        QCOMPARE(ReadLastMessage(s.IniFileName), 12);
        QVERIFY(!s.UnreadMessages);
        const QByteArray page = testenv::ReadBytes(s.MessagesPageFile);
        QCOMPARE(Count(page, "bgcolor=#ffc8c8"), 0);
        QCOMPARE(Count(page, "bgcolor=#e6f3ff"), 3);
        QCOMPARE(Count(page, "\r\n"), 1);
        w.hide();
    }

    // Messages already read: no balloon, and showing the page starts no timer.
    void nothingNewNoBalloon()
    {
        std::optional<TWindow> t;
        StartWithMessages(t, "12");
        TfmMain &w = t->w;
        const TAppState &s = AppState();
        // A second fetch by the button, after the one at sign-in, shows that repeating it raises
        // no balloon either.
        Child<QToolButton>(w, "btRefreshFeedBack")->click();
        QTRY_COMPARE_WITH_TIMEOUT(MessageRequests().size(), 2, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!w.MessagesPage().LoadRunning(), 20000);
        QVERIFY(t->tray.balloons.isEmpty());
        QVERIFY(!s.UnreadMessages);
        QCOMPARE(Count(testenv::ReadBytes(s.MessagesPageFile), "bgcolor=#ffc8c8"), 0);
        Child<QToolButton>(w, "btMessagesPage")->click();
        QVERIFY(!w.MessagesPage().ReadTimer()->isActive());
    }

    // A message published after the last one seen: only it is new.
    void onlyTheNewMessageIsNew()
    {
        std::optional<TWindow> t;
        StartWithMessages(t, "12");
        const TAppState &s = AppState();
        // The provider now has message 13 on top of the 12 already seen, so 13 is the only number
        // above the stored mark.
        QVERIFY(fake_.PublishNewMessage());
        t->w.MessagesPage().Load();
        QTRY_COMPARE_WITH_TIMEOUT(t->tray.balloons.size(), 1, 20000);
        QVERIFY(t->tray.hides > 0);
        const QByteArray page = testenv::ReadBytes(s.MessagesPageFile);
        QCOMPARE(Count(page, "bgcolor=#ffc8c8"), 1);
        // The coloured cell stands before the number 13, which ties the one unread mark to the
        // newest message at the head of the page.
        QVERIFY(page.indexOf("bgcolor=#ffc8c8") < page.indexOf("<a>13</a>"));
        QCOMPARE(s.NewestMessageId, 13);
        QCOMPARE(s.LastSeenMessageId, 12);
        QVERIFY(s.UnreadMessages);
    }

    // A failed load keeps the unread state and shows the blank page.
    void failedLoadKeepsUnread()
    {
        std::optional<TWindow> t;
        StartWithMessages(t);
        TfmMain &w = t->w;
        const TAppState &s = AppState();
        QVERIFY(s.UnreadMessages);
        // Set only now, because the sign-in and the first load had to succeed to leave something
        // unread.
        QVERIFY(fake_.SetScenario(QStringLiteral("html404")));
        Child<QToolButton>(w, "btRefreshFeedBack")->click();
        QTRY_VERIFY_WITH_TIMEOUT(t->tray.Hint().endsWith(QStringLiteral(
                                     "Ошибка загрузки служебных сообщений. Не удалось получить информацию.")),
                                 20000);
        QCOMPARE(w.MessagesPage().View()->CurrentFile(), s.BlankPageFile);
        QVERIFY(s.UnreadMessages);
    }

    void messagesNeedTheButton()
    {
        testenv::WriteMainIni("StartOnInet=0\r\n");
        TWindow t;
        t.w.MessagesPage().SetAvailable(false);
        t.w.MessagesPage().Load();
        QVERIFY(!t.w.MessagesPage().LoadRunning());
        // The load was refused at once; the short wait gives a request sent all the same time to
        // arrive.
        QTest::qWait(50);
        QVERIFY(MessageRequests().isEmpty());
    }

    // Pages that cannot be written to the cache folder.

    // The news or messages page could not be written: a warning says why,
    // the view shows the blank page, no load is left running and no balloon
    // announces messages that are not on show.
    void pageNotSaved_data()
    {
        QTest::addColumn<bool>("messages");
        QTest::addColumn<bool>("fullDisk"); // else a folder stands where the page goes
        QTest::newRow("news, disk full") << false << true;
        QTest::newRow("news, no access") << false << false;
        QTest::newRow("messages, disk full") << true << true;
        QTest::newRow("messages, no access") << true << false;
    }
    void pageNotSaved()
    {
        QFETCH(bool, messages);
        QFETCH(bool, fullDisk);
        std::optional<TWindow> t;
        // With 12 already seen the start raises no balloon about messages, so whatever comes later
        // belongs to the steps below.
        StartWithMessages(t, "12");
        TfmMain &w = t->w;
        const TAppState &s = AppState();
        const QString file = messages ? s.MessagesPageFile : s.NewsPageFile;
        const QString text =
            messages ? QStringLiteral("Не удалось сохранить страницу служебных сообщений: нет места на диске или нет "
                                      "доступа к папке кэша.")
                     : QStringLiteral("Не удалось сохранить страницу новостей: нет места на диске или нет доступа к "
                                      "папке кэша.");
        TPageView &view = messages ? w.MessagesPage().View() : w.NewsPage().View();
        // These two lambdas hide which page is tested, so the news and messages rows go through
        // the very same steps.
        const auto running = [&w, messages] {
            return messages ? w.MessagesPage().LoadRunning() : w.NewsPage().LoadRunning();
        };
        const auto load = [&w, messages] {
            if (messages)
                w.MessagesPage().Load();
            else
                w.NewsPage().LoadFirstFeed(TNewsFeedPage::TCache::Reload);
        };
        if (!fullDisk) {
            // The page from the start may be in the way of the folder. In a news row there may be
            // none, so the result is not checked.
            QFile::remove(file);
            QVERIFY(QDir().mkpath(file));
        }
        // A new message would come with a balloon, were its page written.
        QVERIFY(fake_.PublishNewMessage());
        const qsizetype balloons = t->tray.balloons.size();
        {
            // The limit holds for the load and the wait together, because the page is written only
            // when the answer has come. It ends with the block, before the checks.
            TDiskFull full(fullDisk);
            load();
            QTRY_VERIFY_WITH_TIMEOUT(!running(), 20000);
        }
        QCOMPARE(WarningTexts(t->tray.balloons, balloons), QStringList{text});
        QCOMPARE(t->tray.Hint(), ComposeTrayHint(text));
        // Exactly one balloon more: the warning, and none for message 13, whose page is not on
        // show.
        QCOMPARE(t->tray.balloons.size(), balloons + 1);
        QCOMPARE(view.CurrentFile(), s.BlankPageFile);
        if (fullDisk)
            QVERIFY(!QFile::exists(file));

        // With room again the next load shows the page, and says nothing more.
        if (!fullDisk)
            QVERIFY(QDir(file).removeRecursively());
        load();
        QTRY_VERIFY_WITH_TIMEOUT(!running(), 20000);
        QCOMPARE(view.CurrentFile(), file);
        // The page is larger than TDiskFull's 512 bytes, so the first write did run into the limit
        // and did not fail for another reason.
        QVERIFY(testenv::ReadBytes(file).size() > 512);
        QCOMPARE(WarningTexts(t->tray.balloons, balloons), QStringList{text});
    }

    // The read mark that cannot be saved, in the settings file or in the
    // page's colours: the user is told which.
    void readMarkNotSaved_data()
    {
        QTest::addColumn<bool>("pageGone"); // else the disk is full
        QTest::newRow("full disk") << false;
        QTest::newRow("page") << true;
    }
    void readMarkNotSaved()
    {
        QFETCH(bool, pageGone);
        std::optional<TWindow> t;
        StartWithMessages(t);
        TfmMain &w = t->w;
        const TAppState &s = AppState();
        QVERIFY(s.UnreadMessages);
        w.MessagesPage().ReadTimer()->setInterval(100);
        // The window opens on the news page, which loads and writes its own.
        w.ShowMainForm();
        // The news page would write under the fault set below and add a warning of its own, so its
        // load has to end first. The balloons are counted after that.
        QTRY_VERIFY_WITH_TIMEOUT(!w.NewsPage().LoadRunning(), 20000);
        const qsizetype balloons = t->tray.balloons.size();
        // Empty in the row where a folder replaces the page: there the settings can be saved and
        // only the page cannot.
        std::optional<TFailingWrites> full;
        if (pageGone) {
            QVERIFY(QFile::remove(s.MessagesPageFile));
            QVERIFY(QDir().mkpath(s.MessagesPageFile));
        } else {
            full.emplace(TWriteFault::Write);
        }
        Child<QToolButton>(w, "btMessagesPage")->click();
        QVERIFY(w.MessagesPage().ReadTimer()->isActive());
        QTRY_VERIFY_WITH_TIMEOUT(!w.MessagesPage().ReadTimer()->isActive(), 5000);
        // Writing works again before the checks, which read the files back.
        full.reset();
        const QString pageText = QStringLiteral("Не удалось сохранить страницу служебных сообщений: нет места "
                                                "на диске или нет доступа к папке кэша.");
        // A full disk fails both saves, and the user hears of each.
        const QStringList expected =
            pageGone ? QStringList{pageText} : QStringList{QStringLiteral("Ошибка записи ini файла!"), pageText};
        QCOMPARE(WarningTexts(t->tray.balloons, balloons), expected);
        // When only the page fails, the mark is stored as usual. On the full disk the settings
        // keep their old content, without a mark, which reads as -1.
        QCOMPARE(ReadLastMessage(s.IniFileName), pageGone ? s.NewestMessageId : -1);
        if (!pageGone) {
            // The page that could not be rewritten is kept whole, as it was.
            const QByteArray page = testenv::ReadBytes(s.MessagesPageFile);
            QVERIFY(Count(page, "bgcolor=#ffc8c8") >= 3);
        }
        // In this session the messages count as read in both rows, even where the mark did not
        // reach the disk.
        QVERIFY(!s.UnreadMessages);
        w.hide();
    }
};

QTEST_MAIN(TestNewsGui)
#include "tst_news_gui.moc"
