// A downloaded feed: the encoding choice, the reader and the news and
// service-message pages rendered from what it read.
#include "news/feedreader.h"
#include "news/newspage.h"

#include <QDateTime>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    TFeed feed;
    QString why;
    const bool ok = ReadFeed(bytes, feed, &why);
    // A refusal always says why; a feed that was read says nothing.
    if (ok != why.isEmpty())
        std::abort();
    if (!ok)
        return 0;
    const QDateTime loadTime(QDate(2026, 3, 1), QTime(12, 0));
    const QByteArray news = RenderNewsPage(feed, loadTime);
    if (!news.startsWith(HtmlPageHead.toLatin1()) || !news.endsWith(HtmlPageTail.toLatin1()))
        std::abort();
    const TMessagesPage messages = RenderMessagesPage(feed, 5, loadTime);
    if (messages.Unread && !messages.HasNewest)
        std::abort();
    for (const TFeedItem &item : feed.Items) {
        TFeedDate d;
        if (ParseFeedDate(item.Title, d) && !d.IsValid())
            std::abort();
    }
    return 0;
}
