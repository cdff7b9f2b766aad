/*
 * Makes packages and signatures for the update tests by running dpkg-deb and openssl, and controls
 * the environment they run in. MakeDeb and Sign build their arguments, delete an old result and
 * leave the rest to Run, whose verdict they return. TScopedEnv changes variables of the whole
 * process, so code that reads them has to run while the object lives.
 */
#include "common/updatefixture.h"

#include "common/testenv.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

namespace updatefixture {
QString CertDir()
{
    return testenv::BinaryDir() + QStringLiteral("/update-test");
}

bool Run(const QString &program, const QStringList &args, QString *error)
{
    QProcess p;
    p.start(program, args);
    // The exit code means something after a normal exit, so that is checked first. A program that
    // cannot start or takes over 60 seconds counts as failed.
    const bool ok = p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (!ok && error)
        *error = program + QStringLiteral(": ") + QString::fromLocal8Bit(p.readAllStandardError());
    return ok;
}

bool MakeDeb(const QString &out, const QString &version, const QString &compression)
{
    // The package tree is removed on return, which is late enough because Run waits for dpkg-deb.
    QTemporaryDir work;
    if (!work.isValid() || !QDir().mkpath(work.filePath(QStringLiteral("root/DEBIAN"))) ||
        !QDir().mkpath(work.filePath(QStringLiteral("root/usr/share/doc/kvtquelt-test"))))
        return false;
    const QByteArray control = "Package: kvtquelt-test\nVersion: " + version.toUtf8() +
                               "\nArchitecture: all\nMaintainer: kvtquelt tests <dev@demo.invalid>\n"
                               "Description: a package for the update tests\n it installs one text file.\n";
    if (!testenv::WriteBytes(work.filePath(QStringLiteral("root/DEBIAN/control")), control) ||
        !testenv::WriteBytes(work.filePath(QStringLiteral("root/usr/share/doc/kvtquelt-test/README")),
                             "test package " + version.toUtf8() + "\n"))
        return false;
    // Otherwise a package from an earlier call could pass for the result of a failed build.
    QFile::remove(out);
    // --root-owner-group records root as owner of the files without the test running as root. The
    // compression joins its option in one argument, as in -Zxz.
    return Run(QStringLiteral("dpkg-deb"), {QStringLiteral("--root-owner-group"), QStringLiteral("-Z") + compression,
                                            QStringLiteral("--build"), work.filePath(QStringLiteral("root")), out});
}

bool Sign(const QString &file, const QString &certBase, const QString &out, const QString &digest, const QString &chain)
{
    // -binary stops openssl from converting line ends, so the signature covers the exact bytes of
    // the file. Without -nodetach the content stays out of the signature.
    QStringList args{QStringLiteral("cms"),
                     QStringLiteral("-sign"),
                     QStringLiteral("-binary"),
                     QStringLiteral("-in"),
                     file,
                     QStringLiteral("-signer"),
                     certBase + ".pem",
                     QStringLiteral("-inkey"),
                     certBase + ".key",
                     QStringLiteral("-md"),
                     digest,
                     QStringLiteral("-outform"),
                     QStringLiteral("DER"),
                     QStringLiteral("-out"),
                     out};
    if (!chain.isEmpty())
        args << QStringLiteral("-certfile") << chain;
    QFile::remove(out);
    return Run(QStringLiteral("openssl"), args);
}
void ClearProxyEnvironment()
{
    for (const char *name :
         {"http_proxy", "https_proxy", "all_proxy", "no_proxy", "HTTPS_PROXY", "ALL_PROXY", "NO_PROXY", "HTTP_PROXY"})
        qunsetenv(name);
}

TScopedEnv::TScopedEnv(std::initializer_list<QPair<const char *, QByteArray>> values)
{
    for (const auto &[name, value] : values) {
        // Saved before the change below. Whether the variable was set is kept apart, because
        // qgetenv returns an empty array both for an unset variable and for an empty one.
        saved_.append({name, qEnvironmentVariableIsSet(name), qgetenv(name)});
        // A null QByteArray() removes the variable, while an empty QByteArray("") sets it to
        // nothing.
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
}

TScopedEnv::~TScopedEnv()
{
    for (const TSaved &s : saved_) {
        if (s.Was)
            qputenv(s.Name.constData(), s.Value);
        else
            qunsetenv(s.Name.constData());
    }
}
} // namespace updatefixture
