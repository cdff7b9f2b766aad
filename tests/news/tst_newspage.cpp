/*
 * Checks rendered news and messages pages against expected HTML, and with them the page cache's
 * age limit, host extraction, recolouring, the feed list file and the windows-1251 conversions.
 * The page tests build a TFeed in memory, render it, then compare exact bytes or search the
 * decoded text; Head and ItemOpen hold the expected markup they share. QtTest runs initTestCase
 * first, then each test slot, once per row where a _data partner supplies rows, with cleanup after
 * each run. The tests share one temporary directory but keep to separate file names inside it, and
 * the replaced news clock is the other state that could leak between them.
 */
#include "base/textcodec.h"
#include "common/failingwrites.h"
#include "common/testenv.h"
#include "core/providerconfig.h"
#include "news/codepages.h"
#include "news/feedlist.h"
#include "news/newspage.h"
#include "platform/filetimes.h"

#include <QLocale>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>

namespace {
// Expected pages are written as Unicode and converted here just before comparison. Characters that
// windows-1251 lacks are not left to this codec: newsPageBytes already spells the expected '?'
// where the feed title holds a smiley.
QByteArray Cp1251(const QString &text)
{
    // Qt's own codec, to check ours against.
    QStringEncoder e("windows-1251");
    // encode() returns a lazy proxy that refers to the encoder; the QByteArray return type forces
    // the conversion here, while e still exists.
    return e.encode(text);
}

// Leaving out the date gives an empty TFeedDate, and such an item is shown with the time the page
// was loaded. Messages tests pass the message id as the link.
TFeedItem Item(const QString &title, const QString &link, const QString &description, TFeedDate date = {})
{
    return {title, link, description, date};
}

// Spaces and the tabs inside the style block count, since pages are compared byte for byte. The
// text stops inside an open body, so a test appends the blocks it expects and then the closing
// tags.
const QString Head = QStringLiteral(
    "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" "
    "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\"><html xmlns=\"http://www.w3.org/1999/xhtml\">"
    "<head><meta http-equiv=\"Content-Type\" content=\"text/html;charset=windows-1251\" /><title></title>"
    "<style type=\"text/css\"><!--body,td,th {\tfont-family: Verdana, Geneva, sans-serif;font-size: 12px;"
    "color: #333;text-align: left;}a:link {color: #39F;}a:visited {\tcolor: #C60;}a:hover {color: #03F;}-->"
    "</style></head><body>");
// Two nested tables: the outer one's #6b8299 background shows through its one-pixel padding and so
// draws the frame round an item. Both are still open here; the item's rows follow.
const QString ItemOpen =
    QStringLiteral("<table border=0 cellpadding=1 cellspacing=0 width=100% bgcolor=#6b8299><tr><td>"
                   "<table border=0 cellpadding=3  cellspacing=0 width=100%>");
} // namespace

class TestNewsPage : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;

    // Only builds the name and creates nothing, which is why missing.htm and none.htm can stand
    // for files that do not exist.
    QString Path(const char *name) const { return dir_.filePath(QLatin1String(name)); }

private slots:
    void initTestCase()
    {
        testenv::PrepareHome();
        QVERIFY(dir_.isValid());
        // Default-constructed QLocale objects follow this setting, so it is fixed before any page
        // is rendered and does not vary with the machine's own locale.
        QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    }
    // Runs after every test and every data row, even when a check failed and returned early. That
    // matters for cache(), whose clock lambda refers to local variables that are gone once the
    // slot ends.
    void cleanup() { SetNewsClock(nullptr); }

    void pieces()
    {
        // The length is pinned as a number besides the text, so an edit made alike to HtmlPageHead
        // and Head still fails here if it changes the size.
        QCOMPARE(HtmlPageHead.size(), 479);
        QCOMPARE(HtmlPageHead, Head);
        QCOMPARE(HtmlItemOpen, ItemOpen);
        QCOMPARE(HtmlDateCellOpen, QStringLiteral("<td align=right width=23%>"));
        QCOMPARE(HtmlPageTail, QStringLiteral("</body></html>"));
    }

    void newsPageBytes()
    {
        TFeed feed;
        // The smiley has no windows-1251 code and must come out as '?', so the heading is expected
        // as "Новости ?. ". The heading joins title, ". " and description, hence the trailing dot
        // and space when the description is empty.
        feed.Title = QStringLiteral("Новости ☺");
        feed.Link = QStringLiteral("http://n.example/");
        feed.Description = QString();
        // The three items cover the three date forms: date with time, midnight shown as the date
        // alone (02.05.2004), and no date, which takes the load time 15.12.2026 21:07:05. The
        // "100%s" in the first description must survive untouched, so the text may not be used as
        // a format string.
        feed.Items = {
            Item(QStringLiteral("Первая"), QStringLiteral("http://n.example/1"), QStringLiteral("<b>жирно</b> 100%s"),
                 {QDate(2004, 5, 1), QTime(10, 20, 30)}),
            Item(QStringLiteral("Полночь"), QStringLiteral("http://n.example/2"), QString(),
                 {QDate(2004, 5, 2), QTime(0, 0)}),
            Item(QStringLiteral("Без даты"), QString(), QStringLiteral("—"), {}),
        };
        const QDateTime loaded(QDate(2026, 12, 15), QTime(21, 7, 5));
        QVERIFY(WritePageFile(Path("news.htm"), RenderNewsPage(feed, loaded)));

        // Builds one expected item. The link appears twice, as the address and as the visible
        // text, and an item with no link still gets its link row with both left empty.
        const auto block = [](const QString &title, const QString &link, const QString &date, const QString &text) {
            return ItemOpen + QStringLiteral("<tr bgcolor=#e6f3ff><td><a title=\"") + title +
                   QStringLiteral("\"href=\"") + link + QStringLiteral("\" target=\"_self\"><strong>") + title +
                   QStringLiteral("</strong></a></td><td align=right width=23%>") + date +
                   QStringLiteral("</td></tr><tr><td bgcolor=#ffffff colspan=2>") + text +
                   QStringLiteral(
                       "<br></td></tr><tr bgcolor=#ffffff><td colspan=\"2\"align=left><b>Ссылка: <a href=\"") +
                   link + QStringLiteral("\" target=\"_self\">") + link +
                   QStringLiteral("</a></b></td></tr></table></td><br />");
        };
        // Items are expected in feed order straight after the channel heading.
        const QString expected =
            Head + QStringLiteral("<td><table border=\"0\" cellpadding=\"3\" cellspacing=\"0\" width=\"100%\">") +
            QStringLiteral(
                "<td bgcolor=\"#E6F3FF\"><a title=\"Новости ?. \" href=\"http://n.example/\" target=\"_self\">"
                "<strong>Новости ?. </strong></a></td></table></td><br />") +
            block(QStringLiteral("Первая"), QStringLiteral("http://n.example/1"), QStringLiteral("01.05.2004 10:20:30"),
                  QStringLiteral("<b>жирно</b> 100%s")) +
            block(QStringLiteral("Полночь"), QStringLiteral("http://n.example/2"), QStringLiteral("02.05.2004"),
                  QString()) +
            block(QStringLiteral("Без даты"), QString(), QStringLiteral("15.12.2026 21:07:05"), QStringLiteral("—")) +
            QStringLiteral("</body></html>");
        // RenderNewsPage ends at the closing html tag; the CR LF is added when WritePageFile
        // stores the page, so it is expected only in the file.
        QCOMPARE(testenv::ReadBytes(Path("news.htm")), Cp1251(expected) + "\r\n");
    }

    void emptyFeedIsHeadingOnly()
    {
        TFeed feed;
        feed.Title = QStringLiteral("T");
        // With no items the load time is not shown anywhere, so the current time cannot make this
        // comparison unstable. A missing link still yields an href, with an empty value.
        QCOMPARE(RenderNewsPage(feed, QDateTime::currentDateTime()),
                 Cp1251(Head +
                        QStringLiteral("<td><table border=\"0\" cellpadding=\"3\" cellspacing=\"0\" width=\"100%\">"
                                       "<td bgcolor=\"#E6F3FF\"><a title=\"T. \" href=\"\" target=\"_self\"><strong>T. "
                                       "</strong></a></td></table></td><br /></body></html>")));
    }

    // A title is text: whatever it holds shows as written, and no quote or
    // bracket in it ends the attribute or starts markup. Descriptions stay HTML.
    void titlesAreText_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("escaped");
        QTest::newRow("plain") << QStringLiteral("Новости") << QStringLiteral("Новости");
        QTest::newRow("quote ends the attribute")
            << QStringLiteral("a\" onmouseover=\"x") << QStringLiteral("a&quot; onmouseover=&quot;x");
        QTest::newRow("markup after the attribute")
            << QStringLiteral("\"><img src=x><b>") << QStringLiteral("&quot;&gt;&lt;img src=x&gt;&lt;b&gt;");
        QTest::newRow("apostrophe") << QStringLiteral("It's") << QStringLiteral("It&#39;s");
        // Entities already in a title are not recognised: "&amp;" becomes "&amp;amp;", so the
        // reader sees the characters exactly as the feed gave them. Skipping text that looks
        // escaped would break this row.
        QTest::newRow("ampersands") << QStringLiteral("R&D &amp; &#x41;")
                                    << QStringLiteral("R&amp;D &amp;amp; &amp;#x41;");
        QTest::newRow("closing tags") << QStringLiteral("</strong></a></td></table>x<table>")
                                      << QStringLiteral(
                                             "&lt;/strong&gt;&lt;/a&gt;&lt;/td&gt;&lt;/table&gt;x&lt;table&gt;");
    }
    void titlesAreText()
    {
        QFETCH(QString, title);
        QFETCH(QString, escaped);
        const QDateTime loaded(QDate(2026, 1, 1), QTime(9, 0));
        TFeed feed;
        feed.Title = title;
        // The link "7" serves both pages: the news page shows it as an address, the messages page
        // reads it as the message id.
        feed.Items = {Item(title, QStringLiteral("7"), QStringLiteral("<b>d</b>"))};
        const QString news = DecodeCp1251(RenderNewsPage(feed, loaded));
        const QString messages = DecodeCp1251(RenderMessagesPage(feed, -1, loaded).Html);
        for (const QString &page : {news, messages}) {
            // Requiring the quote directly after the escaped title proves that the attribute ends
            // there and not at a quote inside the title.
            QVERIFY2(page.contains(QStringLiteral("<a title=\"") + escaped + u'"'), qPrintable(page));
            QVERIFY(page.contains(QStringLiteral("<strong>") + escaped + QStringLiteral("</strong>")));
            // In the "plain" row escaping changes nothing, so the raw title is rightly on the page
            // and this check has to be skipped.
            if (escaped != title)
                QVERIFY(!page.contains(title));
            // The description is the feed's markup.
            QVERIFY(page.contains(QStringLiteral("colspan=2><b>d</b><br>")));
        }
        // The channel heading is the feed's title and description, both text.
        QVERIFY(news.contains(QStringLiteral("<a title=\"") + escaped + QStringLiteral(". \" href=")));
        // One match is the channel heading and one the single item. The closing tag is left out of
        // the search because the heading continues with ". " after the title.
        QCOMPARE(news.count(QStringLiteral("<strong>") + escaped), 2);
    }

    // A link is an address: in the attribute and in the text it is escaped too.
    void linksAreText()
    {
        TFeed feed;
        feed.Link = QStringLiteral("http://localhost/?a=1&b=\"2\"");
        feed.Items = {Item(QStringLiteral("T"), QStringLiteral("http://localhost/x?a=1&b=<2>"), QString())};
        const QString news = DecodeCp1251(RenderNewsPage(feed, QDateTime::currentDateTime()));
        QVERIFY(news.contains(QStringLiteral("href=\"http://localhost/?a=1&amp;b=&quot;2&quot;\"")));
        QVERIFY(news.contains(QStringLiteral("href=\"http://localhost/x?a=1&amp;b=&lt;2&gt;\" target=\"_self\">"
                                             "http://localhost/x?a=1&amp;b=&lt;2&gt;</a>")));
        TFeed messages;
        // On the messages page the id is also plain text: one that is not a number is still shown,
        // with its brackets escaped.
        messages.Items = {Item(QStringLiteral("T"), QStringLiteral("<i>1</i>"), QString())};
        QVERIFY(DecodeCp1251(RenderMessagesPage(messages, -1, QDateTime::currentDateTime()).Html)
                    .contains(QStringLiteral("<a>&lt;i&gt;1&lt;/i&gt;</a>")));
    }

    void cache_data()
    {
        QTest::addColumn<qint64>("ageSeconds");
        QTest::addColumn<bool>("fresh");
        QTest::newRow("just written") << qint64(0) << true;
        // This row and the next pin the limit to the second: an age of 1728 seconds is still fresh
        // and 1729 is stale.
        QTest::newRow("28 min 48 s") << qint64(28 * 60 + 48) << true;
        QTest::newRow("28 min 49 s") << qint64(28 * 60 + 49) << false;
        QTest::newRow("a day") << qint64(86400) << false;
    }
    void cache()
    {
        QFETCH(qint64, ageSeconds);
        QFETCH(bool, fresh);
        const QString page = Path("cache.htm");
        QVERIFY(testenv::WriteBytes(page, "x"));
        const QDateTime written(QDate(2026, 1, 10), QTime(12, 0), Qt::UTC);
        // SetFileModTime takes nanoseconds since the epoch, so the milliseconds are multiplied by
        // 1000000; it returns 0 on success. Setting the time explicitly keeps the age independent
        // of how fast the test runs.
        QCOMPARE(SetFileModTime(page, written.toMSecsSinceEpoch() * 1000000), 0);
        // The lambda captures by reference, so it is valid only until this slot returns; cleanup()
        // then removes it. NewsNow() now reports the file's time plus the row's age.
        SetNewsClock([&] { return written.addSecs(ageSeconds); });
        QCOMPARE(NewsCacheFresh(page, NewsNow()), fresh);
        QVERIFY(!NewsCacheFresh(Path("missing.htm"), NewsNow()));
    }

    void host_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("host");
        QTest::newRow("path") << "http://news.example/rss.xml?a=1"
                              << "news.example";
        QTest::newRow("port") << "http://localhost:18080/adm-rss-news.php"
                              << "localhost:18080";
        QTest::newRow("host only") << "http://news.example"
                                   << "news.example";
        QTest::newRow("backslash") << "http:\\\\news.example\\rss"
                                   << "news.example";
        QTest::newRow("https stays") << "https://news.example/rss"
                                     << "https:";
        QTest::newRow("upper case scheme kept") << "HTTP://news.example/"
                                                << "HTTP:";
        QTest::newRow("empty") << ""
                               << "";
    }
    void host()
    {
        QFETCH(QString, url);
        QFETCH(QString, host);
        QCOMPARE(NewsFeedHost(url), host);
    }

    // An id greater than lastSeen is unread and an equal one is read. NewestId is the first id in
    // feed order that parses as an int, not the greatest: "5", "12", "3" gives 5, and "abc", "12",
    // "1e3" gives 12. Ids that do not parse are coloured as read and never make the page unread.
    void messages_data()
    {
        QTest::addColumn<QStringList>("ids");
        QTest::addColumn<int>("lastSeen");
        QTest::addColumn<QStringList>("colours");
        QTest::addColumn<bool>("unread");
        QTest::addColumn<bool>("hasNewest");
        QTest::addColumn<int>("newest");
        const QString n = NewMessageColor;
        const QString r = ReadMessageColor;
        QTest::newRow("none seen") << QStringList{"12", "11", "10"} << -1 << QStringList{n, n, n} << true << true << 12;
        QTest::newRow("all seen") << QStringList{"12", "11", "10"} << 12 << QStringList{r, r, r} << false << true << 12;
        QTest::newRow("equal is read") << QStringList{"11", "10"} << 11 << QStringList{r, r} << false << true << 11;
        QTest::newRow("first not greatest")
            << QStringList{"5", "12", "3"} << 5 << QStringList{r, n, r} << true << true << 5;
        QTest::newRow("negative") << QStringList{"-3", "-7"} << -5 << QStringList{n, r} << true << true << -3;
        QTest::newRow("not a number") << QStringList{"abc", "12", "1e3"} << 10 << QStringList{r, n, r} << true << true
                                      << 12;
        QTest::newRow("none a number") << QStringList{"x", ""} << -1 << QStringList{r, r} << false << false << 0;
        // 2147483648 is one more than a 32-bit int can hold, so it counts as not a number instead
        // of wrapping to a negative id.
        QTest::newRow("too big") << QStringList{"2147483648"} << -1 << QStringList{r} << false << false << 0;
        QTest::newRow("no items") << QStringList{} << -1 << QStringList{} << false << false << 0;
    }
    void messages()
    {
        QFETCH(QStringList, ids);
        QFETCH(int, lastSeen);
        QFETCH(QStringList, colours);
        QFETCH(bool, unread);
        QFETCH(bool, hasNewest);
        QFETCH(int, newest);
        TFeed feed;
        for (const QString &id : ids)
            feed.Items.append(Item(QStringLiteral("T") + id, id, QStringLiteral("d")));
        const TMessagesPage page = RenderMessagesPage(feed, lastSeen, QDateTime(QDate(2026, 1, 1), QTime(9, 0)));
        QCOMPARE(page.Unread, unread);
        QCOMPARE(page.HasNewest, hasNewest);
        // Without a usable id HasNewest is false and NewestId has no agreed value; the 0 in those
        // rows only fills the column.
        if (hasNewest)
            QCOMPARE(page.NewestId, newest);
        QString expected = Head;
        // arg() applies to the literal alone, not to ItemOpen, and "23%" is no placeholder because
        // no digit follows the percent sign. The items carry no date, so each shows the load time
        // 01.01.2026 09:00:00.
        for (qsizetype i = 0; i < ids.size(); ++i)
            expected += ItemOpen + QStringLiteral("<tr bgcolor=%1><td><a title=\"T%2\"><strong>T%2</strong></a></td>"
                                                  "<td align=right width=23%>01.01.2026 09:00:00</td></tr><tr><td "
                                                  "bgcolor=#ffffff colspan=2>d<br></td></tr><tr bgcolor=#ffffff><td "
                                                  "colspan=\"2\"align=left><b>ID сообщения: <a>%2</a></b></td></tr>"
                                                  "</table></td><br />")
                                       .arg(colours[i], ids[i]);
        expected += QStringLiteral("</body></html>");
        QCOMPARE(page.Html, Cp1251(expected));
    }

    void recolour()
    {
        // Recolouring works on the raw bytes: each #ffc8c8, in any letter case and even in running
        // text, becomes #e6f3ff, while the Cyrillic bytes and the near miss #ffc8c9 stay. Both
        // colours have the same length, so the page keeps its size.
        const QString page = Path("mess.htm");
        const QByteArray before =
            "<tr bgcolor=#ffc8c8>\xd1\xee\xee\xe1\xf9\xe5\xed\xe8\xe5 #FFC8C8 #FfC8c8 #ffc8c9\r\n";
        QVERIFY(testenv::WriteBytes(page, before));
        QVERIFY(RecolourMessagesPage(page));
        QCOMPARE(testenv::ReadBytes(page),
                 QByteArray("<tr bgcolor=#e6f3ff>\xd1\xee\xee\xe1\xf9\xe5\xed\xe8\xe5 #e6f3ff #e6f3ff #ffc8c9\r\n"));
        QVERIFY(!RecolourMessagesPage(Path("none.htm")));
    }

    // A disk that takes no more leaves the page as it was.
    void recolourOnAFullDisk_data()
    {
        QTest::addColumn<int>("fault");
        QTest::newRow("write") << int(TWriteFault::Write);
        QTest::newRow("short write") << int(TWriteFault::ShortWrite);
        QTest::newRow("size") << int(TWriteFault::Size);
    }
    void recolourOnAFullDisk()
    {
        QFETCH(int, fault);
        const QString page = Path("full.htm");
        const QByteArray before = "<tr bgcolor=#ffc8c8>x\r\n";
        QVERIFY(testenv::WriteBytes(page, before));
        {
            // The inner block limits the fault to the recolouring call; the page is written before
            // it and read back after it, outside the object's lifetime.
            TFailingWrites full{TWriteFault(fault)};
            QVERIFY(!RecolourMessagesPage(page));
        }
        QCOMPARE(testenv::ReadBytes(page), before);
    }

    void feedLines_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("separator");
        QTest::newRow("plain") << "Лента=http://a.example/rss"
                               << "Лента"
                               << "http://a.example/rss" << false;
        QTest::newRow("query keeps its =") << "Q=http://a.example/?a=1&b=2"
                                           << "Q"
                                           << "http://a.example/?a=1&b=2" << false;
        QTest::newRow("separator") << "-=-"
                                   << "-"
                                   << "-" << true;
        QTest::newRow("separator with url") << "-=http://x"
                                            << "-"
                                            << "http://x" << true;
        QTest::newRow("no =") << "just text"
                              << "just text"
                              << "" << false;
        QTest::newRow("empty url") << "T="
                                   << "T"
                                   << "" << false;
    }
    void feedLines()
    {
        QFETCH(QString, line);
        QFETCH(QString, title);
        QFETCH(QString, url);
        QFETCH(bool, separator);
        const TFeedEntry e = SplitFeedLine(line);
        QCOMPARE(e.Title, title);
        QCOMPARE(e.Url, url);
        QCOMPARE(e.IsSeparator(), separator);
    }

    void feedListFile()
    {
        const QString file = Path("link.txt");
        // Removing the file first makes EnsureFeedList take the path that creates the default
        // list.
        QFile::remove(file);
        QVERIFY(EnsureFeedList(file));
        const TProviderConfig &p = Provider();
        QCOMPARE(testenv::ReadBytes(file), Cp1251(p.Feed1.Caption + u'=' + p.Feed1.Url + QStringLiteral("\r\n") +
                                                  p.Feed2.Caption + u'=' + p.Feed2.Url + QStringLiteral("\r\n")));
        // The provider's own feed is built in, never a default line.
        QVERIFY(!testenv::ReadBytes(file).contains(ProviderFeedEntry().Url.toLatin1()));
        QCOMPARE(ProviderFeedEntry().Title, p.PortalName.toUpper() + QStringLiteral(" - НОВОСТИ"));
        QCOMPARE(ProviderFeedEntry().Url, QStringLiteral("http://") + p.WebHost + QStringLiteral("/adm-rss-news.php"));
        // An existing file is left alone.
        QVERIFY(testenv::WriteBytes(file, "a=1\rb=2\nc=3\r\nd=4"));
        QVERIFY(EnsureFeedList(file));
        // A lone CR, a lone LF and a CR LF pair each end one line, with no empty line between the
        // two halves of the pair, and the last line needs no ending. Getting these four back also
        // shows that EnsureFeedList did not overwrite the file.
        QCOMPARE(ReadFeedListLines(file), (QStringList{"a=1", "b=2", "c=3", "d=4"}));
        // Writing ends every line with CR LF, the last one too, and an empty list leaves a file of
        // zero bytes, not a blank line.
        QVERIFY(WriteFeedListLines(file, {QStringLiteral("Лента=http://a/"), FeedSeparatorLine}));
        QCOMPARE(testenv::ReadBytes(file), QByteArray("\xcb\xe5\xed\xf2\xe0=http://a/\r\n-=-\r\n"));
        QVERIFY(WriteFeedListLines(file, {}));
        QCOMPARE(testenv::ReadBytes(file), QByteArray());
        // Even with no user feeds the menu holds two entries, the built-in feed and then a
        // separator.
        const QList<TFeedEntry> menu = FeedMenuEntries({});
        QCOMPARE(menu.size(), 2);
        QCOMPARE(menu[0].Url, ProviderFeedEntry().Url);
        QVERIFY(menu[1].IsSeparator());
    }

    void codepages()
    {
        QString all;
        // This range is the 64 letters from А to я. Ё and ё lie outside it in Unicode, so they are
        // added by hand with a few other characters of the code page.
        for (char16_t c = 0x0410; c <= 0x044F; ++c)
            all += QChar(c);
        all += QStringLiteral("ЁёЂ€№ abc");
        QCOMPARE(EncodeCp1251Lossy(all), Cp1251(all));
        QCOMPARE(DecodeCp1251(Cp1251(all)), all);
        QCOMPARE(EncodeCp1251Lossy(QStringLiteral("a☺中b")), QByteArray("a??b"));
        // Feeds and settings share one table and part only at the unused
        // byte: a page shows U+FFFD, a settings file keeps the byte.
        QByteArray every;
        // Each byte decodes to exactly one QChar, so index b in either decoded string is the
        // character for byte b, and the two tables can be compared position by position.
        for (int b = 0; b < 256; ++b)
            every += char(b);
        const QString feed = DecodeCp1251(every);
        const QString settings = FromCp1251(every);
        for (int b = 0; b < 256; ++b)
            QCOMPARE(feed.at(b), b == 0x98 ? QChar(0xFFFD) : settings.at(b));
        QCOMPARE(settings.at(0x98), QChar(0x0098));
        // The lossy way back restores every byte except 0x98, whose U+FFFD turns into '?'. It
        // rejects U+0098 as well, so only the settings pair FromCp1251 and ToCp1251 carries all
        // 256 bytes through unchanged.
        QCOMPARE(EncodeCp1251Lossy(feed), QByteArray(every).replace('\x98', '?'));
        QCOMPARE(EncodeCp1251Lossy(QString(QChar(0x0098))), QByteArray("?"));
        QCOMPARE(ToCp1251(settings), every);
    }
};

// The guiless main creates only a QCoreApplication, which is enough because pages are checked as
// bytes and text. The .moc include after it is needed since the Q_OBJECT class is defined in a
// source file.
QTEST_GUILESS_MAIN(TestNewsPage)
#include "tst_newspage.moc"
