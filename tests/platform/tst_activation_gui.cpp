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
        // A bus that lets every user in, as a misconfigured one might.
        if (geteuid() != 0 || QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty())
            QSKIP("needs root and setpriv to call as another user");
        QTemporaryDir dir;
        QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                              QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther);
        const QString config = dir.filePath(QStringLiteral("open.conf"));
        QVERIFY(testenv::WriteBytes(config,
                                    "<busconfig><type>session</type><listen>unix:dir=" + QFile::encodeName(dir.path()) +
                                        "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                                        "<allow user=\"*\"/><allow own=\"*\"/>"
                                        "<allow send_destination=\"*\"/><allow receive_sender=\"*\"/>"
                                        "</policy></busconfig>"));
        QProcess openBus;
        openBus.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--config-file=") + config,
                                                      QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        QVERIFY(openBus.waitForReadyRead(10000));
        const QString address = QString::fromUtf8(openBus.readLine()).trimmed();
        const QString name = QStringLiteral("open");
        {
            QDBusConnection bus = QDBusConnection::connectToBus(address, name);
            int calls = 0;
            TActivationService service([&calls] { ++calls; });
            QVERIFY(service.Register(bus));
            const auto callAs = [&](const QStringList &user) {
                QProcess p;
                p.start(QStringLiteral("setpriv"),
                        user + QStringList{QStringLiteral("dbus-send"), QStringLiteral("--bus=") + address,
                                           QStringLiteral("--print-reply"),
                                           QStringLiteral("--dest=") + ActivationServiceName, ActivationObjectPath,
                                           ActivationInterface + QStringLiteral(".Activate")});
                if (!QTest::qWaitFor([&] { return p.state() == QProcess::NotRunning; }, 20000))
                    return QStringLiteral("dbus-send did not end");
                return QString::fromLocal8Bit(p.readAllStandardError());
            };
            // Another user: refused, nothing shown.
            const QString refused = callAs(
                {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"), QStringLiteral("--clear-groups")});
            QVERIFY2(refused.contains(QStringLiteral("AccessDenied")), qPrintable(refused));
            QCOMPARE(calls, 0);
            // The same call as ourselves goes through.
            const QString accepted = callAs({QStringLiteral("--reuid=0")});
            QVERIFY2(accepted.isEmpty(), qPrintable(accepted));
            QCOMPARE(calls, 1);
        }
        QDBusConnection::disconnectFromBus(name);
        openBus.kill();
        openBus.waitForFinished();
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
