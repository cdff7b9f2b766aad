/*
 * Reads, writes and first creates the feed list file, and turns its lines into menu entries. The
 * lines stay plain strings between reading and writing; they are split into title and URL only
 * when the menu entries are made, which is also where the provider's feed and a separator are put
 * in front.
 */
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
    TFeedListRead status;
    return ReadFeedListLines(fileName, status);
}

QStringList ReadFeedListLines(const QString &fileName, TFeedListRead &status)
{
    // A FIFO in its place would block the start; a device could never end.
    const TReadResult r = ReadRegularFile(fileName, MaxFeedListBytes);
    switch (r.Status) {
    case TReadStatus::Ok:
        // A list cut at the limit is refused whole: written back later, it would lose the rest of
        // the file.
        status = r.Truncated ? TFeedListRead::TooLarge : TFeedListRead::Ok;
        break;
    case TReadStatus::Missing:
        status = TFeedListRead::Missing;
        break;
    case TReadStatus::NotRegular:
        status = TFeedListRead::NotRegular;
        break;
    case TReadStatus::Error:
        status = TFeedListRead::Unreadable;
        break;
    }
    if (status != TFeedListRead::Ok)
        return {};
    // Editors on other systems may start the file with a UTF-8 mark.
    QByteArray bytes = r.Bytes;
    // In Windows-1251 these three bytes are ordinary characters and would become part of the first
    // title.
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
    // A file that exists is left alone even when empty, so a cleared list is not filled again.
    if (QFile::exists(fileName))
        return true;
    return WriteFeedListLines(fileName, DefaultFeedLines());
}

QList<TFeedEntry> FeedMenuEntries(const QStringList &lines)
{
    // "-=-" splits into title "-" and URL "-", which makes IsSeparator() true.
    QList<TFeedEntry> entries{ProviderFeedEntry(), SplitFeedLine(FeedSeparatorLine)};
    for (const QString &line : lines)
        entries.append(SplitFeedLine(line));
    return entries;
}
