#include "news/feedlist.h"

#include "base/textcodec.h"
#include "core/providerconfig.h"
#include "news/codepages.h"
#include "platform/safefile.h"

#include <QFile>

TFeedEntry SplitFeedLine(const QString &line)
{
    const qsizetype eq = line.indexOf(u'=');
    if (eq < 0)
        return {line, QString()};
    return {line.left(eq), line.mid(eq + 1)};
}

TFeedEntry ProviderFeedEntry()
{
    const TProviderConfig &p = Provider();
    return {p.PortalName.toUpper() + QStringLiteral(" - НОВОСТИ"),
            QStringLiteral("http://") + p.WebHost + QStringLiteral("/adm-rss-news.php")};
}

QStringList DefaultFeedLines()
{
    const TProviderConfig &p = Provider();
    return {p.Feed1.Caption + u'=' + p.Feed1.Url, p.Feed2.Caption + u'=' + p.Feed2.Url};
}

QStringList ReadFeedListLines(const QString &fileName)
{
    // A FIFO in its place would block the start; a device could never end.
    const TReadResult r = ReadRegularFile(fileName, MaxFeedListBytes);
    if (r.Status != TReadStatus::Ok || r.Truncated)
        return {};
    // Editors on other systems may start the file with a UTF-8 mark.
    QByteArray bytes = r.Bytes;
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    return SplitTextLines(DecodeCp1251(bytes));
}

bool WriteFeedListLines(const QString &fileName, const QStringList &lines)
{
    QByteArray bytes;
    for (const QString &line : lines) {
        bytes += EncodeCp1251Lossy(line);
        bytes += "\r\n";
    }
    // Whole or not at all, as main.ini and the profiles are written.
    return ReplaceFile(fileName, bytes);
}

bool EnsureFeedList(const QString &fileName)
{
    if (QFile::exists(fileName))
        return true;
    return WriteFeedListLines(fileName, DefaultFeedLines());
}

QList<TFeedEntry> FeedMenuEntries(const QStringList &lines)
{
    QList<TFeedEntry> entries{ProviderFeedEntry(), SplitFeedLine(FeedSeparatorLine)};
    for (const QString &line : lines)
        entries.append(SplitFeedLine(line));
    return entries;
}
