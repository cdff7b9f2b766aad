// Starting other programs: always a program and its argument list, never a
// command line for a shell to split.
#pragma once

#include <QString>
#include <QStringList>

class IProgramStarter {
public:
    virtual ~IProgramStarter() = default;
    // The full path of an executable found on PATH; empty when none.
    virtual QString FindProgram(const QString &name) = 0;
    // Starts it on its own, detached from this process; false when it could
    // not be started.
    virtual bool StartDetached(const QString &program, const QStringList &arguments) = 0;
};

IProgramStarter &ProgramStarter();
// Tests put a recorder in; null restores the real starter.
void SetProgramStarter(IProgramStarter *starter);
