/*
 * Tests TQtTrayIcon against a notification service that the test program runs itself on its own
 * dbus-daemon. The service object lives on a second thread, so it can answer, or be held busy,
 * while the main thread is inside a test. Calls from the tray are recorded there; tests wait on
 * its atomic counters and fetch the plain members through onServer. Clicks travel the other way,
 * as ActionInvoked signals sent on the connection named "fake". Service and bus are shared by the
 * whole run, so tests count from a value taken beforehand and put back what they changed.
 */
#include "common/testenv.h"
#include "platform/tray_gui.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QProcess>
#include <QScopeGuard>
#include <QSemaphore>
#include <QTest>
#include <QThread>

// A stand-in for the desktop's notification service, on a private bus.
class TFakeNotifications : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    // Raised as the last step of Notify, after the plain members are written. A test that has seen
    // the new count through loadAcquire therefore also sees the lastBody and nextId of that call.
    QAtomicInt notified = 0;
    QAtomicInt closed = 0;
    // Written before closed is raised, so whoever sees the new count reads the id that belongs to
    // it. It is an int because QAtomicInt holds one; tests cast it back to uint.
    QAtomicInt lastClosedId = 0;
    QAtomicInt capabilityCalls = 0;
    // Raised before use, so the first new balloon gets 42. A replacement leaves it alone, which is
    // why tests may take it as their balloon's id only after asking for a new balloon.
    uint nextId = 41;
    QString lastBody;
    QStringList lastActions;
    // One Notify call: the id it asked to replace (0 for a new balloon), the id it was answered
    // with, and its urgency hint, or -1 if it had none.
    struct TCall {
        uint ReplacesId;
        uint Id;
        int Urgency;
    };
    QList<TCall> calls;    // read on the service's thread
    QList<uint> closedIds; // likewise
    // The answer to GetCapabilities. "body-markup" is left out here; bodyIsPlainText adds it for
    // one row and then restores this list.
    QStringList capabilities{QStringLiteral("actions"), QStringLiteral("body")};
    // Clicks sent before the answer: this one and another program's.
    bool clickBeforeReply = false;
    // The action key carried by both early signals; buttonBeforeTheIdArrives changes it to
    // "top-up" for a while.
    QString clickKey = QStringLiteral("default");

public slots:
    // QtDBus matches incoming calls by the slot's name and parameter types, so the unused
    // parameters have to stay even though they have no names.
    uint Notify(const QString &, uint replacesId, const QString &, const QString &, const QString &body,
                const QStringList &actions, const QVariantMap &hints, int)
    {
        lastBody = body;
        lastActions = actions;
        // A replacement keeps its id: a replacesId of 42 gives 42 again and nextId does not move,
        // while 0 takes a fresh number.
        const uint id = replacesId != 0 ? replacesId : ++nextId;
        calls.append({replacesId, id, hints.value(QStringLiteral("urgency"), -1).toInt()});
        if (clickBeforeReply) {
            // The signals leave while the method is still running, and its reply is sent only
            // after it returns, so the tray gets them first. The other program's id goes ahead of
            // the real one: for balloon 45 they are 145, then 45.
            for (const uint clicked : {id + 100, id}) {
                QDBusMessage m = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                                            QStringLiteral("org.freedesktop.Notifications"),
                                                            QStringLiteral("ActionInvoked"));
                // Both values keep their own types in the variant list, so the signal carries an
                // unsigned id and a string.
                m.setArguments({clicked, clickKey});
                // This constructor looks up the open connection by name; it does not make a new
                // one.
                QDBusConnection(QStringLiteral("fake")).send(m);
            }
        }
        // Must stay behind all the writes above, since tests take the raised count as the sign
        // that the call's data is there.
        notified.fetchAndAddOrdered(1);
        return id;
    }
    // Records each request, repeated ones too, and sends no signal back that the balloon was
    // closed.
    void CloseNotification(uint id)
    {
        closedIds.append(id);
        lastClosedId.storeRelease(int(id));
        closed.fetchAndAddOrdered(1);
    }
    QStringList GetCapabilities()
    {
        // Counted so that a test can tell when the tray's question has reached the service.
        capabilityCalls.fetchAndAddOrdered(1);
        return capabilities;
    }
};

class TestTray : public QObject {
    Q_OBJECT
    QProcess bus_;
    // Runs the default event loop, which carries out both the D-Bus calls and the functors that
    // onServer posts.
    QThread serverThread_;
    // Stays null if initTestCase skips. It has no parent; cleanupTestCase has it deleted on its
    // own thread.
    TFakeNotifications *server_ = nullptr;
    QString address_;

    // Runs f on the service's thread, where its connection lives.
    template <typename F> void onServer(F f) { QMetaObject::invokeMethod(server_, f, Qt::BlockingQueuedConnection); }
    // Only the well-known name is given up or taken back. The connection stays open and the object
    // exported, so the service can return without being set up again.
    void setServiceRegistered(bool registered)
    {
        onServer([registered] {
            QDBusConnection c(QStringLiteral("fake"));
            if (registered)
                c.registerService(QStringLiteral("org.freedesktop.Notifications"));
            else
                c.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
        });
    }

    // Sends from the calling thread. A failed QVERIFY marks the test as failed but returns from
    // this helper alone, so the calling test goes on.
    void emitSignal(const QString &name, const QVariantList &args)
    {
        QDBusMessage m = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                                    QStringLiteral("org.freedesktop.Notifications"), name);
        // Ids must reach this list as uint. An expression such as ours + 100 stays uint, so tests
        // can pass it as it is.
        m.setArguments(args);
        QVERIFY(QDBusConnection(QStringLiteral("fake")).send(m));
    }

private slots:
    // The order matters: the daemon must be up before its address can be read, and the address
    // must be in the environment before a tray opens the session bus. The service is registered
    // last, and the blocking call makes sure it is there when the first test starts.
    void initTestCase()
    {
        testenv::PrepareHome();
        // With --nofork the daemon remains the direct child, so kill() reaches it later. Its
        // address is printed to descriptor 1, the output that QProcess reads.
        bus_.start(QStringLiteral("dbus-daemon"),
                   {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        // A skip here skips all the tests of the class. cleanupTestCase still runs and then finds
        // no service.
        if (!bus_.waitForStarted())
            QSKIP("dbus-daemon is not installed");
        QVERIFY(bus_.waitForReadyRead(10000));
        // The line ends with a line break, which must not become part of the address.
        address_ = QString::fromUtf8(bus_.readLine()).trimmed();
        qputenv("DBUS_SESSION_BUS_ADDRESS", address_.toUtf8());

        // The thread has to run before the blocking call below, which would otherwise wait for an
        // event loop that never starts.
        serverThread_.start();
        // Made without a parent, because an object that has one cannot be moved to another thread.
        server_ = new TFakeNotifications;
        server_->moveToThread(&serverThread_);
        QMetaObject::invokeMethod(
            server_,
            [this] {
                // A connection of its own under the name "fake", separate from the one
                // QDBusConnection::sessionBus() returns.
                QDBusConnection c = QDBusConnection::connectToBus(address_, QStringLiteral("fake"));
                c.registerObject(QStringLiteral("/org/freedesktop/Notifications"), server_,
                                 QDBusConnection::ExportAllSlots);
                // The name comes after the object, so a caller that sees the service on the bus
                // also finds its slots.
                c.registerService(QStringLiteral("org.freedesktop.Notifications"));
            },
            Qt::BlockingQueuedConnection);
    }
    // Takes things down in reverse: the connection on its own thread, then the object, the thread,
    // and last the daemon that the connection needed.
    void cleanupTestCase()
    {
        if (server_) {
            QMetaObject::invokeMethod(
                server_, [this] { QDBusConnection::disconnectFromBus(QStringLiteral("fake")); },
                Qt::BlockingQueuedConnection);
            // Posted while the thread's loop still runs; a deletion still waiting is carried out
            // as the thread finishes.
            server_->deleteLater();
        }
        serverThread_.quit();
        serverThread_.wait();
        // The daemon does not end by itself, and a QProcess should not be destroyed while its
        // program runs, hence the wait after the kill.
        bus_.kill();
        bus_.waitForFinished();
    }

    // Sends three signals of which one is a click: a foreign id, our id with an unknown key, and
    // our id with "default". It compares the counters with 1 rather than with earlier values, so
    // it has to run before any other test that shows or closes a balloon.
    void onlyOurNotificationsRaiseClicks()
    {
        TQtTrayIcon tray;
        int clicks = 0;
        tray.OnBalloonClick = [&](TBalloonSlot) {
            ++clicks;
            return true;
        };
        tray.ShowBalloon(QStringLiteral("KVT"), QStringLiteral("line one\n\rline two"), TBalloonKind::Warning, 10,
                         TBalloonSlot::Account, TUrgency::Normal);
        QTRY_COMPARE(server_->notified.loadAcquire(), 1);
        // The text was given with "\n\r" between the lines and must arrive with "\n" alone.
        QCOMPARE(server_->lastBody, QStringLiteral("line one\nline two"));
        const uint ours = server_->nextId;

        emitSignal(QStringLiteral("ActionInvoked"), {ours + 100, QStringLiteral("default")});
        emitSignal(QStringLiteral("ActionInvoked"), {ours, QStringLiteral("other-action")});
        emitSignal(QStringLiteral("ActionInvoked"), {ours, QStringLiteral("default")});
        QTRY_COMPARE(clicks, 1);
        // The count may have reached 1 through a wrong signal; the wait lets any surplus click
        // arrive before it is compared again.
        QTest::qWait(100);
        QCOMPARE(clicks, 1);

        // The handler can be removed at run time.
        tray.OnBalloonClick = nullptr;
        // A click on a balloon that is still ours must now be passed over without calling the
        // removed handler.
        emitSignal(QStringLiteral("ActionInvoked"), {ours, QStringLiteral("default")});
        QTest::qWait(100);
        QCOMPARE(clicks, 1);

        tray.HideBalloon(TBalloonSlot::Account);
        QTRY_COMPARE(server_->closed.loadAcquire(), 1);
        QCOMPARE(uint(server_->lastClosedId.loadAcquire()), ours);
    }

    // The alarm and the new-messages balloon stay side by side: each replaces
    // only its own slot's last one, and only the alarm is critical.
    void slotsDoNotReplaceEachOther()
    {
        TQtTrayIcon tray;
        // Emptied so that the indexes 0 to 2 below mean this test's calls. closedIds need not be
        // emptied, because new ids only go up and are not used twice.
        onServer([this] { server_->calls.clear(); });
        const int before = server_->notified.loadAcquire();
        tray.ShowBalloon(QStringLiteral("KVT"), QStringLiteral("alarm"), TBalloonKind::Info, 10, TBalloonSlot::Account,
                         TUrgency::Critical);
        QTRY_COMPARE(server_->notified.loadAcquire(), before + 1);
        tray.ShowBalloon(QStringLiteral("KVT"), QStringLiteral("messages"), TBalloonKind::Info, 60,
                         TBalloonSlot::Messages, TUrgency::Normal);
        QTRY_COMPARE(server_->notified.loadAcquire(), before + 2);
        tray.ShowBalloon(QStringLiteral("KVT"), QStringLiteral("alarm again"), TBalloonKind::Info, 10,
                         TBalloonSlot::Account, TUrgency::Critical);
        QTRY_COMPARE(server_->notified.loadAcquire(), before + 3);
        QList<TFakeNotifications::TCall> calls;
        onServer([&] { calls = server_->calls; });
        // If the service gives out 43 and 44, the calls are: replace 0, get 43, urgency 2; replace
        // 0, get 44, urgency 1; replace 43, keep 43.
        QCOMPARE(calls.size(), 3);
        QCOMPARE(calls[0].ReplacesId, 0u);
        QCOMPARE(calls[0].Urgency, 2);
        QCOMPARE(calls[1].ReplacesId, 0u);
        QCOMPARE(calls[1].Urgency, 1);
        QCOMPARE(calls[2].ReplacesId, calls[0].Id);

        // Hiding one slot leaves the other on show. (The account's balloon
        // may be closed twice: once now, once more if the id of its last
        // replacement arrives after the hide.)
        const auto closedIds = [this] {
            // Copied on the service's thread, which appends to the list. The call blocks, so the
            // lambda can fill a local variable.
            QList<uint> ids;
            onServer([&] { ids = server_->closedIds; });
            return ids;
        };
        tray.HideBalloon(TBalloonSlot::Account);
        QTRY_VERIFY(closedIds().contains(calls[0].Id));
        QVERIFY(!closedIds().contains(calls[1].Id));

        // A click is told which slot's balloon it was.
        QList<TBalloonSlot> clicked;
        tray.OnBalloonClick = [&](TBalloonSlot slot) {
            clicked.append(slot);
            return true;
        };
        emitSignal(QStringLiteral("ActionInvoked"), {calls[1].Id, QStringLiteral("default")});
        QTRY_COMPARE(clicked, QList<TBalloonSlot>{TBalloonSlot::Messages});
        // The lambda refers to clicked, which was declared after tray and so is destroyed before
        // it.
        tray.OnBalloonClick = nullptr;
        tray.HideBalloon(TBalloonSlot::Messages);
        QTRY_VERIFY(closedIds().contains(calls[1].Id));
    }

    // A click that comes before the answer naming the balloon's id (as when
    // the main thread was busy while both arrived) still opens it; another
    // program's balloon clicked meanwhile does not.
    void clickBeforeTheIdArrives()
    {
        // The service sends clicks for a foreign id and for the new balloon before it answers. The
        // tray cannot yet tell them apart, so it has to hold them until the id is known and then
        // count exactly one.
        TQtTrayIcon tray;
        int clicks = 0;
        tray.OnBalloonClick = [&](TBalloonSlot) {
            ++clicks;
            return true;
        };
        onServer([this] { server_->clickBeforeReply = true; });
        const int before = server_->notified.loadAcquire();
        tray.ShowBalloon(QStringLiteral("KVT"), QStringLiteral("text"), TBalloonKind::Info, 10, TBalloonSlot::Account,
                         TUrgency::Normal);
        QTRY_COMPARE(server_->notified.loadAcquire(), before + 1);
        // Switched off only after notified has risen, when the loop that sends the early signals
        // is over. The service is shared, so later tests need this.
        onServer([this] { server_->clickBeforeReply = false; });
        QTRY_COMPARE(clicks, 1);
        QTest::qWait(100);
        QCOMPARE(clicks, 1);
    }

    // The same for the alarm's button.
    void buttonBeforeTheIdArrives()
    {
        // Here the early signals carry "top-up" and both handlers are set. The held key must reach
        // OnBalloonAction, and opened staying 0 shows that it was not taken for a plain click.
        TQtTrayIcon tray;
        int taken = 0;
        int opened = 0;
        tray.OnBalloonAction = [&](TBalloonSlot, TBalloonAction action) {
            // On a mismatch QCOMPARE returns from the lambda, not from the test; taken is then not
            // raised and the comparison below fails as well.
            QCOMPARE(action, TBalloonAction::TopUp);
            ++taken;
        };
        tray.OnBalloonClick = [&](TBalloonSlot) {
            ++opened;
            return true;
        };
        onServer([this] {
            server_->clickBeforeReply = true;
            server_->clickKey = QStringLiteral("top-up");
        });
        const int before = server_->notified.loadAcquire();
        tray.ShowBalloon(QStringLiteral("KVT"), QStringLiteral("alarm"), TBalloonKind::Info, 10, TBalloonSlot::Account,
                         TUrgency::Critical, TBalloonAction::TopUp);
        QTRY_COMPARE(server_->notified.loadAcquire(), before + 1);
        onServer([this] {
            server_->clickBeforeReply = false;
            server_->clickKey = QStringLiteral("default");
        });
        QTRY_COMPARE(taken, 1);
        QTest::qWait(100);
        QCOMPARE(taken, 1);
        QCOMPARE(opened, 0);
    }

    // "Открыть" (the default action) does what a click on the balloon does:
    // the balloon's own handler, else the main window's opening.
    void openActionWithoutHandler()
    {
        // Clicks one balloon twice, which works because the service does not close it after the
        // first click. Without OnBalloonClick the click goes to OnBalloonOpen; once the handler is
        // set it gets the click alone, so opened stays at 1.
        TQtTrayIcon tray;
        int opened = 0;
        int clicks = 0;
        tray.OnBalloonOpen = [&] { ++opened; };
        const int before = server_->notified.loadAcquire();
        tray.ShowBalloon(QStringLiteral("KVT"), QStringLiteral("text"), TBalloonKind::Info, 10, TBalloonSlot::Account,
                         TUrgency::Normal);
        QTRY_COMPARE(server_->notified.loadAcquire(), before + 1);
        const uint ours = server_->nextId;
        emitSignal(QStringLiteral("ActionInvoked"), {ours, QStringLiteral("default")});
        QTRY_COMPARE(opened, 1);

        tray.OnBalloonClick = [&](TBalloonSlot) {
            ++clicks;
            return true;
        };
        emitSignal(QStringLiteral("ActionInvoked"), {ours, QStringLiteral("default")});
        QTRY_COMPARE(clicks, 1);
        QTest::qWait(100);
        QCOMPARE(opened, 1);
    }

    // The low-balance alarm's "Пополнить счёт" is a button of its own beside
    // "Открыть"; other balloons have none, and a button a balloon did not
    // offer, or another program's, does nothing.
    void balloonButton_data()
    {
        // The expected list is flat, a key followed by its label for each button. It is compared
        // whole, so the order and the wording are fixed too.
        QTest::addColumn<TBalloonAction>("action");
        QTest::addColumn<QStringList>("actions");
        QTest::newRow("low-balance alarm") << TBalloonAction::TopUp
                                           << QStringList{QStringLiteral("default"), QStringLiteral("Открыть"),
                                                          QStringLiteral("top-up"), QStringLiteral("Пополнить счёт")};
        QTest::newRow("other notice") << TBalloonAction::None
                                      << QStringList{QStringLiteral("default"), QStringLiteral("Открыть")};
    }
    // Checks first what the balloon offered, then what the signals do. In the TopUp row one of the
    // two "top-up" signals counts; in the None row neither does, though the second carries the
    // right id.
    void balloonButton()
    {
        QFETCH(TBalloonAction, action);
        QFETCH(QStringList, actions);
        TQtTrayIcon tray;
        QList<TBalloonSlot> slotsSeen;
        QList<TBalloonAction> chosen;
        int opened = 0;
        tray.OnBalloonAction = [&](TBalloonSlot slot, TBalloonAction a) {
            slotsSeen.append(slot);
            chosen.append(a);
        };
        tray.OnBalloonClick = [&](TBalloonSlot) {
            ++opened;
            return true;
        };
        const int before = server_->notified.loadAcquire();
        tray.ShowBalloon(QStringLiteral("KVT"), QStringLiteral("alarm"), TBalloonKind::Info, 10, TBalloonSlot::Account,
                         TUrgency::Critical, action);
        QTRY_COMPARE(server_->notified.loadAcquire(), before + 1);
        QStringList sent;
        onServer([this, &sent] { sent = server_->lastActions; });
        QCOMPARE(sent, actions);
        const uint ours = server_->nextId;

        emitSignal(QStringLiteral("ActionInvoked"), {ours + 100, QStringLiteral("top-up")});
        emitSignal(QStringLiteral("ActionInvoked"), {ours, QStringLiteral("top-up")});
        // Signals arrive in order: once this one is through, so are those.
        emitSignal(QStringLiteral("ActionInvoked"), {ours, QStringLiteral("default")});
        QTRY_COMPARE(opened, 1);
        if (action == TBalloonAction::None) {
            QVERIFY(chosen.isEmpty());
        } else {
            QCOMPARE(chosen, QList<TBalloonAction>{action});
            QCOMPARE(slotsSeen, QList<TBalloonSlot>{TBalloonSlot::Account});
        }
        // Both lambdas refer to locals declared after tray, which are gone before tray is
        // destroyed.
        tray.OnBalloonClick = nullptr;
        tray.OnBalloonAction = nullptr;
    }

    // Qt's own balloon, where there is no notification service, has no
    // buttons: a click on the alarm takes its action; on other balloons, or
    // with nobody to take the action, it opens as before.
    void iconBalloonClick_data()
    {
        // The last two columns are the expected counts, action taken and window opened. In every
        // row exactly one of them is 1: a click is never lost and never does both.
        QTest::addColumn<TBalloonAction>("action");
        QTest::addColumn<bool>("handler");
        QTest::addColumn<int>("taken");
        QTest::addColumn<int>("opened");
        QTest::newRow("low-balance alarm") << TBalloonAction::TopUp << true << 1 << 0;
        QTest::newRow("other notice") << TBalloonAction::None << true << 0 << 1;
        QTest::newRow("alarm, nobody takes the action") << TBalloonAction::TopUp << false << 0 << 1;
    }
    void iconBalloonClick()
    {
        QFETCH(TBalloonAction, action);
        QFETCH(bool, handler);
        QFETCH(int, taken);
        QFETCH(int, opened);
        // With the name off the bus the tray has to fall back on the icon's own balloon.
        setServiceRegistered(false);
        int shown = 0;
        TQtTrayIcon::SetTrayProbe([] { return true; });
        TQtTrayIcon::SetIconBalloon([&](const QString &, const QString &, TBalloonKind, int) { ++shown; });
        // The two hooks are static and outlive the tray. The guard undoes them even when a check
        // returns early, and since tray is declared after it and shown before it, that happens
        // once the tray is gone but while shown still exists.
        const auto restore = qScopeGuard([this] {
            TQtTrayIcon::SetTrayProbe(nullptr);
            TQtTrayIcon::SetIconBalloon(nullptr);
            setServiceRegistered(true);
        });
        TQtTrayIcon tray;
        tray.Show();
        int tookAction = 0;
        int wasOpened = 0;
        if (handler)
            tray.OnBalloonAction = [&](TBalloonSlot slot, TBalloonAction a) {
                QCOMPARE(slot, TBalloonSlot::Account);
                QCOMPARE(a, action);
                ++tookAction;
            };
        tray.OnBalloonOpen = [&] { ++wasOpened; };
        tray.ShowBalloon(QStringLiteral("KVT"), QStringLiteral("alarm"), TBalloonKind::Info, 10, TBalloonSlot::Account,
                         TUrgency::Critical, action);
        QTRY_COMPARE(shown, 1);
        auto *icon = tray.findChild<QSystemTrayIcon *>();
        QVERIFY(icon);
        // Emitted directly instead of by a real click. The counts are compared right after it
        // without waiting, so the tray must handle the signal synchronously.
        emit icon->messageClicked();
        QCOMPARE(tookAction, taken);
        QCOMPARE(wasOpened, opened);
    }

    // Bodies are text: escaped where the service reads markup, as is where not.
    void bodyIsPlainText_data()
    {
        // The same text is sent in both rows. With markup "<", ">" and "&" must arrive as
        // entities, so that the service displays them instead of reading a tag.
        QTest::addColumn<bool>("markup");
        QTest::addColumn<QString>("body");
        QTest::newRow("service with markup") << true << "Профиль: &lt;b&gt;x&lt;/b&gt; &amp; y";
        QTest::newRow("service without markup") << false << "Профиль: <b>x</b> & y";
    }
    void bodyIsPlainText()
    {
        QFETCH(bool, markup);
        QFETCH(QString, body);
        onServer([this, markup] {
            // Set before the tray is built, so that whenever it asks it gets this row's list.
            server_->capabilities = {QStringLiteral("actions"), QStringLiteral("body")};
            if (markup)
                server_->capabilities << QStringLiteral("body-markup");
        });
        TQtTrayIcon tray;
        const int before = server_->notified.loadAcquire();
        tray.ShowBalloon(QStringLiteral("KVT"), QStringLiteral("Профиль: <b>x</b> & y"), TBalloonKind::Info, 10,
                         TBalloonSlot::Account, TUrgency::Normal);
        QTRY_COMPARE(server_->notified.loadAcquire(), before + 1);
        QString got;
        onServer([this, &got] { got = server_->lastBody; });
        QCOMPARE(got, body);
        onServer([this] { server_->capabilities = {QStringLiteral("actions"), QStringLiteral("body")}; });
    }

    // Asking for a balloon does not wait for the bus: the call returns before
    // the service has answered.
    void balloonDoesNotBlock()
    {
        // Holds the service's thread and then makes three calls in a row. If one of them waited
        // for an answer, the main thread would never reach the release, and only the D-Bus timeout
        // could end the wait.
        TQtTrayIcon tray;
        QTRY_VERIFY(server_->capabilityCalls.loadAcquire() > 0);
        // Leaves time for the answer to travel back before the service is held, so that the
        // capabilities do not play into the measurement.
        QTest::qWait(200);
        const int before = server_->notified.loadAcquire();
        const int closedBefore = server_->closed.loadAcquire();
        // The service's thread is held busy; a blocking call would wait here.
        QSemaphore hold;
        // Queued, not blocking: the main thread has to go on while the service sits in acquire().
        QMetaObject::invokeMethod(
            server_, [&hold] { hold.acquire(); }, Qt::QueuedConnection);
        QElapsedTimer clock;
        clock.start();
        tray.ShowBalloon(QStringLiteral("KVT"), QStringLiteral("one"), TBalloonKind::Info, 10, TBalloonSlot::Account,
                         TUrgency::Normal);
        tray.HideBalloon(TBalloonSlot::Account);
        tray.ShowBalloon(QStringLiteral("KVT"), QStringLiteral("two"), TBalloonKind::Info, 10, TBalloonSlot::Account,
                         TUrgency::Normal);
        QVERIFY(clock.elapsed() < 1000);
        // Nothing may have been received yet; this shows that the service really was held during
        // the three calls.
        QCOMPARE(server_->notified.loadAcquire(), before);
        hold.release();
        QTRY_COMPARE(server_->notified.loadAcquire(), before + 2);
        // The first was hidden while on its way: closed when its id arrived.
        QTRY_COMPARE(server_->closed.loadAcquire(), closedBefore + 1);
    }

    // Without a notification service a balloon asked for before the icon is
    // on show is kept, and the latest one appears with the icon.
    void balloonBeforeTheIconIsKept()
    {
        // Plays through a tray that turns up late. trayThere is what the probe answers, so the
        // test decides when the icon can come on show.
        setServiceRegistered(false);
        bool trayThere = false;
        QList<QStringList> shown;
        TQtTrayIcon::SetTrayProbe([&] { return trayThere; });
        TQtTrayIcon::SetIconBalloon([&](const QString &title, const QString &text, TBalloonKind, int ms) {
            // Title, text and time are kept as strings so that one comparison covers a whole
            // balloon.
            shown.append({title, text, QString::number(ms)});
        });
        TQtTrayIcon::SetPollTimings(20, 1000, 1000);
        {
            // Both trays live in an inner block, so they are gone before the hooks, which refer to
            // locals of this test, are taken away.
            TQtTrayIcon tray;
            tray.Show();
            tray.ShowBalloon(QStringLiteral("KVT"), QStringLiteral("Не выбран профиль!"), TBalloonKind::Warning, 10,
                             TBalloonSlot::Account, TUrgency::Normal);
            tray.ShowBalloon(QStringLiteral("KVT"), QStringLiteral("Не указан Логин или Пароль!"),
                             TBalloonKind::Warning, 10, TBalloonSlot::Account, TUrgency::Normal);
            QTest::qWait(200);
            QVERIFY(shown.isEmpty());
            trayThere = true;
            QTRY_COMPARE(shown.size(), 1);
            // Only the second text appears; the first was replaced while waiting. The 10 seconds
            // asked for arrive as 10000 milliseconds.
            QCOMPARE(shown.first(), (QStringList{QStringLiteral("KVT"), QStringLiteral("Не указан Логин или Пароль!"),
                                                 QStringLiteral("10000")}));
            // Once the icon is there, balloons show at once.
            tray.ShowBalloon(QStringLiteral("KVT"), QStringLiteral("next"), TBalloonKind::Info, 10,
                             TBalloonSlot::Account, TUrgency::Normal);
            QTRY_COMPARE(shown.size(), 2);

            // A balloon hidden before the icon came is not shown later.
            trayThere = false;
            // A second tray object, since the first already has its icon. Its balloon is withdrawn
            // before the probe turns true, so the count must stay at 2.
            TQtTrayIcon late;
            late.Show();
            late.ShowBalloon(QStringLiteral("KVT"), QStringLiteral("gone"), TBalloonKind::Info, 10,
                             TBalloonSlot::Account, TUrgency::Normal);
            QTest::qWait(100);
            late.HideBalloon(TBalloonSlot::Account);
            trayThere = true;
            QTest::qWait(200);
            QCOMPARE(shown.size(), 2);
        }
        TQtTrayIcon::SetTrayProbe(nullptr);
        TQtTrayIcon::SetIconBalloon(nullptr);
        // The timings are static as well and would stay in force for the tests that follow.
        TQtTrayIcon::SetPollTimings(3000, 20, 10000);
        setServiceRegistered(true);
    }

    // As the program ends the icon leaves the tray with its balloons, and no
    // later look for the tray brings it back.
    void hideTakesTheIconAway()
    {
        // The service is registered here, so the balloon goes through the bus and its closing can
        // be counted, while the icon depends on the probe alone.
        TQtTrayIcon::SetTrayProbe([] { return true; });
        TQtTrayIcon::SetPollTimings(20, 1000, 20);
        {
            TQtTrayIcon tray;
            tray.Show();
            // Checked without letting events run, so with a tray present Show() has to put the
            // icon up at once.
            QVERIFY(tray.IconShown());
            const int before = server_->notified.loadAcquire();
            const int closedBefore = server_->closed.loadAcquire();
            tray.ShowBalloon(QStringLiteral("KVT"), QStringLiteral("alarm"), TBalloonKind::Warning, 10,
                             TBalloonSlot::Account, TUrgency::Critical);
            QTRY_COMPARE(server_->notified.loadAcquire(), before + 1);
            tray.Hide();
            QVERIFY(!tray.IconShown());
            QTRY_COMPARE(server_->closed.loadAcquire(), closedBefore + 1);
            // The probe still answers true during this wait, so a look for the tray that outlived
            // Hide() would bring the icon back and fail the check below.
            QTest::qWait(200);
            QVERIFY(!tray.IconShown());
        }
        TQtTrayIcon::SetTrayProbe(nullptr);
        TQtTrayIcon::SetPollTimings(3000, 20, 10000);
    }

    // The hint is handed back exactly as given, "\n\r" included, unlike a balloon's body. Index 1
    // is the last of the two icons set.
    void hintAndIcon()
    {
        TQtTrayIcon tray;
        tray.SetIcons({QIcon(), QIcon()});
        tray.SetIconIndex(1);
        QCOMPARE(tray.IconIndex(), 1);
        tray.SetHint(QStringLiteral("KVT\n\rtext"));
        QCOMPARE(tray.Hint(), QStringLiteral("KVT\n\rtext"));
    }
};

// The GUI form of the macro, because QIcon and QSystemTrayIcon need more than a QCoreApplication.
QTEST_MAIN(TestTray)
#include "tst_tray_gui.moc"
