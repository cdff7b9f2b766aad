// The account on the session bus: properties, one change signal per change,
// the switch reaching the server, and strangers refused.
#include "common/fakeprovider.h"
#include "common/openbus.h"
#include "common/testenv.h"
#include "core/appevents.h"
#include "core/appstate.h"
#include "server/accountbus.h"
#include "server/inetstatusthread.h"
#include "server/serverthread.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include <unistd.h>

namespace {
// The defaults describe an account in good order: 100 lies above the threshold of 10 that SetState
// writes. Rows name only the fields that differ, and designated initializers must keep the order
// in which the fields are declared here.
struct TGiven {
    float IsBlocked = 0;
    float Balance = 100;
    float Credit = 0;
    float IntStatus = 1;
    bool Failed = false;
};

} // namespace
// The macro specializes a Qt template and so must stand at global scope, which is why the unnamed
// namespace is closed before it and opened again after it. Without it TGiven could not be a data
// column.
Q_DECLARE_METATYPE(TGiven)
namespace {

// Writes the inputs straight into the shared state and emits nothing, so a test decides itself
// when the bus object looks at them. Login is not touched; tests that depend on it set it
// themselves.
void SetState(const TGiven &g)
{
    TAppState &s = AppState();
    s.ProfileName = QStringLiteral("home");
    s.MinBalance = QStringLiteral("10");
    s.IsBlocked = g.IsBlocked;
    s.Balance = g.Balance;
    s.Credit = g.Credit;
    s.IntStatus = g.IntStatus;
    s.LastErrorFlag = g.Failed;
}

// Owns the bus daemon for one test and ends it on each way out, an early return from a failed
// check or a skip included. The pointer is null when StartBus failed.
struct TBusProcess {
    std::unique_ptr<QProcess> p;
    ~TBusProcess()
    {
        if (p) {
            p->kill();
            p->waitForFinished();
        }
    }
};

// Returns a running daemon that the caller owns, or null when it can't be started or prints
// nothing within ten seconds. The address is written only on success.
QProcess *StartBus(QString &address, const QStringList &args = {QStringLiteral("--session")})
{
    auto *bus = new QProcess;
    // With --nofork the daemon stays the direct child, so killing the QProcess ends the bus
    // itself. Descriptor 1 is standard output, where the address is read below.
    bus->start(QStringLiteral("dbus-daemon"),
               args + QStringList{QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    // A missing program already fails in waitForStarted. The second wait is needed because the
    // address is known only once the daemon has printed it.
    if (!bus->waitForStarted() || !bus->waitForReadyRead(10000)) {
        delete bus;
        return nullptr;
    }
    // The line comes with its newline, which would spoil the address if it were not trimmed.
    address = QString::fromUtf8(bus->readLine()).trimmed();
    return bus;
}
} // namespace

// Records the object's change signals, as a status bar would.
class TChangeListener : public QObject {
    Q_OBJECT

public:
    // Kept in order of arrival, so tests can tell by index which change came when.
    QList<QVariantMap> changes;

public slots:
    // The signal belongs to the standard properties interface and carries the name of the changed
    // interface as its first argument, so other interfaces have to be filtered out here. The
    // parameter types must match the SLOT() string in the connect calls, which is checked only at
    // run time.
    void onChanged(const QString &iface, const QVariantMap &changed, const QStringList &)
    {
        if (iface == AccountInterface)
            changes.append(changed);
    }
};

class TestAccountBus : public QObject {
    Q_OBJECT
    TFakeProvider fake_;

private slots:
    void initTestCase()
    {
        testenv::PrepareHome();
        QVERIFY2(fake_.StartForTest(), qPrintable(fake_.ErrorText()));
        // The first function stands in for the probe of a host, where 1 means that it answers, and
        // the second for the check of the network. With both fixed, the outcome doesn't hang on
        // the machine's own network.
        SetProbeSeams({[](const QString &) { return 1; }, [] { return true; }});
    }
    void cleanupTestCase() { SetProbeSeams({}); }
    void init() { ResetAppState(); }

    void snapshot_data()
    {
        QTest::addColumn<TGiven>("given");
        QTest::addColumn<QString>("state");
        QTest::addColumn<bool>("internetOn");
        QTest::addColumn<bool>("updated");
        QTest::newRow("ok") << TGiven{} << "ok" << true << true;
        // 3.5 is below the threshold of 10, yet the connection still counts as on.
        QTest::newRow("low") << TGiven{.Balance = 3.5f} << "low" << true << true;
        QTest::newRow("off") << TGiven{.IntStatus = 0} << "off" << false << true;
        // The balance of -15.3 is below the threshold too, so this row also shows that "blocked"
        // goes before "low".
        QTest::newRow("blocked") << TGiven{.IsBlocked = 1, .Balance = -15.3f} << "blocked" << false << true;
        // Only this row expects no update: the figures given with a failed exchange are not taken
        // as fresh.
        QTest::newRow("offline") << TGiven{.Failed = true} << "offline" << false << false;
    }
    void snapshot()
    {
        QFETCH(TGiven, given);
        QFETCH(QString, state);
        QFETCH(bool, internetOn);
        QFETCH(bool, updated);
        SetState(given);
        // The forecast comes from the history later: a presentation keeps it.
        TAccountSnapshot before;
        before.Forecast = QStringLiteral("2027-01-05");
        // The time is passed in, so "Updated" can be compared exactly. In the offline row it stays
        // 0, the value it had in the earlier snapshot.
        const TAccountSnapshot s = NextSnapshot(before, AppState(), 1700000000);
        QCOMPARE(s.State, state);
        QCOMPARE(s.InternetOn, internetOn);
        QCOMPARE(s.Updated, updated ? 1700000000 : 0);
        QCOMPARE(s.Profile, QStringLiteral("home"));
        QCOMPARE(s.Forecast, QStringLiteral("2027-01-05"));
        // The expected value is widened from the same float: -15.3f is not exactly -15.3, so
        // comparing with the decimal literal as a double would fail.
        if (updated)
            QCOMPARE(s.Balance, double(given.Balance));
    }

    // A failed exchange keeps the last known figures and says "offline".
    void failureKeepsTheLastFigures()
    {
        SetState({.Balance = 42});
        const TAccountSnapshot first = NextSnapshot({}, AppState(), 100);
        // This call also puts the default balance of 100 into the state. That 42 is still found
        // below shows that the figure is held over from the first snapshot and not read again.
        SetState({.Failed = true});
        const TAccountSnapshot second = NextSnapshot(first, AppState(), 200);
        QCOMPARE(second.Balance, 42.0);
        QCOMPARE(second.Updated, 100);
        QCOMPARE(second.State, QStringLiteral("offline"));
        // Only "State" differs: the balance stays 42 and the time stays 100, so neither may appear
        // among the changes.
        QCOMPARE(ChangedProperties(first, second), (QVariantMap{{QStringLiteral("State"), QStringLiteral("offline")}}));
    }

    void onTheBus()
    {
        QString address;
        // Declared outside the inner block, so the daemon outlives the bus object and both
        // connections and is killed last.
        TBusProcess daemon{std::unique_ptr<QProcess>(StartBus(address))};
        if (!daemon.p)
            QSKIP("dbus-daemon is not installed");
        {
            // Two named connections to one private bus give this process two bus identities. Calls
            // and signals between them really pass through the daemon, as they would for another
            // program.
            QDBusConnection own = QDBusConnection::connectToBus(address, QStringLiteral("own"));
            QDBusConnection client = QDBusConnection::connectToBus(address, QStringLiteral("client"));
            TAccountBus bus;
            QVERIFY(bus.Register(own));
            TChangeListener listener;
            // The object is addressed by the connection's unique name, so the test needs no
            // well-known name on the bus.
            QVERIFY(client.connect(
                own.baseService(), AccountObjectPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                QStringLiteral("PropertiesChanged"), &listener, SLOT(onChanged(QString, QVariantMap, QStringList))));
            // Sends one method call and waits for the reply. The call itself gives up after 10
            // seconds and the outer wait after 15, so a timeout normally comes back as an error
            // reply. Otherwise the result is an empty message, which is neither a reply nor an
            // error and fails the type checks below.
            const auto call = [&](const QString &iface, const QString &member, const QVariantList &args) {
                QDBusMessage m = QDBusMessage::createMethodCall(own.baseService(), AccountObjectPath, iface, member);
                m.setArguments(args);
                // The object answers on this thread: wait with the event loop running.
                QDBusPendingCall pending = client.asyncCall(m, 10000);
                if (!QTest::qWaitFor([&] { return pending.isFinished(); }, 15000))
                    return QDBusMessage();
                return pending.reply();
            };

            // Both presentations below fall in one second, or "Updated"
            // would rightly change between them.
            QVERIFY(QTest::qWaitFor([] { return QDateTime::currentMSecsSinceEpoch() % 1000 < 50; }, 2000));
            // 1234.5 is exact in a float, so it can be compared without rounding after its way
            // through a double.
            SetState({.Balance = 1234.5f});
            emit AppEvents().accountStateChanged();
            QTRY_COMPARE(listener.changes.size(), 1);
            // The same state again changes nothing and says nothing.
            emit AppEvents().accountStateChanged();
            // There is nothing to wait for when no signal is expected, so a surplus one gets a
            // fixed 200 ms to arrive before the count is checked again.
            QTest::qWait(200);
            QCOMPARE(listener.changes.size(), 1);
            QCOMPARE(listener.changes[0].value(QStringLiteral("Balance")).toDouble(), 1234.5);
            QCOMPARE(listener.changes[0].value(QStringLiteral("State")).toString(), QStringLiteral("ok"));

            const QDBusMessage all =
                call(QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("GetAll"), {AccountInterface});
            QCOMPARE(all.type(), QDBusMessage::ReplyMessage);
            // The map arrives still packed as a D-Bus argument, and qdbus_cast unpacks it into Qt
            // types.
            const QVariantMap props = qdbus_cast<QVariantMap>(all.arguments().value(0));
            // Counts the whole interface, so adding or removing a property means changing this
            // number.
            QCOMPARE(props.size(), 8);
            QCOMPARE(props.value(QStringLiteral("Profile")).toString(), QStringLiteral("home"));
            QCOMPARE(props.value(QStringLiteral("InternetOn")).toBool(), true);
            QVERIFY(props.value(QStringLiteral("Updated")).toLongLong() > 0);

            const QDBusMessage one = call(QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                                          {AccountInterface, QStringLiteral("State")});
            // Get answers with a variant inside the message, hence the extra step through
            // QDBusVariant.
            QCOMPARE(qdbus_cast<QDBusVariant>(one.arguments().value(0)).variant().toString(), QStringLiteral("ok"));
            // Set takes its value wrapped in a variant. The call is well formed on purpose, so
            // that the error shows the property can't be written from the bus.
            const QDBusMessage set =
                call(QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"),
                     {AccountInterface, QStringLiteral("Balance"), QVariant::fromValue(QDBusVariant(1.0))});
            QCOMPARE(set.type(), QDBusMessage::ErrorMessage);

            // SetInternet does what the tray's switch does: the server hears it.
            AppState().Login = QStringLiteral("demo");
            AppState().Password = QStringLiteral("demo");
            QVERIFY(fake_.ResetForTest());
            const QDBusMessage off = call(AccountInterface, QStringLiteral("SetInternet"), {false});
            QCOMPARE(off.type(), QDBusMessage::ReplyMessage);
            // A good reply to the method doesn't prove that the provider was asked, so the request
            // log is polled as well.
            QTRY_VERIFY_WITH_TIMEOUT(!fake_.Requests().isEmpty(), 20000);
            // The worker thread must be done before the test goes on, as a request seen by the
            // provider is not yet a finished exchange.
            QTRY_COMPARE_WITH_TIMEOUT(AccountWorkersRunning(), 0, 20000);
            QCOMPARE(fake_.Requests().value(0).Path,
                     QStringLiteral("/tray/index.php?uname=demo&upass=demo&int_status=0"));
            // The first change was the balance of 1234.5; the second comes from the switch,
            // without the test emitting anything itself.
            QTRY_VERIFY(listener.changes.size() == 2);
            QCOMPARE(listener.changes[1].value(QStringLiteral("State")).toString(), QStringLiteral("off"));
        }
        // The connections are closed by name only after the block has destroyed the bus object,
        // the listener and the local handles that used them.
        QDBusConnection::disconnectFromBus(QStringLiteral("own"));
        QDBusConnection::disconnectFromBus(QStringLiteral("client"));
    }

    // A forecast is shown only for the state's login and threshold; when
    // either changes, the one shown goes at once and the right one is asked
    // for. Before the first forecast nothing is asked: start-up reads no history.
    void staleForecastIsDropped_data()
    {
        QTest::addColumn<QString>("login");
        QTest::addColumn<QString>("minBalance");
        QTest::addColumn<bool>("dropped");
        QTest::addColumn<int>("askedThreshold");
        // The 0 is only a filler: the asked threshold is compared only in rows where the forecast
        // is dropped.
        QTest::newRow("same login and threshold") << "user1"
                                                  << "10" << false << 0;
        QTest::newRow("another profile's login") << "user2"
                                                 << "10" << true << 10;
        QTest::newRow("the options' threshold") << "user1"
                                                << "50" << true << 50;
        // Text that can't be read as a number must still lead to a request, here with 149 as the
        // threshold.
        QTest::newRow("a threshold that is no number") << "user1"
                                                       << "x" << true << 149;
    }
    void staleForecastIsDropped()
    {
        QFETCH(QString, login);
        QFETCH(QString, minBalance);
        QFETCH(bool, dropped);
        QFETCH(int, askedThreshold);
        SetState({});
        AppState().Login = QStringLiteral("user1");
        TAccountBus bus;
        QSignalSpy wanted(&bus, &TAccountBus::forecastWanted);
        bus.Update();
        bus.CheckForecast();
        QCOMPARE(wanted.size(), 0);
        // A forecast comes with the login and threshold it was worked out for. Both match the
        // state here, user1 and 10, so the date is taken and shown in ISO form.
        bus.SetForecast(QStringLiteral("user1"), 10, QDate(2027, 1, 5));
        QCOMPARE(bus.Snapshot().Forecast, QStringLiteral("2027-01-05"));
        // The state is changed behind the bus object's back; CheckForecast has to notice the
        // difference by comparing, as no signal tells it.
        AppState().Login = login;
        AppState().MinBalance = minBalance;
        bus.CheckForecast();
        QCOMPARE(bus.Snapshot().Forecast, dropped ? QString() : QStringLiteral("2027-01-05"));
        // Dropping and asking go together. With "50" the shown date goes and one request for user1
        // and 50 follows; with nothing changed there is neither.
        QCOMPARE(wanted.size(), dropped ? 1 : 0);
        if (dropped) {
            QCOMPARE(wanted[0][0].toString(), login);
            QCOMPARE(wanted[0][1].toInt(), askedThreshold);
            // Asked once: the state has not changed since.
            bus.Update();
            QCOMPARE(wanted.size(), 1);
        }
        // An answer made for the state before is not shown.
        bus.SetForecast(QStringLiteral("user1"), 10, QDate(2027, 2, 1));
        // In the first row this answer still fits the state and replaces January by February. In
        // the others login or threshold has moved on, so the forecast stays empty.
        QCOMPARE(bus.Snapshot().Forecast, dropped ? QString() : QStringLiteral("2027-02-01"));
    }

    // One change signal per change of the forecast, and none for an answer
    // that changes nothing or comes too late. A signal that should not have
    // come would arrive before the next one the test causes.
    void forecastOnTheBus()
    {
        QString address;
        TBusProcess daemon{std::unique_ptr<QProcess>(StartBus(address))};
        if (!daemon.p)
            QSKIP("dbus-daemon is not installed");
        {
            QDBusConnection own = QDBusConnection::connectToBus(address, QStringLiteral("own"));
            QDBusConnection client = QDBusConnection::connectToBus(address, QStringLiteral("client"));
            // 500 lies above both thresholds used below, 10 and 300. Raising the threshold
            // therefore doesn't make the account "low", and the signals can be expected to carry
            // the forecast alone.
            SetState({.Balance = 500});
            AppState().Login = QStringLiteral("user1");
            TAccountBus bus;
            QSignalSpy wanted(&bus, &TAccountBus::forecastWanted);
            QVERIFY(bus.Register(own));
            TChangeListener listener;
            QVERIFY(client.connect(
                own.baseService(), AccountObjectPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                QStringLiteral("PropertiesChanged"), &listener, SLOT(onChanged(QString, QVariantMap, QStringList))));
            // The maps are compared whole, so a signal with any further property in it fails the
            // test.
            const auto only = [](const QString &date) { return QVariantMap{{QStringLiteral("Forecast"), date}}; };

            bus.SetForecast(QStringLiteral("user1"), 10, QDate(2027, 1, 5));
            QTRY_COMPARE(listener.changes.size(), 1);
            QCOMPARE(listener.changes[0], only(QStringLiteral("2027-01-05")));
            // The same date again, another login's, another threshold's: nothing.
            bus.SetForecast(QStringLiteral("user1"), 10, QDate(2027, 1, 5));
            bus.SetForecast(QStringLiteral("user2"), 10, QDate(2027, 3, 1));
            bus.SetForecast(QStringLiteral("user1"), 20, QDate(2027, 3, 1));
            // This valid date is the marker: D-Bus keeps the order of one sender's signals, so had
            // one of the three calls above been announced, it would sit at index 1 in place of
            // January 6.
            bus.SetForecast(QStringLiteral("user1"), 10, QDate(2027, 1, 6));
            QTRY_COMPARE(listener.changes.size(), 2);
            QCOMPARE(listener.changes[1], only(QStringLiteral("2027-01-06")));
            QCOMPARE(wanted.size(), 0);

            // The options' threshold: the date goes in one signal, the new
            // one comes in the next.
            AppState().MinBalance = QStringLiteral("300");
            bus.CheckForecast();
            QTRY_COMPARE(listener.changes.size(), 3);
            QCOMPARE(listener.changes[2], only(QString()));
            // The request goes out with the drop, and the next call plays the part of whoever
            // answers it, now with the matching threshold of 300.
            QCOMPARE(wanted.size(), 1);
            bus.SetForecast(QStringLiteral("user1"), 300, QDate(2026, 12, 1));
            QTRY_COMPARE(listener.changes.size(), 4);
            QCOMPARE(listener.changes[3], only(QStringLiteral("2026-12-01")));

            // Another profile whose exchange failed: one signal with the
            // state and the forecast gone; no history of its own, no forecast.
            AppState().Login = QStringLiteral("user2");
            // Login, profile and error flag are all set before the one emit, so that a single
            // signal has to cover them together.
            AppState().ProfileName = QStringLiteral("work");
            AppState().LastErrorFlag = true;
            emit AppEvents().accountStateChanged();
            QTRY_COMPARE(listener.changes.size(), 5);
            // No balance or update time is listed, because a failed exchange leaves the known
            // figures alone.
            QCOMPARE(listener.changes[4], (QVariantMap{{QStringLiteral("Forecast"), QString()},
                                                       {QStringLiteral("Profile"), QStringLiteral("work")},
                                                       {QStringLiteral("State"), QStringLiteral("offline")}}));
            QCOMPARE(wanted.size(), 2);
            QCOMPARE(wanted[1], (QVariantList{QStringLiteral("user2"), 300}));
            // Belongs to the login before the switch, so it must be ignored even though its
            // threshold still fits.
            bus.SetForecast(QStringLiteral("user1"), 300, QDate(2026, 12, 1));
            // A null date is a proper answer that there is no forecast. The shown one is already
            // empty, so nothing is announced, and the next state change must not ask again.
            bus.SetForecast(QStringLiteral("user2"), 300, QDate());
            emit AppEvents().accountStateChanged();
            QCOMPARE(wanted.size(), 2);
            bus.SetForecast(QStringLiteral("user2"), 300, QDate(2027, 4, 1));
            QTRY_COMPARE(listener.changes.size(), 6);
            // Index 5 again proves the silence before it: neither of the two answers nor the
            // repeated state change sent a signal.
            QCOMPARE(listener.changes[5], only(QStringLiteral("2027-04-01")));
            QCOMPARE(bus.Snapshot().Forecast, QStringLiteral("2027-04-01"));
        }
        QDBusConnection::disconnectFromBus(QStringLiteral("own"));
        QDBusConnection::disconnectFromBus(QStringLiteral("client"));
    }

    void otherUsersAreRefused()
    {
        // An empty string means that the test can run; otherwise the text is the reason shown for
        // skipping.
        if (const QString why = TOpenBus::Unavailable(); !why.isEmpty())
            QSKIP(qPrintable(why));
        TOpenBus open;
        QVERIFY(open.Start());
        {
            QDBusConnection own = QDBusConnection::connectToBus(open.Address(), QStringLiteral("open"));
            TAccountBus bus;
            QVERIFY(bus.Register(own));
            // Arguments in the form dbus-send takes: destination, object path, method, then the
            // value with its type in front.
            const QStringList getAll{QStringLiteral("--dest=") + own.baseService(), AccountObjectPath,
                                     QStringLiteral("org.freedesktop.DBus.Properties.GetAll"),
                                     QStringLiteral("string:") + AccountInterface};
            const TOpenBus::TReply refused = open.SendAs(TOpenBus::AnotherUser(), getAll);
            QVERIFY(refused.Ended);
            QVERIFY2(refused.Err.contains(QStringLiteral("AccessDenied")), qPrintable(refused.Err + refused.Out));
            // The same call from our own user must work. Without this check a wrong address or
            // method name could pass for a refusal.
            const TOpenBus::TReply accepted = open.SendAs(TOpenBus::Ourselves(), getAll);
            QVERIFY(accepted.Ended);
            QVERIFY2(accepted.Out.contains(QStringLiteral("Balance")), qPrintable(accepted.Err + accepted.Out));
        }
        QDBusConnection::disconnectFromBus(QStringLiteral("open"));
    }
};

// Runs without a GUI application, so no display is needed; the event loop that D-Bus delivery
// depends on is still there.
QTEST_GUILESS_MAIN(TestAccountBus)
#include "tst_accountbus.moc"
