#include "core/skinengine.h"

#include "platform/safefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {
struct TBuiltInSkin {
    const char16_t *Name;
    const char *Resource;
};

const TBuiltInSkin kBuiltIn[] = {
    {u"Vista (внутренний)", ":/skins/vista.qss"},
    {u"MacOS2 (внутренний)", ":/skins/macos2.qss"},
    {u"Opus (внутренний)", ":/skins/opus.qss"},
};

QString ReadText(const QString &file)
{
    // A skin from the folder is a plain file of modest size; a FIFO or a
    // device in its place is never opened.
    if (!file.startsWith(u':')) {
        constexpr qint64 kMaxSkinBytes = 4 * 1024 * 1024;
        const TReadResult r = ReadRegularFile(file, kMaxSkinBytes);
        return r.Status == TReadStatus::Ok && !r.Truncated ? QString::fromUtf8(r.Bytes) : QString();
    }
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll());
}

QStringList FolderNames(const QString &folder)
{
    QStringList names;
    if (folder.isEmpty())
        return names;
    // A plain ending test where Qt's wildcard (also case-blind) would compile
    // a pattern: the list is read at every start.
    const QFileInfoList files = QDir(folder).entryInfoList(QDir::Files | QDir::Readable);
    for (const QFileInfo &fi : files) {
        if (fi.fileName().endsWith(QLatin1String(".qss"), Qt::CaseInsensitive))
            names << fi.completeBaseName();
    }
    return names;
}
} // namespace

QStringList TSkinEngine::BuiltInNames()
{
    QStringList names;
    for (const TBuiltInSkin &s : kBuiltIn)
        names << QString::fromUtf16(s.Name);
    return names;
}

void TSkinEngine::SetSkinsFolder(const QString &folder)
{
    folder_ = folder;
}

QStringList TSkinEngine::Names() const
{
    QStringList names = BuiltInNames();
    for (const QString &n : FolderNames(folder_)) {
        if (!names.contains(n, Qt::CaseInsensitive))
            names << n;
    }
    std::sort(names.begin(), names.end(),
              [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    return names;
}

void TSkinEngine::SetActiveSkin(const QString &name)
{
    active_ = Names().contains(name) ? name : BuiltInNames().first();
    Publish();
}

void TSkinEngine::SetEnabled(bool enabled)
{
    enabled_ = enabled;
    Publish();
}

QString TSkinEngine::SheetOf(const QString &name) const
{
    for (const TBuiltInSkin &s : kBuiltIn) {
        if (name == QString::fromUtf16(s.Name))
            return ReadText(QString::fromLatin1(s.Resource));
    }
    // Only a plain name from the folder listing reaches here.
    return ReadText(QDir(folder_).filePath(name + QStringLiteral(".qss")));
}

QString TSkinEngine::StyleSheet() const
{
    if (!enabled_ || active_.isEmpty())
        return {};
    return SheetOf(active_);
}

void TSkinEngine::Publish()
{
    const QString sheet = StyleSheet();
    if (sheet == lastPublished_)
        return;
    lastPublished_ = sheet;
    emit styleSheetChanged(sheet);
}

TSkinEngine &SkinEngine()
{
    static TSkinEngine engine;
    return engine;
}
