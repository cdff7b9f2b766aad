#include "widgets/pagemarkup.h"

#include <QRegularExpression>
#include <QTest>

namespace {
// The deepest nesting of boxes in well-formed markup, counted over the
// names given.
int Depth(const QString &markup, const QStringList &names)
{
    static const QRegularExpression tag(QStringLiteral("<(/?)([a-z0-9]+)[^>]*>"));
    int depth = 0, deepest = 0;
    for (auto it = tag.globalMatch(markup); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        if (!names.contains(m.captured(2)))
            continue;
        depth += m.captured(1).isEmpty() ? 1 : -1;
        deepest = std::max(deepest, depth);
    }
    return deepest;
}

QString Body(const QString &markup)
{
    const qsizetype from = markup.indexOf(QLatin1String("<body>"));
    const qsizetype to = markup.lastIndexOf(QLatin1String("</body>"));
    return from < 0 || to < 0 ? markup : markup.mid(from + 6, to - from - 6);
}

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
        QTest::newRow("cell outside a table is no cell")
            << "<td><table><td bgcolor=\"#E6F3FF\">h</td></table></td><br />x"
            << "<table><tbody><tr><td bgcolor=\"#E6F3FF\">h</td></tr></tbody></table><br>x";
        QTest::newRow("table left open ends at the next")
            << "<table><tr><td>a</td></tr><br><table><tr><td>b</td></tr>"
            << "<div>&nbsp;</div><table><tbody><tr><td>a</td></tr></tbody></table><table><tbody><tr><td>b</td></tr>"
               "</tbody></table>";
        QTest::newRow("text between rows goes in front")
            << "<table><tr><td>a</td></tr>x<b>y</b><tr><td>b</td></tr></table>"
            << "x<b>y</b><table><tbody><tr><td>a</td></tr><tr><td>b</td></tr></tbody></table>";
        QTest::newRow("new cell ends the last") << "<table><tr><td>a<td>b<tr><td>c</table>"
                                                << "<table><tbody><tr><td>a</td><td>b</td></tr><tr><td>c</td></tr>"
                                                   "</tbody></table>";
        QTest::newRow("unquoted and run-on attributes") << "<a title=\"t\"href=x target='_self'>l</a>"
                                                        << "<a title=\"t\" href=\"x\" target=\"_self\">l</a>";
        QTest::newRow("quote inside single quotes") << "<a title='say \"hi\"'>l</a>"
                                                    << "<a title=\"say &quot;hi&quot;\">l</a>";
        QTest::newRow("paragraph closed by a list") << "<p>a<ul><li>b<li>c</ul>"
                                                    << "<p>a</p><ul><li>b</li><li>c</li></ul>";
        QTest::newRow("misnested formatting") << "<b>1<i>2</b>3</i>4"
                                              << "<b>1<i>2</i></b><i>3</i>4";
        QTest::newRow("stray end tags") << "a</div></td></table></span>b"
                                        << "ab";
        QTest::newRow("bare less-than") << "1 < 2 <3"
                                        << "1 &lt; 2 &lt;3";
        QTest::newRow("scripts and comments go") << "a<script>document.write('<b>')</script><!-- c -->b"
                                                 << "ab";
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
        QCOMPARE(Body(ViewMarkup(page)), body);
    }

    // The style of the news page sits in a comment inside its style element.
    void commentedStyleKept()
    {
        const QString markup = ViewMarkup(QStringLiteral(
            "<html><head><style type=\"text/css\"><!--td { color: #333; }--></style></head><body>x</body></html>"));
        QVERIFY2(markup.contains(QStringLiteral("<style> td { color: #333; } </style>")), qPrintable(markup));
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
        QTest::newRow("mixed") << "<div><ol><li><table><tr><td><blockquote>"
                               << "</blockquote></td></tr></table></ol>";
    }
    void nestingBounded()
    {
        QFETCH(QString, open);
        QFETCH(QString, close);
        QString page = QStringLiteral("<html><body>");
        for (int i = 0; i < 3000; ++i)
            page += open + QString::number(i);
        page += QStringLiteral("end");
        for (int i = 0; i < 3000; ++i)
            page += close;
        page += QStringLiteral("<p>after</p></body></html>");
        const QString markup = ViewMarkup(page);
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
        const QString page = QString(QStringLiteral("<b>")).repeated(20000) + QStringLiteral("x");
        const QString markup = ViewMarkup(page);
        QVERIFY(Depth(markup, {"b"}) <= MaxViewElementDepth);
        QVERIFY(markup.contains(u'x'));
    }
};

QTEST_GUILESS_MAIN(TestPageMarkup)
#include "tst_pagemarkup.moc"
