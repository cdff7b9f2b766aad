// The markup the page view is given. QTextDocument reads HTML as it is
// written, tag by tag: a cell outside a table, a table left open or text
// between rows end up elsewhere than a browser puts them, and a page looks
// other than its style says. Here a page is read into the tree a browser
// builds from it and written out again, well formed, in what QTextDocument
// understands. Pages come from feeds too, so the tree is also bounded.
#pragma once

#include <QString>

// Deeper nested tables, lists, quotes and divisions are flattened: their
// content stays, their boxes go. A browser gives such a page no more room.
inline constexpr int MaxViewNesting = 24;
// Tables among them: QTextDocument lays a nested table's content out again
// for each level, about twice as often per level. The news page's items
// take two levels; a description gets two more.
inline constexpr int MaxViewTableNesting = 4;
// Any element nested deeper than this is flattened likewise.
inline constexpr int MaxViewElementDepth = 160;

// The page, as decoded text, made ready for the view.
QString ViewMarkup(const QString &page);
