/*
 * Turns the raw bytes of an RSS, RDF or Atom document into a TFeed. ReadFeed refuses oversized and
 * blank input, XmlBytesToUtf8 settles the encoding and removes the XML declaration, and
 * TFeedParser walks the result with a streaming reader. The parser's methods share one reader
 * position: whichever of them takes a child element must consume it up to its end tag, or the
 * caller's loop loses its place. An error stays in the reader and ends the loops, so Parse checks
 * for it after the walk. Dates keep the clock time as written; a zone is checked but not applied.
 */
#include "news/feedreader.h"

#include "news/codepages.h"
#include "news/markupescape.h"

#include <QRegularExpression>
#include <QStringDecoder>
#include <QXmlStreamReader>

#include <algorithm>

namespace {
// Namespace names are compared as exact strings; nothing is fetched from them.
const QString NsRss10 = QStringLiteral("http://purl.org/rss/1.0/");
const QString NsRss090 = QStringLiteral("http://my.netscape.com/rdf/simple/0.9/");
const QString NsRdf = QStringLiteral("http://www.w3.org/1999/02/22-rdf-syntax-ns#");
const QString NsDc = QStringLiteral("http://purl.org/dc/elements/1.1/");
const QString NsAtom = QStringLiteral("http://www.w3.org/2005/Atom");
const QString NsAtom03 = QStringLiteral("http://purl.org/atom/ns#");

using Tok = QXmlStreamReader::TokenType;

// Serves one document only, as the reader, fed_ and depth_ are never reset. It keeps a reference
// to the bytes, so they must outlive it.
class TFeedParser {
public:
    // utf8: the document as UTF-8, without its XML declaration.
    explicit TFeedParser(const QByteArray &utf8) : data_(utf8) { x_.setNamespaceProcessing(true); }

    // Fills feed while reading, so after a false return it may hold the format, titles and items
    // read before the error.
    bool Parse(TFeed &feed, QString &why)
    {
        // Reads past a DTD, comments and white space to the document element.
        if (!NextChild()) {
            why = Failure(QStringLiteral("no document element"));
            return false;
        }
        const QStringView name = x_.name();
        const QStringView ns = x_.namespaceUri();
        if (name == u"rss") {
            // Some publishers put the document in a default namespace of
            // their own; its children are then in that namespace too.
            rssNamespace_ = ns.toString();
            feed.Format = TFeedFormat::Rss;
            ReadRss(feed);
        } else if ((name == u"RDF" && ns == NsRdf) || x_.qualifiedName() == u"rdf:RDF") {
            // A root written with the literal prefix "rdf:RDF" is accepted even when the prefix is
            // bound to some other namespace.
            feed.Format = TFeedFormat::Rdf;
            ReadRss(feed);
        } else if (name == u"feed") {
            // The root's namespace is not checked. Under a foreign one AtomName matches none of
            // the children in it, and they are skipped.
            feed.Format = TFeedFormat::Atom;
            ReadAtom(feed);
        } else {
            why = QStringLiteral("not a feed: <%1>").arg(x_.qualifiedName());
            return false;
        }
        // Whatever follows the document element must still be well formed.
        while (!x_.atEnd())
            Read();
        if (x_.hasError()) {
            why = x_.errorString();
            return false;
        }
        return true;
    }

private:
    QString Failure(const QString &fallback) const { return x_.hasError() ? x_.errorString() : fallback; }

    // The one place that advances the reader, so the depth limit and the refusal of entities hold
    // for every method that reads.
    Tok Read()
    {
        // The first call finds no data and reports a premature end, the one error that more data
        // can cure. The loop then adds a slice and tries again; a slice may end inside a tag. Once
        // all bytes are in, the error stands, so a document that breaks off is refused.
        Tok t = x_.readNext();
        // The document goes in by slices: the reader's buffers stay small.
        while (t == Tok::Invalid && x_.error() == QXmlStreamReader::PrematureEndOfDocumentError &&
               fed_ < data_.size()) {
            const qsizetype n = std::min<qsizetype>(Slice, data_.size() - fed_);
            x_.addData(QByteArray(data_.constData() + fed_, n));
            fed_ += n;
            t = x_.readNext();
        }
        if (t == Tok::StartElement) {
            // Counted for skipped elements too, since Skip() reads through here.
            if (++depth_ > MaxFeedDepth)
                x_.raiseError(QStringLiteral("nested too deep"));
        } else if (t == Tok::EndElement) {
            --depth_;
        } else if (t == Tok::DTD) {
            // Entities are never expanded: no billion laughs, no outside files.
            if (!x_.entityDeclarations().isEmpty() || x_.text().contains(QLatin1String("<!ENTITY")))
                x_.raiseError(QStringLiteral("entity declarations are not accepted"));
        } else if (t == Tok::EntityReference) {
            // Predefined entities such as &amp; and numeric references arrive as characters and do
            // not come this way.
            x_.raiseError(QStringLiteral("undeclared entity"));
        }
        // Asked again instead of returning t: raiseError() makes the token Invalid, so a refused
        // start tag is not handed to the caller.
        return x_.tokenType();
    }

    // The next child element of the current one; false at its end tag.
    bool NextChild()
    {
        // Direct children only, provided the previous child was consumed whole; otherwise that
        // child's end tag would be taken for the parent's and the loop would stop early.
        while (!x_.atEnd()) {
            const Tok t = Read();
            if (t == Tok::StartElement)
                return true;
            if (t == Tok::EndElement)
                return false;
        }
        // An error or the end of input looks like "no more children", which lets the nested loops
        // unwind.
        return false;
    }

    // Consumes the current element with its end tag. On the start tag of <a><b/></a>, level goes
    // 1, 2, 1, 0.
    void Skip()
    {
        int level = 1;
        while (level > 0 && !x_.atEnd()) {
            const Tok t = Read();
            if (t == Tok::StartElement)
                ++level;
            else if (t == Tok::EndElement)
                --level;
        }
    }

    // The element's content. Plain text comes back unescaped (an RSS
    // description's escaped HTML is HTML again); content with child
    // elements (Atom xhtml, stray markup) comes back as markup.
    QString Text()
    {
        QString plain;
        QString markup;
        bool hasChildren = false;
        int level = 1;
        while (level > 0 && !x_.atEnd()) {
            switch (Read()) {
            case Tok::Characters:
                if (hasChildren)
                    markup += EscapeMarkup(x_.text());
                else
                    plain += x_.text();
                break;
            case Tok::StartElement: {
                if (!hasChildren) {
                    hasChildren = true;
                    // The text so far was kept unescaped. The result is markup from here on, so it
                    // is escaped once and carried over; otherwise a literal "<" in it would read
                    // as a tag.
                    markup = EscapeMarkup(plain);
                }
                ++level;
                markup += u'<';
                // The prefix is kept, but xmlns declarations are not among attributes() and are
                // not copied.
                markup += x_.qualifiedName();
                for (const QXmlStreamAttribute &a : x_.attributes()) {
                    markup += u' ';
                    markup += a.qualifiedName();
                    markup += QLatin1String("=\"");
                    markup += EscapeMarkup(a.value());
                    markup += u'"';
                }
                markup += u'>';
                break;
            }
            case Tok::EndElement:
                // The end tag that brings level to 0 is the element's own and no part of its
                // content.
                if (--level > 0) {
                    markup += QLatin1String("</");
                    markup += x_.qualifiedName();
                    markup += u'>';
                }
                break;
            default:
                // Comments and processing instructions are dropped.
                break;
            }
        }
        return (hasChildren ? markup : plain).trimmed();
    }

    // Matches names in no namespace, in RSS 1.0 or 0.90, or in the <rss> root's own. A title from
    // an extension namespace does not match and cannot take the place of the real one.
    bool RssName(QStringView want) const
    {
        const QStringView ns = x_.namespaceUri();
        return x_.name() == want &&
               (ns.isEmpty() || ns == NsRss10 || ns == NsRss090 || (!rssNamespace_.isEmpty() && ns == rssNamespace_));
    }
    bool DcDate() const { return x_.name() == u"date" && x_.namespaceUri() == NsDc; }

    // RDF puts items beside the channel, RSS 2.0 inside it, so both this loop and ReadRssChannel
    // collect them. They share one limit through feed.Items; items beyond it are skipped without
    // an error.
    void ReadRss(TFeed &feed)
    {
        while (NextChild()) {
            if (RssName(u"channel"))
                ReadRssChannel(feed);
            else if (RssName(u"item") && feed.Items.size() < MaxFeedItems)
                feed.Items.append(ReadRssItem());
            else
                Skip();
        }
    }

    void ReadRssChannel(TFeed &feed)
    {
        // The first of each element wins. Flags are used and not a test for empty text, so an
        // empty first title still counts and a second one is skipped.
        bool title = false, link = false, description = false;
        while (NextChild()) {
            if (!title && RssName(u"title")) {
                feed.Title = Text();
                title = true;
            } else if (!link && RssName(u"link")) {
                feed.Link = Text();
                link = true;
            } else if (!description && RssName(u"description")) {
                feed.Description = Text();
                description = true;
            } else if (RssName(u"item") && feed.Items.size() < MaxFeedItems) {
                feed.Items.append(ReadRssItem());
            } else {
                Skip();
            }
        }
    }

    TFeedItem ReadRssItem()
    {
        TFeedItem item;
        bool title = false, link = false, description = false;
        // Unlike the fields above, dates go by their text: an empty pubDate leaves room for a
        // later one.
        QString pubDate, dcDate;
        while (NextChild()) {
            if (!title && RssName(u"title")) {
                item.Title = Text();
                title = true;
            } else if (!link && RssName(u"link")) {
                item.Link = Text();
                link = true;
            } else if (!description && RssName(u"description")) {
                item.Description = Text();
                description = true;
            } else if (pubDate.isEmpty() && RssName(u"pubDate")) {
                pubDate = Text();
            } else if (dcDate.isEmpty() && DcDate()) {
                dcDate = Text();
            } else {
                Skip();
            }
        }
        // dc:date is tried only when pubDate is absent or cannot be parsed. ParseFeedDate writes
        // its result only on success, so with neither one Published keeps its initial value.
        if (!ParseFeedDate(pubDate, item.Published))
            ParseFeedDate(dcDate, item.Published);
        return item;
    }

    // Accepts Atom 1.0, Atom 0.3 and elements without a namespace.
    bool AtomName(QStringView want) const
    {
        const QStringView ns = x_.namespaceUri();
        return x_.name() == want && (ns.isEmpty() || ns == NsAtom || ns == NsAtom03);
    }

    // An alternate link: rel "alternate" or no rel at all.
    bool AlternateLink(QString &href)
    {
        // The attributes must be taken before Skip(), which moves the reader off the start tag.
        // Skip() runs whatever rel says, so the link is consumed in every case.
        const QXmlStreamAttributes a = x_.attributes();
        const QString rel = a.value(QLatin1String("rel")).toString().trimmed();
        href = a.value(QLatin1String("href")).toString().trimmed();
        Skip();
        return rel.isEmpty() || rel == QLatin1String("alternate");
    }

    void ReadAtom(TFeed &feed)
    {
        bool title = false, link = false, description = false;
        while (NextChild()) {
            QString href;
            if (!title && AtomName(u"title")) {
                feed.Title = Text();
                title = true;
            } else if (!description && (AtomName(u"subtitle") || AtomName(u"tagline"))) {
                feed.Description = Text();
                description = true;
            } else if (AtomName(u"link")) {
                // AlternateLink() must stand before !link, because it also consumes the element.
                // The other way round, a second link would stay unread and its end tag would end
                // this loop, losing the entries after it.
                if (AlternateLink(href) && !link) {
                    feed.Link = href;
                    link = true;
                }
            } else if (AtomName(u"entry") && feed.Items.size() < MaxFeedItems) {
                feed.Items.append(ReadAtomEntry());
            } else {
                Skip();
            }
        }
    }

    TFeedItem ReadAtomEntry()
    {
        TFeedItem item;
        bool title = false, link = false, hasSummary = false, hasContent = false;
        QString summary, content, published, updated;
        while (NextChild()) {
            QString href;
            if (!title && AtomName(u"title")) {
                item.Title = Text();
                title = true;
            } else if (AtomName(u"link")) {
                // The same order as in ReadAtom, for the same reason.
                if (AlternateLink(href) && !link) {
                    item.Link = href;
                    link = true;
                }
            } else if (!hasSummary && AtomName(u"summary")) {
                summary = Text();
                hasSummary = true;
            } else if (!hasContent && AtomName(u"content")) {
                content = Text();
                hasContent = true;
            } else if (published.isEmpty() && (AtomName(u"published") || AtomName(u"issued"))) {
                published = Text();
            } else if (updated.isEmpty() && (AtomName(u"updated") || AtomName(u"modified"))) {
                updated = Text();
            } else {
                Skip();
            }
        }
        // A summary wins even when it is empty; content is used only when the entry has no summary
        // element.
        item.Description = hasSummary ? summary : content;
        // The publication date comes first, the date of the last change is the fallback. "issued"
        // and "modified" are the Atom 0.3 names.
        if (!ParseFeedDate(published, item.Published))
            ParseFeedDate(updated, item.Published);
        return item;
    }

    static constexpr qsizetype Slice = 16 * 1024;
    const QByteArray &data_;
    // Bytes already given to the reader; at most data_.size(), as each slice is capped by what is
    // left.
    qsizetype fed_ = 0;
    QString rssNamespace_;
    QXmlStreamReader x_;
    // Elements open now, the document element included.
    int depth_ = 0;
};

// The encoding named in an XML declaration at the start of bytes.
QString DeclaredEncoding(const QByteArray &bytes)
{
    // A declaration counts only at the very first byte. An empty result is later read as UTF-8.
    if (!bytes.startsWith("<?xml"))
        return {};
    const qsizetype end = bytes.indexOf("?>");
    // WithoutDeclaration uses the same limit. The two must agree, or a declaration could be
    // removed without its encoding having been read.
    if (end < 0 || end > 512)
        return {};
    // encoding, "=", a quoted name of [A-Za-z0-9._:-], spaces allowed around
    // "=". Scanned by hand: every feed passes here (the service messages after
    // each sign-in), and a pattern would load pcre2's JIT compiler for it.
    const QByteArray head = bytes.left(end);
    const auto isSpace = [](char c) { return QChar::fromLatin1(c).isSpace(); };
    const auto isNameChar = [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
               c == ':' || c == '-';
    };
    const auto isQuote = [](char c) { return c == '"' || c == '\''; };
    // An "encoding" not followed by "=" and a quoted name is passed over, and the search goes on
    // one byte further.
    for (qsizetype at = head.indexOf("encoding"); at >= 0; at = head.indexOf("encoding", at + 1)) {
        qsizetype i = at + qsizetype(sizeof("encoding") - 1);
        while (i < head.size() && isSpace(head[i]))
            ++i;
        if (i >= head.size() || head[i] != '=')
            continue;
        ++i;
        while (i < head.size() && isSpace(head[i]))
            ++i;
        if (i >= head.size() || !isQuote(head[i]))
            continue;
        // In <?xml encoding="cp1251"?> the word is found at 6, "=" at 14 and the quote at 15; the
        // name runs from 16 to 22, six characters.
        const qsizetype name = ++i;
        while (i < head.size() && isNameChar(head[i]))
            ++i;
        // The name must not be empty and needs a closing quote, though not necessarily of the same
        // kind as the opening one.
        if (i > name && i < head.size() && isQuote(head[i]))
            return QString::fromLatin1(head.mid(name, i - name));
    }
    return QString();
}

QByteArray WithoutDeclaration(const QByteArray &bytes)
{
    if (!bytes.startsWith("<?xml"))
        return bytes;
    const qsizetype end = bytes.indexOf("?>");
    return end < 0 || end > 512 ? bytes : bytes.mid(end + 2);
}

// Takes the short or the full English name in any letter case, nothing between: "Sept" gives 0,
// which the caller treats as a bad date.
int MonthFromName(QStringView name)
{
    static const char *const names[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                        "jul", "aug", "sep", "oct", "nov", "dec"};
    static const char *const full[] = {"january", "february", "march",     "april",   "may",      "june",
                                       "july",    "august",   "september", "october", "november", "december"};
    for (int i = 0; i < 12; ++i)
        if (name.compare(QLatin1String(names[i]), Qt::CaseInsensitive) == 0 ||
            name.compare(QLatin1String(full[i]), Qt::CaseInsensitive) == 0)
            return i + 1;
    return 0;
}

bool IsWeekday(QStringView name)
{
    static const char *const names[] = {"mon", "tue", "wed", "thu", "fri", "sat", "sun"};
    static const char *const full[] = {"monday", "tuesday", "wednesday", "thursday", "friday", "saturday", "sunday"};
    for (int i = 0; i < 7; ++i)
        if (name.compare(QLatin1String(names[i]), Qt::CaseInsensitive) == 0 ||
            name.compare(QLatin1String(full[i]), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// ASCII digits only, so the text can go to toInt(); empty text is refused.
bool AllDigits(QStringView s)
{
    if (s.isEmpty())
        return false;
    for (const QChar c : s)
        if (c < u'0' || c > u'9')
            return false;
    return true;
}

bool AllLetters(QStringView s)
{
    if (s.isEmpty())
        return false;
    for (const QChar c : s)
        if (!((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z')))
            return false;
    return true;
}

bool ValidZone(const QString &zone)
{
    // "+0300" is hours 03 and minutes 00; "+2400" fails on the hours.
    if ((zone.startsWith(u'+') || zone.startsWith(u'-')) && zone.size() == 5 && AllDigits(QStringView(zone).mid(1)))
        return QStringView(zone).mid(1, 2).toInt() <= 23 && QStringView(zone).mid(3, 2).toInt() <= 59;
    // UT, GMT, the North American zones and the military letters are the
    // named ones; other alphabetic zones are read as an unknown zone, -0000.
    return AllLetters(zone) && zone.size() <= 5;
}
} // namespace

bool XmlBytesToUtf8(const QByteArray &bytes, QByteArray &utf8)
{
    // The reader gets UTF-8 with no declaration left to contradict the
    // encoding chosen here.
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        utf8 = WithoutDeclaration(bytes.mid(3));
        return true;
    }
    // In UTF-16 the declaration is made of two-byte units and cannot be found in the raw bytes, so
    // the text is converted first and the declaration cut afterwards. The result of DecodeXmlBytes
    // needs no test, as it returns true for these marks.
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        QString text;
        DecodeXmlBytes(bytes, text);
        utf8 = WithoutDeclaration(text.toUtf8());
        return true;
    }
    // The name is looked up in the original bytes, since the first argument no longer has the
    // declaration.
    return ToUtf8Named(WithoutDeclaration(bytes), DeclaredEncoding(bytes), utf8);
}

// A byte order mark outranks the declared encoding. Unlike XmlBytesToUtf8, this leaves the
// declaration in the text.
bool DecodeXmlBytes(const QByteArray &bytes, QString &text)
{
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        text = QString::fromUtf8(bytes.constData() + 3, bytes.size() - 3);
        return true;
    }
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        const bool little = bytes.startsWith("\xFF\xFE");
        QStringDecoder decoder(little ? QStringDecoder::Utf16LE : QStringDecoder::Utf16BE);
        text = decoder.decode(bytes.mid(2));
        return true;
    }
    return DecodeNamed(bytes, DeclaredEncoding(bytes), text);
}

bool ReadFeed(const QByteArray &bytes, TFeed &feed, QString *why)
{
    QString reason;
    bool ok = false;
    QByteArray utf8;
    // The size is tested before anything is scanned or converted. The blank test is also true for
    // zero bytes, so no data at all is reported as an empty document.
    if (bytes.size() > MaxFeedBytes)
        reason = QStringLiteral("document larger than %1 bytes").arg(MaxFeedBytes);
    else if (std::all_of(bytes.cbegin(), bytes.cend(), [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }))
        reason = QStringLiteral("empty document");
    else if (!XmlBytesToUtf8(bytes, utf8))
        reason = QStringLiteral("unknown encoding");
    else
        ok = TFeedParser(utf8).Parse(feed, reason);
    // Set on success too, to an empty string.
    if (why)
        *why = reason;
    return ok;
}

bool ParseRfc822Date(const QString &input, TFeedDate &out)
{
    QString s = input;
    // A trailing comment such as "(MSK)" carries nothing.
    const qsizetype paren = s.indexOf(u'(');
    if (paren >= 0)
        s.truncate(paren);
    s.replace(u',', u' ');
    // "Tue, 05 Mar 24 7:05 GMT" becomes six words and gives 5 March 2024, 07:05. Weekday, time and
    // zone may be missing; day, month and year may not.
    const QStringList t = s.split(u' ', Qt::SkipEmptyParts);
    int i = 0;
    if (i < t.size() && AllLetters(t[i])) {
        // The weekday must be a known word but is not compared with the date.
        if (!IsWeekday(t[i]))
            return false;
        ++i;
    }
    if (t.size() - i < 3)
        return false;
    const QString &dayText = t[i];
    const int month = MonthFromName(t[i + 1]);
    const QString &yearText = t[i + 2];
    i += 3;
    if (!AllDigits(dayText) || dayText.size() > 2 || month == 0 || !AllDigits(yearText) || yearText.size() < 2 ||
        yearText.size() > 4)
        return false;
    int year = yearText.toInt();
    // Two digits: 49 is 2049 and 50 is 1950. Three digits count from 1900, so 104 is 2004.
    if (yearText.size() == 2)
        year += year < 50 ? 2000 : 1900;
    else if (yearText.size() == 3)
        year += 1900;
    QTime time(0, 0);
    if (i < t.size()) {
        const QStringList hms = t[i].split(u':');
        if (hms.size() < 2 || hms.size() > 3)
            return false;
        // Only the hour may have a single digit.
        for (int k = 0; k < hms.size(); ++k)
            if (!AllDigits(hms[k]) || hms[k].size() > 2 || (k > 0 && hms[k].size() != 2))
                return false;
        const int hour = hms[0].toInt();
        const int minute = hms[1].toInt();
        int second = hms.size() == 3 ? hms[2].toInt() : 0;
        // QTime has no second 60, so the date would be refused without this.
        if (second == 60) // a leap second
            second = 59;
        time = QTime(hour, minute, second);
        if (!time.isValid())
            return false;
        ++i;
        if (i < t.size()) {
            if (!ValidZone(t[i]))
                return false;
            ++i;
        }
    }
    // Words left over after the zone make the whole date invalid.
    if (i != t.size())
        return false;
    const QDate date(year, month, dayText.toInt());
    if (!date.isValid())
        return false;
    out = {date, time};
    return true;
}

bool ParseIsoDate(const QString &input, TFeedDate &out)
{
    // Each part needs the one before it: "2024", "2024-03", "2024-03-05" and "2024-03-05T07:05Z"
    // all match. Hours need minutes, and a fraction of a second is accepted but dropped.
    static const QRegularExpression re(
        QStringLiteral("^(\\d{4})(?:-(\\d{2})(?:-(\\d{2})(?:[Tt ](\\d{2}):(\\d{2})(?::(\\d{2})(?:[.,]\\d+)?)?"
                       "\\s*([Zz]|[+-]\\d{2}(?::?\\d{2})?)?)?)?)?$"));
    const QRegularExpressionMatch m = re.match(input.trimmed());
    if (!m.hasMatch())
        return false;
    const int year = m.captured(1).toInt();
    // A missing month or day counts as 1, so "2024-03" is 1 March 2024.
    const int month = m.capturedLength(2) ? m.captured(2).toInt() : 1;
    const int day = m.capturedLength(3) ? m.captured(3).toInt() : 1;
    const QDate date(year, month, day);
    QTime time(0, 0);
    if (m.capturedLength(4)) {
        time = QTime(m.captured(4).toInt(), m.captured(5).toInt(), m.capturedLength(6) ? m.captured(6).toInt() : 0);
        const QString zone = m.captured(7);
        // "Z" alone needs no check. "+03:00" becomes "0300" and is tested as 03 and 00; "+03" has
        // hours only.
        if (zone.size() > 1) {
            const QString digits = QString(zone.mid(1)).remove(u':');
            if (digits.left(2).toInt() > 23 || (digits.size() == 4 && digits.mid(2).toInt() > 59) ||
                (digits.size() != 2 && digits.size() != 4))
                return false;
        }
    }
    // The pattern checks digits, not ranges, so a month 13 or an hour 25 is caught here.
    if (!date.isValid() || !time.isValid())
        return false;
    out = {date, time};
    return true;
}

bool ParseFeedDate(const QString &text, TFeedDate &out)
{
    const QString s = text.trimmed();
    if (s.isEmpty())
        return false;
    // Four leading digits mean a year and so the ISO form; "05 Mar 2024" has a space in third
    // place and goes to the other parser. The length is tested before the later characters are
    // touched.
    return s.at(0).isDigit() && s.size() >= 4 && s.at(1).isDigit() && s.at(2).isDigit() && s.at(3).isDigit()
               ? ParseIsoDate(s, out)
               : ParseRfc822Date(s, out);
}
