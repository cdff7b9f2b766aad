/*
 * Starts a dbus-daemon with a configuration written on the spot, and sends calls to it under a
 * chosen user id by running dbus-send through setpriv. Start reads the bus address from the
 * daemon's output, and SendAs needs that address, so Start must have succeeded first.
 */
#include "common/openbus.h"

#include "common/testenv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTest>

#include <unistd.h>

TOpenBus::~TOpenBus()
{
    // The wait makes sure the daemon is gone before dir_ removes the folder that holds its socket.
    if (daemon_.state() != QProcess::NotRunning) {
        daemon_.kill();
        daemon_.waitForFinished();
    }
}

QString TOpenBus::Unavailable()
{
    if (geteuid() != 0 || QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty())
        return QStringLiteral("needs root and setpriv to call as another user");
    // The socket lies in a temporary folder: another user must be able to
    // pass through the folders above it.
    const QFileInfo parent(QDir::tempPath());
    // The execute bit lets others pass through a folder: /tmp with mode 1777 qualifies, a private
    // one with 0700 does not.
    if (!(parent.permissions() & QFileDevice::ExeOther))
        return QStringLiteral("the temporary folder %1 is closed to other users").arg(parent.filePath());
    return {};
}

bool TOpenBus::Start()
{
    if (!dir_.isValid())
        return false;
    // QTemporaryDir makes its folder for the owner alone. This opens it to others as mode 0707.
    QFile::setPermissions(dir_.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                           QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther);
    const QString config = dir_.filePath(QStringLiteral("open.conf"));
    if (!testenv::WriteBytes(config,
                             "<busconfig><type>session</type><listen>unix:dir=" + QFile::encodeName(dir_.path()) +
                                 "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                                 "<allow user=\"*\"/><allow own=\"*\"/>"
                                 "<allow send_destination=\"*\"/><allow receive_sender=\"*\"/>"
                                 "</policy></busconfig>"))
        return false;
    // Without forking, the daemon stays this QProcess's child and can be killed through it. The
    // unix:dir form lets the daemon choose the socket's name, so the address has to be read from
    // its standard output, descriptor 1.
    daemon_.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                                                  QStringLiteral("--print-address=1")});
    if (!daemon_.waitForStarted() || !daemon_.waitForReadyRead(10000))
        return false;
    address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
    return !address_.isEmpty();
}

TOpenBus::TReply TOpenBus::SendAs(const QStringList &user, const QStringList &args) const
{
    QProcess p;
    // The user options must come before dbus-send, because setpriv takes the first non-option as
    // the command to run.
    p.start(QStringLiteral("setpriv"), user +
                                           QStringList{QStringLiteral("dbus-send"), QStringLiteral("--bus=") + address_,
                                                       QStringLiteral("--print-reply")} +
                                           args);
    // The object answers on the caller's thread: wait with its event loop running.
    TReply reply;
    // Ended means only that the process is over, not that the call succeeded; a refused call also
    // ends, with its error in Err.
    reply.Ended = QTest::qWaitFor([&] { return p.state() == QProcess::NotRunning; }, 20000);
    if (!reply.Ended) {
        p.kill();
        p.waitForFinished();
    }
    reply.Out = QString::fromLocal8Bit(p.readAllStandardOutput());
    reply.Err = QString::fromLocal8Bit(p.readAllStandardError());
    return reply;
}
