#include "news/newspage.h"

#include "news/codepages.h"
#include "news/markupescape.h"
#include "platform/filetimes.h"
#include "platform/safefile.h"

#include <QFile>
#include <QLocale>
#include <QMutex>

#include <algorithm>

const QString HtmlPageHead = QStringLiteral(
    "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" "
    "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\"><html xmlns=\"http://www.w3.org/1999/xhtml\">"
    "<head><meta http-equiv=\"Content-Type\" content=\"text/html;charset=windows-1251\" /><title></title>"
    "<style type=\"text/css\"><!--body,td,th {\tfont-family: Verdana, Geneva, sans-serif;font-size: 12px;"
    "color: #333;text-align: left;}a:link {color: #39F;}a:visited {\tcolor: #C60;}a:hover {color: #03F;}-->"
    "</style></head><body>");
const QString HtmlPageTail = QStringLiteral("</body></html>");
const QString HtmlItemOpen = QStringLiteral("<table border=0 cellpadding=1 cellspacing=0 width=100% bgcolor=#6b8299>"
                                            "<tr><td><table border=0 cellpadding=3  cellspacing=0 width=100%>");
const QString HtmlDateCellOpen = QStringLiteral("<td align=right width=23%>");

namespace {
QMutex gClockLock;
std::function<QDateTime()> gClock;

// "%s" filled left to right with values inserted as they are, appended to
// out in Windows-1251: the page goes to its file without a UTF-16 copy.
void Fill(QByteArray &out, QStringView templ, std::initializer_list<QStringView> values)
{
    auto next = values.begin();
    qsizetype from = 0;
    for (;;) {
        const qsizetype at = templ.indexOf(QLatin1String("%s"), from);
        if (at < 0)
            break;
        AppendCp1251Lossy(out, templ.mid(from, at - from));
        if (next != values.end())
            AppendCp1251Lossy(out, *next++);
        from = at + 2;
    }
    AppendCp1251Lossy(out, templ.mid(from));
}

// The user's formats, looked up once per page.
struct TDateFormats {
    QLocale Locale;
    QString Date;
    QString Time;
    TDateFormats() : Date(Locale.dateFormat(QLocale::ShortFormat)), Time(Locale.timeFormat(QLocale::LongFormat))
    {
        // The page shows the feed's clock time; a zone name would be wrong.
        Time.remove(u't');
        Time = Time.trimmed();
    }
    QString Text(const TFeedDate &date, const QDateTime &loadTime) const
    {
        const QDate d = date.IsValid() ? date.Date : loadTime.date();
        const QTime t = date.IsValid() ? date.Time : loadTime.time();
        QString text = Locale.toString(d, Date);
        if (t != QTime(0, 0))
            text += u' ' + Locale.toString(t, Time);
        return text;
    }
};
} // namespace

QDateTime NewsNow()
{
    QMutexLocker lock(&gClockLock);
    return gClock ? gClock() : QDateTime::currentDateTime();
}

void SetNewsClock(std::function<QDateTime()> clock)
{
    QMutexLocker lock(&gClockLock);
    gClock = std::move(clock);
}

QString FeedDateText(const TFeedDate &date, const QDateTime &loadTime)
{
    return TDateFormats().Text(date, loadTime);
}

QByteArray RenderNewsPage(const TFeed &feed, const QDateTime &loadTime)
{
    static const QString channelTemplate =
        QStringLiteral("<td bgcolor=\"#E6F3FF\"><a title=\"%s\" href=\"%s\" target=\"_self\"><strong>%s</strong></a>"
                       "</td></table></td><br />");
    static const QString headingTemplate = QStringLiteral(
        "<tr bgcolor=#e6f3ff><td><a title=\"%s\"href=\"%s\" target=\"_self\"><strong>%s</strong></a></td>");
    static const QString bodyTemplate = QStringLiteral(
        "%s</td></tr><tr><td bgcolor=#ffffff colspan=2>%s<br></td></tr><tr bgcolor=#ffffff><td colspan=\"2\""
        "align=left><b>Ссылка: <a href=\"%s\" target=\"_self\">%s</a></b></td></tr></table></td><br />");
    const TDateFormats formats;
    const QString heading = EscapeMarkup(feed.Title + QStringLiteral(". ") + feed.Description);
    qsizetype size = 1024 + heading.size() * 2 + feed.Link.size();
    for (const TFeedItem &item : feed.Items)
        size += 600 + item.Title.size() * 2 + item.Link.size() * 3 + item.Description.size();
    QByteArray page;
    page.reserve(size);
    AppendCp1251Lossy(page, HtmlPageHead);
    page += "<td><table border=\"0\" cellpadding=\"3\" cellspacing=\"0\" width=\"100%\">";
    Fill(page, channelTemplate, {heading, EscapeMarkup(feed.Link), heading});
    for (const TFeedItem &item : feed.Items) {
        AppendCp1251Lossy(page, HtmlItemOpen);
        const QString title = EscapeMarkup(item.Title);
        // A link is an address, not markup, in the attribute as in the text.
        const QString link = EscapeMarkup(item.Link);
        Fill(page, headingTemplate, {title, link, title});
        AppendCp1251Lossy(page, HtmlDateCellOpen);
        Fill(page, bodyTemplate, {formats.Text(item.Published, loadTime), item.Description, link, link});
    }
    AppendCp1251Lossy(page, HtmlPageTail);
    return page;
}

bool ParseMessageId(const QString &text, qint32 &id)
{
    const QString s = text.trimmed();
    qsizetype i = (s.startsWith(u'-') || s.startsWith(u'+')) ? 1 : 0;
    if (i >= s.size())
        return false;
    for (; i < s.size(); ++i)
        if (s.at(i) < u'0' || s.at(i) > u'9')
            return false;
    bool ok = false;
    const int value = s.toInt(&ok, 10);
    if (!ok)
        return false;
    id = value;
    return true;
}

TMessagesPage RenderMessagesPage(const TFeed &feed, qint32 lastSeen, const QDateTime &loadTime)
{
    static const QString headingTemplate =
        QStringLiteral("<tr bgcolor=%s><td><a title=\"%s\"><strong>%s</strong></a></td>");
    static const QString bodyTemplate = QStringLiteral(
        "%s</td></tr><tr><td bgcolor=#ffffff colspan=2>%s<br></td></tr><tr bgcolor=#ffffff><td colspan=\"2\""
        "align=left><b>ID сообщения: <a>%s</a></b></td></tr></table></td><br />");
    const TDateFormats formats;
    TMessagesPage result;
    QByteArray &blocks = result.Html;
    AppendCp1251Lossy(blocks, HtmlPageHead);
    for (const TFeedItem &item : feed.Items) {
        qint32 id = 0;
        const bool numeric = ParseMessageId(item.Link, id);
        const bool unread = numeric && lastSeen < id;
        result.Unread = result.Unread || unread;
        AppendCp1251Lossy(blocks, HtmlItemOpen);
        const QString title = EscapeMarkup(item.Title);
        Fill(blocks, headingTemplate, {unread ? NewMessageColor : ReadMessageColor, title, title});
        AppendCp1251Lossy(blocks, HtmlDateCellOpen);
        Fill(blocks, bodyTemplate, {formats.Text(item.Published, loadTime), item.Description, EscapeMarkup(item.Link)});
    }
    // Visited last to first, each usable ID replaces the newest one, so the
    // first usable ID in feed order is the one that stays.
    for (const TFeedItem &item : feed.Items) {
        qint32 id = 0;
        if (ParseMessageId(item.Link, id)) {
            result.HasNewest = true;
            result.NewestId = id;
            break;
        }
    }
    AppendCp1251Lossy(blocks, HtmlPageTail);
    return result;
}

bool WritePageFile(const QString &fileName, const QByteArray &page)
{
    // A scratch page in the private temporary folder: no sync to disk needed.
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        return false;
    if (file.write(page) == page.size() && file.write("\r\n", 2) == 2 && file.flush())
        return true;
    // A half page on a full disk would pass for a fresh one and be shown
    // from the cache; no page at all makes the next visit load it again.
    file.close();
    file.remove();
    return false;
}

bool RecolourMessagesPage(const QString &fileName)
{
    QFile in(fileName);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    // Latin-1 keeps every byte as it is; only the ASCII colour changes.
    QString text = QString::fromLatin1(in.readAll());
    in.close();
    text.replace(NewMessageColor, ReadMessageColor, Qt::CaseInsensitive);
    // Every write checked: a full disk must leave the old page, never an
    // empty one in its place.
    return ReplaceFile(fileName, text.toLatin1(), TFileAccess::Default, nullptr, TFileSync::Cache);
}

QString NewsFeedHost(const QString &url)
{
    QString rest = url;
    rest.remove(QStringLiteral("http://"), Qt::CaseSensitive);
    rest.remove(QStringLiteral("http:\\\\"), Qt::CaseSensitive);
    qsizetype cut = rest.indexOf(u'/');
    if (cut < 0)
        cut = rest.indexOf(u'\\');
    return cut < 0 ? rest : rest.left(cut);
}

bool NewsCacheFresh(const QString &pageFile, const QDateTime &now)
{
    const TFileTime written = GetFileModTime(pageFile);
    if (written == 0)
        return false;
    const qint64 ageMs = now.toMSecsSinceEpoch() - written / 1000000;
    return ageMs <= NewsCacheMaxAgeSeconds * 1000;
}
