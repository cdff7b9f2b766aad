/*
 * Exercises two entry points of the news reader: ReadFeed, which turns raw bytes into a TFeed or a
 * refusal with a reason, and ParseFeedDate, which turns date text into a TFeedDate. Good input
 * comes from fixture files for the RSS, RDF and Atom shapes and from documents built in memory for
 * encodings, long input and size limits. Bad input goes through one table that pairs the bytes
 * with a word the reason must contain. The tests share no state: each makes its own feed, so they
 * can run alone or in any order.
 */
#include "common/testenv.h"
#include "news/codepages.h"
#include "news/feedreader.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTest>

Q_DECLARE_METATYPE(TFeedDate)

namespace {
// Loads a fixture from the source tree and parses it. A refusal gives back a default TFeed, so the
// caller fails at its first comparison, and the warning printed here is where the real reason
// shows up. QCOMPARE and QVERIFY are no use at this point, because on failure they return without
// a value.
TFeed Read(const QString &fixture)
{
    TFeed feed;
    QString why;
    const bool ok =
        ReadFeed(testenv::ReadBytes(testenv::SourceDir() + QStringLiteral("/tests/news/data/") + fixture), feed, &why);
    if (!ok)
        qWarning() << fixture << why;
    return ok ? feed : TFeed{};
}

// Builds the smallest RSS document that carries the title twice, once in the channel and once in
// an item. The title bytes go in as given, already encoded, and everything around them is ASCII,
// so only the title depends on the encoding the reader picks. The declaration must come first, as
// XML allows nothing before it but a byte order mark.
QByteArray Rss(const QByteArray &declaration, const QByteArray &title)
{
    return declaration + "<rss version=\"2.0\"><channel><title>" + title +
           "</title><link>http://a.example/</link><description>d</description><item><title>" + title +
           "</title></item></channel></rss>";
}
} // namespace

// Qt Test runs each private slot as a test. A slot whose name ends in _data is not run by itself:
// it fills the rows for the slot of the same name, which then runs once per row.
class TestFeedReader : public QObject {
    Q_OBJECT

private slots:
    void rss091()
    {
        const TFeed f = Read(QStringLiteral("rss091.xml"));
        QCOMPARE(f.Format, TFeedFormat::Rss);
        QCOMPARE(f.Title, QStringLiteral("WriteTheWeb"));
        QCOMPARE(f.Link, QStringLiteral("http://writetheweb.com"));
        QCOMPARE(f.Description, QStringLiteral("News for web users that write back"));
        // The size is compared before any item is indexed. QCOMPARE leaves the test on a mismatch,
        // so a short list is reported as a wrong count and never reaches an index out of range.
        QCOMPARE(f.Items.size(), 2);
        QCOMPARE(f.Items[1].Title, QStringLiteral("Syndication discussions hot up"));
        QCOMPARE(f.Items[1].Link, QStringLiteral("http://writetheweb.com/read.php?item=23"));
        QVERIFY(f.Items[0].Description.startsWith(QStringLiteral("WorldOS is a framework")));
        // An item without a usable date is still an item: its Published simply stays invalid, and
        // callers have to ask IsValid before using it.
        QVERIFY(!f.Items[0].Published.IsValid());
    }

    void rss2()
    {
        const TFeed f = Read(QStringLiteral("rss2.xml"));
        QCOMPARE(f.Format, TFeedFormat::Rss);
        // The atom:link of the channel is not its link.
        QCOMPARE(f.Link, QStringLiteral("http://liftoff.example/"));
        QCOMPARE(f.Items.size(), 3);
        const TFeedItem &a = f.Items[0];
        QCOMPARE(a.Title, QStringLiteral("Star City"));
        // Escaped markup comes back as markup.
        QCOMPARE(a.Description, QStringLiteral("How do Americans get ready to work with Russians aboard the "
                                               "<b>International Space Station</b>?"));
        // pubDate wins over dc:date, and its clock time is kept as written.
        QCOMPARE(a.Published.Date, QDate(2003, 6, 3));
        QCOMPARE(a.Published.Time, QTime(9, 39, 21));
        const TFeedItem &b = f.Items[1];
        // Titles get the same treatment as descriptions: the ampersand and the tags come back as
        // plain characters of the string, not as entities and not stripped.
        QCOMPARE(b.Title, QStringLiteral("Sky & <i>watchers</i>"));
        QCOMPARE(b.Link, QStringLiteral("http://liftoff.example/news/2003/05/30.html"));
        QCOMPARE(b.Description, QStringLiteral("Sky watchers in <a href=\"http://x.example/\">Europe</a>"));
        // Without pubDate, dc:date; no zone conversion.
        QCOMPARE(b.Published.Date, QDate(2003, 5, 30));
        QCOMPARE(b.Published.Time, QTime(11, 6, 42));
        // The third item has neither date nor description. Missing parts leave empty fields and do
        // not drop the item, which is why the count above is 3.
        QVERIFY(!f.Items[2].Published.IsValid());
        QVERIFY(f.Items[2].Description.isEmpty());
    }

    // An RSS document in a default namespace of its own is read as any other.
    void rssInItsOwnNamespace()
    {
        TFeed f;
        QString why;
        QVERIFY2(ReadFeed("<rss xmlns=\"http://backend.userland.com/rss2\" version=\"2.0\"><channel>"
                          "<title>T</title><item><title>I</title><link>http://localhost/i</link></item>"
                          "</channel></rss>",
                          f, &why),
                 qPrintable(why));
        // The default namespace applies to every element of the document, so a reader that matched
        // only names without a namespace would find no channel here at all.
        QCOMPARE(f.Format, TFeedFormat::Rss);
        QCOMPARE(f.Title, QStringLiteral("T"));
        QCOMPARE(f.Items.size(), 1);
        QCOMPARE(f.Items[0].Title, QStringLiteral("I"));
        QCOMPARE(f.Items[0].Link, QStringLiteral("http://localhost/i"));
    }

    void rss10()
    {
        const TFeed f = Read(QStringLiteral("rss1.rdf"));
        // RSS 1.0 has its own format value, apart from the other RSS versions. In that format the
        // items stand beside the channel under the root, not inside it, so the count of 2 below
        // also shows they are looked for there.
        QCOMPARE(f.Format, TFeedFormat::Rdf);
        QCOMPARE(f.Title, QStringLiteral("XML.com"));
        QCOMPARE(f.Link, QStringLiteral("http://xml.com/pub"));
        QCOMPARE(f.Description, QStringLiteral("XML.com features a rich mix of information and services"));
        QCOMPARE(f.Items.size(), 2);
        QCOMPARE(f.Items[0].Title, QStringLiteral("Processing Inclusions with XSLT"));
        QCOMPARE(f.Items[0].Link, QStringLiteral("http://xml.com/pub/2000/08/09/xslt/xslt.html"));
        QCOMPARE(f.Items[0].Published.Date, QDate(2000, 8, 9));
        QCOMPARE(f.Items[0].Published.Time, QTime(14, 30));
        QCOMPARE(f.Items[1].Title, QStringLiteral("Putting RDF to Work"));
    }

    // Atom has other element names and keeps a link in an attribute, yet it must land in the same
    // TFeed fields as RSS, so code that uses a feed need not know which format it came from.
    void atom()
    {
        const TFeed f = Read(QStringLiteral("atom.xml"));
        QCOMPARE(f.Format, TFeedFormat::Atom);
        QCOMPARE(f.Title, QStringLiteral("dive into mark"));
        QCOMPARE(f.Link, QStringLiteral("http://example.org/"));
        QCOMPARE(f.Description, QStringLiteral("A <em>lot</em> of effort went into making this effortless"));
        QCOMPARE(f.Items.size(), 2);
        const TFeedItem &a = f.Items[0];
        // A link without rel is the alternate one; the enclosure is not.
        QCOMPARE(a.Link, QStringLiteral("http://example.org/2005/04/02/atom"));
        // No summary: the content, xhtml kept as markup.
        QCOMPARE(a.Description, QStringLiteral("<div><p><i>[Update: The Atom draft is finished.]</i></p></div>"));
        // published before updated.
        QCOMPARE(a.Published.Date, QDate(2003, 12, 13));
        QCOMPARE(a.Published.Time, QTime(8, 29, 29));
        const TFeedItem &b = f.Items[1];
        QCOMPARE(b.Link, QStringLiteral("http://example.org/2"));
        QCOMPARE(b.Description, QStringLiteral("Short summary"));
        QCOMPARE(b.Published.Date, QDate(2005, 8, 1));
    }

    // Every row encodes the same word, so encodings() can compare with one constant. A wrong
    // choice of encoding shows up as a different title or as a refusal. To add a case, keep the
    // word and change only the bytes and the declaration.
    void encodings_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        const QString word = QStringLiteral("Привет, ёж");
        QTest::newRow("windows-1251") << Rss("<?xml version=\"1.0\" encoding=\"windows-1251\"?>",
                                             EncodeCp1251Lossy(word));
        QTest::newRow("WINDOWS-1251 single quotes")
            << Rss("<?xml version='1.0' encoding='WINDOWS-1251'?>", EncodeCp1251Lossy(word));
        // "Привет, ёж" in KOI8-R.
        QTest::newRow("koi8-r") << Rss("<?xml version=\"1.0\" encoding=\"koi8-r\"?>",
                                       QByteArray("\xF0\xD2\xC9\xD7\xC5\xD4, \xA3\xD6"));
        QTest::newRow("utf-8") << Rss("<?xml version=\"1.0\" encoding=\"utf-8\"?>", word.toUtf8());
        // XML allows white space, line breaks included, on both sides of the equals sign, so a
        // search for the attribute name directly followed by the sign would miss this declaration.
        QTest::newRow("spaces around =") << Rss("<?xml version=\"1.0\" encoding \t=\r\n \"windows-1251\" ?>",
                                                EncodeCp1251Lossy(word));
        // Here the version value is itself the word "encoding". Taking the first occurrence of the
        // word as the attribute would find no name after it and miss windows-1251.
        QTest::newRow("the word before the attribute")
            << Rss("<?xml version=\"encoding\" encoding=\"windows-1251\"?>", EncodeCp1251Lossy(word));
        // Without a declaration or a mark, XML text is UTF-8 by default.
        QTest::newRow("no declaration") << Rss("", word.toUtf8());
        QTest::newRow("utf-8 BOM") << "\xEF\xBB\xBF" + Rss("<?xml version=\"1.0\"?>", word.toUtf8());
        // The mark wins over a wrong declaration.
        QTest::newRow("BOM over declaration")
            << "\xEF\xBB\xBF" + Rss("<?xml version=\"1.0\" encoding=\"windows-1251\"?>", word.toUtf8());
    }
    void encodings()
    {
        QFETCH(QByteArray, bytes);
        TFeed f;
        QString why;
        QVERIFY2(ReadFeed(bytes, f, &why), qPrintable(why));
        QCOMPARE(f.Title, QStringLiteral("Привет, ёж"));
        // value(0) gives a default item when the list is empty, so a lost item fails as an unequal
        // title and does not stop the whole run.
        QCOMPARE(f.Items.value(0).Title, QStringLiteral("Привет, ёж"));
    }

    // Each row pairs a document with a fragment of the expected reason. The fragment matters as
    // much as the refusal: it proves the document was turned down for the cause the row is about
    // and not for some other slip in it.
    void refused_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("reason");
        QTest::newRow("empty") << QByteArray() << QStringLiteral("empty");
        QTest::newRow("html page") << QByteArray("<!DOCTYPE HTML PUBLIC \"-//IETF//DTD HTML 2.0//EN\">\r\n<html><head>"
                                                 "<title>404 Not Found</title></head><body></body></html>")
                                   << QStringLiteral("expected");
        // Well-formed XML, so the parser has nothing to object to. It is refused for its root
        // element alone.
        QTest::newRow("other xml") << QByteArray("<?xml version=\"1.0\"?><account><x/></account>")
                                   << QStringLiteral("not a feed");
        QTest::newRow("cut") << QByteArray("<rss version=\"2.0\"><channel><title>T</title><item><title>a")
                             << QStringLiteral("premature");
        QTest::newRow("bad nesting") << QByteArray("<rss><channel><title>T</channel></title></rss>")
                                     << QStringLiteral("mismatch");
        QTest::newRow("junk after root") << QByteArray("<rss><channel/></rss><rss/>")
                                         << QStringLiteral("extra content");
        QTest::newRow("undeclared entity")
            << QByteArray("<rss><channel><title>&nbsp;</title></channel></rss>") << QStringLiteral("not declared");
        QTest::newRow("unknown encoding")
            << QByteArray("<?xml version=\"1.0\" encoding=\"x-no-such\"?><rss><channel/></rss>")
            << QStringLiteral("unknown encoding");
        // The whole name is taken, signs and all, not a later declaration.
        QTest::newRow("unknown name with every allowed sign")
            << QByteArray("<?xml version=\"1.0\" encoding=\"x:y_z.1-A\" encoding='utf-8'?><rss><channel/></rss>")
            << QStringLiteral("unknown encoding");
        // Reading &b; would give 100 letters "a" from ten references of ten each. The refusal is
        // for declaring entities at all, so even this small and harmless expansion is turned down.
        QTest::newRow("internal entity")
            << QByteArray("<!DOCTYPE rss [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">]>"
                          "<rss><channel><title>&b;</title></channel></rss>")
            << QStringLiteral("entity declarations");
        QTest::newRow("external entity")
            << QByteArray("<!DOCTYPE rss [<!ENTITY x SYSTEM "
                          "\"file:///etc/passwd\">]><rss><channel><title>&x;</title></channel></rss>")
            << QStringLiteral("entity declarations");
        // All 200 tags are closed again, so the document is well formed and only the depth limit
        // can refuse it. With rss, channel, item and description around them the nesting reaches
        // 204 levels.
        QByteArray deep = "<rss><channel><item><description>";
        for (int i = 0; i < 200; ++i)
            deep += "<b>";
        for (int i = 0; i < 200; ++i)
            deep += "</b>";
        QTest::newRow("too deep") << deep + "</description></item></channel></rss>" << QStringLiteral("too deep");
        QByteArray laughs = "<?xml version=\"1.0\"?><!DOCTYPE rss [<!ENTITY lol \"lol\">";
        // Each entity refers ten times to the one before it: lol1 holds ten &lol;, lol2 ten
        // &lol1;, and so on. Expanding &lol9; would give 10^9 copies of three letters, about 3 GB
        // from a document of around a kilobyte. The first entity has no number, hence the special
        // case for i equal to 1.
        for (int i = 1; i <= 9; ++i) {
            laughs += "<!ENTITY lol" + QByteArray::number(i) + " \"";
            for (int k = 0; k < 10; ++k)
                laughs += "&lol" + (i > 1 ? QByteArray::number(i - 1) : QByteArray()) + ";";
            laughs += "\">";
        }
        QTest::newRow("billion laughs") << laughs + "]><rss><channel><title>&lol9;</title></channel></rss>"
                                        << QStringLiteral("entity declarations");
        QTest::newRow("parameter entity to a local file")
            << QByteArray("<!DOCTYPE rss [<!ENTITY % p SYSTEM \"file:///etc/passwd\"> %p;]>"
                          "<rss><channel><title>root</title></channel></rss>")
            << QStringLiteral("entity declarations");
        // The DTD names a file that declares the entity: it is never read.
        const QByteArray dtd = QFile::encodeName(testenv::SourceDir() + QStringLiteral("/tests/news/data/leak.dtd"));
        // Unlike the rows above, this DOCTYPE declares no entity itself. With an outside DTD
        // named, XML does not oblige a parser that skips it to treat an unknown entity as an
        // error, so this is a separate case from the plain undeclared entity and expects different
        // wording.
        QTest::newRow("external DTD file")
            << "<!DOCTYPE rss SYSTEM \"file://" + dtd + "\"><rss><channel><title>&leak;</title></channel></rss>"
            << QStringLiteral("undeclared");
        QTest::newRow("external DTD file, public id") << "<!DOCTYPE rss PUBLIC \"-//x//y//EN\" \"" + dtd +
                                                             "\"><rss><channel><title>&leak;</title></channel></rss>"
                                                      << QStringLiteral("undeclared");
        // Far deeper than the limit, under the size cap: refused at the limit, not read to the end.
        QTest::newRow("a million levels")
            << "<rss>" + QByteArray("<b>").repeated(1000000) << QStringLiteral("too deep");
        // No tag is closed in this row or the one before it. A reader that went on to the end
        // would complain of a premature end, so the words "too deep" prove it stopped earlier. The
        // first nests tags outside any feed field, this one inside text being collected.
        QTest::newRow("a million levels in a title")
            << "<rss><channel><title>" + QByteArray("<i>").repeated(1000000) << QStringLiteral("too deep");
    }
    void refused()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, reason);
        TFeed f;
        QString why;
        QVERIFY(!ReadFeed(bytes, f, &why));
        QVERIFY2(why.contains(reason, Qt::CaseInsensitive), qPrintable(why));
        // Looks for text that could reach the title only if an entity was expanded or a file was
        // read. "root" is also the literal title in the parameter entity row, so that row shows
        // the title was not stored before the refusal.
        QVERIFY(!f.Title.contains(QLatin1String("aaaa")) && !f.Title.contains(QLatin1String("root")));
        QVERIFY(!f.Title.contains(QLatin1String("lol")) && !f.Title.contains(QLatin1String("LEAKED")));
    }

    void doctypeWithoutEntitiesIsRead()
    {
        TFeed f;
        // The counterpart of the external DTD rows: a DOCTYPE that names an outside DTD is no
        // ground for refusal while no entity depends on it. Old RSS 0.91 feeds commonly carry this
        // very line. The reason argument may be left out, as here.
        QVERIFY(ReadFeed("<?xml version=\"1.0\"?><!DOCTYPE rss PUBLIC \"-//Netscape Communications//DTD RSS 0.91//EN\" "
                         "\"http://my.netscape.com/publish/formats/rss-0.91.dtd\"><rss version=\"0.91\"><channel>"
                         "<title>T</title></channel></rss>",
                         f));
        QCOMPARE(f.Title, QStringLiteral("T"));
    }

    // A long document goes to the XML reader in slices: characters, tags
    // and references cut at a slice edge still come back whole.
    void longDocumentReadWhole_data()
    {
        QTest::addColumn<int>("shift");
        // Each shift puts 0 to 3 more bytes in front of the items and so moves everything behind
        // it against the slice edges. The text has characters of two and three bytes in UTF-8, so
        // an edge that misses the middle of one in one row can hit it in another.
        for (int shift = 0; shift < 4; ++shift)
            QTest::newRow(qPrintable(QStringLiteral("shift %1").arg(shift))) << shift;
    }
    void longDocumentReadWhole()
    {
        QFETCH(int, shift);
        const int count = 600;
        QByteArray xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?><rss version=\"2.0\"><channel><title>" +
                         QByteArray(shift, 'x') + "</title>";
        // The run of "y" grows from 0 to 96 and starts over, so items differ in length and edges
        // fall at different places in them. The description joins a CDATA section with escaped
        // text: for i equal to 2 it must come back as "<p>yy</p><i>".
        for (int i = 0; i < count; ++i)
            xml += "<item><title>" + QStringLiteral("Заголовок №%1 — ёж").arg(i).toUtf8() +
                   " &amp; &#1046;</title><description><![CDATA[<p>" + QByteArray(i % 97, 'y') +
                   "</p>]]>&lt;i&gt;</description><link>http://a.example/" + QByteArray::number(i) + "</link></item>";
        xml += "</channel></rss>";
        // Guards the test itself: if the items were made shorter, the document might fit in too
        // few slices to prove anything. An item takes 160 bytes or more, so 600 of them give at
        // least 96000 against the 65536 needed.
        QVERIFY(xml.size() > 4 * 16 * 1024);
        TFeed f;
        QString why;
        QVERIFY2(ReadFeed(xml, f, &why), qPrintable(why));
        QCOMPARE(f.Title, QString(shift, u'x'));
        QCOMPARE(f.Items.size(), count);
        for (int i = 0; i < count; ++i) {
            const TFeedItem &item = f.Items[i];
            // The reference &#1046; is the letter Ж, and &amp; is a plain ampersand. Both must
            // survive being cut in two by an edge.
            QCOMPARE(item.Title, QStringLiteral("Заголовок №%1 — ёж & Ж").arg(i));
            QCOMPARE(item.Description, "<p>" + QString(i % 97, u'y') + "</p><i>");
            QCOMPARE(item.Link, QStringLiteral("http://a.example/%1").arg(i));
        }
        // Cut anywhere past the first slice: refused, never half read as whole.
        QVERIFY(!ReadFeed(xml.left(xml.size() * 3 / 4), f, &why));
        QVERIFY2(why.contains(QLatin1String("premature"), Qt::CaseInsensitive), qPrintable(why));
    }

    void oversized()
    {
        // Well formed but over the cap: refused before any parsing.
        QByteArray big = "<rss version=\"2.0\"><channel><title>T</title><description>";
        // The filler alone is as long as the cap, so the tags around it push the document over.
        big += QByteArray(MaxFeedBytes, 'x');
        big += "</description></channel></rss>";
        QElapsedTimer t;
        t.start();
        TFeed f;
        QString why;
        QVERIFY(!ReadFeed(big, f, &why));
        QVERIFY(why.contains(QLatin1String("larger")));
        QVERIFY(f.Title.isEmpty());
        // Just under the cap is still read.
        QByteArray fits = "<rss version=\"2.0\"><channel><title>T</title><description>";
        // The tags around the filler take 87 bytes, so the document ends 113 bytes below the cap.
        // Keep the 200 larger than the markup if that is ever extended.
        fits += QByteArray(MaxFeedBytes - 200, 'x');
        fits += "</description></channel></rss>";
        QVERIFY(ReadFeed(fits, f));
        QCOMPARE(f.Title, QStringLiteral("T"));
    }

    // The rows fix one rule above all: date and time are returned as the clock in the text shows
    // them, and the zone is checked but not applied. In the EDT row, turning 23:59:59 into UTC
    // would give 03:59:59 on 11 June, so a conversion slipped in by mistake fails there at once.
    void dates_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QDate>("date");
        QTest::addColumn<QTime>("time");
        const auto row = [](const char *name, const char *text, QDate d, QTime t) {
            QTest::newRow(name) << QString::fromLatin1(text) << true << d << t;
        };
        // The invalid date and time only fill the columns, since every row needs all four. dates()
        // does not look at them when ok is false.
        const auto bad = [](const char *name, const char *text) {
            QTest::newRow(name) << QString::fromLatin1(text) << false << QDate() << QTime();
        };
        row("GMT", "Sun, 06 Nov 1994 08:49:37 GMT", QDate(1994, 11, 6), QTime(8, 49, 37));
        row("UT", "Sun, 06 Nov 1994 08:49:37 UT", QDate(1994, 11, 6), QTime(8, 49, 37));
        row("PST kept as written", "Tue, 10 Jun 2003 04:00:00 PST", QDate(2003, 6, 10), QTime(4, 0));
        row("EDT", "Tue, 10 Jun 2003 23:59:59 EDT", QDate(2003, 6, 10), QTime(23, 59, 59));
        row("military Z", "10 Jun 2003 04:00:00 Z", QDate(2003, 6, 10), QTime(4, 0));
        row("military A", "10 Jun 2003 04:00:00 A", QDate(2003, 6, 10), QTime(4, 0));
        row("numeric offset", "Mon, 14 Dec 2026 13:05:00 +0300", QDate(2026, 12, 14), QTime(13, 5));
        row("negative offset", "Mon, 14 Dec 2026 13:05:00 -0930", QDate(2026, 12, 14), QTime(13, 5));
        // Two-digit years fall on both sides of 2000: 04 is 2004 and 99 is 1999. No row tells
        // where between them the century changes.
        row("two-digit year 04", "Sat, 01 May 04 10:20:30 GMT", QDate(2004, 5, 1), QTime(10, 20, 30));
        row("two-digit year 99", "Fri, 31 Dec 99 23:00:00 GMT", QDate(1999, 12, 31), QTime(23, 0));
        row("no weekday", "01 May 2004 10:20:30 +0000", QDate(2004, 5, 1), QTime(10, 20, 30));
        row("no seconds", "Sat, 1 May 2004 10:20 +0400", QDate(2004, 5, 1), QTime(10, 20));
        row("no zone", "Sat, 01 May 2004 10:20:30", QDate(2004, 5, 1), QTime(10, 20, 30));
        // Text in brackets after the zone is accepted, while the "trailing junk" row below shows
        // that a bare word in the same place is not.
        row("zone comment", "Sat, 01 May 2004 10:20:30 +0400 (MSK)", QDate(2004, 5, 1), QTime(10, 20, 30));
        row("lower case", "sat, 01 may 2004 10:20:30 gmt", QDate(2004, 5, 1), QTime(10, 20, 30));
        row("ISO date", "2004-05-01", QDate(2004, 5, 1), QTime(0, 0));
        // Missing parts take their lowest value: the day becomes 1 and the time midnight.
        row("ISO year-month", "2004-05", QDate(2004, 5, 1), QTime(0, 0));
        row("ISO Z", "2004-05-01T10:20:30Z", QDate(2004, 5, 1), QTime(10, 20, 30));
        row("ISO offset", "2004-05-01T23:20:30+04:00", QDate(2004, 5, 1), QTime(23, 20, 30));
        // Fractions of a second are dropped, not rounded into the seconds or kept as milliseconds.
        // QTime compares those too, so a stray 450 would fail here.
        row("ISO fraction", "2004-05-01T10:20:30.45-05:00", QDate(2004, 5, 1), QTime(10, 20, 30));
        row("ISO no seconds", "2004-05-01T10:20+01:00", QDate(2004, 5, 1), QTime(10, 20));
        bad("garbage", "yesterday");
        bad("empty", "");
        bad("bad month", "Sat, 01 Foo 2004 10:20:30 GMT");
        bad("bad day", "Sat, 31 Feb 2004 10:20:30 GMT");
        bad("bad hour", "Sat, 01 May 2004 25:20:30 GMT");
        // An offset has to be plausible even though it does not change the result.
        bad("bad offset", "Sat, 01 May 2004 10:20:30 +9999");
        bad("trailing junk", "Sat, 01 May 2004 10:20:30 GMT extra");
        bad("ISO bad month", "2004-13-01");
        bad("ISO bad time", "2004-05-01T24:61:00Z");
        bad("not a weekday", "Xyz, 01 May 2004 10:20:30 GMT");
    }
    void dates()
    {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        QFETCH(QDate, date);
        QFETCH(QTime, time);
        TFeedDate d;
        QCOMPARE(ParseFeedDate(text, d), ok);
        // After a refusal the contents of d are not checked, so callers should rely on the return
        // value alone.
        if (ok) {
            QCOMPARE(d.Date, date);
            QCOMPARE(d.Time, time);
        }
    }
};

// The guiless main sets up a core application only, so the tests run on machines without a
// display. The moc output is included below because the Q_OBJECT class is defined in a source file
// and not in a header.
QTEST_GUILESS_MAIN(TestFeedReader)
#include "tst_feedreader.moc"
