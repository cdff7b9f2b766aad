/*
 * Turns the HTML of a page into markup that QTextDocument draws much as a browser would.
 * ViewMarkup runs the tokenizer, which goes through the page once and hands start tags, end tags
 * and text to the tree builder. The builder keeps a stack of open elements, and that stack decides
 * where new content goes and which elements a tag closes. When the page ends, the tree is written
 * back as markup, after the style sheets in its head have been read for table widths and heading
 * sizes. Nodes are named by their index in one vector and stack entries by their position, with -1
 * for none.
 */
#include "widgets/pagemarkup.h"

#include <QHash>
#include <QRegularExpression>

#include <algorithm>
#include <tuple>
#include <vector>

namespace {
// What the parser needs to know of an element, as bits, since one name can have several. "table"
// has Special, Boundary, Container and TableBox, but not ClosesP: whether it ends a paragraph
// depends on quirks mode, which Start decides.
enum : unsigned {
    // Has no content: such an element is attached to the tree but not pushed on the stack, and is
    // written without an end tag.
    Void = 1u << 0,
    Special = 1u << 1,   // stops the search for an unknown end tag
    Boundary = 1u << 2,  // ends a scope: an end tag does not reach past it
    Container = 1u << 3, // counts against MaxViewNesting
    // Its start tag first ends an open paragraph. IsBlock also uses this bit to tell blocks from
    // inline elements.
    ClosesP = 1u << 4,
    // Its end tag goes through EndFormatting, which reopens other formatting that was closed along
    // with it.
    Formatting = 1u << 5,
    Heading = 1u << 6,
    HeadOnly = 1u << 7,
    Dropped = 1u << 8, // with all it holds
    // The tokenizer takes all up to the element's own end tag as plain text, so tags inside it do
    // not reach the tree.
    RawText = 1u << 9,
    TableBox = 1u << 10, // text or a tag that has no place here goes before the table
    // Opened by StartTablePart, which supplies a missing section or row. Ignored when no table is
    // open.
    TablePart = 1u << 11,
};

// Built on first use and shared from then on. Names must be lower case, as the tokenizer makes
// them.
const QHash<QString, unsigned> &FlagTable()
{
    static const QHash<QString, unsigned> table = [] {
        QHash<QString, unsigned> t;
        const auto add = [&t](std::initializer_list<const char *> names, unsigned flags) {
            // The groups overlap, so bits are added to those a name already has: "li" ends up with
            // Special and ClosesP.
            for (const char *n : names)
                t[QLatin1String(n)] |= flags;
        };
        add({"area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta", "param", "source", "track",
             "wbr", "basefont", "bgsound", "keygen", "frame", "image"},
            Void);
        add({"address",    "applet",  "area",   "article", "aside",     "base",     "basefont", "bgsound",
             "blockquote", "body",    "br",     "button",  "caption",   "center",   "col",      "colgroup",
             "dd",         "details", "dir",    "div",     "dl",        "dt",       "embed",    "fieldset",
             "figcaption", "figure",  "footer", "form",    "frame",     "frameset", "h1",       "h2",
             "h3",         "h4",      "h5",     "h6",      "head",      "header",   "hgroup",   "hr",
             "html",       "iframe",  "img",    "input",   "keygen",    "li",       "link",     "listing",
             "main",       "marquee", "menu",   "meta",    "nav",       "noembed",  "noframes", "noscript",
             "object",     "ol",      "p",      "param",   "plaintext", "pre",      "script",   "section",
             "select",     "source",  "style",  "summary", "table",     "tbody",    "td",       "template",
             "textarea",   "tfoot",   "th",     "thead",   "title",     "tr",       "track",    "ul",
             "wbr",        "xmp"},
            Special);
        add({"applet", "caption", "html", "table", "td", "th", "marquee", "object", "template"}, Boundary);
        add({"table", "ul", "ol", "dl", "menu", "dir", "blockquote", "div", "center", "fieldset"}, Container);
        add({"address",  "article",    "aside",   "blockquote", "center", "details", "dialog", "dir",  "div",  "dl",
             "fieldset", "figcaption", "figure",  "footer",     "form",   "header",  "hgroup", "main", "menu", "nav",
             "ol",       "p",          "section", "summary",    "ul",     "h1",      "h2",     "h3",   "h4",   "h5",
             "h6",       "pre",        "listing", "hr",         "li",     "dd",      "dt",     "xmp"},
            ClosesP);
        add({"a", "b", "big", "code", "em", "font", "i", "nobr", "s", "small", "strike", "strong", "tt", "u"},
            Formatting);
        add({"h1", "h2", "h3", "h4", "h5", "h6"}, Heading);
        add({"meta", "link", "style", "base", "title"}, HeadOnly);
        add({"script", "noscript", "template", "iframe", "noembed", "noframes"}, Dropped);
        add({"script", "noscript", "template", "iframe", "noembed", "noframes", "style", "title", "textarea", "xmp"},
            RawText);
        add({"table", "tbody", "thead", "tfoot", "tr"}, TableBox);
        add({"tbody", "thead", "tfoot", "tr", "td", "th", "caption"}, TablePart);
        return t;
    }();
    return table;
}

// An unknown name has no bits and is handled as a plain inline element, like span.
unsigned FlagsOf(const QString &name)
{
    return FlagTable().value(name, 0);
}

// True for empty text too. Text still has its entities here, so "&nbsp;" counts as content and
// keeps its line.
bool IsBlank(QStringView text)
{
    return std::all_of(text.begin(), text.end(),
                       [](QChar c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f'; });
}

// Prepares a value for double quotes. An ampersand is left alone because the value still has the
// entities of the page, and "&amp;" would otherwise become "&amp;amp;". AttributeOf relies on the
// quote being replaced: it takes the next quote as the end of the value.
QString AttributeText(QStringView value)
{
    QString out;
    out.reserve(value.size());
    for (const QChar c : value) {
        if (c == u'"')
            out += QLatin1String("&quot;");
        else if (c == u'<')
            out += QLatin1String("&lt;");
        else if (c == u'>')
            out += QLatin1String("&gt;");
        else
            out += c;
    }
    return out;
}

// Names arrive in lower case. One with other characters, such as a quote or "<", would break the
// tag when written back, so MergeAttributes leaves it out.
bool IsPlainAttributeName(QStringView name)
{
    if (name.isEmpty())
        return false;
    return std::all_of(name.begin(), name.end(), [](QChar c) {
        return (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'-' || c == u'_' || c == u':' || c == u'.';
    });
}

struct TAttribute {
    QString Name;
    QString Value;
};

// An element or a run of text. Parent and Kids are indexes into the builder's nodes_, which stay
// good when that vector grows, as pointers would not.
struct TNode {
    QString Name; // empty for text
    // Ready to write, each attribute with a space before it, as in ` border="0" width="100%"`.
    QString Attributes;
    QString Text;
    std::vector<int> Kids;
    int Parent = -1;
};

// Style rules, read only for what QTextDocument takes from attributes or
// draws otherwise than a browser: a table's width and a heading's size.
// Selectors of types, classes and ids, alone or as descendants; a rule with
// anything else is left to QTextDocument.
struct TCompound {
    QString Type; // empty: any
    // An element must have all of these.
    QStringList Classes;
    QString Id;
};

// One declaration under one selector. A rule with two selectors and two wanted properties becomes
// four of these.
struct TStyleRule {
    std::vector<TCompound> Chain; // the subject last
    // An id counts 10000, a class 100 and a type 1, summed over the chain: "div.note #top" gives 1
    // + 100 + 10000 = 10101.
    int Specificity = 0;
    // The position among all rules read. Of two otherwise equal rules the later one wins.
    int Order = 0;
    QString Property;
    QString Value;
    bool Important = false;
};

QString StripCssComments(const QString &css)
{
    QString out;
    out.reserve(css.size());
    for (qsizetype i = 0; i < css.size(); ++i) {
        if (css.at(i) == u'/' && i + 1 < css.size() && css.at(i + 1) == u'*') {
            const qsizetype end = css.indexOf(QLatin1String("*/"), i + 2);
            if (end < 0)
                break;
            // On the closing slash, which the loop's own step then passes.
            i = end + 1;
            out += u' ';
            continue;
        }
        out += css.at(i);
    }
    return out;
}

bool IsNameChar(QChar c)
{
    return c.isLetterOrNumber() || c == u'-' || c == u'_';
}

// Reads one selector part without spaces: a type or "*", if any, then classes and ids. "td.a#b"
// gives type td, class a and id b. It adds to the specificity it is given, so the parts of a chain
// sum up; after a false return that sum is incomplete and the rule must be dropped.
bool ParseCompound(QStringView text, TCompound &out, int &specificity)
{
    qsizetype i = 0;
    const auto name = [&] {
        const qsizetype from = i;
        while (i < text.size() && IsNameChar(text.at(i)))
            ++i;
        return text.mid(from, i - from).toString();
    };
    if (i < text.size() && text.at(i) == u'*') {
        ++i;
    } else if (i < text.size() && IsNameChar(text.at(i))) {
        out.Type = name().toLower();
        specificity += 1;
    }
    while (i < text.size()) {
        const QChar c = text.at(i++);
        const QString n = name();
        // A mark without a name after it, as in "td.", spoils the whole part.
        if (n.isEmpty())
            return false;
        if (c == u'.') {
            out.Classes << n;
            specificity += 100;
        } else if (c == u'#') {
            out.Id = n;
            specificity += 10000;
        } else {
            return false;
        }
    }
    return !text.isEmpty();
}

bool ParseSelector(QStringView text, TStyleRule &rule)
{
    // Runs of white space, line breaks included, become one space, so the split below gives no
    // empty parts.
    const QString plain = text.toString().simplified();
    if (plain.isEmpty())
        return false;
    // One of these marks refuses the whole selector. Leaving out just the condition would make the
    // rule match too much: "table:hover" would apply to each table.
    for (const QChar c : plain)
        if (c == u'>' || c == u'+' || c == u'~' || c == u'[' || c == u':' || c == u'(' || c == u'\\')
            return false;
    for (const QString &part : plain.split(u' ')) {
        TCompound compound;
        if (!ParseCompound(part, compound, rule.Specificity))
            return false;
        rule.Chain.push_back(std::move(compound));
    }
    return true;
}

// Appends the rules of css that set one of properties.
void ReadStyleRules(const QString &source, const QStringList &properties, std::vector<TStyleRule> &rules)
{
    // Comments go first, since a brace inside one would upset the search for blocks.
    const QString css = StripCssComments(source);
    qsizetype i = 0;
    while (i < css.size()) {
        const qsizetype open = css.indexOf(u'{', i);
        if (open < 0)
            break;
        const QStringView prelude = QStringView(css).mid(i, open - i).trimmed();
        qsizetype close = css.indexOf(u'}', open);
        // A block left open runs to the end of the sheet.
        if (close < 0)
            close = css.size();
        if (prelude.startsWith(u'@')) {
            // An at-rule's block, nested blocks and all, is QTextDocument's.
            int depth = 0;
            // Starts on the opening brace itself, so the depth is 1 after the first step and
            // returns to 0 at the brace that matches it.
            qsizetype j = open;
            for (; j < css.size(); ++j) {
                if (css.at(j) == u'{')
                    ++depth;
                else if (css.at(j) == u'}' && --depth == 0)
                    break;
            }
            i = j + 1;
            continue;
        }
        const QString body = css.mid(open + 1, close - open - 1);
        i = close + 1;
        // Each property with its value and whether it is important, kept in the order of the block
        // so that a later declaration gets the higher Order.
        std::vector<std::pair<QString, std::pair<QString, bool>>> declarations;
        for (const QString &d : body.split(u';')) {
            const qsizetype colon = d.indexOf(u':');
            if (colon < 0)
                continue;
            const QString property = d.left(colon).trimmed().toLower();
            if (!properties.contains(property))
                continue;
            QString value = d.mid(colon + 1).trimmed();
            // "640px !important" is split into the value "640px" and the important flag.
            const qsizetype bang = value.indexOf(u'!');
            const bool important = bang >= 0 && value.mid(bang + 1).trimmed().compare(QLatin1String("important"),
                                                                                      Qt::CaseInsensitive) == 0;
            if (bang >= 0)
                value = value.left(bang).trimmed();
            declarations.push_back({property, {value.toLower(), important}});
        }
        if (declarations.empty())
            continue;
        // Each selector of a list has a specificity of its own. One that can't be read is skipped
        // and the others still count.
        for (const QString &selector : prelude.toString().split(u',')) {
            TStyleRule rule;
            if (!ParseSelector(selector, rule))
                continue;
            for (const auto &[property, value] : declarations) {
                TStyleRule r = rule;
                // The vector is shared by the sheets of a page, so the numbers go on rising from
                // one sheet to the next.
                r.Order = int(rules.size());
                r.Property = property;
                r.Value = value.first;
                r.Important = value.second;
                rules.push_back(std::move(r));
            }
        }
    }
}

// A length QTextDocument takes as a table's width attribute: "640" or "100%".
QString WidthAttribute(const QString &value)
{
    // Values arrive in lower case. "640px" gives "640" and "100%" stays. "20em" gives nothing, and
    // so does "640", since a CSS length needs a unit unless it is 0.
    static const QRegularExpression length(QStringLiteral("^(\\d+(?:\\.\\d+)?)(px|%)?$"));
    const QRegularExpressionMatch m = length.match(value);
    if (!m.hasMatch() || (m.captured(2).isEmpty() && m.captured(1) != QLatin1String("0")))
        return QString();
    return m.captured(2) == QLatin1String("%") ? m.captured(1) + u'%' : m.captured(1);
}

// True for "14pt" or "18.5px". Sizes such as "1.5em", "120%" or "large" depend on something else
// and do not count.
bool IsAbsoluteFontSize(const QString &value)
{
    static const QRegularExpression size(QStringLiteral("^\\d+(?:\\.\\d+)?(pt|px)$"));
    return size.match(value).hasMatch();
}

// Written in lower case for the comparison in FamiliesForView. They stand for a kind of font, so
// no font of that name is looked up.
const QStringList GenericFamilies{QStringLiteral("serif"),   QStringLiteral("sans-serif"), QStringLiteral("monospace"),
                                  QStringLiteral("cursive"), QStringLiteral("fantasy"),    QStringLiteral("system-ui")};

// Takes out the families that hasFontFamily does not know. When Foo is missing, "Foo, Verdana,
// serif" becomes "Verdana, serif". Names that stay keep their quotes.
QString FamiliesForView(const QString &value, const std::function<bool(const QString &)> &hasFontFamily)
{
    QString list = value;
    QString tail;
    // "!important" is set aside and put back at the end. Otherwise the last family would read
    // "serif !important" and match nothing.
    const qsizetype bang = list.indexOf(u'!');
    if (bang >= 0) {
        tail = u' ' + list.mid(bang).trimmed();
        list = list.left(bang);
    }
    QStringList kept;
    const QStringList names = list.split(u',');
    for (const QString &raw : names) {
        QString name = raw.trimmed();
        if (name.size() >= 2 && (name.front() == u'"' || name.front() == u'\'') && name.back() == name.front())
            name = name.mid(1, name.size() - 2);
        if (name.isEmpty())
            continue;
        if (GenericFamilies.contains(name.toLower()) || hasFontFamily(name))
            kept << raw.trimmed();
    }
    // With no family left the value stays as it was, so the declaration does not become empty.
    // With none removed, its own spacing is kept.
    if (kept.isEmpty() || kept.size() == names.size())
        return value;
    return kept.join(QLatin1String(", ")) + tail;
}

// Where new content goes: appended to Node, or put in front of Before.
struct TPlace {
    int Node = -1;
    // -1 to append.
    int Before = -1;
};

// An entry of the stack of open elements. A flattened element has an entry although it has no
// node, so its end tag still finds its match.
struct TOpen {
    QString Name;
    unsigned Flags = 0;
    int Node = -1; // -1: flattened, its content goes to Place
    // For an element with a node, the end of that node. For a flattened one, the place where it
    // was opened, so its content lands in what surrounds it.
    TPlace Place;
};

// The tree a browser builds, for what the view shows: tables, lists,
// paragraphs and text formatting. Forms, frames and scripts have no part.
class TTreeBuilder {
public:
    // Puts html and body at positions 0 and 1 of the stack, where Pop leaves them, so the stack is
    // not empty while tags come in. The head is not pushed: style, title and link nodes are
    // attached to it directly. The context is kept by reference and must outlive the builder.
    TTreeBuilder(bool quirks, const TViewContext &context) : quirks_(quirks), context_(context)
    {
        html_ = NewNode(QStringLiteral("html"));
        head_ = NewNode(QStringLiteral("head"));
        body_ = NewNode(QStringLiteral("body"));
        Attach({html_, -1}, head_);
        Attach({html_, -1}, body_);
        Push(QStringLiteral("html"), html_, {html_, -1});
        Push(QStringLiteral("body"), body_, {body_, -1});
    }

    // Takes a start tag. Elements that the tag ends by implication are popped first and the new
    // one is placed after that, because InsertionPlace looks at the top of the stack.
    void Start(const QString &name, const std::vector<TAttribute> &attributes)
    {
        const unsigned flags = FlagsOf(name);
        if (name == QLatin1String("html") || name == QLatin1String("body")) {
            // A second html or body tag opens nothing. It can add attributes the element does not
            // have yet.
            MergeAttributes(name == QLatin1String("html") ? html_ : body_, attributes);
            return;
        }
        // These make no node and open nothing. What follows them is handled as if the tag were not
        // there.
        if (name == QLatin1String("head") || name == QLatin1String("frameset") || name == QLatin1String("frame") ||
            name == QLatin1String("col") || name == QLatin1String("colgroup") || name == QLatin1String("meta") ||
            name == QLatin1String("base"))
            return;
        if (name == QLatin1String("link")) {
            // Style sheets apply wherever they stand.
            const int n = NewNode(name, attributes);
            Attach({head_, -1}, n);
            return;
        }
        if (flags & TablePart) {
            StartTablePart(name, attributes);
            return;
        }
        if (name == QLatin1String("table")) {
            // True when the innermost table has no open cell or caption. With html, body, table,
            // tbody and tr open, t is 2 and LastCell() is -1, so the stack goes back to html and
            // body and the new table follows the old one. The call below then looks at the table
            // around it, if there is one.
            const int t = Last(QStringLiteral("table"));
            if (t >= 0 && t >= LastCell()) {
                // A table started where a row or cell was due ends the one before.
                PopTo(t);
                Start(name, attributes);
                return;
            }
            // In quirks mode a table may stand inside a paragraph; otherwise it ends one.
            if (!quirks_)
                CloseP();
            // Keeps room for the four levels of table, section, row and cell, since StartTablePart
            // does not check the depth for its parts. With a limit of 100, a table at depth 95 can
            // still reach 99, and one at 96 is flattened.
            Insert(name, attributes, flags, real_ + 4 >= MaxViewElementDepth || tables_ >= MaxViewTableNesting);
            return;
        }
        if (name == QLatin1String("li")) {
            // Ends the item before it in the same list. In "<li>a<ul><li>b" the inner ul stands
            // above the first li, so that one stays open.
            if (Last(name) > std::max({LastBoundary(), Last(QStringLiteral("ul")), Last(QStringLiteral("ol"))}))
                PopTo(Last(name));
        } else if (name == QLatin1String("dd") || name == QLatin1String("dt")) {
            // A term ends an open description and the other way round, within the same dl.
            const int open = std::max(Last(QStringLiteral("dd")), Last(QStringLiteral("dt")));
            if (open > std::max(LastBoundary(), Last(QStringLiteral("dl"))))
                PopTo(open);
        } else if (name == QLatin1String("a") || name == QLatin1String("nobr")) {
            // These do not nest: a second one ends the first, and other formatting open inside it
            // goes on.
            if (Last(name) > LastBoundary())
                EndFormatting(name);
        }
        if (flags & ClosesP)
            CloseP();
        // A heading directly inside another ends it. One with some other element in between does
        // not.
        if ((flags & Heading) && (stack_.back().Flags & Heading))
            Pop();
        if (flags & Void) {
            // This also moves an image or a break placed between table rows to the front of the
            // table.
            const TPlace place = InsertionPlace();
            Attach(place, NewNode(name, attributes));
            return;
        }
        Insert(name, attributes, flags, false);
    }

    // Takes an end tag. The tests compare stack positions: an element is closed only when it
    // stands above the entry that ends its scope. Last gives -1 for a name that is not open, which
    // fails each of these tests, so a stray end tag changes nothing.
    void End(const QString &name)
    {
        const unsigned flags = FlagsOf(name);
        if (name == QLatin1String("html") || name == QLatin1String("body") || name == QLatin1String("head"))
            return;
        // "</br>" makes a line break, as in a browser.
        if (name == QLatin1String("br")) {
            Start(name, {});
            return;
        }
        if (name == QLatin1String("p")) {
            if (Last(name) > std::max(LastBoundary(), Last(QStringLiteral("button"))))
                PopTo(Last(name));
            return;
        }
        if (flags & TablePart) {
            // Within its table only.
            if (Last(name) > Last(QStringLiteral("table")))
                PopTo(Last(name));
            return;
        }
        if (name == QLatin1String("table")) {
            // Closes open cells and all else inside the table. There is no test against
            // LastBoundary() here, because the table is itself a boundary and the test could not
            // succeed.
            if (Last(name) >= 0)
                PopTo(Last(name));
            return;
        }
        if (flags & Heading) {
            // The end tag of one level closes an open heading of another: "<h2>Title</h3>" ends
            // the h2.
            int open = -1;
            for (const char *h : {"h1", "h2", "h3", "h4", "h5", "h6"})
                open = std::max(open, Last(QLatin1String(h)));
            if (open > LastBoundary())
                PopTo(open);
            return;
        }
        if (name == QLatin1String("li")) {
            if (Last(name) > std::max({LastBoundary(), Last(QStringLiteral("ul")), Last(QStringLiteral("ol"))}))
                PopTo(Last(name));
            return;
        }
        if (flags & Formatting) {
            EndFormatting(name);
            return;
        }
        if (flags & Special) {
            if (Last(name) > LastBoundary())
                PopTo(Last(name));
            return;
        }
        // An inline or unknown end tag does not reach past a Special element. In
        // "<span><div></span>" the div is at 3 and the span at 2, so the tag is ignored and both
        // stay open.
        if (Last(name) > (special_.empty() ? -1 : special_.back()))
            PopTo(Last(name));
    }

    // The text is markup already: its entities are as in the page and a bare "<" has been replaced
    // by the tokenizer.
    void Text(const QString &text)
    {
        if (text.isEmpty())
            return;
        // White space between the parts of a table would otherwise be put in front of it.
        if ((stack_.back().Flags & TableBox) && IsBlank(text))
            return;
        AddText(InsertionPlace(), text);
    }

    // The text of a style or title element, which goes to the head.
    void HeadText(const QString &name, const QString &text)
    {
        const int n = NewNode(name);
        Attach({head_, -1}, n);
        AddText({n, -1}, text);
    }

    // To be called once, after the last tag, since reading the sheets again would add their rules
    // twice. Elements still open need no closing: the output follows the tree, not the stack.
    QString Write()
    {
        // Has to come before WriteNode, which uses both the rules and the sheet texts.
        ReadStyleSheets();
        QString out;
        out.reserve(1024 + textSize_);
        WriteNode(html_, out);
        return out;
    }

private:
    // Nodes are added and not removed, so an index stays good. A reference does not survive the
    // adding of a node.
    std::vector<TNode> nodes_;
    std::vector<TOpen> stack_;
    // Where each name stands on the stack, bottom to top.
    QHash<QString, std::vector<int>> at_;
    // Stack positions of the open Special and Boundary entries, the nearest one last. Push and Pop
    // keep these lists, at_ and the counters in step with stack_.
    std::vector<int> special_;
    std::vector<int> boundary_;
    // Flattened entries count here and in tables_, since both go by name and flags. real_ leaves
    // them out.
    int containers_ = 0;
    int tables_ = 0;
    // Entries that are elements of the tree, not flattened.
    int real_ = 0;
    qsizetype textSize_ = 0;
    int html_ = -1;
    int head_ = -1;
    int body_ = -1;
    bool quirks_ = false;
    const TViewContext &context_;
    // The text of each style sheet in the head, by its node, as the view gets it.
    QHash<int, QString> sheets_;
    // From the sheets of the head in page order, for table widths and heading sizes.
    std::vector<TStyleRule> rules_;
    // The elements from the root to the one being written.
    mutable std::vector<int> path_;

    // Reads a value back from the written form. The quotes inside values are "&quot;", so the key
    // with its real quote can't turn up inside another value. The three replacements of
    // AttributeText are undone; other entities stay as in the page. An absent attribute gives a
    // null string.
    static QString AttributeOf(const TNode &node, QLatin1String name)
    {
        const QString key = QLatin1String(" ") + name + QLatin1String("=\"");
        const qsizetype at = node.Attributes.indexOf(key);
        if (at < 0)
            return QString();
        const qsizetype from = at + key.size();
        const qsizetype end = node.Attributes.indexOf(u'"', from);
        QString value = node.Attributes.mid(from, end < 0 ? -1 : end - from);
        value.replace(QLatin1String("&quot;"), QLatin1String("\""));
        value.replace(QLatin1String("&lt;"), QLatin1String("<"));
        value.replace(QLatin1String("&gt;"), QLatin1String(">"));
        return value;
    }

    // Without a font check in the context the sheet is passed on unchanged.
    QString SheetForView(const QString &css) const
    {
        return context_.HasFontFamily ? StyleSheetForView(css, context_.HasFontFamily) : css;
    }

    // rel is a list of words in any case, so rel="StyleSheet" counts. With no loader in the
    // context, no link is taken as a sheet.
    bool IsLinkedSheet(const TNode &node) const
    {
        return context_.LoadStyleSheet && node.Name == QLatin1String("link") &&
               AttributeOf(node, QLatin1String("rel"))
                   .split(u' ', Qt::SkipEmptyParts)
                   .contains(QLatin1String("stylesheet"), Qt::CaseInsensitive);
    }

    void ReadStyleSheets()
    {
        const QStringList properties{QStringLiteral("width"), QStringLiteral("font-size")};
        // The kids of the head stand in page order, which gives the rules the order the cascade
        // needs.
        for (const int k : nodes_[size_t(head_)].Kids) {
            const TNode &node = nodes_[size_t(k)];
            QString css;
            if (node.Name == QLatin1String("style")) {
                for (const int t : node.Kids)
                    css += nodes_[size_t(t)].Text;
            } else if (IsLinkedSheet(node)) {
                // Its text ends where a style element's would.
                css = context_.LoadStyleSheet(AttributeOf(node, QLatin1String("href")));
                // The CSS escape for "<". With it a "</style>" in the loaded text can't close the
                // element WriteNode puts it in.
                css.replace(u'<', QLatin1String("\\3c "));
            } else {
                continue;
            }
            ReadStyleRules(css, properties, rules_);
            sheets_.insert(k, SheetForView(css));
        }
    }

    bool Matches(const TCompound &c, int n) const
    {
        const TNode &node = nodes_[size_t(n)];
        if (!c.Type.isEmpty() && c.Type != node.Name)
            return false;
        // Quirks mode matches classes and ids regardless of case.
        const Qt::CaseSensitivity cs = quirks_ ? Qt::CaseInsensitive : Qt::CaseSensitive;
        if (!c.Id.isEmpty() && c.Id.compare(AttributeOf(node, QLatin1String("id")), cs) != 0)
            return false;
        if (c.Classes.isEmpty())
            return true;
        const QStringList classes = AttributeOf(node, QLatin1String("class"))
                                        .split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
        return std::all_of(c.Classes.begin(), c.Classes.end(),
                           [&](const QString &name) { return classes.contains(name, cs); });
    }

    // Whether the rule applies to the element on top of the path.
    bool Matches(const TStyleRule &rule) const
    {
        // The last part has to match the element itself; the parts before it are looked for among
        // its ancestors.
        if (!Matches(rule.Chain.back(), path_.back()))
            return false;
        qsizetype at = qsizetype(path_.size()) - 1;
        // Each part takes the nearest ancestor that matches and the search goes on above it. With
        // descendants only, a nearer match leaves the most ancestors for the parts still to come,
        // so there is no need to try again from another one.
        for (qsizetype k = qsizetype(rule.Chain.size()) - 2; k >= 0; --k) {
            do
                --at;
            while (at >= 0 && !Matches(rule.Chain[size_t(k)], path_[size_t(at)]));
            if (at < 0)
                return false;
        }
        return true;
    }

    // The value the cascade gives property on the element on top of the path.
    QString Computed(const QString &property) const
    {
        const TStyleRule *best = nullptr;
        for (const TStyleRule &rule : rules_) {
            if (rule.Property != property || !Matches(rule))
                continue;
            // Importance decides first, then specificity, then order. ".wide" with 100 beats a
            // later "table" with 1, unless the latter is important.
            if (!best || std::tie(rule.Important, rule.Specificity, rule.Order) >=
                             std::tie(best->Important, best->Specificity, best->Order))
                best = &rule;
        }
        // The style attribute is wrapped in a rule so that the same parser reads it. Its
        // specificity is not used: it wins over the sheets, except over an important rule when it
        // is not important itself.
        std::vector<TStyleRule> inline_;
        ReadStyleRules(QStringLiteral("* {") + AttributeOf(nodes_[size_t(path_.back())], QLatin1String("style")) + u'}',
                       {property}, inline_);
        if (!inline_.empty() && (!best || !best->Important || inline_.back().Important))
            return inline_.back().Value;
        return best ? best->Value : QString();
    }

    // Adds what QTextDocument needs as attributes. The node must be on top of path_, because
    // Computed matches the rules against that path.
    QString AttributesForView(const TNode &node) const
    {
        const bool table = node.Name == QLatin1String("table");
        const bool heading = (FlagsOf(node.Name) & Heading) && node.Name != QLatin1String("h6");
        // With no rules and no style attribute there is no value to compute.
        if ((!table && !heading) || (rules_.empty() && !node.Attributes.contains(QLatin1String(" style="))))
            return node.Attributes;
        QString attributes = node.Attributes;
        // A width the tag already has is kept.
        if (table && !attributes.contains(QLatin1String(" width="))) {
            const QString width = WidthAttribute(Computed(QStringLiteral("width")));
            if (!width.isEmpty())
                attributes += QLatin1String(" width=\"") + width + u'"';
        }
        if (heading && IsAbsoluteFontSize(Computed(QStringLiteral("font-size")))) {
            // Goes to the user state of the heading's text block, so that the block can be
            // recognised later as one whose size the page has given.
            const QString mark = QStringLiteral("-qt-user-state: %1; ").arg(HeadingSizeGivenState);
            const qsizetype style = attributes.indexOf(QLatin1String(" style=\""));
            // 8 is the length of ` style="`, so the mark goes in front of the page's own
            // declarations. Its own semicolon separates it from them, whether or not they end with
            // one.
            if (style >= 0)
                attributes.insert(style + 8, mark);
            else
                attributes += QLatin1String(" style=\"") + mark + u'"';
        }
        return attributes;
    }

    // The position of the innermost open element of that name, or -1.
    int Last(const QString &name) const
    {
        const auto it = at_.constFind(name);
        return it == at_.cend() || it->empty() ? -1 : it->back();
    }
    int LastBoundary() const { return boundary_.empty() ? -1 : boundary_.back(); }
    // A caption counts as a cell, since it holds content in the same way.
    int LastCell() const
    {
        return std::max({Last(QStringLiteral("td")), Last(QStringLiteral("th")), Last(QStringLiteral("caption"))});
    }

    // The node is not part of the tree until it is attached.
    int NewNode(const QString &name, const std::vector<TAttribute> &attributes = {})
    {
        TNode node;
        node.Name = name;
        nodes_.push_back(std::move(node));
        const int n = int(nodes_.size()) - 1;
        MergeAttributes(n, attributes);
        return n;
    }

    void MergeAttributes(int n, const std::vector<TAttribute> &attributes)
    {
        QString &out = nodes_[size_t(n)].Attributes;
        for (const TAttribute &a : attributes) {
            // The first of two alike counts, as in a browser.
            const QString key = u' ' + a.Name + u'=';
            if (!IsPlainAttributeName(a.Name) || out.contains(key))
                continue;
            out += key + u'"' + AttributeText(a.Value) + u'"';
        }
    }

    void Attach(const TPlace &place, int n)
    {
        nodes_[size_t(n)].Parent = place.Node;
        std::vector<int> &kids = nodes_[size_t(place.Node)].Kids;
        // When Before is not among the kids, the node is appended.
        const auto at = place.Before < 0 ? kids.end() : std::find(kids.begin(), kids.end(), place.Before);
        kids.insert(at, n);
    }

    // Text next to text is joined to it, so "a<!-- x -->b" makes one node "ab".
    void AddText(const TPlace &place, const QString &text)
    {
        textSize_ += text.size();
        {
            // The reference ends with this scope, because adding a node below can move nodes_ and
            // the lists in it.
            const std::vector<int> &kids = nodes_[size_t(place.Node)].Kids;
            const auto at = place.Before < 0 ? kids.end() : std::find(kids.begin(), kids.end(), place.Before);
            if (at != kids.begin() && nodes_[size_t(*(at - 1))].Name.isEmpty()) {
                nodes_[size_t(*(at - 1))].Text += text;
                return;
            }
        }
        TNode node;
        node.Text = text;
        nodes_.push_back(std::move(node));
        Attach(place, int(nodes_.size()) - 1);
    }

    // Inside a table but outside its cells, content goes in front of the table.
    TPlace InsertionPlace() const
    {
        const TOpen &top = stack_.back();
        if (!(top.Flags & TableBox))
            return top.Place;
        // A section or row is opened only inside a table, so there is a table on the stack
        // whenever the top has TableBox.
        const TOpen &table = stack_[size_t(Last(QStringLiteral("table")))];
        // A flattened table has no node to stand in front of; its content simply goes on where the
        // table was opened.
        if (table.Node < 0)
            return table.Place;
        return {nodes_[size_t(table.Node)].Parent, table.Node};
    }

    // Each step here has its counterpart in Pop. A new list or counter needs a line in both.
    void Push(const QString &name, int node, const TPlace &place)
    {
        const unsigned flags = FlagsOf(name);
        const int pos = int(stack_.size());
        stack_.push_back({name, flags, node, place});
        at_[name].push_back(pos);
        if (flags & Special)
            special_.push_back(pos);
        if (flags & Boundary)
            boundary_.push_back(pos);
        if (flags & Container)
            ++containers_;
        if (name == QLatin1String("table"))
            ++tables_;
        if (node >= 0)
            ++real_;
    }

    void Pop()
    {
        // The html and body entries stay.
        if (stack_.size() <= 2)
            return;
        // A reference into the stack, so the entry itself is removed last.
        const TOpen &top = stack_.back();
        at_[top.Name].pop_back();
        if (top.Flags & Special)
            special_.pop_back();
        if (top.Flags & Boundary)
            boundary_.pop_back();
        if (top.Flags & Container)
            --containers_;
        if (top.Name == QLatin1String("table"))
            --tables_;
        if (top.Node >= 0)
            --real_;
        stack_.pop_back();
    }

    // Pops the entry at pos and all above it.
    void PopTo(int pos)
    {
        // The minimum of 2 keeps html and body, even for a position of -1. With 7 entries and pos
        // 4, entries 6, 5 and 4 go and 4 are left.
        while (int(stack_.size()) > std::max(pos, 2))
            Pop();
    }

    // A paragraph outside the current cell, or outside an open button, stays open.
    void CloseP()
    {
        if (Last(QStringLiteral("p")) > std::max(LastBoundary(), Last(QStringLiteral("button"))))
            PopTo(Last(QStringLiteral("p")));
    }

    // Opens an element. Past a limit it is flattened: its tag and attributes are lost, but its
    // content is kept and nesting in the output stops growing.
    void Insert(const QString &name, const std::vector<TAttribute> &attributes, unsigned flags, bool flatten)
    {
        const TPlace place = InsertionPlace();
        flatten = flatten || ((flags & Container) && containers_ >= MaxViewNesting) || real_ >= MaxViewElementDepth;
        if (flatten) {
            Push(name, -1, place);
            return;
        }
        const int n = NewNode(name, attributes);
        Attach(place, n);
        Push(name, n, {n, -1});
    }

    // Opens a table part under its proper parent and supplies what is missing: "<table><td>x"
    // becomes table, tbody, tr, td. Outside a table the tag is dropped and its content stays where
    // it is.
    void StartTablePart(const QString &name, const std::vector<TAttribute> &attributes)
    {
        const int t = Last(QStringLiteral("table"));
        if (t < 0)
            return;
        if (LastCell() > t) {
            // A new cell, row or part ends the open cell.
            PopTo(LastCell());
            StartTablePart(name, attributes);
            return;
        }
        // The parts of a table are flattened with it, and only with it.
        const bool flat = stack_[size_t(t)].Node < 0;
        const auto insertPart = [&](const QString &part, const std::vector<TAttribute> &a) {
            // Into the table itself, never in front of it.
            const TPlace place = stack_.back().Place;
            // The callers pop down to the right parent first, so the top of the stack is the
            // table, section or row the part belongs in.
            if (flat) {
                Push(part, -1, place);
                return;
            }
            const int n = NewNode(part, a);
            Attach(place, n);
            Push(part, n, {n, -1});
        };
        const int section =
            std::max({Last(QStringLiteral("tbody")), Last(QStringLiteral("thead")), Last(QStringLiteral("tfoot"))});
        if (name == QLatin1String("caption") || name == QLatin1String("tbody") || name == QLatin1String("thead") ||
            name == QLatin1String("tfoot")) {
            // Leaves the table on top, ending an open section and row.
            PopTo(t + 1);
            insertPart(name, attributes);
            return;
        }
        const auto openRow = [&](const std::vector<TAttribute> &a) {
            // A section above t belongs to this table and is used again. One below it belongs to
            // an outer table, so a tbody is added.
            if (section > t) {
                PopTo(section + 1);
            } else {
                PopTo(t + 1);
                insertPart(QStringLiteral("tbody"), {});
            }
            insertPart(QStringLiteral("tr"), a);
        };
        if (name == QLatin1String("tr")) {
            openRow(attributes);
            return;
        }
        const int row = Last(QStringLiteral("tr"));
        // A cell goes into the open row of this table, or starts a row of its own.
        if (row > t)
            PopTo(row + 1);
        else
            openRow({});
        insertPart(name, attributes);
        // A flattened table's cells keep a space between them.
        if (flat)
            AddText(InsertionPlace(), QStringLiteral(" "));
    }

    // Closes a formatting element that overlaps others. In "<b>1<i>2</b>3</i>" the end of b closes
    // the i as well, and a new i is opened after it, so the 3 is italic but not bold.
    void EndFormatting(const QString &name)
    {
        const int pos = Last(name);
        if (pos <= LastBoundary())
            return;
        // Formatting opened inside it goes on after it, as a browser reopens it.
        std::vector<std::pair<QString, QString>> reopen;
        // Goes from the top down and stops at three, so the innermost three are kept and one end
        // tag adds at most three nodes. Links are not reopened, and flattened elements have no
        // attributes to carry over.
        for (int i = int(stack_.size()) - 1; i > pos && reopen.size() < 3; --i) {
            const TOpen &e = stack_[size_t(i)];
            if (e.Node < 0 || !(e.Flags & Formatting) || e.Name == QLatin1String("a"))
                continue;
            reopen.emplace_back(e.Name, nodes_[size_t(e.Node)].Attributes);
        }
        PopTo(pos);
        // Backwards, so the outermost is opened first and the nesting stays the same.
        for (auto it = reopen.rbegin(); it != reopen.rend(); ++it) {
            const TPlace place = InsertionPlace();
            if (real_ >= MaxViewElementDepth)
                break;
            const int n = NewNode(it->first);
            nodes_[size_t(n)].Attributes = it->second;
            Attach(place, n);
            Push(it->first, n, {n, -1});
        }
    }

    // The line break a block ends with, inside its last inline elements too.
    int TrailingBreak(int n) const
    {
        const std::vector<int> &kids = nodes_[size_t(n)].Kids;
        // Looks from the end past blank text. In "<div>x<b>y<br></b> </div>" it goes into the b
        // and finds the break. Other text, an image or a block at the end means there is no such
        // break, and the result is -1.
        for (auto it = kids.rbegin(); it != kids.rend(); ++it) {
            const TNode &kid = nodes_[size_t(*it)];
            if (kid.Name.isEmpty()) {
                if (IsBlank(kid.Text))
                    continue;
                return -1;
            }
            if (kid.Name == QLatin1String("br"))
                return *it;
            if (FlagsOf(kid.Name) & (Special | Void))
                return -1;
            return TrailingBreak(*it);
        }
        return -1;
    }

    // Writes the node and all below it. skip is the break to leave out, handed down because it may
    // sit inside nested inline elements. A nested block replaces it with its own.
    void WriteNode(int n, QString &out, int skip = -1) const
    {
        if (n == skip)
            return;
        const TNode &node = nodes_[size_t(n)];
        if (node.Name.isEmpty()) {
            out += node.Text;
            return;
        }
        const auto sheet = sheets_.constFind(n);
        // Style elements and loaded links are both written as a style element, in the place where
        // they stood. The text comes from sheets_, with missing fonts removed.
        if (sheet != sheets_.cend()) {
            out += QLatin1String("<style>") + *sheet + QLatin1String("</style>");
            return;
        }
        if (n == head_ && quirks_) {
            // A browser's own rule for such pages, before the page's rules.
            out += QStringLiteral("<head><style>table { font-size: %1px }</style>").arg(QuirksTableFontPx);
        } else {
            // The element has to be on the path while its own attributes are computed. It is taken
            // off again because a Void element returns before its kids are reached.
            path_.push_back(n);
            out += u'<' + node.Name + AttributesForView(node) + u'>';
            path_.pop_back();
        }
        const unsigned flags = FlagsOf(node.Name);
        if (flags & Void)
            return;
        path_.push_back(n);
        // Takes the node off the path however the function is left.
        struct TPop {
            std::vector<int> &Path;
            ~TPop() { Path.pop_back(); }
        } pop{path_};
        // A browser starts no new line for a break that ends a block;
        // QTextDocument would add an empty one.
        const bool block = (flags & Special) && node.Name != QLatin1String("pre");
        if (block)
            skip = TrailingBreak(n);
        const std::vector<char> breaks = block ? BreaksBeforeBlocks(node) : std::vector<char>();
        for (size_t k = 0; k < node.Kids.size(); ++k) {
            if (breaks.empty() || breaks[k] == KeepBreak)
                WriteNode(node.Kids[k], out, skip);
            else if (breaks[k] == BreakAsLine)
                out += QLatin1String("<div>&nbsp;</div>");
        }
        out += QLatin1String("</") + node.Name + u'>';
    }

    // One value for each kid. KeepBreak also stands for kids that are not breaks and means that
    // they are written as usual.
    enum : char { KeepBreak, DropBreak, BreakAsLine };

    bool IsBlock(int n) const
    {
        const TNode &node = nodes_[size_t(n)];
        // A table is named here because it lacks ClosesP.
        return !node.Name.isEmpty() && ((FlagsOf(node.Name) & ClosesP) || node.Name == QLatin1String("table"));
    }

    // Text ended by a break, then a block: a browser gives the break no line
    // of its own, QTextDocument does, unless a table stands before the text.
    std::vector<char> BreaksBeforeBlocks(const TNode &node) const
    {
        const std::vector<int> &kids = node.Kids;
        std::vector<char> out(kids.size(), KeepBreak);
        // The first kid after the last block. The run from here to the next block is what may end
        // in a break.
        size_t runStart = 0;
        bool afterTable = false;
        for (size_t k = 0; k < kids.size(); ++k) {
            if (!IsBlock(kids[k]))
                continue;
            if (!afterTable && k > runStart) {
                // Steps back over blank text, so kid j - 1 is the last one that shows.
                size_t j = k;
                while (j > runStart && nodes_[size_t(kids[j - 1])].Name.isEmpty() &&
                       IsBlank(nodes_[size_t(kids[j - 1])].Text))
                    --j;
                if (j > runStart && nodes_[size_t(kids[j - 1])].Name == QLatin1String("br")) {
                    bool more = false;
                    // Looks for something before the break. In "text<br><div>" the text is found
                    // and the break is dropped; in "<br><div>" nothing is, and the break becomes a
                    // line.
                    for (size_t i = runStart; i + 1 < j && !more; ++i) {
                        const TNode &before = nodes_[size_t(kids[i])];
                        more = !before.Name.isEmpty() || !IsBlank(before.Text);
                    }
                    // A lone break still makes a line.
                    out[j - 1] = more ? DropBreak : BreakAsLine;
                }
            }
            afterTable = nodes_[size_t(kids[k])].Name == QLatin1String("table");
            runStart = k + 1;
        }
        return out;
    }
};

bool IsAsciiLetter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool IsSpace(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f';
}

// A browser's quirks mode: no document type, or an old one without its address.
bool IsQuirks(QStringView doctype)
{
    // Null means that no document type was found. "<!DOCTYPE html>" is not quirks, while an HTML 4
    // type with just its public name and no address is.
    if (doctype.isNull())
        return true;
    const QString d = doctype.toString().toLower();
    if (d.contains(QLatin1String("xhtml")) || d.trimmed() == QLatin1String("html"))
        return false;
    return !d.contains(QLatin1String("http://"));
}

// A style sheet inside "<!--" and "-->" is still a style sheet; QTextDocument
// would drop the rules.
QString StyleText(QString css)
{
    // The marks alone are removed. The rules between them stay.
    css.replace(QLatin1String("<!--"), QLatin1String(" "));
    css.replace(QLatin1String("-->"), QLatin1String(" "));
    return css;
}

// Splits the page into tags and text in one pass. i_ is the next character to read and moves
// forward only, so broken markup can't make it loop. The page and the context are kept by
// reference and must outlive it.
class TTokenizer {
public:
    TTokenizer(const QString &page, const TViewContext &context) : s_(page), context_(context) {}

    QString Run()
    {
        TTreeBuilder tree(IsQuirks(FindDoctype()), context_);
        // Collected until the next tag or comment and handed over before it, because the tag may
        // change where text goes.
        QString text;
        const qsizetype size = s_.size();
        while (i_ < size) {
            const QChar c = s_.at(i_);
            if (c != u'<') {
                text += c;
                ++i_;
                continue;
            }
            const QChar next = i_ + 1 < size ? s_.at(i_ + 1) : QChar();
            if (IsAsciiLetter(next)) {
                tree.Text(text);
                text.clear();
                StartTag(tree);
            } else if (next == u'/') {
                tree.Text(text);
                text.clear();
                EndTag(tree);
            } else if (next == u'!' || next == u'?') {
                tree.Text(text);
                text.clear();
                Comment();
            } else {
                // A "<" that starts no tag is text, as in "a < b", and must be written as an
                // entity since text goes to the output as markup.
                text += QLatin1String("&lt;");
                ++i_;
            }
        }
        tree.Text(text);
        return tree.Write();
    }

private:
    const QString &s_;
    const TViewContext &context_;
    qsizetype i_ = 0;

    QString FindDoctype() const
    {
        const qsizetype at = s_.indexOf(QLatin1String("<!doctype"), 0, Qt::CaseInsensitive);
        // Only white space may stand before the document type.
        if (at < 0 || !IsBlank(QStringView(s_).left(at).trimmed()))
            return QString();
        const qsizetype end = s_.indexOf(u'>', at);
        // 9 is the length of "<!doctype".
        return s_.mid(at + 9, end < 0 ? -1 : end - at - 9);
    }

    // Stops on the character after the name without taking it. Lower case is what the flag table
    // and the style rules compare with.
    QString Name()
    {
        const qsizetype from = i_;
        while (i_ < s_.size() && !IsSpace(s_.at(i_)) && s_.at(i_) != u'/' && s_.at(i_) != u'>')
            ++i_;
        return s_.mid(from, i_ - from).toLower();
    }

    void SkipSpace()
    {
        while (i_ < s_.size() && IsSpace(s_.at(i_)))
            ++i_;
    }

    void StartTag(TTreeBuilder &tree)
    {
        ++i_;
        const QString name = Name();
        std::vector<TAttribute> attributes;
        for (;;) {
            // A slash between attributes means nothing, so "<br/>" is the same as "<br>".
            while (i_ < s_.size() && (IsSpace(s_.at(i_)) || s_.at(i_) == u'/'))
                ++i_;
            if (i_ >= s_.size())
                return; // a tag cut by the end of the page is no tag
            if (s_.at(i_) == u'>') {
                ++i_;
                break;
            }
            // Takes the first character whatever it is, even "=", so each turn of the loop moves
            // on.
            const qsizetype from = i_++;
            while (i_ < s_.size() && !IsSpace(s_.at(i_)) && s_.at(i_) != u'/' && s_.at(i_) != u'>' && s_.at(i_) != u'=')
                ++i_;
            TAttribute a{s_.mid(from, i_ - from).toLower(), QString()};
            SkipSpace();
            if (i_ < s_.size() && s_.at(i_) == u'=') {
                ++i_;
                SkipSpace();
                if (i_ < s_.size() && (s_.at(i_) == u'"' || s_.at(i_) == u'\'')) {
                    const QChar quote = s_.at(i_++);
                    // A quoted value may hold ">" and line breaks. With the closing quote missing,
                    // the rest of the page goes with the tag.
                    const qsizetype end = s_.indexOf(quote, i_);
                    if (end < 0) {
                        i_ = s_.size();
                        return;
                    }
                    a.Value = s_.mid(i_, end - i_);
                    i_ = end + 1;
                } else {
                    const qsizetype valueFrom = i_;
                    // Without quotes a slash belongs to the value, as in href=/a/b.
                    while (i_ < s_.size() && !IsSpace(s_.at(i_)) && s_.at(i_) != u'>')
                        ++i_;
                    a.Value = s_.mid(valueFrom, i_ - valueFrom);
                }
            }
            attributes.push_back(std::move(a));
        }
        const unsigned flags = FlagsOf(name);
        if (!(flags & RawText)) {
            tree.Start(name, attributes);
            return;
        }
        // Its text runs to its own end tag, markup or not.
        qsizetype end = i_;
        for (;;) {
            end = s_.indexOf(QLatin1String("</") + name, end, Qt::CaseInsensitive);
            // What follows the name must end it, so "</styles>" does not end a style element and
            // the search goes on after it.
            const qsizetype after = end + 2 + name.size();
            if (end < 0 || after >= s_.size() || IsSpace(s_.at(after)) || s_.at(after) == u'/' || s_.at(after) == u'>')
                break;
            end = after;
        }
        const QString content = s_.mid(i_, end < 0 ? -1 : end - i_);
        // Stays on the end tag, which Run reads next. By then the element is not on the stack, so
        // End ignores it.
        i_ = end < 0 ? s_.size() : end;
        if (flags & Dropped)
            return;
        if (name == QLatin1String("style")) {
            tree.HeadText(name, StyleText(content));
        } else if (name == QLatin1String("title")) {
            tree.HeadText(name, QString(content).replace(u'<', QLatin1String("&lt;")));
        } else {
            tree.Start(name, attributes);
            // Tags in a textarea or xmp are shown as text, so "<b>" becomes "&lt;b>".
            tree.Text(QString(content).replace(u'<', QLatin1String("&lt;")));
            tree.End(name);
        }
    }

    void EndTag(TTreeBuilder &tree)
    {
        i_ += 2;
        if (i_ < s_.size() && !IsAsciiLetter(s_.at(i_))) {
            // "</>" is nothing; "</ x>" a comment.
            Comment();
            return;
        }
        const QString name = Name();
        const qsizetype end = s_.indexOf(u'>', i_);
        // Anything after the name, attributes included, is skipped.
        i_ = end < 0 ? s_.size() : end + 1;
        if (end >= 0)
            tree.End(name);
    }

    void Comment()
    {
        // A real comment may hold ">" and needs its "-->". Other forms, such as a document type or
        // "<?xml ...>", end at the first ">". Either one left open takes the rest of the page.
        if (QStringView(s_).mid(i_).startsWith(QLatin1String("<!--"))) {
            const qsizetype end = s_.indexOf(QLatin1String("-->"), i_ + 4);
            i_ = end < 0 ? s_.size() : end + 3;
            return;
        }
        const qsizetype end = s_.indexOf(u'>', i_);
        i_ = end < 0 ? s_.size() : end + 1;
    }
};
} // namespace

// The result has html, head and body even for an empty page, because the builder makes them before
// it reads a tag.
QString ViewMarkup(const QString &page, const TViewContext &context)
{
    return TTokenizer(page, context).Run();
}

QString StyleSheetForView(const QString &css, const std::function<bool(const QString &)> &hasFontFamily)
{
    // The value ends on a character that is not white space, so a space before ";" or "}" is not
    // part of it and stays in the sheet.
    static const QRegularExpression family(QStringLiteral("(font-family\\s*:\\s*)([^;}]*[^;}\\s])"),
                                           QRegularExpression::CaseInsensitiveOption);
    QString out;
    qsizetype from = 0;
    for (auto it = family.globalMatch(css); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        // The text between the values is copied as it is. When Foo is missing, "p { font-family:
        // Foo, serif }" becomes "p { font-family: serif }".
        out += QStringView(css).mid(from, m.capturedStart(2) - from);
        out += FamiliesForView(m.captured(2), hasFontFamily);
        from = m.capturedEnd(2);
    }
    out += QStringView(css).mid(from);
    return out;
}
