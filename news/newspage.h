// The generated news and service-message pages: their fixed pieces, the
// rendering of a feed, the page file, the cache age and the feed's host.
#pragma once

#include "news/feedreader.h"

#include <QDateTime>
#include <QString>

#include <functional>

extern const QString HtmlPageHead;
extern const QString HtmlPageTail;
extern const QString HtmlItemOpen;
extern const QString HtmlDateCellOpen;

inline const QString NewMessageColor = QStringLiteral("#ffc8c8");
inline const QString ReadMessageColor = QStringLiteral("#e6f3ff");

// A page file at most this old is shown again without downloading.
inline constexpr qint64 NewsCacheMaxAgeSeconds = 1728; // 0.02 day

// The clock the cache and the load time read; tests set another one.
QDateTime NewsNow();
void SetNewsClock(std::function<QDateTime()> clock);

// The user's short date, a space and the long time (no zone); a midnight
// time is left out. An unreadable date shows loadTime.
QString FeedDateText(const TFeedDate &date, const QDateTime &loadTime);

// The page in Windows-1251 ("?" for what it lacks), without a line end.
QByteArray RenderNewsPage(const TFeed &feed, const QDateTime &loadTime);

struct TMessagesPage {
    QByteArray Html;        // Windows-1251, as RenderNewsPage
    bool Unread = false;    // an ID above lastSeen was found
    bool HasNewest = false; // some item carried a usable ID
    qint32 NewestId = -1;   // the first such ID in feed order
};
// Items whose link is not a decimal 32-bit integer are shown read and
// take no part in the unread test.
TMessagesPage RenderMessagesPage(const TFeed &feed, qint32 lastSeen, const QDateTime &loadTime);
bool ParseMessageId(const QString &text, qint32 &id);

// The rendered page and CR LF, replacing the file.
bool WritePageFile(const QString &fileName, const QByteArray &page);
// Every "#ffc8c8", in any letter case, becomes "#e6f3ff".
bool RecolourMessagesPage(const QString &fileName);

// The host of a feed URL as the news page reaches it: "http://" and
// "http:\\" removed, then the text before the first "/" or backslash.
QString NewsFeedHost(const QString &url);

// True when the file exists and was written at most the cache age before now.
bool NewsCacheFresh(const QString &pageFile, const QDateTime &now);
