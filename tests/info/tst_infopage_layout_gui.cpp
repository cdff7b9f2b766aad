// The information page on its own: the title, the requisites and how their
// cells are drawn, the links and the route map.
#include "common/recordingopener.h"
#include "common/testenv.h"
#include "info/infopage_gui.h"
#include "info/providerinfo.h"
#include "info/tfmmap.h"
#include "platform/tray.h"
#include "widgets/weblabel_gui.h"

#include <QApplication>
#include <QEnterEvent>
#include <QHash>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

namespace {
// A left click delivered to the widget itself, wherever it is scrolled.
void Click(QWidget *w)
{
    // The point is in the widget's own coordinates, and the events go straight to the widget, so
    // it need not be shown or lie under the pointer. The widget must cover (2, 2) for a handler
    // that checks bounds.
    const QPointF at(2, 2);
    QMouseEvent press(QEvent::MouseButtonPress, at, w->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, {});
    QApplication::sendEvent(w, &press);
    // On release the last button argument is empty, because it holds the buttons still down after
    // the event.
    QMouseEvent release(QEvent::MouseButtonRelease, at, w->mapToGlobal(at), Qt::LeftButton, Qt::NoButton, {});
    QApplication::sendEvent(w, &release);
}

// A darkness measure from 0 for black to 765 for white; navy (0, 0, 128) gives 128 and the row
// tint (0xE7, 0xF3, 0xFA) gives 724.
int Weight(const QColor &c)
{
    return c.red() + c.green() + c.blue();
}

// One requisite cell drawn on its own, three rows high, so that where the
// text sits can be seen.
struct TDrawnCell {
    QImage Image;
    QColor Ground;   // the colour of most pixels
    QColor Ink;      // the darkest pixel
    QRect InkBounds; // every pixel that is not ground
};

// Paints one cell into an image of its own, counts the colours to find the ground, then scans
// again for the ink. The page need not be shown.
TDrawnCell DrawCell(const TInfoPage &page, int column, int row)
{
    const int height = page.lvRequisites->rowHeight(row);
    TDrawnCell cell;
    cell.Image = QImage(page.lvRequisites->columnWidth(column), 3 * height, QImage::Format_RGB32);
    // No expected cell colour is magenta, so a part the drawing leaves unpainted turns up as
    // ground or ink and spoils the checks.
    cell.Image.fill(Qt::magenta);
    {
        // The inner block ends the painter before the pixels are read.
        QPainter painter(&cell.Image);
        page.DrawRequisiteCell(&painter, column, row, cell.Image.rect());
    }
    QHash<QRgb, int> counts;
    for (int y = 0; y < cell.Image.height(); ++y)
        for (int x = 0; x < cell.Image.width(); ++x)
            ++counts[cell.Image.pixel(x, y)];
    // Zero is a transparent value that an RGB32 image never returns, as its pixels read back
    // opaque. It therefore counts as 0 and the first real colour replaces it.
    QRgb ground = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > counts.value(ground))
            ground = it.key();
    cell.Ground = QColor(ground);
    // Ink starts as the ground and only gets darker. In a cell without text it stays equal to the
    // ground and InkBounds stays empty.
    cell.Ink = cell.Ground;
    for (int y = 0; y < cell.Image.height(); ++y)
        for (int x = 0; x < cell.Image.width(); ++x) {
            const QColor c = cell.Image.pixelColor(x, y);
            if (c.rgb() == ground)
                continue;
            // Half-tone pixels at the edges of letters count too, so the bounds cover the whole
            // drawn text. Uniting with a null rectangle gives the other one, so the first pixel
            // needs no special case.
            cell.InkBounds |= QRect(x, y, 1, 1);
            if (Weight(c) < Weight(cell.Ink))
                cell.Ink = c;
        }
    return cell;
}
} // namespace

// Each test makes its own page, so none depends on what another left behind.
class TInfoPageLayoutTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { testenv::PrepareHome(); }

    void titleAndVersion()
    {
        QCOMPARE(InfoTitleText(QStringLiteral("T"), QStringLiteral("1.1.1.1")), QStringLiteral("T\n\rВерсия 1.1.1.1"));
        TInfoPage page;
        page.FillProviderInfo(QStringLiteral("T"), QStringLiteral("1.1.1.1"));
        // The label shows the text without the carriage return that InfoTitleText puts after the
        // line feed.
        QCOMPARE(page.lbInfo->text(), QStringLiteral("T\nВерсия 1.1.1.1"));
        // As plain text, a title with angle brackets or ampersands is shown as it is and not read
        // as markup.
        QCOMPARE(page.lbInfo->textFormat(), Qt::PlainText);
    }

    void requisitesInTheirOrder()
    {
        TInfoPage page;
        page.FillProviderInfo(QStringLiteral("T"), QStringLiteral("1.1.1.1"));
        const QTableWidget *grid = page.lvRequisites;
        const QStringList labels{"Наименование", "Генеральный директор",
                                 "Юр.адрес",     "Факт.адрес",
                                 "ИНН/КПП",      "Банк",
                                 "БИК",          "Кор.счет",
                                 "Лиц.счет",     "ОГРН",
                                 "ОКВЭД",        "ОКПО",
                                 "ОКАТО"};
        // Checked before the loop, which indexes rows by the labels' positions.
        QCOMPARE(grid->rowCount(), labels.size());
        QCOMPARE(grid->columnCount(), 2);
        for (int r = 0; r < labels.size(); ++r) {
            QCOMPARE(grid->item(r, 0)->text(), labels.at(r));
            QCOMPARE(grid->item(r, 1)->text(), ProviderInfo().Requisites.at(r).Value);
            // The comparison above would also pass if both sides were empty.
            QVERIFY(!grid->item(r, 1)->text().isEmpty());
        }
        QCOMPARE(grid->editTriggers(), QAbstractItemView::NoEditTriggers);
    }

    // Every requisite is in sight and whole: no row below the grid's edge,
    // no column past its right edge, no text cut at a column's edge or a
    // row's bottom.
    void requisitesWholeInSight()
    {
        TInfoPage page;
        page.FillProviderInfo(QStringLiteral("T"), QStringLiteral("1.1.1.1"));
        // Whether everything fits depends on this size, so it is set before the page is shown and
        // laid out.
        page.resize(736, 323);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        const QTableWidget *grid = page.lvRequisites;
        const QRect sight = grid->viewport()->rect();
        const QFontMetrics fm(grid->font());
        QVERIFY(grid->columnWidth(0) + grid->columnWidth(1) <= sight.width());
        for (int r = 0; r < grid->rowCount(); ++r) {
            QVERIFY2(grid->rowHeight(r) >= fm.height(), qPrintable(QString::number(r)));
            for (int c = 0; c < 2; ++c) {
                const QString text = grid->item(r, c)->text();
                // The whole cell rectangle must lie inside the viewport; a cell cut by a single
                // pixel fails.
                QVERIFY2(sight.contains(grid->visualRect(grid->model()->index(r, c))), qPrintable(text));
                // Bare text width is enough here, since cells are drawn without a margin.
                QVERIFY2(fm.horizontalAdvance(text) <= grid->columnWidth(c), qPrintable(text));
            }
        }
        // The grid ends with its last row: no blank strip below it.
        const int last = grid->rowCount() - 1;
        // With 13 rows of 20 pixels, for example, the last one starts at 240 and the viewport must
        // be exactly 260 high.
        QCOMPARE(grid->rowViewportPosition(last) + grid->rowHeight(last), sight.height());
    }

    // Even rows tinted, odd rows white; labels black, values navy; text from
    // the top-left corner with no margin.
    void cellDrawing_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("column");
        QTest::addColumn<QColor>("ground");
        QTest::addColumn<bool>("navy");
        QTest::newRow("label, even row") << 0 << 0 << QColor(0xE7, 0xF3, 0xFA) << false;
        QTest::newRow("value, even row") << 0 << 1 << QColor(0xE7, 0xF3, 0xFA) << true;
        // The colour is wrapped in QColor because test data must match the column's type exactly,
        // and Qt::white alone is an enum value.
        QTest::newRow("label, odd row") << 1 << 0 << QColor(Qt::white) << false;
        QTest::newRow("value, odd row") << 1 << 1 << QColor(Qt::white) << true;
    }
    void cellDrawing()
    {
        QFETCH(int, row);
        QFETCH(int, column);
        QFETCH(QColor, ground);
        QFETCH(bool, navy);
        TInfoPage page;
        page.FillProviderInfo(QStringLiteral("T"), QStringLiteral("1.1.1.1"));
        const TDrawnCell cell = DrawCell(page, column, row);
        QCOMPARE(cell.Ground, ground);
        const QColor ink = cell.Ink;
        // The limits leave room for smoothed letter edges. Pure navy (0, 0, 128) passes the first
        // check and fails the second on blue; black does the reverse.
        if (navy)
            QVERIFY2(ink.red() < 50 && ink.green() < 50 && ink.blue() > 90, qPrintable(ink.name()));
        else
            QVERIFY2(ink.red() < 60 && ink.green() < 60 && ink.blue() < 60, qPrintable(ink.name()));
        // This must come first: an empty rectangle has left 0 and bottom -1, so both position
        // checks below would pass with no text drawn.
        QVERIFY(!cell.InkBounds.isEmpty());
        // Two pixels are allowed for the blank space a font may keep at the left of a letter.
        QVERIFY2(cell.InkBounds.left() <= 2, qPrintable(QString::number(cell.InkBounds.left())));
        // One line at the top of the cell, whatever its height.
        QVERIFY2(cell.InkBounds.bottom() < cell.Image.height() / 3,
                 qPrintable(QString::number(cell.InkBounds.bottom())));
    }

    // A selected row is drawn as any other.
    void selectionNotShown()
    {
        TInfoPage page;
        page.FillProviderInfo(QStringLiteral("T"), QStringLiteral("1.1.1.1"));
        page.resize(736, 323);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QTableWidget *grid = page.lvRequisites;
        // The current cell is placed before the first picture, so that the two pictures differ in
        // the selection and not in where the current cell is.
        grid->setCurrentCell(0, 0, QItemSelectionModel::NoUpdate);
        grid->clearSelection();
        const QImage plain = grid->viewport()->grab().toImage();
        grid->selectRow(0);
        // Without a real selection the two pictures would be equal for no reason.
        QVERIFY(grid->selectionModel()->isRowSelected(0, {}));
        const QImage selected = grid->viewport()->grab().toImage();
        QCOMPARE(selected, plain);
    }

    void linksOpenThroughTheOpener()
    {
        // Made before the page, so it outlives the page and is there for every click.
        TRecordingOpener opener;
        TInfoPage page;
        // Children come back in the order of the object tree, so the expected list below fixes the
        // order of the links as well as their addresses.
        QList<TWebLabel *> links = page.findChildren<TWebLabel *>();
        QStringList urls;
        for (TWebLabel *l : links) {
            QCOMPARE(l->TextColor(), QColor(0, 0, 128));
            QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
            QApplication::sendEvent(l, &enter);
            QCOMPARE(l->TextColor(), QColor(128, 0, 0));
            QEvent leave(QEvent::Leave);
            QApplication::sendEvent(l, &leave);
            QCOMPARE(l->TextColor(), QColor(0, 0, 128));
            // A label without a valid address gets the colour checks only and is not clicked.
            if (l->Url().isValid()) {
                urls << l->Url().toString();
                // The page is not shown here, so the label gets its natural size by hand before
                // the click at (2, 2).
                l->resize(l->sizeHint());
                Click(l);
            }
        }
        const TProviderInfo &info = ProviderInfo();
        const QStringList expected{QStringLiteral("mailto:") + info.Sales.Email,
                                   QStringLiteral("mailto:") + info.Tech.Email,
                                   info.Resources.at(0).Url,
                                   info.Resources.at(1).Url,
                                   info.Resources.at(2).Url,
                                   info.DeveloperUrl,
                                   QStringLiteral("mailto:") + info.DeveloperEmail};
        QCOMPARE(urls, expected);
        QStringList opened;
        for (const QUrl &u : opener.Opened)
            opened << u.toString();
        // The first comparison covers the addresses the labels hold, this one what their clicks
        // really passed on, each once and in the same order.
        QCOMPARE(opened, expected);
        // Only web and mail addresses are handed on.
        QVERIFY(!OpenLink(QUrl(QStringLiteral("file:///etc/passwd"))));
        // The refused address left no entry behind: still the seven from the clicks.
        QCOMPARE(opener.Opened.size(), expected.size());
    }

    // The link opens the map; the map shows its picture unscaled over the
    // whole dialog, and a click on it closes the dialog.
    void routeMapClosesOnAClick()
    {
        TInfoPage page;
        QCOMPARE(page.lbRouteMap->text(), QStringLiteral("Карта проезда"));
        bool shown = false;
        bool closed = false;
        QString title;
        QSize client;
        QRect picture;
        QSize pixmap;
        QSize least;
        QSize most;
        // Queued before the click, because the click does not return until the dialog closes; the
        // timer fires in the dialog's own event loop. Values are only collected here and compared
        // later, since a failed check inside would leave the lambda with the dialog still open.
        QTimer::singleShot(0, this, [&] {
            auto *map = qobject_cast<TfmMap *>(QApplication::activeModalWidget());
            if (!map)
                return;
            shown = true;
            title = map->windowTitle();
            client = map->size();
            picture = map->imMap->geometry();
            pixmap = map->imMap->pixmap().size();
            least = map->minimumSize();
            most = map->maximumSize();
            // Everything is read before this click, which closes the dialog.
            Click(map->imMap);
            closed = !map->isVisible();
        });
        page.lbRouteMap->resize(page.lbRouteMap->sizeHint());
        Click(page.lbRouteMap);
        // No events are processed between the click and this check, so a true value means the
        // dialog ran inside the click.
        QVERIFY(shown);
        QVERIFY(closed);
        QCOMPARE(title, QStringLiteral("Карта проезда"));
        QVERIFY(!pixmap.isEmpty());
        QCOMPARE(pixmap, picture.size());
        // The picture starts at or before the dialog's corner and reaches its far edges, so no
        // background shows and the dialog is never larger than the picture.
        QVERIFY(picture.contains(QRect(QPoint(0, 0), client)));
        // A fixed size that shows the picture but for at most its last row.
        QCOMPARE(least, most);
        QCOMPARE(client.width(), pixmap.width());
        // A picture 400 pixels high allows a dialog of 399 or 400.
        QVERIFY(client.height() >= pixmap.height() - 1);
    }
};

// Widgets need the full QApplication that this macro creates.
QTEST_MAIN(TInfoPageLayoutTest)
#include "tst_infopage_layout_gui.moc"
