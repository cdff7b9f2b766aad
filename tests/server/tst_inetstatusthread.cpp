/*
 * Runs account requests against a fake provider and checks what they leave in the application
 * state, the tray and the provider's request log. A test fixes the outcome of the probes, calls
 * RequestAccountStatus and then waits with the event loop running, because the work is done in
 * worker threads. The end of a request arrives as accountStateChanged, which calls the current
 * presenter and so raises a counter. State, tray record, log and counter start afresh before each
 * data row, while the provider, the notice targets and the signal connection last for the whole
 * run.
 */
#include "common/fakeprovider.h"
#include "common/recordingtray.h"
#include "common/testenv.h"
#include "core/appevents.h"
#include "core/appstate.h"
#include "core/notices.h"
#include "server/inetstatusthread.h"
#include "server/serverthread.h"

#include <QAtomicInt>
#include <QDeadlineTimer>
#include <QTest>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>

namespace {
int gPresented = 0;
}

class TestInetStatusThread : public QObject {
    Q_OBJECT
    TFakeProvider fake_;
    TRecordingTray tray_;
    // Holds a pointer to the tray object, which must therefore be declared before it and stay at
    // the same address.
    TRecordingDialog dialog_{&tray_};
    // Created with pointers to the two objects above and reset in cleanupTestCase, while both are
    // still alive.
    std::unique_ptr<TNoticeTargets> notices_;
    // The presenter of the moment; the window's part in these tests.
    std::function<void()> present_ = [] { ++gPresented; };

    // Decides which hosts the probe finds, 1 for an answer and -1 for none; any host other than
    // the statistics host counts as the fallback. The functions capture by value because they are
    // called after this one has returned.
    void useHosts(bool statAnswers, bool fallbackAnswers, bool connected = true)
    {
        const QString stat = fake_.StatHost();
        SetProbeSeams({[=](const QString &host) { return (host == stat ? statAnswers : fallbackAnswers) ? 1 : -1; },
                       [=] { return connected; }});
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(fake_.StartForTest(), qPrintable(fake_.ErrorText()));
        // Connected once, but it calls through the member, so a test can change the presenter by
        // assignment alone. With this object as receiver, a signal from a worker is handled in the
        // test's own thread.
        connect(&AppEvents(), &TAppEvents::accountStateChanged, this, [this] { present_(); });
        notices_ = std::make_unique<TNoticeTargets>(&tray_, &dialog_);
    }
    void cleanupTestCase()
    {
        SetProbeSeams({});
        notices_.reset();
    }
    void init()
    {
        ResetAppState();
        AppState().AppTitle = QStringLiteral("KVT");
        AppState().SysIdentity.OsGeneration = osLinux;
        AppState().ProfileName = QStringLiteral("home");
        AppState().Login = QStringLiteral("demo");
        AppState().Password = QStringLiteral("demo");
        // Assigned in place and not created anew: the dialog and the notice targets keep pointing
        // at this object.
        tray_ = TRecordingTray();
        QVERIFY(fake_.ClearRequests());
        gPresented = 0;
    }

    void loopbackHost_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("loopback");
        // The port is not part of the decision and has to be cut off first.
        QTest::newRow("localhost with port") << "localhost:28443" << true;
        // Host names ignore case and may end in the root dot, so this is still localhost.
        QTest::newRow("LOCALHOST.") << "LOCALHOST." << true;
        QTest::newRow("127.0.0.2 with port") << "127.0.0.2:28443" << true;
        QTest::newRow("v6 loopback") << "[::1]:443" << true;
        QTest::newRow("provider name") << "stat.example.net:443" << false;
        QTest::newRow("localhost as a prefix") << "localhost.example.net" << false;
        // Begins like a loopback address but is an ordinary name that could lead anywhere, so
        // comparing prefixes would not do.
        QTest::newRow("127 as a prefix") << "127.0.0.1.example.net" << false;
        QTest::newRow("private address") << "10.0.0.1" << false;
        // 300 doesn't fit into an octet, so this is no address at all, although it starts with
        // 127.
        QTest::newRow("octet too big") << "127.0.0.300" << false;
        QTest::newRow("empty") << "" << false;
    }
    void loopbackHost()
    {
        QFETCH(QString, host);
        QFETCH(bool, loopback);
        QCOMPARE(IsLoopbackHost(host), loopback);
    }

    void networkForProvider_data()
    {
        QTest::addColumn<bool>("system");
        QTest::addColumn<QString>("stat");
        QTest::addColumn<QString>("fallback");
        QTest::addColumn<bool>("loopbackUp");
        QTest::addColumn<bool>("network");
        // A yes from the system settles it, even with the loopback interface down.
        QTest::newRow("system says yes") << true << "stat.example.net"
                                         << "192.0.2.1" << false << true;
        QTest::newRow("real hosts, only loopback") << false << "stat.example.net"
                                                   << "192.0.2.1" << true << false;
        QTest::newRow("loopback edition, loopback up") << false << "localhost:28443"
                                                       << "127.0.0.2:28443" << true << true;
        QTest::newRow("loopback edition, loopback down") << false << "localhost:28443"
                                                         << "127.0.0.2:28443" << false << false;
        // Loopback can replace a real network only if both hosts are on it; one outside address is
        // enough to say no.
        QTest::newRow("fallback elsewhere") << false << "localhost:28443"
                                            << "192.0.2.1" << true << false;
    }
    void networkForProvider()
    {
        QFETCH(bool, system);
        QFETCH(QString, stat);
        QFETCH(QString, fallback);
        QFETCH(bool, loopbackUp);
        QFETCH(bool, network);
        QCOMPARE(NetworkForProvider(system, stat, fallback, loopbackUp), network);
    }

    void probe_data()
    {
        QTest::addColumn<bool>("stat");
        QTest::addColumn<bool>("fallback");
        QTest::addColumn<bool>("connected");
        QTest::addColumn<bool>("reachable");
        QTest::addColumn<bool>("ready");
        QTest::addColumn<QString>("chosen"); // "stat", "fallback" or "" (templates untouched)
        QTest::newRow("stat host answers") << true << false << true << true << true << "stat";
        QTest::newRow("only fallback") << false << true << true << true << true << "fallback";
        QTest::newRow("neither") << false << false << true << false << false << "";
        // The system's report is kept in NetConnected but doesn't stop the exchange, as an
        // answering server counts for more.
        QTest::newRow("no network but server answers") << true << true << false << true << false << "stat";
    }
    void probe()
    {
        QFETCH(bool, stat);
        QFETCH(bool, fallback);
        QFETCH(bool, connected);
        QFETCH(bool, reachable);
        QFETCH(bool, ready);
        QFETCH(QString, chosen);
        useHosts(stat, fallback, connected);
        RequestAccountStatus(TSwitchRequest::None);
        QTRY_COMPARE_WITH_TIMEOUT(gPresented, 1, 20000);
        const TAppState &s = AppState();
        QCOMPARE(s.NetConnected, connected);
        QCOMPARE(s.ServerReachable, reachable);
        QCOMPARE(s.ServerReady, ready);
        const TServerUrls urls = s.ServerUrls();
        // With no host found the templates keep the empty values from the reset, and nothing may
        // have been sent to the provider.
        if (chosen.isEmpty()) {
            QVERIFY(urls.StatusUrlTemplate.isEmpty() && urls.StatUrlTemplate.isEmpty());
            QVERIFY(fake_.Requests().isEmpty());
            return;
        }
        const QString host = chosen == QLatin1String("stat") ? fake_.StatHost() : fake_.FallbackAddress();
        // Only %1 is replaced by arg(); the two "%s" stay, as they are the template's own
        // placeholders.
        QCOMPARE(urls.StatusUrlTemplate, QStringLiteral("https://%1/tray/index.php?uname=%s&upass=%s").arg(host));
        QVERIFY(urls.SwitchUrlTemplate.startsWith(QStringLiteral("https://") + host + u'/'));
        QVERIFY(urls.MessagesUrlTemplate.startsWith(QStringLiteral("https://") + host + u'/'));
        // The statistics pages keep the statistics host even in the row where the fallback was
        // chosen.
        QVERIFY(urls.StatUrlTemplate.startsWith(QStringLiteral("https://") + fake_.StatHost() + u'/'));
        QVERIFY(urls.DetailStatUrlTemplate.startsWith(QStringLiteral("https://") + fake_.StatHost() + u'/'));
        if (ready) {
            QVERIFY(!s.LastErrorFlag);
            QCOMPARE(s.Balance, 1234.5f);
            // The exchange went to the chosen host, name checked against the statistics host.
            QCOMPARE(fake_.Requests().value(0).Local,
                     chosen == QLatin1String("stat") ? QStringLiteral("127.0.0.1") : QStringLiteral("127.0.0.2"));
        } else {
            QCOMPARE(s.LastErrorText, QStringLiteral("Ошибка связи с сервером! Проверьте настройки Firewall'а."));
        }
    }

    void noCredentialsStartsNothing()
    {
        useHosts(true, true);
        AppState().Login.clear();
        AppState().Password.clear();
        // Asks for a real switch, so the empty log of work shows that missing credentials stop
        // even that.
        RequestAccountStatus(TSwitchRequest::On);
        // Can be checked without waiting, because the refusal happens before any worker is
        // started.
        QCOMPARE(AccountWorkersRunning(), 0);
        QCOMPARE(gPresented, 0);
        QCOMPARE(tray_.Hint(), QStringLiteral("KVT\n\rНе указан Логин или Пароль!"));
    }

    void noProfileStillProbes()
    {
        useHosts(true, true);
        AppState().ProfileName.clear();
        RequestAccountStatus(TSwitchRequest::None);
        // A missing profile name only brings a balloon; login and password are set, so the request
        // still runs and delivers a balance.
        QCOMPARE(tray_.balloon.Text, QStringLiteral("Не выбран профиль!"));
        QTRY_COMPARE_WITH_TIMEOUT(gPresented, 1, 20000);
        QCOMPARE(AppState().Balance, 1234.5f);
    }

    void passwordPrompt_data()
    {
        QTest::addColumn<bool>("accept");
        QTest::newRow("ok") << true;
        QTest::newRow("cancel") << false;
    }
    void passwordPrompt()
    {
        QFETCH(bool, accept);
        useHosts(true, false);
        AppState().Password.clear();
        QString asked;
        // Serves as the context of the connection below. When it is destroyed at the end of the
        // test the connection goes too, so the lambda's references to local variables can't be
        // used later.
        QObject prompt;
        // The answer goes back through the two pointers, so the slot has to run directly within
        // the emit. It writes a password even in the cancel row, which shows that the flag alone
        // decides whether it is used.
        connect(&AppEvents(), &TAppEvents::passwordNeeded, &prompt,
                [&](const QString &caption, QString *password, bool *given) {
                    asked = caption;
                    *password = QStringLiteral("demo");
                    *given = accept;
                });
        RequestAccountStatus(TSwitchRequest::None);
        // The caption is made up of the profile name and the login.
        QCOMPARE(asked, QStringLiteral("home (demo)"));
        QCOMPARE(AppState().Password, accept ? QStringLiteral("demo") : QString());
        // A cancelled prompt still ends in one presentation, only without the server being ready.
        QTRY_COMPARE_WITH_TIMEOUT(gPresented, 1, 20000);
        QCOMPARE(AppState().ServerReady, accept);
    }

    void lastToFinishWins()
    {
        // The first probe is slow and finds only the fallback; the second is
        // quick and finds the statistics host. The first finishes last.
        const QString stat = fake_.StatHost();
        // Remembers which thread probed first, and so which of the two requests plays the slow
        // one.
        QAtomicPointer<QThread> slow = nullptr;
        std::atomic<bool> quickShown{false};
        SetProbeSeams({[&](const QString &host) {
                           QThread *me = QThread::currentThread();
                           // Only the first caller finds null and can enter itself; for later
                           // threads the exchange fails and the pointer stays as it is.
                           slow.testAndSetOrdered(nullptr, me);
                           if (slow.loadAcquire() != me)
                               return host == stat ? 1 : -1;
                           // The slow thread finds the fallback at once; only its probe of the
                           // statistics host is held back and then fails.
                           if (host != stat)
                               return 1;
                           // Held until the quick one is shown, however slow
                           // the machine (a fixed sleep lost the race under ASan).
                           for (QDeadlineTimer held(20000); !quickShown.load() && !held.hasExpired();)
                               QThread::msleep(10);
                           return -1;
                       },
                       [] { return true; }});
        QStringList seen;
        // The first presentation is the quick request's, and raising the flag here lets the slow
        // one go on. The URL is noted before that, while the quick result is still in place.
        present_ = [&] {
            ++gPresented;
            seen << AppState().ServerUrls().StatusUrlTemplate;
            quickShown = true;
        };
        RequestAccountStatus(TSwitchRequest::None);
        // The second request may start only when the first has taken the slow role, or the two
        // could swap.
        QTRY_VERIFY(slow.loadAcquire() != nullptr);
        RequestAccountStatus(TSwitchRequest::None);
        QTRY_COMPARE_WITH_TIMEOUT(gPresented, 2, 20000);
        // The presenter and the probe functions refer to local variables here, so both are
        // replaced before the function ends.
        present_ = [] { ++gPresented; };
        SetProbeSeams({});
        QVERIFY2(seen.value(0).contains(stat), qPrintable(seen.value(0)));
        QVERIFY2(seen.value(1).contains(fake_.FallbackAddress()), qPrintable(seen.value(1)));
        // What remains in the state is the result of the request that finished last, although it
        // was started first.
        QVERIFY(AppState().ServerUrls().StatusUrlTemplate.contains(fake_.FallbackAddress()));
    }
};

QTEST_GUILESS_MAIN(TestInetStatusThread)
#include "tst_inetstatusthread.moc"
