#include "common/testenv.h"
#include "platform/tray_gui.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QProcess>
#include <QTest>
#include <QThread>

// A stand-in for the desktop's notification service, on a private bus.
class TFakeNotifications : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    QAtomicInt notified = 0;
    QAtomicInt closed = 0;
    QAtomicInt lastClosedId = 0;
    uint nextId = 41;
    QString lastBody;

public slots:
    uint Notify(const QString &, uint replacesId, const QString &, const QString &, const QString &body,
                const QStringList &, const QVariantMap &, int)
    {
        lastBody = body;
        notified.fetchAndAddOrdered(1);
        return replacesId != 0 ? replacesId : ++nextId;
    }
    void CloseNotification(uint id)
    {
        lastClosedId.storeRelease(int(id));
        closed.fetchAndAddOrdered(1);
    }
    QStringList GetCapabilities() { return {QStringLiteral("actions"), QStringLiteral("body")}; }
};

class TestTray : public QObject {
    Q_OBJECT
    QProcess bus_;
    QThread serverThread_;
    TFakeNotifications *server_ = nullptr;
    QString address_;

    void emitSignal(const QString &name, const QVariantList &args)
    {
        QDBusMessage m = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                                    QStringLiteral("org.freedesktop.Notifications"), name);
        m.setArguments(args);
        QVERIFY(QDBusConnection(QStringLiteral("fake")).send(m));
    }

private slots:
    void initTestCase()
    {
        testenv::PrepareHome();
        bus_.start(QStringLiteral("dbus-daemon"),
                   {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        if (!bus_.waitForStarted())
            QSKIP("dbus-daemon is not installed");
        QVERIFY(bus_.waitForReadyRead(10000));
        address_ = QString::fromUtf8(bus_.readLine()).trimmed();
        qputenv("DBUS_SESSION_BUS_ADDRESS", address_.toUtf8());

        serverThread_.start();
        server_ = new TFakeNotifications;
        server_->moveToThread(&serverThread_);
        QMetaObject::invokeMethod(
            server_,
            [this] {
                QDBusConnection c = QDBusConnection::connectToBus(address_, QStringLiteral("fake"));
                c.registerObject(QStringLiteral("/org/freedesktop/Notifications"), server_,
                                 QDBusConnection::ExportAllSlots);
                c.registerService(QStringLiteral("org.freedesktop.Notifications"));
            },
            Qt::BlockingQueuedConnection);
    }
    void cleanupTestCase()
    {
        if (server_) {
            QMetaObject::invokeMethod(
                server_, [this] { QDBusConnection::disconnectFromBus(QStringLiteral("fake")); },
                Qt::BlockingQueuedConnection);
            server_->deleteLater();
        }
        serverThread_.quit();
        serverThread_.wait();
        bus_.kill();
        bus_.waitForFinished();
    }

    void onlyOurNotificationsRaiseClicks()
    {
        TQtTrayIcon tray;
        int clicks = 0;
        tray.OnBalloonClick = [&] { ++clicks; };
        tray.ShowBalloon(QStringLiteral("KVT"), QStringLiteral("line one\n\rline two"), TBalloonKind::Warning, 10);
        QTRY_COMPARE(server_->notified.loadAcquire(), 1);
        QCOMPARE(server_->lastBody, QStringLiteral("line one\nline two"));
        const uint ours = server_->nextId;

        emitSignal(QStringLiteral("ActionInvoked"), {ours + 100, QStringLiteral("default")});
        emitSignal(QStringLiteral("ActionInvoked"), {ours, QStringLiteral("other-action")});
        emitSignal(QStringLiteral("ActionInvoked"), {ours, QStringLiteral("default")});
        QTRY_COMPARE(clicks, 1);
        QTest::qWait(100);
        QCOMPARE(clicks, 1);

        // The handler can be removed at run time.
        tray.OnBalloonClick = nullptr;
        emitSignal(QStringLiteral("ActionInvoked"), {ours, QStringLiteral("default")});
        QTest::qWait(100);
        QCOMPARE(clicks, 1);

        tray.HideBalloon();
        QTRY_COMPARE(server_->closed.loadAcquire(), 1);
        QCOMPARE(uint(server_->lastClosedId.loadAcquire()), ours);
    }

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

QTEST_MAIN(TestTray)
#include "tst_tray_gui.moc"
