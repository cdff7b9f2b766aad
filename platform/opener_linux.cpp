/*
 * OpenLink filters a link by its scheme and passes it to the opener TSwap currently holds, by
 * default one that starts xdg-open.
 */
#include "platform/opener.h"

#include "base/seam.h"

#include <QProcess>

namespace {
class TXdgOpener : public IOpener {
public:
    // True means only that xdg-open was started; its exit status is not awaited.
    bool Open(const QUrl &target) override
    {
        // An argument list, never a shell line.
        return QProcess::startDetached(QStringLiteral("xdg-open"), {target.toString(QUrl::FullyEncoded)});
    }
};

using TSwap = TSeam<IOpener, TXdgOpener>;
} // namespace

IOpener &Opener()
{
    return TSwap::Current();
}

void SetOpener(IOpener *opener)
{
    TSwap::Set(opener);
}

bool OpenLink(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https") && scheme != QLatin1String("mailto")))
        return false;
    return Opener().Open(url);
}
