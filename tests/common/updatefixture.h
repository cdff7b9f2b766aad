// Packages and signatures for the update tests, made with the tools a
// Debian system has: dpkg-deb for packages, the openssl command for keys,
// certificates and CMS signatures.
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

namespace updatefixture {
// The signers the build makes from the test edition's update CA:
// codesign, servereku, noeku, expired (NAME.pem and NAME.key).
QString CertDir();

// Runs program with args; false (with its error output in error) unless it
// ended well.
bool Run(const QString &program, const QStringList &args, QString *error = nullptr);

// A small harmless package of this version at out; compression as
// dpkg-deb's -Z takes it (gzip, xz, zstd, none).
bool MakeDeb(const QString &out, const QString &version, const QString &compression = QStringLiteral("gzip"));

// A detached DER signature over file by certBase.pem with certBase.key;
// chain: more certificates to put into the signature.
bool Sign(const QString &file, const QString &certBase, const QString &out,
          const QString &digest = QStringLiteral("sha256"), const QString &chain = QString());
// Clears every proxy variable libcurl reads, so a proxy set where the tests
// run cannot reach the loopback servers' traffic.
void ClearProxyEnvironment();

// Sets (or, with a null value, removes) environment variables for its
// lifetime and puts the old values back after.
class TScopedEnv {
public:
    TScopedEnv(std::initializer_list<QPair<const char *, QByteArray>> values);
    ~TScopedEnv();
    TScopedEnv(const TScopedEnv &) = delete;
    TScopedEnv &operator=(const TScopedEnv &) = delete;

private:
    struct TSaved {
        QByteArray Name;
        bool Was;
        QByteArray Value;
    };
    QList<TSaved> saved_;
};
} // namespace updatefixture
