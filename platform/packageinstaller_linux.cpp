/*
 * Two installers keep the same promise of one late answer. TPackageKitSession asks the bus daemon
 * whether PackageKit has an owner, if not whether it can be activated, and only then sends
 * InstallPackageFiles; each step starts in the reply handler of the one before. TXdgFileHandler
 * starts xdg-open and turns its failure to start, its exit or its timeout into an answer. The
 * waits hang on context, so destroying that object drops the answer. Both need a running event
 * loop.
 */
#include "platform/packageinstaller.h"

#include "base/seam.h"
#include "platform/activation.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QMetaObject>
#include <QObject>
#include <QProcess>
#include <QStringList>
#include <QTimer>
#include <QVariantMap>

#include <atomic>
#include <memory>
#include <utility>

namespace {
const QString kBusService = QStringLiteral("org.freedesktop.DBus");
const QString kBusPath = QStringLiteral("/org/freedesktop/DBus");
const QString kPackageKit = QStringLiteral("org.freedesktop.PackageKit");
const QString kPackageKitPath = QStringLiteral("/org/freedesktop/PackageKit");
const QString kModify2 = QStringLiteral("org.freedesktop.PackageKit.Modify2");
// The bus daemon itself answers at once.
constexpr int kBusAskMs = 10000;
// The software centre replies once the user is done with it.
constexpr int kInstallCallMs = 60 * 60 * 1000;

// Read when TXdgFileHandler starts its timer, so a change leaves waits already running as they
// are.
std::atomic<int> gFileHandlerWaitMs{FileHandlerWaitMs};

// Queued, so an answer never runs inside Install, and dropped with context.
void Answer(QObject *context, const TInstallerDone &done, TInstallerAnswer answer, const QString &detail)
{
    // The lambda holds copies of done and detail, because it runs after the caller's frame is
    // gone.
    QMetaObject::invokeMethod(
        context, [done, answer, detail] { done(answer, detail); }, Qt::QueuedConnection);
}

// Errors that say nothing here installs packages, as opposed to an installer
// that refused: the next way is to be tried then.
bool MeansNoInstaller(const QString &error)
{
    static const QStringList none{
        QStringLiteral("org.freedesktop.DBus.Error.ServiceUnknown"),
        QStringLiteral("org.freedesktop.DBus.Error.NameHasNoOwner"),
        QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"),
        QStringLiteral("org.freedesktop.DBus.Error.UnknownInterface"),
        QStringLiteral("org.freedesktop.DBus.Error.UnknownObject"),
        QStringLiteral("org.freedesktop.DBus.Error.NoServer"),
        QStringLiteral("org.freedesktop.DBus.Error.Disconnected"),
    };
    // A service file whose program does not start, and "not supported" in
    // either the bus's or PackageKit's own name.
    return none.contains(error) || error.startsWith(QLatin1String("org.freedesktop.DBus.Error.Spawn.")) ||
           error.endsWith(QLatin1String(".NotSupported"));
}

// Runs then with the reply or the error once the call ends. The watcher is a child of context, so
// a reply arriving after context is destroyed goes nowhere. finished comes from the event loop,
// which is why handlers passed here may call done directly without going through Answer.
void Watch(const QDBusPendingCall &call, QObject *context, std::function<void(const QDBusMessage &)> then)
{
    auto *watcher = new QDBusPendingCallWatcher(call, context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context,
                     [then = std::move(then)](QDBusPendingCallWatcher *w) {
                         // Deferred, because w is still emitting the signal being handled and its
                         // reply is read on the next line.
                         w->deleteLater();
                         then(w->reply());
                     });
}

QString ErrorText(const QDBusMessage &reply)
{
    return reply.errorName() + QStringLiteral(": ") + reply.errorMessage();
}

class TPackageKitSession : public IPackageInstaller {
public:
    // The lambdas below capture file and done by value, since they run after Install has returned.
    void Install(const QString &file, QObject *context, TInstallerDone done) override
    {
        // Never connect where there is no bus: libdbus would start one.
        if (!SessionBusKnown()) {
            Answer(context, done, TInstallerAnswer::Unavailable, QStringLiteral("no session bus"));
            return;
        }
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected()) {
            Answer(context, done, TInstallerAnswer::Unavailable, QStringLiteral("no session bus"));
            return;
        }
        QDBusMessage owned =
            QDBusMessage::createMethodCall(kBusService, kBusPath, kBusService, QStringLiteral("NameHasOwner"));
        owned << kPackageKit;
        Watch(bus.asyncCall(owned, kBusAskMs), context, [bus, file, context, done](const QDBusMessage &reply) {
            // value(0) of an empty argument list is an invalid QVariant, which converts to false.
            // An error, an empty reply and a plain "no owner" therefore all lead on to the
            // question about activatable names.
            if (reply.type() == QDBusMessage::ReplyMessage && reply.arguments().value(0).toBool()) {
                Call(bus, file, context, done);
                return;
            }
            QDBusMessage names = QDBusMessage::createMethodCall(kBusService, kBusPath, kBusService,
                                                                QStringLiteral("ListActivatableNames"));
            Watch(bus.asyncCall(names, kBusAskMs), context, [bus, file, context, done](const QDBusMessage &listed) {
                if (listed.type() == QDBusMessage::ReplyMessage &&
                    listed.arguments().value(0).toStringList().contains(kPackageKit))
                    Call(bus, file, context, done);
                else
                    done(TInstallerAnswer::Unavailable, QStringLiteral("not on the session bus"));
            });
        });
    }

private:
    static void Call(QDBusConnection bus, const QString &file, QObject *context, const TInstallerDone &done)
    {
        // If the service is only activatable, this call is what makes the bus start it.
        QDBusMessage call = QDBusMessage::createMethodCall(kPackageKit, kPackageKitPath, kModify2,
                                                           QStringLiteral("InstallPackageFiles"));
        call << QStringList{file} << QStringLiteral("hide-finished") << QVariantMap();
        // The wait is 60 * 60 * 1000 = 3600000 ms, one hour. When it runs out, the error is
        // org.freedesktop.DBus.Error.NoReply, which MeansNoInstaller does not list, so the answer
        // is Refused. ServiceUnknown, by contrast, gives Unavailable.
        Watch(bus.asyncCall(call, kInstallCallMs), context, [done](const QDBusMessage &reply) {
            if (reply.type() == QDBusMessage::ReplyMessage)
                done(TInstallerAnswer::Accepted, QString());
            else if (MeansNoInstaller(reply.errorName()))
                done(TInstallerAnswer::Unavailable, ErrorText(reply));
            else
                done(TInstallerAnswer::Refused, ErrorText(reply));
        });
    }
};

// Three signals can end an install: failure to start, exit and timeout. They share one pending
// callback, so only the first of them is reported.
class TXdgFileHandler : public IPackageInstaller {
public:
    void Install(const QString &file, QObject *context, TInstallerDone done) override
    {
        // The process belongs to context and the timer to the process, so deleting either owner
        // cleans up what is below it. Destroying a QProcess that still runs kills its program.
        auto *process = new QProcess(context);
        auto *bound = new QTimer(process);
        bound->setSingleShot(true);
        // Whichever way out comes first answers. A process still running at
        // the bound is killed; it goes once it has ended.
        auto pending = std::make_shared<TInstallerDone>(std::move(done));
        auto answer = [context, pending](TInstallerAnswer a, const QString &detail) {
            // Taking the callback out leaves an empty one behind for the other signals. After a
            // timeout, for example, Refused is queued, the kill makes finished fire with a crash
            // status, and its answer finds nothing left to call.
            if (*pending)
                Answer(context, std::exchange(*pending, TInstallerDone()), a, detail);
        };
        QObject::connect(process, &QProcess::errorOccurred, process, [answer, process](QProcess::ProcessError error) {
            // Other errors, such as a crash, are followed by finished, which answers and cleans
            // up. A failed start has no finished signal, so both must happen here.
            if (error != QProcess::FailedToStart)
                return;
            answer(TInstallerAnswer::Unavailable, QStringLiteral("xdg-open could not be started"));
            process->deleteLater();
        });
        QObject::connect(process, &QProcess::finished, process,
                         [answer, process](int code, QProcess::ExitStatus status) {
                             // Exit code 0 is Accepted; code 3 is Refused with "xdg-open ended
                             // with 3"; an end by signal is Refused without a code, as the code
                             // means nothing then.
                             if (status == QProcess::NormalExit && code == 0)
                                 answer(TInstallerAnswer::Accepted, QString());
                             else if (status == QProcess::NormalExit)
                                 answer(TInstallerAnswer::Refused, QStringLiteral("xdg-open ended with %1").arg(code));
                             else
                                 answer(TInstallerAnswer::Refused, QStringLiteral("xdg-open did not end well"));
                             process->deleteLater();
                         });
        QObject::connect(bound, &QTimer::timeout, process, [answer, process] {
            answer(TInstallerAnswer::Refused, QStringLiteral("xdg-open did not end in time"));
            // No deleteLater here: the kill brings finished, and that handler deletes the process
            // together with its timer.
            process->kill();
        });
        // With the null device as input the child cannot wait on our terminal, and its output is
        // discarded instead of piling up in QProcess's buffer. Its error messages still reach our
        // own error stream.
        process->setStandardInputFile(QProcess::nullDevice());
        process->setStandardOutputFile(QProcess::nullDevice());
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // The timer and the connections come before start, so a failure reported while starting is
        // not missed.
        bound->start(gFileHandlerWaitMs.load());
        // An argument list, never a shell line.
        process->start(QStringLiteral("xdg-open"), {file});
    }
};

using TSessionSwap = TSeam<IPackageInstaller, TPackageKitSession>;
using TFileHandlerSwap = TSeam<IPackageInstaller, TXdgFileHandler>;
} // namespace

const char *InstallerAnswerName(TInstallerAnswer answer)
{
    switch (answer) {
    case TInstallerAnswer::Accepted:
        return "Accepted";
    case TInstallerAnswer::Refused:
        return "Refused";
    case TInstallerAnswer::Unavailable:
        break;
    }
    // Also covers a value outside the enumeration, so the caller never gets null.
    return "Unavailable";
}

IPackageInstaller &SessionInstaller()
{
    return TSessionSwap::Current();
}

void SetSessionInstaller(IPackageInstaller *installer)
{
    TSessionSwap::Set(installer);
}

IPackageInstaller &FileHandler()
{
    return TFileHandlerSwap::Current();
}

void SetFileHandler(IPackageInstaller *installer)
{
    TFileHandlerSwap::Set(installer);
}

void SetFileHandlerWait(int ms)
{
    // Negative values restore the default just as 0 does.
    gFileHandlerWaitMs = ms > 0 ? ms : FileHandlerWaitMs;
}
