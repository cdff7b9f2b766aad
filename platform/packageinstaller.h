// Hands a downloaded package to the desktop's installer and hears back
// whether it took it: the software centre through PackageKit's session
// interface, or the desktop's handler for the file (xdg-open). Either may
// take as long as the user works in it, so both answer later, never while
// the caller waits. Tests install fakes of their own.
#pragma once

#include <QString>

#include <functional>

class QObject;

enum class TInstallerAnswer {
    Accepted,   // the installer has the file
    Refused,    // it is there but did not take the file (cancelled, failed, no answer in time)
    Unavailable // this desktop has no such installer
};

// "Accepted" and the like, for the trace.
const char *InstallerAnswerName(TInstallerAnswer answer);

using TInstallerDone = std::function<void(TInstallerAnswer answer, const QString &detail)>;

class IPackageInstaller {
public:
    virtual ~IPackageInstaller() = default;
    // Called on the main thread. done runs there once, after Install has
    // returned, unless context is destroyed first.
    virtual void Install(const QString &file, QObject *context, TInstallerDone done) = 0;
};

// PackageKit's session interface (org.freedesktop.PackageKit.Modify2 on the
// session bus), asked only where the bus has the service, running or
// activatable. Its reply decides.
IPackageInstaller &SessionInstaller();
// Null restores the real one.
void SetSessionInstaller(IPackageInstaller *installer);

// "xdg-open FILE", its exit status awaited at most the wait below: 0 is
// accepted. Not startable is Unavailable.
inline constexpr int FileHandlerWaitMs = 120000;
IPackageInstaller &FileHandler();
void SetFileHandler(IPackageInstaller *installer);
// The bound on that wait; 0 restores FileHandlerWaitMs (tests shorten it).
void SetFileHandlerWait(int ms);
