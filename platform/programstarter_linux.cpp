#include "platform/programstarter.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>

namespace {
class TProcessStarter : public IProgramStarter {
public:
    QString FindProgram(const QString &name) override { return QStandardPaths::findExecutable(name); }
    bool StartDetached(const QString &program, const QStringList &arguments) override
    {
        return QProcess::startDetached(program, arguments, QDir::homePath());
    }
};

IProgramStarter *RealStarter()
{
    static TProcessStarter real;
    return &real;
}

IProgramStarter *&Current()
{
    static IProgramStarter *current = RealStarter();
    return current;
}
} // namespace

IProgramStarter &ProgramStarter()
{
    return *Current();
}

void SetProgramStarter(IProgramStarter *starter)
{
    Current() = starter ? starter : RealStarter();
}
