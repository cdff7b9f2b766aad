#include "platform/privatemodules.h"

#include "platform/paths.h"

#include <QDir>
#include <QFileInfo>

// From the program's folder to the modules' folder, the same in the build
// tree and installed; set by the build.
#ifndef KVT_MODULE_DIR_FROM_BINDIR
#error "KVT_MODULE_DIR_FROM_BINDIR must be set by the build"
#endif

QString PrivateModuleFolderFromProgram()
{
    return QStringLiteral(KVT_MODULE_DIR_FROM_BINDIR);
}

QString PrivateModuleFolder()
{
    const QByteArray override = qgetenv("KVT_MODULE_DIR");
    if (!override.isEmpty())
        return QDir::cleanPath(QString::fromLocal8Bit(override));
    const QString exe = RunningExecutablePath();
    if (exe.isEmpty())
        return {};
    return QDir::cleanPath(QFileInfo(exe).absolutePath() + u'/' + PrivateModuleFolderFromProgram());
}

QString PrivateModuleFile(const QString &name)
{
    const QString folder = PrivateModuleFolder();
    if (folder.isEmpty())
        return {};
    return folder + QStringLiteral("/kvtquelt-") + name + QStringLiteral(".so");
}
