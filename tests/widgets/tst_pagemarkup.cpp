/*
 * Gives pages and style sheets to ViewMarkup and StyleSheetForView and checks the text that comes
 * back, either whole or for parts it must contain. A slot ending in _data fills rows of input and
 * expected output, and the slot of the same name without the ending runs once per row. Body cuts a
 * result down to what stands between the body tags, so that rows need not spell out the head.
 * Depth measures nesting where the MaxView bounds are checked. The tests share no state, so each
 * can run alone.
 */
#include "widgets/pagemarkup.h"

#include <QRegularExpression>
#include <QTest>

namespace {
// The deepest nesting of boxes in well-formed markup, counted over the
// names given.
int Depth(const QString &markup, const QStringList &names)
{
    // Group 1 holds the slash of an end tag and group 2 the name. Only lower-case names match, and
    // a ">" inside an attribute value would end the match early, so input must avoid both.
    static const QRegularExpression tag(QStringLiteral("<(/?)([a-z0-9]+)[^>]*>"));
    int depth = 0, deepest = 0;
    for (auto it = tag.globalMatch(markup); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        if (!names.contains(m.captured(2)))
            continue;
        // An end tag takes one level back, so "<div><ul></ul><ul></ul></div>" runs 1, 2, 1, 2, 1,
        // 0 and gives 2. Elements left open keep counting to the end, so a name that has no end
        // tag, such as br, must not be in the list.
        depth += m.captured(1).isEmpty() ? 1 : -1;
        deepest = std::max(deepest, depth);
    }
    return deepest;
}

QString Body(const QString &markup)
{
    // Matches the bare tag only: a body with attributes is not found, and the whole markup is then
    // returned.
    const qsizetype from = markup.indexOf(QLatin1String("<body>"));
    const qsizetype to = markup.lastIndexOf(QLatin1String("</body>"));
    // 6 is the length of "<body>". For "<body>ab</body>" from is 0 and to is 8, so mid(6, 2) gives
    // "ab".
    return from < 0 || to < 0 ? markup : markup.mid(from + 6, to - from - 6);
}

// Rows, cells and list items are left out on purpose of the count: "<table><tr><td>" is one box,
// not three.
const QStringList Boxes{"table", "ul", "ol", "dl", "blockquote", "div", "center"};
} // namespace

class TestPageMarkup : public QObject {
    Q_OBJECT

private slots:
    // The trees a browser builds from pages as the program writes them and
    // as feeds send them.
    void browserTree_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("body");
        // The outer cell is dropped but its content stays, while the inner cell gains the tbody
        // and tr that a browser supplies. Attributes keep their written value, and "<br />" comes
        // out as "<br>".
        QTest::newRow("cell outside a table is no cell")
            << "<td><table><td bgcolor=\"#E6F3FF\">h</td></table></td><br />x"
            << "<table><tbody><tr><td bgcolor=\"#E6F3FF\">h</td></tr></tbody></table><br>x";
        // The break between the rows moves in front of the first table. With nothing before it
        // there, it comes out as a division holding a no-break space. The second table is a
        // sibling of the first, not its child.
        QTest::newRow("table left open ends at the next")
            << "<table><tr><td>a</td></tr><br><table><tr><td>b</td></tr>"
            << "<div>&nbsp;</div><table><tbody><tr><td>a</td></tr></tbody></table><table><tbody><tr><td>b</td></tr>"
               "</tbody></table>";
        QTest::newRow("text between rows goes in front")
            << "<table><tr><td>a</td></tr>x<b>y</b><tr><td>b</td></tr></table>"
            << "x<b>y</b><table><tbody><tr><td>a</td></tr><tr><td>b</td></tr></tbody></table>";
        // A cell or row start tag closes the open cell, and a row start tag the open row too, so
        // no end tags are needed.
        QTest::newRow("new cell ends the last") << "<table><tr><td>a<td>b<tr><td>c</table>"
                                                << "<table><tbody><tr><td>a</td><td>b</td></tr><tr><td>c</td></tr>"
                                                   "</tbody></table>";
        QTest::newRow("unquoted and run-on attributes") << "<a title=\"t\"href=x target='_self'>l</a>"
                                                        << "<a title=\"t\" href=\"x\" target=\"_self\">l</a>";
        // Values are written back in double quotes, so a double quote inside one has to become
        // &quot; or it would end the attribute.
        QTest::newRow("quote inside single quotes") << "<a title='say \"hi\"'>l</a>"
                                                    << "<a title=\"say &quot;hi&quot;\">l</a>";
        QTest::newRow("paragraph closed by a list") << "<p>a<ul><li>b<li>c</ul>"
                                                    << "<p>a</p><ul><li>b</li><li>c</li></ul>";
        // The end of b also closes the i inside it. The i is then opened again, so "3" stays
        // italic but is no longer bold.
        QTest::newRow("misnested formatting") << "<b>1<i>2</b>3</i>4"
                                              << "<b>1<i>2</i></b><i>3</i>4";
        QTest::newRow("stray end tags") << "a</div></td></table></span>b"
                                        << "ab";
        // A "<" starts a tag only when a letter, a slash or the like follows. Before a space or a
        // digit it is text and is written escaped.
        QTest::newRow("bare less-than") << "1 < 2 <3"
                                        << "1 &lt; 2 &lt;3";
        // The script's content is raw text, so the "<b>" in its string must not open an element
        // that would make the rest bold.
        QTest::newRow("scripts and comments go") << "a<script>document.write('<b>')</script><!-- c -->b"
                                                 << "ab";
        // A break right after text only ends that line, which the table does anyway, so it is
        // dropped. The break between the two tables makes a line of its own and stays.
        QTest::newRow("break between text and a table")
            << "a<br><table><td>b</td></table><br><table><td>c</td></table>"
            << "a<table><tbody><tr><td>b</td></tr></tbody></table><br><table><tbody><tr><td>c</td></tr></tbody>"
               "</table>";
        QTest::newRow("trailing break of a cell") << "<table><tr><td>a<br></td></tr></table>"
                                                  << "<table><tbody><tr><td>a</td></tr></tbody></table>";
    }
    void browserTree()
    {
        QFETCH(QString, page);
        QFETCH(QString, body);
        // The comparison is of exact text, so attribute order, quoting and the case of names count
        // as well as the tree.
        QCOMPARE(Body(ViewMarkup(page)), body);
    }

    // The style of the news page sits in a comment inside its style element.
    void commentedStyleKept()
    {
        // Each comment marker is replaced by a space and the rules between them stay, unlike a
        // comment in the body, which goes altogether. The style's type attribute is not kept.
        const QString markup = ViewMarkup(QStringLiteral(
            "<html><head><style type=\"text/css\"><!--td { color: #333; }--></style></head><body>x</body></html>"));
        QVERIFY2(markup.contains(QStringLiteral("<style> td { color: #333; } </style>")), qPrintable(markup));
    }

    // What the view takes from attributes, not from style rules: a table's
    // width, and whether a heading's size is the style's own.
    void styleRulesForView_data()
    {
        QTest::addColumn<QString>("css");
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("body");
        const QString table = QStringLiteral("<table class=\"stat\" id=\"t\"><tr><td>a</td></tr></table>");
        // Starts after the table's own start tag, so that a row below spells out only that tag,
        // the part that changes.
        const QString written = QStringLiteral("<tbody><tr><td>a</td></tr></tbody></table>");
        // The marker is a style property, written in front of any style the heading already has.
        const QString mark = QStringLiteral("-qt-user-state: %1; ").arg(HeadingSizeGivenState);
        QTest::newRow("class rule") << "table.stat { border: 0; width: 100% }" << table
                                    << "<table class=\"stat\" id=\"t\" width=\"100%\">" + written;
        // A pixel width loses its unit, as the HTML attribute takes a bare number; a percentage
        // keeps its sign.
        QTest::newRow("pixels") << "table { width: 640px }" << table
                                << "<table class=\"stat\" id=\"t\" width=\"640\">" + written;
        // The id rule comes first and still wins: one id outweighs any number of classes and
        // element names, so order does not decide here.
        QTest::newRow("id over class") << "#t { width: 50% } table.stat { width: 100% }" << table
                                       << "<table class=\"stat\" id=\"t\" width=\"50%\">" + written;
        QTest::newRow("later of equal weight") << ".stat { width: 10% } .stat { width: 20% }" << table
                                               << "<table class=\"stat\" id=\"t\" width=\"20%\">" + written;
        QTest::newRow("inline over rule") << "#t { width: 10% }"
                                          << "<table id=\"t\" style=\"width: 40%\"><tr><td>a</td></tr></table>"
                                          << "<table id=\"t\" style=\"width: 40%\" width=\"40%\">" + written;
        // The style attribute is left as written with its 40%. Only the added width attribute
        // carries the winning 30%.
        QTest::newRow("important over inline") << "table { width: 30% !important }"
                                               << "<table style=\"width: 40%\"><tr><td>a</td></tr></table>"
                                               << "<table style=\"width: 40%\" width=\"30%\">" + written;
        // A width attribute in the page is never replaced, even though a rule matches: 50 stays
        // and 100% is not used.
        QTest::newRow("own attribute stays") << "table { width: 100% }"
                                             << "<table width=\"50\"><tr><td>a</td></tr></table>"
                                             << "<table width=\"50\">" + written;
        // The table need not be a direct child, and "r" has to match as one word of the class list
        // "x r".
        QTest::newRow("descendant") << "div.r table { width: 100% }"
                                    << "<div class=\"x r\"><span><table><tr><td>a</td></tr></table></span></div>"
                                    << "<div class=\"x r\"><span><table width=\"100%\">" + written + "</span></div>";
        QTest::newRow("descendant elsewhere") << "div.r table { width: 100% }"
                                              << "<div class=\"q\"><table><tr><td>a</td></tr></table></div>"
                                              << "<div class=\"q\"><table>" + written + "</div>";
        // Both selectors would match this table in a browser. They are not supported, so the rule
        // must be skipped whole, not read as a plain "table" rule.
        QTest::newRow("other selectors left alone") << "div > table, table:first-child { width: 100% }"
                                                    << "<div>" + table + "</div>"
                                                    << "<div><table class=\"stat\" id=\"t\">" + written + "</div>";
        // The at-rule holds braces within braces. Stopping at the first closing one would misread
        // what follows.
        QTest::newRow("at-rule left alone") << "@media print { table { width: 100% } } p { color: red }" << table
                                            << "<table class=\"stat\" id=\"t\">" + written;
        QTest::newRow("comment") << "/* table { width: 100% } */" << table
                                 << "<table class=\"stat\" id=\"t\">" + written;
        // Only the fact that a size is given is passed on; neither 12pt nor the colour is copied
        // to the heading.
        QTest::newRow("heading size given") << "h1 { font-size: 12pt; color: #1f4e8c }"
                                            << "<h1>x</h1>"
                                            << "<h1 style=\"" + mark + "\">x</h1>";
        QTest::newRow("heading with a style of its own") << "h2.a { font-size: 10px }"
                                                         << "<h2 class=\"a\" style=\"color: red\">x</h2>"
                                                         << "<h2 class=\"a\" style=\"" + mark + "color: red\">x</h2>";
        // A percentage is relative to the surrounding text and does not count as a size given, so
        // no marker is added.
        QTest::newRow("heading size relative") << "h1 { font-size: 150% }"
                                               << "<h1>x</h1>"
                                               << "<h1>x</h1>";
    }
    void styleRulesForView()
    {
        QFETCH(QString, css);
        QFETCH(QString, page);
        QFETCH(QString, body);
        const QString markup =
            ViewMarkup(QStringLiteral("<!DOCTYPE html><html><head><style>") + css +
                       QStringLiteral("</style></head><body>") + page + QStringLiteral("</body></html>"));
        QCOMPARE(Body(markup), body);
    }

    // Linked sheets are read through the page's own loader and given to the
    // view in their place, so their rules count above.
    void linkedSheetsRead()
    {
        QStringList asked;
        TViewContext context;
        // Records each request, so the test can tell which links were asked for and in what order.
        // For b.css it returns a null string, standing for a sheet that gives nothing.
        context.LoadStyleSheet = [&](const QString &href) {
            asked << href;
            return href == QLatin1String("a.css") ? QStringLiteral("table { width: 100% }") : QString();
        };
        const QString page = QStringLiteral("<!DOCTYPE html><html><head><link rel=\"stylesheet\" href=\"a.css\">"
                                            "<link href=\"b.css\" rel=\"StyleSheet\"><link rel=\"icon\" "
                                            "href=\"i.png\"></head><body><table><tr><td>a</td></tr></table></body>"
                                            "</html>");
        const QString markup = ViewMarkup(page, context);
        // The icon link must not be asked for, while "StyleSheet" must be, as rel is compared
        // without regard to case. The extra parentheses keep the macro from splitting the list at
        // its comma.
        QCOMPARE(asked, (QStringList{"a.css", "b.css"}));
        QVERIFY2(
            markup.contains(QStringLiteral("<style>table { width: 100% }</style><style></style><link rel=\"icon\"")),
            qPrintable(markup));
        QVERIFY(markup.contains(QStringLiteral("<table width=\"100%\">")));
        // Without a loader, links stay for the document to follow.
        QVERIFY(ViewMarkup(page).contains(QStringLiteral("<link rel=\"stylesheet\" href=\"a.css\">")));
    }

    // Pages without a document type are drawn in a browser's quirks mode,
    // where tables do not take the body's text size.
    void quirksTableText_data()
    {
        QTest::addColumn<QString>("doctype");
        QTest::addColumn<bool>("quirks");
        QTest::newRow("none") << "" << true;
        QTest::newRow("old without address")
            << "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">" << true;
        QTest::newRow("html5") << "<!DOCTYPE html>" << false;
    }
    void quirksTableText()
    {
        QFETCH(QString, doctype);
        QFETCH(bool, quirks);
        const QString markup = ViewMarkup(doctype + QStringLiteral("<html><body><table><td>a</table></body></html>"));
        // Compares presence with the expected flag, so the html5 row fails if the rule is added
        // where it does not belong.
        QCOMPARE(markup.contains(QStringLiteral("<style>table { font-size: %1px }</style>").arg(QuirksTableFontPx)),
                 quirks);
    }

    void fontFamiliesForView_data()
    {
        QTest::addColumn<QString>("css");
        QTest::addColumn<QString>("expected");
        // Only Arial counts as installed. The generic sans-serif stays although the test's check
        // would answer false for it.
        QTest::newRow("missing ones dropped") << "body { font-family: Tahoma, Arial, sans-serif; font-size: 9pt }"
                                              << "body { font-family: Arial, sans-serif; font-size: 9pt }";
        QTest::newRow("quoted") << "p{font-family:\"Trebuchet MS\",'Arial'}"
                                << "p{font-family:'Arial'}";
        QTest::newRow("important kept") << "td { font-family: Tahoma, Arial !important; }"
                                        << "td { font-family: Arial !important; }";
        // Removing every name would leave an empty declaration, so the list is left as it was.
        QTest::newRow("none installed stays") << "p { font-family: Tahoma, Verdana }"
                                              << "p { font-family: Tahoma, Verdana }";
        QTest::newRow("all installed stays") << "p { font-family: Arial, serif }"
                                             << "p { font-family: Arial, serif }";
        // Each declaration is filtered by itself. A generic name alone is enough to drop the
        // others, and the property name matches in any case but is written back unchanged.
        QTest::newRow("two rules") << "h1{font-family:Tahoma,serif}h2{FONT-FAMILY: Verdana, Arial}"
                                   << "h1{font-family:serif}h2{FONT-FAMILY: Arial}";
    }
    void fontFamiliesForView()
    {
        QFETCH(QString, css);
        QFETCH(QString, expected);
        const auto installed = [](const QString &family) { return family == QLatin1String("Arial"); };
        QCOMPARE(StyleSheetForView(css, installed), expected);
    }

    // A hostile feed's description of thousands of nested boxes is given to
    // the view flattened below the bound, its text kept.
    void nestingBounded_data()
    {
        QTest::addColumn<QString>("open");
        QTest::addColumn<QString>("close");
        QTest::newRow("tables") << "<table><tr><td>"
                                << "</td></tr></table>";
        QTest::newRow("tables left open") << "<table><td>"
                                          << "";
        QTest::newRow("lists") << "<ul><li>"
                               << "</li></ul>";
        QTest::newRow("quotes") << "<blockquote>"
                                << "</blockquote>";
        QTest::newRow("divisions") << "<div>"
                                   << "</div>";
        // Four boxes a round, so 3000 rounds nest 12000 deep. The end tag of the list item is left
        // out and has to be implied.
        QTest::newRow("mixed") << "<div><ol><li><table><tr><td><blockquote>"
                               << "</blockquote></td></tr></table></ol>";
    }
    void nestingBounded()
    {
        QFETCH(QString, open);
        QFETCH(QString, close);
        QString page = QStringLiteral("<html><body>");
        // Each level holds its number as text. The innermost is followed directly by "end", giving
        // the "2999end" looked for below, which shows that the deepest text survived.
        for (int i = 0; i < 3000; ++i)
            page += open + QString::number(i);
        page += QStringLiteral("end");
        for (int i = 0; i < 3000; ++i)
            page += close;
        page += QStringLiteral("<p>after</p></body></html>");
        const QString markup = ViewMarkup(page);
        // Checks the input itself: without 3000 real levels the bounds below would hold for no
        // reason.
        QVERIFY(Depth(page, Boxes) >= 3000);
        QVERIFY2(Depth(markup, Boxes) <= MaxViewNesting, qPrintable(QString::number(Depth(markup, Boxes))));
        QVERIFY(Depth(markup, {"table"}) <= MaxViewTableNesting);
        // Flattened at the bound, not far above the text.
        QVERIFY(Depth(markup, {"table"}) == MaxViewTableNesting || Depth(markup, Boxes) == MaxViewNesting);
        // Any element at all, boxes or not.
        QVERIFY(Depth(markup, {"table", "tbody", "tr", "td", "ul", "ol", "li", "blockquote", "div", "p", "b"}) <=
                MaxViewElementDepth);
        QVERIFY(markup.contains(QStringLiteral("2999end")));
        QVERIFY(markup.contains(QStringLiteral("<p>after</p>")));
    }

    void inlineNestingBounded()
    {
        // b is not one of the boxes, so the bound on elements of any kind is the one tested here.
        const QString page = QString(QStringLiteral("<b>")).repeated(20000) + QStringLiteral("x");
        const QString markup = ViewMarkup(page);
        QVERIFY(Depth(markup, {"b"}) <= MaxViewElementDepth);
        QVERIFY(markup.contains(u'x'));
    }
};

QTEST_GUILESS_MAIN(TestPageMarkup)
#include "tst_pagemarkup.moc"
