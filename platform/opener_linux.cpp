#include "platform/opener.h"

#include <QFileInfo>
#include <QProcess>

namespace {
class TXdgOpener : public IOpener {
public:
    bool Open(const QUrl &target) override
    {
        // An argument list, never a shell line.
        return QProcess::startDetached(QStringLiteral("xdg-open"), {target.toString(QUrl::FullyEncoded)});
    }
};

TXdgOpener gXdgOpener;
IOpener *gOpener = nullptr;
} // namespace

IOpener &Opener()
{
    return gOpener ? *gOpener : gXdgOpener;
}

void SetOpener(IOpener *opener)
{
    gOpener = opener;
}

bool OpenLink(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https") && scheme != QLatin1String("mailto")))
        return false;
    return Opener().Open(url);
}

bool OpenLocalFile(const QString &path)
{
    const QFileInfo info(path);
    if (path.isEmpty() || info.isSymLink() || !info.isFile())
        return false;
    return Opener().Open(QUrl::fromLocalFile(info.absoluteFilePath()));
}
