/*
 * Builds a scrolling page of framed sections from ProviderInfo(): a title, the requisites grid,
 * two contact blocks, web links and the developer. The constructor lays everything out and sizes
 * the grid, but leaves the title and the grid's cells empty until FillProviderInfo is called. The
 * grid's delegate sends painting back to DrawRequisiteCell, so the page decides the colours and
 * the text position. The map link opens a modal dialog.
 */
#include "info/infopage_gui.h"

#include "info/providerinfo.h"
#include "info/tfmmap.h"
#include "platform/tray.h"
#include "widgets/weblabel_gui.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {
// The "role" property is what the style sheet in the page's constructor selects on; a group box
// without it gets neither the border nor the coloured title.
QGroupBox *Banner(const QString &title, QWidget *parent)
{
    auto *box = new QGroupBox(title, parent);
    box->setProperty("role", QStringLiteral("banner"));
    return box;
}

// Plain text format keeps QLabel from guessing that a string with tags in it is rich text, so the
// provider's strings appear as written.
QLabel *PlainLabel(const QString &text, QWidget *parent, bool bold = false)
{
    auto *l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    if (bold) {
        QFont f = l->font();
        f.setBold(true);
        l->setFont(f);
    }
    return l;
}

// Stacks the heading, two lines of hours, the phone and a mailto link. The stretch at the end
// takes up spare height, so two blocks of unequal height placed side by side both start at the
// top.
QWidget *ContactBlock(const TContactBlock &c, QWidget *parent)
{
    auto *w = new QWidget(parent);
    auto *v = new QVBoxLayout(w);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(1);
    v->addWidget(PlainLabel(c.Heading, w, true));
    v->addWidget(PlainLabel(c.WeekdayHours, w));
    v->addWidget(PlainLabel(c.WeekendHours, w));
    v->addWidget(PlainLabel(QStringLiteral("тел: ") + c.Phone, w));
    auto *mail = new TWebLabel(QStringLiteral("e-mail: ") + c.Email, QUrl(QStringLiteral("mailto:") + c.Email), w);
    v->addWidget(mail);
    v->addStretch();
    return w;
}

// Hands the requisites' cells to the page to draw.
class TRequisiteDelegate : public QStyledItemDelegate {
public:
    // The page is also the delegate's QObject parent, so the delegate is destroyed with it and
    // page_ does not dangle.
    explicit TRequisiteDelegate(TInfoPage *page) : QStyledItemDelegate(page), page_(page) {}
    // Only the cell's rectangle and position are passed on. The option's state flags are dropped,
    // which is why a selected row looks like the others.
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        page_->DrawRequisiteCell(painter, index.column(), index.row(), option.rect);
    }

private:
    TInfoPage *page_;
};
} // namespace

TInfoPage::TInfoPage(QWidget *parent) : QScrollArea(parent)
{
    setObjectName(QStringLiteral("InfoPage"));
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Has no parent until setWidget at the end hands it to the scroll area.
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("InfoPageContent"));
    // Set on the content widget, so it reaches the banners nested inside. The 9px top margin
    // leaves room for the title strip, which is placed in the margin area rather than inside the
    // border.
    content->setStyleSheet(QStringLiteral(
        "QGroupBox[role=\"banner\"] { border: 1px solid #7f9db9; margin-top: 9px; padding-top: 8px; }"
        "QGroupBox[role=\"banner\"]::title { subcontrol-origin: margin; subcontrol-position: top left; left: 0px;"
        " padding: 1px 8px; background: #3a6ea5; color: white; }"));
    auto *page = new QVBoxLayout(content);
    page->setContentsMargins(4, 4, 4, 4);
    page->setSpacing(6);
    const TProviderInfo &info = ProviderInfo();

    lbInfo = new QLabel(content);
    lbInfo->setObjectName(QStringLiteral("lbInfo"));
    lbInfo->setTextFormat(Qt::PlainText);
    lbInfo->setAlignment(Qt::AlignCenter);
    QFont bold = lbInfo->font();
    bold.setBold(true);
    lbInfo->setFont(bold);
    lbInfo->setStyleSheet(QStringLiteral("QLabel { color: #000080; }"));
    // Room for two lines, since InfoTitleText puts the version on a line of its own. Measured
    // after the bold font is set: a line height of 16 gives 2 * 16 + 4 = 36.
    lbInfo->setMinimumHeight(2 * lbInfo->fontMetrics().height() + 4);
    page->addWidget(lbInfo);

    // Requisites, with the map link at the top right.
    auto *requisites = Banner(QStringLiteral("Реквизиты компании"), content);
    auto *rv = new QVBoxLayout(requisites);
    // The link has no address of its own; its clicked signal opens the map dialog.
    lbRouteMap = new TWebLabel(QStringLiteral("Карта проезда"), QUrl(), requisites);
    lbRouteMap->setObjectName(QStringLiteral("lbRouteMap"));
    connect(lbRouteMap, &TWebLabel::clicked, this, &TInfoPage::ShowRouteMap);
    rv->addWidget(lbRouteMap, 0, Qt::AlignRight);
    // The row count is fixed here from the same list FillProviderInfo later walks, so its row
    // numbers fit the table.
    lvRequisites = new QTableWidget(int(info.Requisites.size()), 2, requisites);
    lvRequisites->setObjectName(QStringLiteral("lvRequisites"));
    lvRequisites->horizontalHeader()->hide();
    lvRequisites->verticalHeader()->hide();
    lvRequisites->setShowGrid(true);
    lvRequisites->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvRequisites->setSelectionMode(QAbstractItemView::SingleSelection);
    lvRequisites->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvRequisites->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    lvRequisites->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    lvRequisites->setColumnWidth(0, 165);
    lvRequisites->setColumnWidth(1, 536);
    // The minimum is lowered first: the header holds its default size at or above the minimum, and
    // a style's own minimum may be more than 15.
    lvRequisites->verticalHeader()->setMinimumSectionSize(15);
    lvRequisites->verticalHeader()->setDefaultSectionSize(15);
    QFont small = lvRequisites->font();
    small.setPixelSize(11);
    lvRequisites->setFont(small);
    lvRequisites->setItemDelegate(new TRequisiteDelegate(this));
    // Exactly the rows and the frame: a taller grid shows a blank strip below them.
    const int frame = 2 * lvRequisites->frameWidth();
    // With 13 rows and a frame 1 pixel wide this is 703 by 197: 165 + 536 + 2 across and 13 * 15 +
    // 2 down. The widths and the row height repeat the numbers set above and have to change
    // together with them.
    lvRequisites->setFixedSize(165 + 536 + frame, int(info.Requisites.size()) * 15 + frame);
    rv->addWidget(lvRequisites);
    page->addWidget(requisites);

    auto *contacts = Banner(QStringLiteral("Контактная информация"), content);
    auto *ch = new QHBoxLayout(contacts);
    ch->addWidget(ContactBlock(info.Sales, contacts));
    ch->addWidget(ContactBlock(info.Tech, contacts));
    page->addWidget(contacts);

    auto *resources = Banner(QStringLiteral("Ресурсы сети"), content);
    auto *grid = new QGridLayout(resources);
    for (int i = 0; i < info.Resources.size(); ++i) {
        const TWebResource &r = info.Resources.at(i);
        grid->addWidget(PlainLabel(r.Label, resources), i, 0);
        grid->addWidget(new TWebLabel(r.Url, QUrl(r.Url), resources), i, 1);
    }
    // The links' column takes the spare width, so the captions stay next to their links.
    grid->setColumnStretch(1, 1);
    page->addWidget(resources);

    auto *developer = Banner(QStringLiteral("Разработчик"), content);
    auto *dv = new QVBoxLayout(developer);
    dv->addWidget(PlainLabel(info.DeveloperLine, developer), 0, Qt::AlignHCenter);
    dv->addWidget(new TWebLabel(info.DeveloperUrl, QUrl(info.DeveloperUrl), developer), 0, Qt::AlignHCenter);
    dv->addWidget(new TWebLabel(QStringLiteral("e-mail: ") + info.DeveloperEmail,
                                QUrl(QStringLiteral("mailto:") + info.DeveloperEmail), developer),
                  0, Qt::AlignHCenter);
    page->addWidget(developer);
    page->addStretch();
    // Called once the layout is filled, as QScrollArea expects the widget's layout to be in place
    // by then. The scroll area now owns the content.
    setWidget(content);
}

// Can be called again: setText replaces the title, and setItem deletes the item it replaces.
void TInfoPage::FillProviderInfo(const QString &appTitle, const QString &version)
{
    lbInfo->setText(DisplayLines(InfoTitleText(appTitle, version)));
    const QList<TRequisiteRow> &rows = ProviderInfo().Requisites;
    for (int r = 0; r < rows.size(); ++r) {
        lvRequisites->setItem(r, 0, new QTableWidgetItem(rows.at(r).Label));
        lvRequisites->setItem(r, 1, new QTableWidgetItem(rows.at(r).Value));
    }
}

void TInfoPage::DrawRequisiteCell(QPainter *painter, int column, int row, const QRect &rect) const
{
    // Null until FillProviderInfo has run; such a cell still gets its background, with an empty
    // text.
    const QTableWidgetItem *item = lvRequisites->item(row, column);
    // The view uses one painter for many cells, so the pen, font and clip set here are undone by
    // restore.
    painter->save();
    // Counted from zero: rows 0, 2 and 4 are tinted, rows 1 and 3 are white.
    painter->fillRect(rect, row % 2 == 0 ? InfoEvenRowColor : QColor(Qt::white));
    painter->setPen(column == 1 ? InfoValueColor : QColor(Qt::black));
    painter->setFont(lvRequisites->font());
    // Text wider than its column is cut at the cell's edge instead of running into the next one.
    painter->setClipRect(rect);
    // Top-left corner, no margin.
    painter->drawText(rect, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, item ? item->text() : QString());
    painter->restore();
}

void TInfoPage::ShowRouteMap()
{
    // The top-level window is the parent, so the dialog centres on the whole window and not on
    // this page. exec() returns once the dialog is closed, which makes a local object enough.
    TfmMap map(window());
    map.exec();
}
