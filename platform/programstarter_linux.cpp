/*
 * Looks programs up and starts them through the starter TSwap currently holds, the QProcess one
 * unless another is set.
 */
#include "platform/programstarter.h"

#include "base/seam.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>

namespace {
class TProcessStarter : public IProgramStarter {
public:
    QString FindProgram(const QString &name) override { return QStandardPaths::findExecutable(name); }
    bool StartDetached(const QString &program, const QStringList &arguments) override
    {
        // The child starts in the home folder, so it does not depend on our current working
        // directory.
        return QProcess::startDetached(program, arguments, QDir::homePath());
    }
};

using TSwap = TSeam<IProgramStarter, TProcessStarter>;
} // namespace

IProgramStarter &ProgramStarter()
{
    return TSwap::Current();
}

void SetProgramStarter(IProgramStarter *starter)
{
    TSwap::Set(starter);
}
