#include "common/openbus.h"
#include "common/testenv.h"
#include "core/appinit.h"
#include "platform/activation.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <unistd.h>

// A second start of the real program, while this test stands for the copy
// that runs: it holds the single-instance lock and offers the activation
// service on a private session bus, with a window of its own to raise.
class TestActivation : public QObject {
    Q_OBJECT
    QProcess bus_;
    QString address_;
    QWidget window_;
    int activations_ = 0;
    TActivationService *service_ = nullptr;

    static QString Program() { return testenv::BinaryDir() + QStringLiteral("/bin/kvtquelt"); }

    // Starts the program as a second copy; returns its exit code, or -1 when
    // it did not end in time.
    static int SecondStart(const QProcessEnvironment &env, qint64 *elapsedMs = nullptr)
    {
        QProcess p;
        p.setProcessEnvironment(env);
        QElapsedTimer clock;
        clock.start();
        p.start(Program(), {});
        if (!p.waitForStarted(10000))
            return -1;
        // Our event loop must run to answer the call.
        if (!QTest::qWaitFor([&] { return p.state() == QProcess::NotRunning; }, 20000))
            return -1;
        if (elapsedMs)
            *elapsedMs = clock.elapsed();
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }

    QProcessEnvironment WithBus() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address_);
        return env;
    }

    void StartService()
    {
        service_ = new TActivationService([this] {
            ++activations_;
            window_.show();
            window_.raise();
            window_.activateWindow();
        });
        QVERIFY(service_->Register());
    }

private slots:
    void initTestCase()
    {
        testenv::PrepareHome();
        QVERIFY2(QFile::exists(Program()), "build the kvtquelt target first");
        bus_.start(QStringLiteral("dbus-daemon"),
                   {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        QVERIFY2(bus_.waitForStarted(), "dbus-daemon is not installed");
        QVERIFY(bus_.waitForReadyRead(10000));
        address_ = QString::fromUtf8(bus_.readLine()).trimmed();
        qputenv("DBUS_SESSION_BUS_ADDRESS", address_.toUtf8());
        QVERIFY(IsFirstInstance(ApplicationTitle));
        window_.setWindowTitle(ApplicationTitle);
    }
    void cleanupTestCase()
    {
        delete service_;
        QDBusConnection::disconnectFromBus(QDBusConnection::sessionBus().name());
        bus_.kill();
        bus_.waitForFinished();
    }
    void init()
    {
        activations_ = 0;
        window_.hide();
        delete service_;
        service_ = nullptr;
    }

    void secondStartRaisesTheWindow()
    {
        StartService();
        QVERIFY(!window_.isVisible());
        QCOMPARE(SecondStart(WithBus()), 0);
        QCOMPARE(activations_, 1);
        QVERIFY(window_.isVisible());

        // Again while the window is already up: still one call per start.
        QCOMPARE(SecondStart(WithBus()), 0);
        QCOMPARE(activations_, 2);
    }

    void nameIsOnlyOurs()
    {
        StartService();
        // Another connection, as another copy would have, cannot take it over.
        QDBusConnection otherBus = QDBusConnection::connectToBus(address_, QStringLiteral("other"));
        {
            TActivationService other([] {});
            QVERIFY(!other.Register(otherBus));
        }
        QDBusConnection::disconnectFromBus(QStringLiteral("other"));
        QCOMPARE(QDBusConnection::sessionBus().interface()->serviceOwner(ActivationServiceName).value(),
                 QDBusConnection::sessionBus().baseService());
        QCOMPARE(SecondStart(WithBus()), 0);
        QCOMPARE(activations_, 1);
    }

    void nobodyAnswers_data()
    {
        QTest::addColumn<bool>("bus");
        QTest::newRow("no session bus") << false;
        QTest::newRow("bus without the service") << true;
    }
    void nobodyAnswers()
    {
        QFETCH(bool, bus);
        QProcessEnvironment env = bus ? WithBus() : QProcessEnvironment::systemEnvironment();
        if (!bus)
            env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        // The lock is still ours, so the program must neither start nor wait.
        qint64 elapsed = 0;
        QCOMPARE(SecondStart(env, &elapsed), 0);
        QCOMPARE(activations_, 0);
        QVERIFY(!window_.isVisible());
        QVERIFY2(elapsed < 10000, qPrintable(QString::number(elapsed)));
    }

    void otherUsersAreRefused()
    {
        if (const QString why = TOpenBus::Unavailable(); !why.isEmpty())
            QSKIP(qPrintable(why));
        TOpenBus open;
        QVERIFY(open.Start());
        const QString name = QStringLiteral("open");
        {
            QDBusConnection bus = QDBusConnection::connectToBus(open.Address(), name);
            int calls = 0;
            TActivationService service([&calls] { ++calls; });
            QVERIFY(service.Register(bus));
            const QStringList activate{QStringLiteral("--dest=") + ActivationServiceName, ActivationObjectPath,
                                       ActivationInterface + QStringLiteral(".Activate")};
            // Another user: refused, nothing shown.
            const TOpenBus::TReply refused = open.SendAs(TOpenBus::AnotherUser(), activate);
            QVERIFY(refused.Ended);
            QVERIFY2(refused.Err.contains(QStringLiteral("AccessDenied")), qPrintable(refused.Err));
            QCOMPARE(calls, 0);
            // The same call as ourselves goes through.
            const TOpenBus::TReply accepted = open.SendAs(TOpenBus::Ourselves(), activate);
            QVERIFY(accepted.Ended);
            QVERIFY2(accepted.Err.isEmpty(), qPrintable(accepted.Err));
            QCOMPARE(calls, 1);
        }
        QDBusConnection::disconnectFromBus(name);
    }

    void registrationNeedsABus()
    {
        const QByteArray saved = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        // The runtime folder ctest gave us has no bus socket.
        QVERIFY(!SessionBusKnown());
        TActivationService service([] {});
        QVERIFY(!service.Register());
        QVERIFY(!ActivateRunningInstance(500));
        qputenv("DBUS_SESSION_BUS_ADDRESS", saved);
        QVERIFY(SessionBusKnown());
    }
};

QTEST_MAIN(TestActivation)
#include "tst_activation_gui.moc"
