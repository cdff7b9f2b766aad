// The markup the page view is given. QTextDocument reads HTML as it is
// written, tag by tag: a cell outside a table, a table left open or text
// between rows end up elsewhere than a browser puts them, and a page looks
// other than its style says. Here a page is read into the tree a browser
// builds from it and written out again, well formed, in what QTextDocument
// understands. Pages come from feeds too, so the tree is also bounded.
#pragma once

#include <QString>

#include <functional>

// Deeper nested tables, lists, quotes and divisions are flattened: their
// content stays, their boxes go. A browser gives such a page no more room.
inline constexpr int MaxViewNesting = 24;
// Tables among them: QTextDocument lays a nested table's content out again
// for each level, about twice as often per level. The news page's items
// take two levels; a description gets two more.
inline constexpr int MaxViewTableNesting = 4;
// Any element nested deeper than this is flattened likewise.
inline constexpr int MaxViewElementDepth = 160;

// What the page's surroundings give the markup.
struct TViewContext {
    // The text of a linked style sheet, empty when there is none or it is
    // refused. Unset: links stay links.
    std::function<QString(const QString &href)> LoadStyleSheet;
    // Whether a font family is installed. A browser passes over a family it
    // lacks and takes the next one named; Qt would put a look-alike in its
    // place. Unset: every family counts as installed.
    std::function<bool(const QString &family)> HasFontFamily;
};

// The page, as decoded text, made ready for the view.
QString ViewMarkup(const QString &page, const TViewContext &context = {});

// A style sheet's font families without those not installed, as a browser
// reads them; a list of none installed stays as it is.
QString StyleSheetForView(const QString &css, const std::function<bool(const QString &)> &hasFontFamily);

// The browser's default size of text in tables of a quirks-mode page, which
// do not take the body's size.
inline constexpr int QuirksTableFontPx = 16;

// The block state that marks a heading whose size its style sheet gives:
// the view then draws it at that size, not at Qt's heading size.
inline constexpr int HeadingSizeGivenState = 0x6b76;
