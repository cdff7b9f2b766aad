/*
 * Runs the whole tray program inside the test process, against a fake provider server, a recording
 * tray and scripted dialogs, and checks the requests, icons, balloons, menus and pages that
 * result. A test writes its profiles and main.ini first, then builds the program, because start-up
 * reads them at once. From there it waits in the Qt event loop for worker threads to deliver, and
 * compares what the doubles recorded with the shared AppState(). That state, the fake provider and
 * several override hooks are process-wide, so setup and cleanup around each test put them back and
 * wait for the workers to end.
 */
#include "app/program_gui.h"
#include "common/children.h"
#include "common/failingwrites.h"
#include "common/fakediagnostics.h"
#include "common/fakeprovider.h"
#include "common/loopbacklisten.h"
#include "common/recordingopener.h"
#include "common/recordingtray.h"
#include "common/scripteddialogs.h"
#include "common/testenv.h"
#include "core/appevents.h"
#include "core/appinit.h"
#include "core/appstate.h"
#include "core/settings.h"
#include "diagnostics/supportpage_gui.h"
#include "mainwindow/exitswitch.h"
#include "mainwindow/tfmmain.h"
#include "news/feedthread.h"
#include "news/newsfeedpage_gui.h"
#include "news/servicemessagespage_gui.h"
#include "platform/freememory.h"
#include "platform/paths.h"
#include "platform/tray_gui.h"
#include "profiles/profilefile.h"
#include "profiles/tfmprofilemaster.h"
#include "server/endpoints.h"
#include "server/inetstatusthread.h"
#include "server/presentation.h"
#include "server/serverthread.h"
#include "statistics/detailstatpage_gui.h"
#include "widgets/browserview_gui.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QScopeGuard>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <atomic>
#include <functional>
#include <optional>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
using testenv::MakeProfile;
using testenv::WriteMainIni;

// The main window started over profiles already on disk, up to the moment
// its first refresh has shown the account.
struct TSignedIn {
    // The order of the members matters. The dialogs and the tray exist before the program, whose
    // start-up may already ask a question or set an icon, and they are destroyed after it, so it
    // can still use them while it shuts down.
    TScriptedDialogs dialogs;
    TRecordingTray tray;
    TProgram program{&tray};
    // Bound from program, so it must stay declared after it.
    TfmMain &w = program.Window();
    // Waits by running the event loop, which is what lets the workers' results reach the window.
    // It gives up with false after 20 seconds, so callers wrap it in QVERIFY. Profiles and
    // main.ini must be written before the struct is built, not just before this call.
    bool Ready()
    {
        return QTest::qWaitFor([this] { return tray.IconIndex() == IconInetOn; }, 20000);
    }
};

// A loopback server that takes one connection and stalls it: silent, or
// dripping a byte a second of a TLS record that never completes, so that no
// wait between two pieces of data ever runs out.
class TStallingServer {
public:
    // onAccept runs on the server's thread as the connection comes in.
    explicit TStallingServer(bool drip, std::function<void()> onAccept = {})
        : drip_(drip), onAccept_(std::move(onAccept))
    {
    }
    // A std::thread that is still joinable when destroyed ends the process, so the destructor goes
    // through Stop(). Calling Stop() earlier by hand is fine: the second call finds nothing to
    // join and fd_ at -1.
    ~TStallingServer() { Stop(); }
    TStallingServer(const TStallingServer &) = delete;
    TStallingServer &operator=(const TStallingServer &) = delete;

    // Call it once per object, since assigning to a thread that is still running would end the
    // process. The socket and port are filled in before the thread starts, so the thread sees them
    // without a lock. On false no thread exists and Stop() has nothing to join.
    bool Listen()
    {
        if (!ListenOnLoopback(fd_, port_, 4))
            return false;
        thread_ = std::thread([this] { Serve(); });
        return true;
    }
    // Host and port without a scheme, the form BuildServerUrls() is given. It is meaningful only
    // after Listen() has succeeded, as the port is 0 until then.
    QString Host() const { return QStringLiteral("127.0.0.1:%1").arg(port_); }
    int Accepted() const { return accepted_; }
    // Hangs up: a client still waiting sees the connection end.
    void Stop()
    {
        // The flag comes first, or the join would wait for as long as the client holds the line.
        // The listening socket is closed only after the join, because the thread may still be
        // polling it.
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

private:
    // Waits up to ms for fd to become readable; false once told to stop.
    bool Wait(int fd, int ms, bool &readable) const
    {
        // The wait is cut into slices of 50 ms so that a stop is noticed within about one slice: a
        // wait of 1000 ms is up to 20 polls. A poll that fails counts as a slice without data.
        // Data that has arrived gives true with readable set, a full wait without data gives true
        // with readable cleared, and a stop gives false.
        for (int waited = 0; waited < ms && !stop_; waited += 50) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 50) > 0) {
                readable = true;
                return true;
            }
        }
        readable = false;
        return !stop_;
    }
    // Runs on the server's own thread and takes a single connection, so accepted_ goes no higher
    // than 1. It ends when told to stop, when the client hangs up or when a send fails, and closes
    // the connection on the way out.
    void Serve()
    {
        bool readable = false;
        while (Wait(fd_, 1000, readable) && !readable) {
        }
        // The loop above ends either with a client waiting or with a stop. Only in the first case
        // may accept4 be called, since otherwise it would block and the join in Stop() with it.
        if (!readable)
            return;
        // Closed on exec, so a process started by the program under test cannot inherit the
        // connection and hold it open after the server has hung up.
        const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0)
            return;
        // The callback runs before the counter goes up. A test that has seen Accepted() reach 1
        // can therefore rely on whatever the callback stored.
        if (onAccept_)
            onAccept_();
        ++accepted_;
        // A handshake record of the largest size, then its body: never whole.
        QByteArray drip("\x16\x03\x03\x40\x00", 5);
        // The length field 0x4000 is 16384, which is 1 << 14, so header and body come to 16389
        // bytes. At one byte a second that lasts over four hours, far beyond the time limits of
        // the tests. The header is built with an explicit size of 5 because its last byte is a
        // zero.
        drip.append(1 << 14, '\0');
        qsizetype sent = 0;
        char buf[4096];
        while (!stop_) {
            // Reads and drops what the client sends, so that its end of the connection shows up as
            // a recv of 0 or less. The wait of up to a second also sets the pace of the drip; it
            // is shorter when the client has sent something.
            if (Wait(c, 1000, readable) && readable && ::recv(c, buf, sizeof buf, 0) <= 0)
                break;
            // MSG_NOSIGNAL turns a write to a closed connection into a failed send instead of a
            // SIGPIPE that would kill the test process. The silent variant skips the send, as does
            // the dripping one once the buffer is used up.
            if (drip_ && sent < drip.size() && ::send(c, drip.constData() + sent++, 1, MSG_NOSIGNAL) != 1)
                break;
        }
        ::close(c);
    }

    const bool drip_;
    const std::function<void()> onAccept_;
    // -1 means no socket. It is written by Listen() before the thread starts and by Stop() after
    // it has ended, so unlike the two atomics below it needs no protection.
    int fd_ = -1;
    quint16 port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> accepted_{0};
    std::thread thread_;
};

// The status and switch requests only; news and service messages come and go beside them.
QList<TFakeRequest> StatusRequests(const TFakeProvider &fake)
{
    // Keeps the order of the fake's own list, so an index into the result still tells which status
    // request came first.
    QList<TFakeRequest> out;
    for (const TFakeRequest &r : fake.Requests())
        if (r.Path.startsWith(QLatin1String("/tray/index.php")))
            out << r;
    return out;
}
} // namespace

// Qt Test calls init() and cleanup() around each test function, and again for each row of a test
// with a _data function. The fake provider is the one member they share: it is started once and
// keeps its scenario and request list until init() resets them.
class TestMainWindow : public QObject {
    Q_OBJECT
    TFakeProvider fake_;

private slots:
    // If the fake cannot start, the QVERIFY2 fails here and Qt Test skips the remaining tests, so
    // none of them runs without a server.
    void initTestCase()
    {
        QVERIFY2(fake_.StartForTest(), qPrintable(fake_.ErrorText()));
        // Every host answers the echo; no packet leaves the machine anyway.
        SetProbeSeams({[](const QString &) { return 1; }, [] { return true; }});
    }
    void cleanupTestCase() { SetProbeSeams({}); }
    // A worker of one test must not deliver into the next one.
    void cleanup()
    {
        // These macros run the event loop while they wait, so results that are still queued are
        // delivered now, while the test's program is already gone. Qt Test calls cleanup() after a
        // failed test as well, which keeps one failure from spilling into the next test.
        QTRY_COMPARE_WITH_TIMEOUT(AccountWorkersRunning(), 0, 30000);
        QTRY_COMPARE_WITH_TIMEOUT(FeedWorkersRunning(), 0, 30000);
        QTRY_COMPARE_WITH_TIMEOUT(ExitSwitchSendersRunning(), 0, 30000);
    }
    void init()
    {
        // The directories go before the state is reset and before a test writes its own files, so
        // no profile, main.ini or cached page is left over. The scenario must be set back because
        // tests leave it at values such as "slow" or "lowbalance", and the request list is emptied
        // so that index 0 is the test's own first request.
        QDir(XdgConfigHome()).removeRecursively();
        QDir(XdgCacheHome()).removeRecursively();
        ResetAppState();
        QVERIFY(fake_.SetScenario(QStringLiteral("normal")));
        QVERIFY(fake_.ClearRequests());
    }

    // A program that stays in the tray builds no page; what the start-up gave
    // the pages meanwhile is there when the window first shows.
    void pagesWaitForTheWindow()
    {
        MakeProfile(QStringLiteral("home"), QStringLiteral("demo"), QStringLiteral("demo"));
        WriteMainIni("StartOnInet=0\r\nStartInTray=1\r\n");
        TSignedIn app;
        [[maybe_unused]] auto &dialogs = app.dialogs;
        [[maybe_unused]] auto &tray = app.tray;
        TfmMain &w = app.w;
        QVERIFY(app.Ready());
        // The icon turns before the messages have necessarily arrived. Waiting for the load makes
        // the file compared below the final one.
        QTRY_VERIFY_WITH_TIMEOUT(!w.MessagesPage().LoadRunning(), 20000);
        QVERIFY(!w.PagesBuilt());
        QVERIFY(w.findChildren<TBrowserView *>().isEmpty());
        QVERIFY(!w.findChild<QTableWidget *>(QStringLiteral("lvSystemInfo")));
        const TAppState &s = AppState();
        // No TBrowserView exists yet, as checked above, but each page still knows which file it is
        // to show. The same two files must turn up in the real views after show().
        QCOMPARE(w.StatView().CurrentFile(), s.BlankPageFile);
        QCOMPARE(w.MessagesPage().View().CurrentFile(), s.MessagesPageFile);

        w.show();
        QVERIFY(w.PagesBuilt());
        auto *stat = w.findChild<TBrowserView *>(QStringLiteral("wbStat"));
        auto *feedback = w.findChild<TBrowserView *>(QStringLiteral("wbFeedback"));
        // Being an ancestor shows that each view was placed in its own page's frame, which finding
        // it by name anywhere in the window would not.
        QVERIFY(stat && feedback && Child<QFrame>(w, "pnStat")->isAncestorOf(stat) &&
                Child<QFrame>(w, "pnMessages")->isAncestorOf(feedback));
        QCOMPARE(stat->CurrentFile(), s.BlankPageFile);
        QCOMPARE(feedback->CurrentFile(), s.MessagesPageFile);
        QVERIFY(!feedback->toPlainText().isEmpty());
        const auto *system = w.findChild<QTableWidget *>(QStringLiteral("lvSystemInfo"));
        QVERIFY(system && system->rowCount() > 0);
        QVERIFY(Child<QFrame>(w, "pnSupport")->isAncestorOf(w.SupportPage()));
        QVERIFY(w.DetailPage()->cbStatDetailMonth->count() > 0);
        QCOMPARE(w.findChild<QLabel *>(QStringLiteral("lbInfo"))->text(),
                 QStringLiteral("KVT.Mivora Quelt Edition\nВерсия 1.1.1.1"));
        // Shown pages take what comes next at once.
        w.StatView().Navigate(s.LogoFile);
        QCOMPARE(stat->CurrentFile(), s.LogoFile);
    }

    // The support page's facts (adapters, processes) are read for the page,
    // not at start-up: a program in the tray never reads them.
    void supportFactsWaitForThePage()
    {
        // The fakes are declared before the program so that it finds them from its first read on,
        // and so that they outlive it.
        TFakeAdapterSource adapters;
        TFakeProcessList processes;
        TFakeSystemdUnits units;
        TAdapterFacts eth;
        eth.Name = QStringLiteral("eth0");
        eth.Addresses = {{QStringLiteral("192.168.1.10"), QStringLiteral("255.255.255.0")}};
        adapters.Adapters = {eth};
        processes.Paths = {QStringLiteral("/usr/sbin/clamd")};
        MakeProfile(QStringLiteral("home"), QStringLiteral("demo"), QStringLiteral("demo"));
        WriteMainIni("StartOnInet=1\r\nStartInTray=1\r\n");
        TSignedIn app;
        [[maybe_unused]] auto &dialogs = app.dialogs;
        TfmMain &w = app.w;
        QVERIFY(app.Ready());
        // An explicit presentation on top of the one from sign-in: even that must leave both read
        // counters at 0 while the page does not exist.
        w.ShowAccountState();
        QCOMPARE(adapters.AdapterReads, 0);
        QCOMPARE(processes.Reads, 0);

        w.show();
        // Exactly one read: building the page and filling it must not each take an inventory of
        // their own.
        QCOMPARE(adapters.AdapterReads, 1);
        QCOMPARE(processes.Reads, 1);
        // Row 3 turns the fake process path /usr/sbin/clamd into a product name, which shows that
        // the fact came from the fake list and not from the machine running the test.
        QCOMPARE(w.findChild<QTableWidget *>(QStringLiteral("lvSystemInfo"))->item(3, 1)->text(),
                 QStringLiteral("ClamAV"));
        QCOMPARE(w.findChild<QTableWidget *>(QStringLiteral("lvNetworkInfo"))->item(2, 1)->text(),
                 QStringLiteral("192.168.1.10"));
        // From now on every presentation reads them afresh, the window shown or not.
        w.hide();
        // The window is hidden but its pages now exist, so this presentation raises the count from
        // 1 to 2.
        w.ShowAccountState();
        QCOMPARE(processes.Reads, 2);
    }

    // What start-up and the sign-in freed goes back to the system once, a
    // while after the first presentation of the account.
    void freeMemoryReturnedOnceAfterTheFirstPresentation()
    {
        int returned = 0;
        // The override captures the local counter by reference, so it must be gone before the
        // counter is. Locals are destroyed in reverse order: first the program, then the guard
        // that removes the override, then the counter.
        OverrideReturnFreeMemory([&returned] {
            ++returned;
            return true;
        });
        // A scope guard rather than a last line, because a failing QCOMPARE returns from the
        // function at once and the override would stay for later tests.
        const auto restore = qScopeGuard([] { OverrideReturnFreeMemory(nullptr); });
        MakeProfile(QStringLiteral("home"), QStringLiteral("demo"), QStringLiteral("demo"));
        WriteMainIni("StartOnInet=0\r\nStartInTray=1\r\n");
        TSignedIn app;
        [[maybe_unused]] auto &dialogs = app.dialogs;
        auto *timer = app.program.findChild<QTimer *>(QStringLiteral("tmFreeMemory"));
        QVERIFY(timer);
        QCOMPARE(timer->interval(), FreeMemoryDelayMs);
        QVERIFY(timer->isSingleShot());
        QCOMPARE(returned, 0);
        // Set before Ready() runs the event loop, so the test need not sit through
        // FreeMemoryDelayMs. The real delay has been checked just above.
        timer->setInterval(0);
        QVERIFY(app.Ready());
        QTRY_COMPARE(returned, 1);
        // Later presentations leave it be.
        emit AppEvents().accountStateChanged();
        emit AppEvents().accountStateChanged();
        QVERIFY(!timer->isActive());
        // With an interval of 0, a timer started again by the extra presentations would fire well
        // within these 50 ms and bring the count to 2.
        QTest::qWait(50);
        QCOMPARE(returned, 1);
    }

    // Follows one start with StartOnInet=1 from the connecting state to the shown account, then
    // uses the switch command in both directions. The dialogs and the tray are declared
    // separately, in the same order as in TSignedIn, because the state before the first answer has
    // to be looked at.
    void startsConnectingThenShowsAccount()
    {
        MakeProfile(QStringLiteral("home"), QStringLiteral("demo"), QStringLiteral("demo"));
        WriteMainIni("StartOnInet=1\r\n");
        // The slow answers leave the connecting state in place long enough for the checks below;
        // with quick ones it could be gone before they ran.
        QVERIFY(fake_.SetScenario(QStringLiteral("slow"), 1.0));
        TScriptedDialogs dialogs;
        TRecordingTray tray;
        TProgram program(&tray);
        TfmMain &w = program.Window();
        QVERIFY(program.StartupAccepted());
        QVERIFY(!program.ShowMainFormAtStart());
        // While connecting the tray already shows the error icon, so only the hint and the title
        // tell this state from a failure.
        QCOMPARE(tray.IconIndex(), IconError);
        QCOMPARE(tray.Hint(), QStringLiteral("KVT.Mivora Quelt Edition Подключение..."));
        QCOMPARE(w.windowTitle(), QStringLiteral("KVT.Mivora Quelt Edition Подключение..."));
        QTRY_COMPARE_WITH_TIMEOUT(tray.IconIndex(), IconInetOn, 20000);
        QCOMPARE(tray.Hint(), QStringLiteral("KVT.Mivora Quelt Edition\n\rПрофиль: home\n\rБаланс: 1234.50 руб."));
        QCOMPARE(Child<QAction>(w, "acSwitchInet")->text(), QStringLiteral("Выкл. интернет"));
        QCOMPARE(w.windowTitle(), QStringLiteral("KVT.Mivora Quelt Edition"));
        QVERIFY(dialogs.Asked.isEmpty());
        const QList<TFakeRequest> r = fake_.Requests();
        // Switching on comes first and the status is asked afterwards, so the shown state is that
        // after the switch. value() gives an empty request when the list is too short, which fails
        // the comparison instead of crashing the test.
        QCOMPARE(r.value(0).Path, QStringLiteral("/tray/index.php?uname=demo&upass=demo&int_status=1"));
        QCOMPARE(r.value(1).Path, QStringLiteral("/tray/index.php?uname=demo&upass=demo"));
        QVERIFY(Child<QTimer>(w, "tmRefreshBalance")->isActive());
        QVERIFY(!w.MessagesPage().ReadTimer()->isActive() && !Child<QTimer>(w, "tmDownload")->isActive());

        // The switch command now switches off, and then on again.
        QVERIFY(fake_.SetScenario(QStringLiteral("normal")));
        // From here on the list holds only what the two switch commands cause.
        QVERIFY(fake_.ClearRequests());
        Child<QAction>(w, "acSwitchInet")->trigger();
        // The command's direction follows the known state, as its changing caption shows. The
        // second trigger must therefore wait until the first answer is in, or it could ask for the
        // same thing again.
        QTRY_COMPARE_WITH_TIMEOUT(tray.IconIndex(), IconInetOff, 20000);
        QCOMPARE(Child<QAction>(w, "acSwitchInet")->text(), QStringLiteral("Вкл. интернет"));
        Child<QAction>(w, "acSwitchInet")->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(tray.IconIndex(), IconInetOn, 20000);
        // Takes what follows the last "=" of each switching request: a path ending in
        // "upass=demo&int_status=0" gives "0". This works because int_status is the last
        // parameter. Plain status requests carry no int_status and are left out.
        QStringList switches;
        for (const TFakeRequest &request : fake_.Requests())
            if (request.Path.contains(QStringLiteral("int_status=")))
                switches << request.Path.section(u'=', -1);
        QCOMPARE(switches, (QStringList{QStringLiteral("0"), QStringLiteral("1")}));
    }

    // The low-balance alarm and the blocked notice are critical, and the
    // new-messages balloon that follows does not take them away.
    void alarmStaysBesideNewMessages_data()
    {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<QString>("words");
        QTest::newRow("low balance") << "lowbalance"
                                     << "НЕОБХОДИМО ПОПОЛНИТЬ СЧЕТ!";
        QTest::newRow("blocked") << "blocked"
                                 << "ЗАБЛОКИРОВАНА";
    }
    void alarmStaysBesideNewMessages()
    {
        QFETCH(QString, scenario);
        QFETCH(QString, words);
        MakeProfile(QStringLiteral("home"), QStringLiteral("demo"), QStringLiteral("demo"));
        WriteMainIni("StartOnInet=0\r\n");
        QVERIFY(fake_.SetScenario(scenario));
        TScriptedDialogs dialogs;
        TRecordingTray tray;
        TProgram program(&tray);
        QVERIFY(program.StartupAccepted());
        // Searches the balloons recorded so far rather than looking at the latest one, since
        // another balloon may have followed the alarm before the wait looks again.
        QTRY_VERIFY_WITH_TIMEOUT(std::any_of(tray.balloons.cbegin(), tray.balloons.cend(),
                                             [&](const TBalloonRecord &b) { return b.Text.contains(words); }),
                                 20000);
        const auto alarm = std::find_if(tray.balloons.cbegin(), tray.balloons.cend(),
                                        [&](const TBalloonRecord &b) { return b.Text.contains(words); });
        QCOMPARE(alarm->Slot, TBalloonSlot::Account);
        QCOMPARE(alarm->Urgency, TUrgency::Critical);
        // Only this row goes on to wait for the messages balloon. The two balloons use different
        // slots, so the later one becomes the latest record while the Account slot must still be
        // marked visible.
        if (scenario == QLatin1String("lowbalance")) {
            QTRY_VERIFY_WITH_TIMEOUT(tray.visible[size_t(TBalloonSlot::Messages)], 20000);
            QCOMPARE(tray.balloon.Slot, TBalloonSlot::Messages);
            QCOMPARE(tray.balloon.Urgency, TUrgency::Normal);
            QVERIFY(tray.visible[size_t(TBalloonSlot::Account)]);
        }
    }

    // "Пополнить счёт" is a button of the low-balance alarm and an item of
    // the tray menu while the balance is low; both open the payment page.
    // An edition without one offers neither.
    void topUpWhileTheBalanceIsLow_data()
    {
        QTest::addColumn<bool>("paymentPage");
        QTest::newRow("payment page") << true;
        QTest::newRow("no payment page") << false;
    }
    void topUpWhileTheBalanceIsLow()
    {
        QFETCH(bool, paymentPage);
        // OverrideProvider() changes a process-wide configuration. The guard points it back at the
        // fake even when a check fails, and as it is declared before the program, it runs after
        // the program is gone.
        const auto restore = qScopeGuard([this] { fake_.OverrideProviderHosts(); });
        const QUrl payment(QStringLiteral("http://%1/pay/").arg(fake_.WebHost()));
        // A precondition for both rows: the configured page is the fake's own, so the comparison
        // with the opened address means something.
        QCOMPARE(QUrl(Provider().PaymentUrl), payment);
        if (!paymentPage) {
            TProviderConfig c = Provider();
            c.PaymentUrl.clear();
            OverrideProvider(c);
        }
        MakeProfile(QStringLiteral("home"), QStringLiteral("demo"), QStringLiteral("demo"));
        WriteMainIni("StartOnInet=0\r\nStartInTray=1\r\n");
        QVERIFY(fake_.SetScenario(QStringLiteral("lowbalance")));
        TRecordingOpener opener;
        TSignedIn app;
        QVERIFY(app.Ready());
        [[maybe_unused]] auto &dialogs = app.dialogs;
        auto &tray = app.tray;
        TfmMain &w = app.w;
        // Reads the menu anew on each call, because the top-up item comes and goes with the
        // balance.
        const auto menu = [&w] {
            QStringList captions;
            for (QAction *a : Child<QMenu>(w, "pmMain")->actions())
                captions << (a->isSeparator() ? QStringLiteral("-") : a->text());
            return captions;
        };
        const QStringList plain{QStringLiteral("Профили"),        QStringLiteral("-"), QStringLiteral("Основная форма"),
                                QStringLiteral("Настройки"),      QStringLiteral("-"), QStringLiteral("Обновить"),
                                QStringLiteral("Выкл. интернет"), QStringLiteral("-"), QStringLiteral("Выход")};
        QStringList withTopUp = plain;
        // Index 7 is the last separator of the plain menu, counting from 0, so the new item lands
        // right after the switch command and before the separator that leads to the exit item.
        withTopUp.insert(7, QStringLiteral("Пополнить счёт"));

        // The iterator points into the tray's list. It may be used only until the event loop runs
        // again, since a newly recorded balloon can move the list's storage; the checks on it
        // therefore come before the first refresh.
        const auto alarm = std::find_if(tray.balloons.cbegin(), tray.balloons.cend(), [](const TBalloonRecord &b) {
            return b.Text.contains(QStringLiteral("НЕОБХОДИМО ПОПОЛНИТЬ СЧЕТ!"));
        });
        QVERIFY(alarm != tray.balloons.cend());
        QCOMPARE(alarm->Action, paymentPage ? TBalloonAction::TopUp : TBalloonAction::None);
        // The other balloons offer nothing.
        for (const TBalloonRecord &b : std::as_const(tray.balloons))
            if (&b != &*alarm)
                QCOMPARE(b.Action, TBalloonAction::None);
        QCOMPARE(menu(), paymentPage ? withTopUp : plain);

        QVERIFY(tray.OnBalloonAction);
        // Sent in both rows, including the one whose alarm has no button: without a payment
        // address the action must open nothing.
        tray.OnBalloonAction(TBalloonSlot::Account, TBalloonAction::TopUp);
        if (paymentPage) {
            QCOMPARE(opener.Opened, QList<QUrl>{payment});
            // The menu command has to reach the same address as the balloon's button, hence the
            // same address twice in the list.
            Child<QAction>(w, "acTopUp")->trigger();
            QCOMPARE(opener.Opened, (QList<QUrl>{payment, payment}));
        } else {
            QVERIFY(opener.Opened.isEmpty());
        }

        // Above the threshold the item goes, and comes back when it falls again.
        QVERIFY(fake_.SetScenario(QStringLiteral("normal")));
        Child<QAction>(w, "acRefresh")->trigger();
        // The icon is no sign here, because it had reached IconInetOn before the refresh. The
        // balance in the hint changes from 3.50 to 1234.50 and so marks the new answer.
        QTRY_VERIFY_WITH_TIMEOUT(tray.Hint().contains(QStringLiteral("Баланс: 1234.50 руб.")), 20000);
        QCOMPARE(menu(), plain);
        QVERIFY(fake_.SetScenario(QStringLiteral("lowbalance")));
        Child<QAction>(w, "acRefresh")->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(tray.Hint().contains(QStringLiteral("Баланс: 3.50 руб.")), 20000);
        QCOMPARE(menu(), paymentPage ? withTopUp : plain);
        // The refreshes may have started another load of the messages; let it end while the window
        // still exists.
        QTRY_VERIFY_WITH_TIMEOUT(!w.MessagesPage().LoadRunning(), 20000);
    }

    // Each visit of the messages page with unread messages must not put the
    // ten seconds back to the start.
    void messageTimerIsNotRestarted()
    {
        MakeProfile(QStringLiteral("home"), QStringLiteral("demo"), QStringLiteral("demo"));
        WriteMainIni("StartOnInet=0\r\nStartInTray=1\r\n");
        TScriptedDialogs dialogs;
        TRecordingTray tray;
        TProgram program(&tray);
        TfmMain &w = program.Window();
        // The first refresh loads the messages too; let it settle first.
        QTRY_COMPARE_WITH_TIMEOUT(tray.IconIndex(), IconInetOn, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!w.MessagesPage().LoadRunning(), 20000);
        w.show();
        // Set by hand, so that the timer depends on the page's own rule and not on what the fake
        // provider happened to send.
        AppState().UnreadMessages = true;
        // Emitting clicked runs the connected slot whether or not the button is enabled, where
        // click() would do nothing on a disabled one.
        emit Child<QToolButton>(w, "btMessagesPage")->clicked();
        QVERIFY(w.MessagesPage().ReadTimer()->isActive());
        QTest::qWait(1500);
        emit Child<QToolButton>(w, "btStatPage")->clicked();
        emit Child<QToolButton>(w, "btMessagesPage")->clicked();
        QVERIFY(w.MessagesPage().ReadTimer()->isActive());
        // After 1.5 seconds a timer of ten seconds has about 8500 ms left. Had the second visit
        // restarted it, nearly 10000 would remain, so a limit of 9000 separates the two cases with
        // room for a slow machine.
        QVERIFY2(w.MessagesPage().ReadTimer()->remainingTime() <= 9000,
                 qPrintable(QString::number(w.MessagesPage().ReadTimer()->remainingTime())));
        // With nothing unread the page stops it.
        AppState().UnreadMessages = false;
        emit Child<QToolButton>(w, "btMessagesPage")->clicked();
        QVERIFY(!w.MessagesPage().ReadTimer()->isActive());
    }

    // The one test that gives TProgram no tray of its own, so that the program's real tray icon
    // does the polling.
    void withoutTrayTheWindowShows()
    {
        // Offscreen there is no tray at all: after the grace period the
        // window must come up rather than leave the program invisible.
        TQtTrayIcon::SetPollTimings(20, 3, 1000);
        MakeProfile(QStringLiteral("home"), QStringLiteral("demo"), QStringLiteral("demo"));
        WriteMainIni("StartOnInet=0\r\nStartInTray=1\r\n");
        TScriptedDialogs dialogs;
        TProgram program;
        TfmMain &w = program.Window();
        QVERIFY(!program.ShowMainFormAtStart());
        QVERIFY(!w.isVisible());
        // The window was not shown at start, as just checked, so only the end of the polling can
        // have brought it up.
        QTRY_VERIFY_WITH_TIMEOUT(w.isVisible(), 5000);
        // The close box then minimises instead of hiding.
        w.close();
        QVERIFY(w.isVisible());
        // The timings belong to the class and not to one icon, so they would otherwise stay this
        // short for the following tests.
        TQtTrayIcon::SetPollTimings(3000, 20, 10000);
    }

    void noProfileOffersWizard_data()
    {
        QTest::addColumn<bool>("accept");
        QTest::addColumn<bool>("diskFull");
        QTest::newRow("declined") << false << false;
        QTest::newRow("accepted") << true << false;
        QTest::newRow("accepted, disk full") << true << true;
    }
    // No profile is written, so the program asks its question while it is being built. The answers
    // and the wizard's input must both be arranged before that. The three rows cover a refusal, a
    // saved profile and a save that fails.
    void noProfileOffersWizard()
    {
        QFETCH(bool, accept);
        QFETCH(bool, diskFull);
        WriteMainIni("StartOnInet=0\r\n");
        const QString ini = XdgConfigHome() + QStringLiteral("/kvtquelt/main.ini");
        const QByteArray iniBefore = testenv::ReadBytes(ini);
        // Optional, so that the write fault exists in just one row. It is switched on after
        // main.ini has been written and read back, since it would hit the test's own preparation
        // too.
        std::optional<TFailingWrites> full;
        if (diskFull)
            full.emplace(TWriteFault::Write);
        TScriptedDialogs dialogs;
        dialogs.Answers = {accept ? TDialogResult::Yes : TDialogResult::No};
        if (accept) {
            // Fill the wizard once it is up.
            QTimer::singleShot(0, [] {
                // No event loop runs before the wizard opens its own modal one, so this zero timer
                // fires inside it and finds the wizard as the active modal widget.
                auto *wizard = qobject_cast<TfmProfileMaster *>(QApplication::activeModalWidget());
                QVERIFY(wizard);
                wizard->edName->setText(QStringLiteral("Дом"));
                wizard->edLogin->setText(QStringLiteral("demo"));
                wizard->edPass->setText(QStringLiteral("demo"));
                wizard->edPassRepeat->setText(QStringLiteral("demo"));
                wizard->btOk->click();
            });
        }
        TRecordingTray tray;
        TProgram program(&tray);
        TfmMain &w = program.Window();
        QCOMPARE(dialogs.Asked.value(0).Text,
                 QStringLiteral("Профили не найдены. Запустить мастера создания нового профиля сейчас?"));
        if (!accept) {
            // After a refusal nothing is scheduled: there is no second dialog and no refresh
            // timer, and the menu holds a single disabled placeholder.
            QCOMPARE(dialogs.Asked.size(), 1);
            QVERIFY(!Child<QTimer>(w, "tmRefreshBalance")->isActive());
            QCOMPARE(Child<QMenu>(w, "miProfiles")->actions().size(), 1);
            QCOMPARE(Child<QMenu>(w, "miProfiles")->actions()[0]->text(), QStringLiteral("< нет профилей >"));
            QVERIFY(!Child<QMenu>(w, "miProfiles")->actions()[0]->isEnabled());
            return;
        }
        if (diskFull) {
            // Never announced as saved, and nothing of ours lost a byte.
            QCOMPARE(dialogs.Texts(),
                     (QStringList{dialogs.Asked.value(0).Text, QStringLiteral("Не удалось сохранить файл профиля")}));
            QCOMPARE(int(dialogs.Asked.value(1).Type), int(TDialogType::Error));
            // A failed save must leave no partial profile behind, because the next start would
            // find it and take it for a real one.
            QVERIFY(!QFileInfo::exists(ProfileFilePath(QStringLiteral("Дом"))));
            QCOMPARE(testenv::ReadBytes(ini), iniBefore);
            return;
        }
        QCOMPARE(dialogs.Asked.value(1).Text, QStringLiteral("Профиль \"Дом\" сохранен."));
        // The new profile is made the default and signed in within the same start, so no restart
        // is needed before the account shows.
        QCOMPARE(AppState().ProfileDefault, QStringLiteral("Дом"));
        QCOMPARE(AppState().Login, QStringLiteral("demo"));
        QTRY_COMPARE_WITH_TIMEOUT(tray.IconIndex(), IconInetOn, 20000);
        // StartOnInet off: a plain status request.
        QCOMPARE(fake_.Requests().value(0).Path, QStringLiteral("/tray/index.php?uname=demo&upass=demo"));
        QCOMPARE(Child<QMenu>(w, "miProfiles")->actions().size(), 1);
        QVERIFY(Child<QMenu>(w, "miProfiles")->actions()[0]->isChecked());
    }

    void wizardRules()
    {
        TScriptedDialogs dialogs;
        TfmProfileMaster wizard;
        QVERIFY(!wizard.btOk->isEnabled());
        const QList<QLineEdit *> edits{wizard.edName, wizard.edLogin, wizard.edPass, wizard.edPassRepeat};
        // The check comes before each field is filled, so the button is seen disabled with zero,
        // one, two and three fields set. Only the fourth may enable it.
        for (QLineEdit *e : edits) {
            QVERIFY(!wizard.btOk->isEnabled());
            e->setText(QStringLiteral("x"));
        }
        QVERIFY(wizard.btOk->isEnabled());
        wizard.edPassRepeat->setText(QStringLiteral("y"));
        wizard.btOk->click();
        QCOMPARE(dialogs.Texts(),
                 QStringList{QStringLiteral("Введенный пароль не совпадает с введенным повторно. Повторите ввод.")});
        // Both password fields are emptied, since it is unknown which one was mistyped. That in
        // turn disables the button through the rule checked above.
        QVERIFY(wizard.edPass->text().isEmpty() && wizard.edPassRepeat->text().isEmpty());
        QVERIFY(!wizard.btOk->isEnabled());
        // Rejected is also the value a dialog has before it is finished, so this shows that the
        // mismatch did not accept it.
        QCOMPARE(wizard.result(), int(QDialog::Rejected));
    }

    void wizardRefusesTextsTheRecordWouldCut_data()
    {
        QTest::addColumn<QString>("login");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("warning"); // empty: accepted
        QTest::addColumn<QString>("name");
        // The two texts sit on either side of the limit: 22 letters are the longest accepted and
        // 23 are refused, for login and password alike. In Windows-1251 each of these letters
        // takes one byte.
        const QString fits = QString(22, u'ж');
        const QString tooLong = QString(23, u'ж');
        QTest::newRow("22 Cyrillic letters fit") << fits << fits << ""
                                                 << "n";
        QTest::newRow("long login") << tooLong << fits << LoginTooLongText << "n";
        QTest::newRow("long password") << fits << tooLong << PasswordTooLongText << "n";
        QTest::newRow("name with a slash") << fits << fits << InvalidProfileNameText << "a/b";
        QTest::newRow("name with a line break") << fits << fits << InvalidProfileNameText << "a\nb";
        // Names, logins and passwords must come back from main.ini and the record unchanged.
        QTest::newRow("name outside Windows-1251") << fits << fits << InvalidProfileNameText << "Café";
        QTest::newRow("name with a trailing blank") << fits << fits << InvalidProfileNameText << "n ";
        QTest::newRow("quoted name") << fits << fits << InvalidProfileNameText << "\"n\"";
        // The warning ends with the characters that cannot be stored. The next row has the same
        // character twice and a plain x, and its warning names that character once and leaves the
        // x out.
        QTest::newRow("login outside Windows-1251")
            << QStringLiteral("ivan\u0101") << fits << LoginBadCharsText + QStringLiteral("\u0101") << "n";
        QTest::newRow("password outside Windows-1251")
            << fits << QStringLiteral("\u263a\u263ax") << PasswordBadCharsText + QStringLiteral("\u263a") << "n";
    }
    void wizardRefusesTextsTheRecordWouldCut()
    {
        QFETCH(QString, login);
        QFETCH(QString, password);
        QFETCH(QString, warning);
        QFETCH(QString, name);
        TScriptedDialogs dialogs;
        TfmProfileMaster wizard;
        wizard.edName->setText(name);
        wizard.edLogin->setText(login);
        wizard.edPass->setText(password);
        wizard.edPassRepeat->setText(password);
        wizard.btOk->click();
        // Compares the whole list, so a bad text must give exactly one warning and a good one
        // none.
        QCOMPARE(dialogs.Texts(), warning.isEmpty() ? QStringList() : QStringList{warning});
        QCOMPARE(wizard.result(), int(warning.isEmpty() ? QDialog::Accepted : QDialog::Rejected));
    }

    void pageChosenOnShow_data()
    {
        QTest::addColumn<QByteArray>("defaultPage"); // Windows-1251 bytes
        QTest::addColumn<bool>("dataKnown");
        QTest::addColumn<QString>("visible");
        // Uses the same default page as the next row. The only difference is ServerReady, which
        // must win over the setting and lead to the support page.
        QTest::newRow("not ready: support page")
            << QByteArray("\xd1\xf2\xe0\xf2\xe8\xf1\xf2\xe8\xea\xe0") << false << "pnSupport";
        QTest::newRow("default page") << QByteArray("\xd1\xf2\xe0\xf2\xe8\xf1\xf2\xe8\xea\xe0") << true << "pnStat";
        QTest::newRow("two-line caption") << QByteArray("\xd2\xe5\xf5\xed\xe8\xf7\xe5\xf1\xea\xe0\xff "
                                                        "\xef\xee\xe4\xe4\xe5\xf0\xe6\xea\xe0")
                                          << true << "pnSupport";
        QTest::newRow("empty: news") << QByteArray() << true << "pnNews";
        // No frame has an empty name, so this row demands that none of the six pages is visible.
        QTest::newRow("no match: unchanged") << QByteArray("nothing") << true << "";
    }
    void pageChosenOnShow()
    {
        QFETCH(QByteArray, defaultPage);
        QFETCH(bool, dataKnown);
        QFETCH(QString, visible);
        MakeProfile(QStringLiteral("home"), QStringLiteral("demo"), QStringLiteral("demo"));
        WriteMainIni("StartOnInet=0\r\nDefaultPage=" + defaultPage + "\r\n");
        TSignedIn app;
        QVERIFY(app.Ready());
        [[maybe_unused]] auto &dialogs = app.dialogs;
        [[maybe_unused]] auto &tray = app.tray;
        TfmMain &w = app.w;
        // Cleared after the sign-in and before show(), because showing the window is the moment at
        // which the page is chosen.
        if (!dataKnown)
            AppState().ServerReady = false;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // Checks all six frames and not just the expected one, so a second page left visible would
        // fail as well.
        for (const char *name : {"pnNews", "pnMessages", "pnStat", "pnDetail", "pnSupport", "pnInfo"})
            QCOMPARE(Child<QFrame>(w, name)->isVisible(), QLatin1String(name) == visible);
        w.hide();
    }

    void exitQuestion_data()
    {
        QTest::addColumn<bool>("offOnExit");
        QTest::addColumn<bool>("ok");
        QTest::newRow("off on exit, ok") << true << true;
        QTest::newRow("off on exit, cancel") << true << false;
        QTest::newRow("plain exit") << false << true;
    }
    void exitQuestion()
    {
        QFETCH(bool, offOnExit);
        QFETCH(bool, ok);
        MakeProfile(QStringLiteral("home"), QStringLiteral("demo"), QStringLiteral("demo"));
        WriteMainIni(QByteArray("StartOnInet=0\r\nOffOnExit=") + (offOnExit ? "1" : "0") + "\r\n");
        TSignedIn app;
        QVERIFY(app.Ready());
        [[maybe_unused]] auto &dialogs = app.dialogs;
        [[maybe_unused]] auto &tray = app.tray;
        TfmMain &w = app.w;
        // Drops the sign-in's requests, so that what is found later can only come from the exit.
        QVERIFY(fake_.ClearRequests());

        // The close box only hides.
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.close();
        QVERIFY(!w.isVisible());
        QVERIFY(dialogs.Asked.isEmpty());

        // The answer is stored before the command is triggered, because the question is asked
        // while trigger() is still running.
        dialogs.Answers = {ok ? TDialogResult::Ok : TDialogResult::Cancel};
        Child<QAction>(w, "acExit")->trigger();
        QCOMPARE(dialogs.Asked.size(), 1);
        QCOMPARE(dialogs.Asked[0].Buttons, TDialogButtons::OkCancel);
        QCOMPARE(dialogs.Asked[0].Text,
                 offOnExit ? QStringLiteral("При выходе Интернет будет отключен.\n\rВыйти из программы?")
                           : QStringLiteral("Выйти из программы?"));
        // Read without waiting: the exit itself waits for the switch-off, so with a server that
        // answers, the request is already recorded when trigger() returns.
        const QList<TFakeRequest> r = StatusRequests(fake_);
        if (ok && offOnExit) {
            QCOMPARE(r.size(), 1);
            QCOMPARE(r[0].Path, QStringLiteral("/tray/index.php?uname=demo&upass=demo&int_status=0"));
            // The icon's state still changes to off after the answer, although the icon has been
            // hidden by then.
            QCOMPARE(tray.IconIndex(), IconInetOff);
        } else {
            QVERIFY(r.isEmpty());
        }
        QCOMPARE(AppState().ExitRequested, ok);
        // The icon goes before the switch-off is waited for, and only then.
        QCOMPARE(tray.iconHidden.load(), ok && offOnExit);
    }

    // The switch-off at exit to a server that never answers, or answers a
    // byte a second: the program ends after a bounded wait all the same.
    void exitDoesNotWaitForAStalledServer_data()
    {
        QTest::addColumn<bool>("drip");
        QTest::newRow("silent") << false;
        QTest::newRow("a byte a second") << true;
    }
    void exitDoesNotWaitForAStalledServer()
    {
        QFETCH(bool, drip);
        // Whether the tray icon was gone by the time the switch-off was on
        // its way, while the exit waits: -1 not seen.
        std::atomic<int> hiddenDuringTheWait{-1};
        MakeProfile(QStringLiteral("home"), QStringLiteral("demo"), QStringLiteral("demo"));
        WriteMainIni("StartOnInet=0\r\nOffOnExit=1\r\n");
        TSignedIn app;
        // The callback runs on the server's thread and reads the tray's atomic flag. The server is
        // declared after the app and so is destroyed first, which joins that thread before the
        // tray it looks at is gone.
        TStallingServer server(drip, [&] { hiddenDuringTheWait = app.tray.iconHidden.load() ? 1 : 0; });
        QVERIFY(server.Listen());
        QVERIFY(app.Ready());
        auto &dialogs = app.dialogs;
        auto &tray = app.tray;
        TfmMain &w = app.w;
        // Done only after the sign-in, which needs the fake provider's real answers. From here on
        // the switch-off goes to the stalling server.
        BuildServerUrls(server.Host());
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));

        // Run as the program runs: the event loop ends once the exit is through.
        dialogs.Answers = {TDialogResult::Ok};
        // Queued, so that the exit begins inside exec() below. A quit requested before the loop
        // runs would have no effect on it.
        QTimer::singleShot(0, &w, [&w] { Child<QAction>(w, "acExit")->trigger(); });
        QTimer guard;
        guard.setSingleShot(true);
        // If the exit never completes, the loop ends after 120 seconds with code 1 and the test
        // fails instead of hanging.
        connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(1); });
        guard.start(120000);
        QElapsedTimer took;
        took.start();
        const int code = QApplication::exec();
        const qint64 ms = took.elapsed();
        guard.stop();
        QCOMPARE(code, 0);
        QCOMPARE(dialogs.Asked.size(), 1);
        // Comes before the next check on purpose: once the count is 1, the callback has stored its
        // value.
        QTRY_COMPARE_WITH_TIMEOUT(server.Accepted(), 1, 5000);
        QCOMPARE(hiddenDuringTheWait.load(), 1);
        // A bound on a wait that would otherwise last as long as the server
        // holds the line, not a measure of speed.
        QVERIFY2(ms < 15000, qPrintable(QString::number(ms)));
        QVERIFY(AppState().ExitRequested);
        QVERIFY(!w.isVisible());
        // No answer came, so the program must not claim that the connection is off.
        QVERIFY(tray.IconIndex() != IconInetOff);
        // The request is still on its way; hanging up ends it.
        QCOMPARE(ExitSwitchSendersRunning(), 1);
        // Closing the connection makes the sender fail and finish. Without it the sender could
        // outlast the test and hold up cleanup().
        server.Stop();
        QTRY_COMPARE_WITH_TIMEOUT(ExitSwitchSendersRunning(), 0, 30000);
    }

    void trayMenuAndProfileSwitch()
    {
        // Created in reverse alphabetical order, and main.ini names no default. The checks below
        // thus show that the menu is sorted and that the first entry, a-home, is the one signed
        // in.
        MakeProfile(QStringLiteral("b-work"), QStringLiteral("demo"), QStringLiteral("demo"));
        MakeProfile(QStringLiteral("a-home"), QStringLiteral("ivan"), QStringLiteral("pw"));
        WriteMainIni("StartOnInet=0\r\n");
        TSignedIn app;
        QVERIFY(app.Ready());
        [[maybe_unused]] auto &dialogs = app.dialogs;
        [[maybe_unused]] auto &tray = app.tray;
        TfmMain &w = app.w;
        QStringList captions;
        for (QAction *a : Child<QMenu>(w, "pmMain")->actions())
            captions << (a->isSeparator() ? QStringLiteral("-") : a->text());
        QCOMPARE(captions,
                 (QStringList{QStringLiteral("Профили"), QStringLiteral("-"), QStringLiteral("Основная форма"),
                              QStringLiteral("Настройки"), QStringLiteral("-"), QStringLiteral("Обновить"),
                              QStringLiteral("Выкл. интернет"), QStringLiteral("-"), QStringLiteral("Выход")}));
        QCOMPARE(Child<QMenu>(w, "pmMain")->defaultAction(), Child<QAction>(w, "acMainForm"));
        const QList<QAction *> items = Child<QMenu>(w, "miProfiles")->actions();
        QCOMPARE(items.size(), 2);
        QCOMPARE(items[0]->text(), QStringLiteral("a-home"));
        QVERIFY(items[0]->isChecked() && !items[1]->isChecked());

        QVERIFY(fake_.ClearRequests());
        emit Child<QMenu>(w, "miProfiles")->triggered(items[1]);
        QCOMPARE(AppState().ProfileName, QStringLiteral("b-work"));
        QCOMPARE(AppState().Login, QStringLiteral("demo"));
        QVERIFY(Child<QMenu>(w, "miProfiles")->actions()[1]->isChecked());
        // Choosing a profile sends two requests, first to switch the connection on and then to
        // read the status. This happens although StartOnInet is 0, which concerns the start only.
        QTRY_COMPARE_WITH_TIMEOUT(StatusRequests(fake_).size(), 2, 20000);
        QCOMPARE(StatusRequests(fake_)[0].Path, QStringLiteral("/tray/index.php?uname=demo&upass=demo&int_status=1"));
        QCOMPARE(w.StatView()->CurrentFile(), AppState().BlankPageFile);

        // A profile whose file is gone.
        QFile::remove(ProfileFilePath(QStringLiteral("a-home")));
        // The menu's actions are fetched again rather than taken from the list above, whose
        // pointers need not have survived the change of profile.
        emit Child<QMenu>(w, "miProfiles")->triggered(Child<QMenu>(w, "miProfiles")->actions()[0]);
        QCOMPARE(dialogs.Texts().last(), QStringLiteral("Файл профиля \"a-home\" не найден!"));
        // A failed choice leaves the profile that was in use before.
        QCOMPARE(AppState().ProfileName, QStringLiteral("b-work"));
    }

    void minimiseHidesIntoTrayAndReopeningChoosesPage()
    {
        MakeProfile(QStringLiteral("home"), QStringLiteral("demo"), QStringLiteral("demo"));
        WriteMainIni("StartOnInet=0\r\nDefaultPage=\xd1\xf2\xe0\xf2\xe8\xf1\xf2\xe8\xea\xe0\r\n");
        TSignedIn app;
        QVERIFY(app.Ready());
        [[maybe_unused]] auto &dialogs = app.dialogs;
        [[maybe_unused]] auto &tray = app.tray;
        TfmMain &w = app.w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QVERIFY(Child<QFrame>(w, "pnStat")->isVisible());
        // Moves away from the default page first, so that finding it again later proves a new
        // choice and not a page left as it was.
        Child<QToolButton>(w, "btInfoPage")->click();
        QVERIFY(Child<QFrame>(w, "pnInfo")->isVisible());
        w.showMinimized();
        // Polled, because the window hides in reaction to the change of state, which need not be
        // over when showMinimized() returns.
        QTRY_VERIFY(!w.isVisible());
        w.ShowMainForm();
        QVERIFY(w.isVisible() && !w.isMinimized());
        // Shown again: the default page is chosen afresh.
        QVERIFY(Child<QFrame>(w, "pnStat")->isVisible() && !Child<QFrame>(w, "pnInfo")->isVisible());
        w.hide();
    }

    void profileNamesWithAmpersand()
    {
        MakeProfile(QStringLiteral("A&B"), QStringLiteral("demo"), QStringLiteral("demo"));
        WriteMainIni("StartOnInet=0\r\n");
        TSignedIn app;
        QVERIFY(app.Ready());
        [[maybe_unused]] auto &dialogs = app.dialogs;
        [[maybe_unused]] auto &tray = app.tray;
        TfmMain &w = app.w;
        QAction *item = Child<QMenu>(w, "miProfiles")->actions().value(0);
        QVERIFY(item);
        QCOMPARE(item->text(), QStringLiteral("A&&B")); // shown as "A&B", not as a mnemonic
        // Cleared so that the final comparison can only succeed if the click itself set the name.
        // Had the menu's doubled ampersand been used for the lookup, the profile file would not be
        // found and a dialog would appear.
        AppState().ProfileName.clear();
        emit Child<QMenu>(w, "miProfiles")->triggered(item);
        QVERIFY2(dialogs.Asked.isEmpty(), qPrintable(dialogs.Texts().join(u'|')));
        QCOMPARE(AppState().ProfileName, QStringLiteral("A&B"));
    }

    void rightClickDoesNotPresent()
    {
        MakeProfile(QStringLiteral("home"), QStringLiteral("demo"), QStringLiteral("demo"));
        WriteMainIni("StartOnInet=0\r\n");
        TSignedIn app;
        QVERIFY(app.Ready());
        [[maybe_unused]] auto &dialogs = app.dialogs;
        [[maybe_unused]] auto &tray = app.tray;
        TfmMain &w = app.w;
        // A failed exchange shown once; a left click shows it again without its text.
        SetLastError(QStringLiteral("Ошибка связи с сервером! [2]"));
        // All four values missing is how a failed exchange looks to the presentation. The provider
        // is in fact still answering, so the failure has to be set up by hand.
        AppState().IsBlocked = AppState().Credit = AppState().Balance = AppState().IntStatus = NotReceived;
        w.ShowAccountState();
        QCOMPARE(tray.balloon.Text, QStringLiteral("Ошибка связи с сервером! [2]"));
        // Counting balloons is needed as well as comparing texts, since a repeated balloon with
        // the same text would otherwise go unnoticed.
        const int balloons = tray.balloons.size();
        tray.OnMouseDown(TTrayButton::Right);
        QCOMPARE(tray.balloons.size(), balloons);
        tray.OnMouseDown(TTrayButton::Left);
        QCOMPARE(tray.balloons.size(), balloons + 1);
        // The detailed error was used up by the first presentation, so the second one falls back
        // to a general text that tells the user how to see the cause.
        QCOMPARE(tray.balloon.Text, QStringLiteral("Ошибка подключения. Нажмите \"Обновить\", чтобы узнать причину."));
        QCOMPARE(Child<QAction>(w, "acSwitchInet")->text(), QStringLiteral("Выкл. интернет"));
        QVERIFY(!Child<QToolButton>(w, "btNewsPage")->isEnabled() &&
                !Child<QToolButton>(w, "btDetailPage")->isEnabled());
        // These two pages need nothing from the server and stay within reach when the account is
        // unknown.
        QVERIFY(Child<QToolButton>(w, "btSupportPage")->isEnabled() &&
                Child<QToolButton>(w, "btInfoPage")->isEnabled());
    }

    void supportPageFilledAndRefilled()
    {
        TFakeAdapterSource adapters;
        TFakeProcessList processes;
        TFakeSystemdUnits units;
        TAdapterFacts eth;
        eth.Name = QStringLiteral("eth0");
        eth.Addresses = {{QStringLiteral("192.168.1.10"), QStringLiteral("255.255.255.0")}};
        adapters.Adapters = {eth};
        processes.Paths = {QStringLiteral("/usr/sbin/clamd")};
        MakeProfile(QStringLiteral("home"), QStringLiteral("demo"), QStringLiteral("demo"));
        WriteMainIni("StartOnInet=0\r\n");
        TSignedIn app;
        // Filled when the window is made, before any probe.
        [[maybe_unused]] auto &dialogs = app.dialogs;
        [[maybe_unused]] auto &tray = app.tray;
        TfmMain &w = app.w;
        // One adapter gives one visible tab; the second tab exists but stays hidden.
        QVERIFY(w.SupportPage()->twInterfaces->isTabVisible(0));
        QVERIFY(!w.SupportPage()->twInterfaces->isTabVisible(1));
        QCOMPARE(w.findChild<QTableWidget *>(QStringLiteral("lvSystemInfo"))->item(3, 1)->text(),
                 QStringLiteral("ClamAV"));
        QVERIFY(app.Ready());
        // The presentation of the probe refilled it.
        const QTableWidget *tests = w.findChild<QTableWidget *>(QStringLiteral("lvNetworkInfo"));
        QCOMPARE(tests->item(0, 1)->text(), QStringLiteral("пройден"));
        QCOMPARE(tests->item(1, 1)->text(), QStringLiteral("пройден"));
        QCOMPARE(tests->item(2, 1)->text(), QStringLiteral("192.168.1.10"));
        // The same adapter is added a second time under the same name. It still gets its own tab,
        // so tabs follow the number of entries and not their names.
        adapters.Adapters.append(eth);
        // A left click presents the account again, and that rereads the adapters without any new
        // request being waited for.
        tray.OnMouseDown(TTrayButton::Left);
        QVERIFY(w.SupportPage()->twInterfaces->isTabVisible(1));
        // A failed inventory empties the group and leaves the window working.
        adapters.AdaptersOk = false;
        w.ShowAccountState();
        QVERIFY(!w.SupportPage()->twInterfaces->isTabVisible(0));
        // The failed inventory concerns the support page alone, so the tray must go on showing the
        // connection as on.
        QCOMPARE(tray.IconIndex(), IconInetOn);
    }
};

// Supplies main() with the application object the widgets need. The moc file is included below
// because the class with Q_OBJECT is defined in a source file and not in a header.
QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow_gui.moc"
