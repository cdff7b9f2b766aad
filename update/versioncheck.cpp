/*
 * Finds out whether the web host publishes a newer version and builds the addresses an update is
 * fetched from. NewVersionAvailable joins the fetched lines into one text and has IsNewerVersion
 * compare it with the provider's Version; the addresses share the provider's WebHost.
 */
#include "update/versioncheck.h"

#include "core/providerconfig.h"
#include "edition.h"
#include "server/transport.h"
#include "update/updatepackage.h"

namespace {
bool IsDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}
} // namespace

QString VersionFileText(const QStringList &lines)
{
    QString text;
    for (const QString &line : lines)
        text += line + QStringLiteral("\r\n");
    return text;
}

bool IsNewerVersion(const QString &remoteText, const QString &local)
{
    QString remote = remoteText;
    const qsizetype nul = remote.indexOf(QChar(0));
    if (nul >= 0)
        remote.truncate(nul);
    remote = remote.left(7);
    // The cut to seven drops the CR LF that VersionFileText adds; a shorter text, an empty one
    // included, is never newer.
    if (remote.size() != 7)
        return false;
    for (const int at : {0, 2, 4, 6}) {
        // A local version that is too short yields a null QChar here, which fails the digit test.
        const QChar l = local.size() > at ? local.at(at) : QChar();
        const QChar r = remote.at(at);
        if (!IsDigit(l) || !IsDigit(r))
            return false;
        if (l != r)
            return r > l;
    }
    return false;
}

QString OwnVersion()
{
    return Provider().Version;
}

QString VersionFileUrl()
{
    return QStringLiteral("http://") + Provider().WebHost + QStringLiteral("/kvtquelt/ver.info");
}

QString InstallerUrl()
{
    return QStringLiteral("http://") + Provider().WebHost + QString::fromUtf8(edition::kInstallerPath);
}

QString InstallerSignatureUrl()
{
    return InstallerUrl() + QStringLiteral(".p7s");
}

QByteArray UpdateCaPem()
{
    return QByteArray(edition::kUpdateCaPem);
}

THttpOptions UpdateHttpOptions()
{
    THttpOptions o;
    o.UserAgent = "Mozilla";
    o.SystemProxy = true;
    o.MaxRedirects = UpdateMaxRedirects;
    return o;
}

bool NewVersionAvailable(QString *announced)
{
    QStringList lines;
    QString text;
    if (HttpGetLines(VersionFileUrl(), lines, UpdateHttpOptions()) && !lines.isEmpty())
        text = VersionFileText(lines);
    // After a failed or empty fetch text is still empty, so this gives false.
    const bool newer = IsNewerVersion(text, OwnVersion());
    if (announced)
        *announced = newer ? AnnouncedVersion(text) : QString();
    return newer;
}
