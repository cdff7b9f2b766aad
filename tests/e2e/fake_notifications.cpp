// A stand-in for the desktop's notification service, for end-to-end tests:
//   kvt_fake_notifications LOG_FILE
// Owns org.freedesktop.Notifications on the session bus and writes each call
// as a JSON line to LOG_FILE ({"event":"ready"} once the name is owned). A
// line "invoke ID ACTION" on its standard input emits ActionInvoked and then
// NotificationClosed for that notification, as a desktop does when the user
// clicks it.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSocketNotifier>
#include <QVariantMap>

#include <cstdio>
#include <unistd.h>

// Answers notification calls arriving as D-Bus slots, logs each one and reports closings back as
// signals. main() opens the log first, then exports the object, takes the bus name and only then
// logs that it is ready. After that one event loop serves both the bus and standard input, so a
// command and a call never overlap. Ids come from a counter unless the caller replaces an earlier
// notification.
class TFakeNotifications : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    explicit TFakeNotifications(const QString &logPath) : log_(logPath) {}

    // Must succeed before the first Write(). Truncating removes the entries of an earlier run,
    // which a test could take for its own.
    bool OpenLog() { return log_.open(QIODevice::WriteOnly | QIODevice::Truncate); }

    void Write(const QJsonObject &entry)
    {
        // Compact JSON contains no line breaks, so each entry is exactly one line. The flush lets
        // another process read it while this one keeps running.
        log_.write(QJsonDocument(entry).toJson(QJsonDocument::Compact) + '\n');
        log_.flush();
    }

    void Invoke(uint id, const QString &action)
    {
        // The id is widened to qint64 because QJsonValue has no constructor for an unsigned int
        // and the call would be ambiguous.
        Write({{QStringLiteral("event"), QStringLiteral("invoke")},
               {QStringLiteral("id"), qint64(id)},
               {QStringLiteral("action"), action}});
        // The action goes out before the closing: a client that forgets a notification once it is
        // closed would otherwise miss the click.
        emit ActionInvoked(id, action);
        // 2: dismissed by the user.
        emit NotificationClosed(id, 2);
    }

public slots:
    QStringList GetCapabilities() { return {QStringLiteral("actions"), QStringLiteral("body")}; }

    // Qt sends the return value first and then the reference parameters, so the caller receives
    // four strings: name, vendor, version, protocol version.
    QString GetServerInformation(QString &vendor, QString &version, QString &protocolVersion)
    {
        vendor = QStringLiteral("kvtquelt tests");
        version = QStringLiteral("1");
        protocolVersion = QStringLiteral("1.2");
        return QStringLiteral("kvt_fake_notifications");
    }

    uint Notify(const QString &appName, uint replacesId, const QString &appIcon, const QString &summary,
                const QString &body, const QStringList &actions, const QVariantMap &hints, int expireTimeout)
    {
        Q_UNUSED(hints);
        // Zero means that nothing is replaced. Two new notifications get 1 and 2; a call replacing
        // 1 gets 1 again, and the next new one gets 3.
        const uint id = replacesId != 0 ? replacesId : ++lastId_;
        Write({{QStringLiteral("event"), QStringLiteral("notify")},
               {QStringLiteral("id"), qint64(id)},
               {QStringLiteral("replaces"), qint64(replacesId)},
               {QStringLiteral("app"), appName},
               {QStringLiteral("icon"), appIcon},
               {QStringLiteral("summary"), summary},
               {QStringLiteral("body"), body},
               {QStringLiteral("actions"), QJsonArray::fromStringList(actions)},
               {QStringLiteral("timeout"), expireTimeout}});
        return id;
    }

    void CloseNotification(uint id)
    {
        Write({{QStringLiteral("event"), QStringLiteral("close")}, {QStringLiteral("id"), qint64(id)}});
        // 3: closed by a call to CloseNotification.
        emit NotificationClosed(id, 3);
    }

signals:
    void NotificationClosed(uint id, uint reason);
    void ActionInvoked(uint id, const QString &actionKey);

private:
    QFile log_;
    uint lastId_ = 0;
};

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: kvt_fake_notifications LOG_FILE\n");
        return 2;
    }
    TFakeNotifications service(QString::fromLocal8Bit(argv[1]));
    if (!service.OpenLog()) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        std::fprintf(stderr, "no session bus\n");
        return 1;
    }
    // The object is exported before the name is taken, so a client that sees the name already
    // finds something to call. If another service owns the name, registration fails and the
    // program stops.
    if (!bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &service,
                            QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals) ||
        !bus.registerService(QStringLiteral("org.freedesktop.Notifications"))) {
        std::fprintf(stderr, "cannot own org.freedesktop.Notifications\n");
        return 1;
    }
    service.Write({{QStringLiteral("event"), QStringLiteral("ready")}});

    // Commands from the test; end of input ends the service.
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    // Holds an unfinished line between reads. "invoke 1 def" followed by "ault" and a line break
    // is handled as one command.
    QByteArray pending;
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[512];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            // At end of input the descriptor stays readable, so the notifier would keep firing
            // until the loop ends.
            input.setEnabled(false);
            QCoreApplication::quit();
            return;
        }
        pending.append(buffer, n);
        qsizetype end;
        while ((end = pending.indexOf('\n')) >= 0) {
            // Words are separated by exactly one space. A line with any other number of words, or
            // another command, is ignored.
            const QList<QByteArray> words = pending.left(end).trimmed().split(' ');
            pending.remove(0, end + 1);
            if (words.size() == 3 && words[0] == "invoke")
                service.Invoke(words[1].toUInt(), QString::fromUtf8(words[2]));
        }
    });
    return QCoreApplication::exec();
}

#include "fake_notifications.moc"
