// The information page: title and version, the requisites grid and its
// drawing rule, the links and the route map.
#include "app/program_gui.h"
#include "common/children.h"
#include "common/recordingopener.h"
#include "common/recordingtray.h"
#include "common/scripteddialogs.h"
#include "common/testenv.h"
#include "info/infopage_gui.h"
#include "info/providerinfo.h"
#include "info/tfmmap.h"
#include "mainwindow/tfmmain.h"
#include "news/newsfeedpage_gui.h"
#include "news/servicemessagespage_gui.h"
#include "widgets/weblabel_gui.h"

#include <QAction>
#include <QApplication>
#include <QEnterEvent>
#include <QFrame>
#include <QHeaderView>
#include <QMenu>
#include <QMouseEvent>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>

namespace {
// The darkest pixel of a cell's area, by the sum of its channels.
QColor Darkest(const QImage &image, const QRect &area)
{
    QColor best(255, 255, 255);
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.red() + c.green() + c.blue() < best.red() + best.green() + best.blue())
                best = c;
        }
    return best;
}
// A left click delivered to the widget itself, wherever it is scrolled.
void Click(QWidget *w)
{
    const QPointF at(2, 2);
    QMouseEvent press(QEvent::MouseButtonPress, at, w->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, {});
    QApplication::sendEvent(w, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, w->mapToGlobal(at), Qt::LeftButton, Qt::NoButton, {});
    QApplication::sendEvent(w, &release);
}
} // namespace

class TInfoPageTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { testenv::PrepareHome(); }

    void filledWhenTheWindowIsMade()
    {
        TScriptedDialogs dialogs; // no profiles: the wizard question is declined
        TRecordingTray tray;
        TProgram program(&tray);
        TfmMain &w = program.Window();
        // The pages are built when the window first shows.
        w.show();
        auto *info = w.findChild<QLabel *>(QStringLiteral("lbInfo"));
        QVERIFY(info);
        QCOMPARE(info->text(), QStringLiteral("KVT.Mivora Quelt Edition\nВерсия 1.1.1.1"));
        QCOMPARE(InfoTitleText(QStringLiteral("T"), QStringLiteral("1.1.1.1")), QStringLiteral("T\n\rВерсия 1.1.1.1"));
        auto *update = w.findChild<TWebLabel *>(QStringLiteral("lbUpdate"));
        QVERIFY(update);
        QCOMPARE(update->text(), QStringLiteral("Проверить обновления"));
        QVERIFY(Child<QFrame>(w, "pnInfo")->isAncestorOf(update));

        auto *grid = w.findChild<QTableWidget *>(QStringLiteral("lvRequisites"));
        QVERIFY(grid && Child<QFrame>(w, "pnInfo")->isAncestorOf(grid));
        QCOMPARE(grid->rowCount(), 13);
        QCOMPARE(grid->columnCount(), 2);
        QCOMPARE(grid->columnWidth(0), 165);
        QCOMPARE(grid->columnWidth(1), 536);
        QCOMPARE(grid->rowHeight(0), 15);
        const QStringList labels{"Наименование", "Генеральный директор",
                                 "Юр.адрес",     "Факт.адрес",
                                 "ИНН/КПП",      "Банк",
                                 "БИК",          "Кор.счет",
                                 "Лиц.счет",     "ОГРН",
                                 "ОКВЭД",        "ОКПО",
                                 "ОКАТО"};
        for (int r = 0; r < 13; ++r) {
            QCOMPARE(grid->item(r, 0)->text(), labels.at(r));
            QCOMPARE(grid->item(r, 1)->text(), ProviderInfo().Requisites.at(r).Value);
            QVERIFY(!grid->item(r, 1)->text().isEmpty());
        }
    }

    void gridDrawingRule()
    {
        TInfoPage page;
        page.FillProviderInfo(QStringLiteral("T"), QStringLiteral("1.1.1.1"));
        page.resize(736, 323);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QTableWidget *grid = page.lvRequisites;
        // A selected row looks like any other.
        grid->selectRow(0);
        const QImage image = grid->viewport()->grab().toImage();
        const qreal dpr = image.devicePixelRatio();
        const auto cell = [&](int row, int column) {
            const QRect r = grid->visualRect(grid->model()->index(row, column));
            return QRectF(QPointF(r.topLeft()) * dpr, QSizeF(r.size()) * dpr).toRect().adjusted(0, 0, -1, -1);
        };
        for (int row : {0, 1}) {
            const QColor background = row == 0 ? QColor(0xE7, 0xF3, 0xFA) : QColor(Qt::white);
            const QRect value = cell(row, 1);
            QCOMPARE(image.pixelColor(value.right() - 1, value.center().y()), background);
            const QRect label = cell(row, 0);
            QCOMPARE(image.pixelColor(label.right() - 1, label.bottom() - 1), background);
            // Labels black, values navy.
            const QColor ink0 = Darkest(image, label);
            QVERIFY2(ink0.red() < 60 && ink0.green() < 60 && ink0.blue() < 60, qPrintable(ink0.name()));
            const QColor ink1 = Darkest(image, value);
            QVERIFY2(ink1.red() < 50 && ink1.green() < 50 && ink1.blue() > 90, qPrintable(ink1.name()));
            // Text from the top-left corner, no margin.
            bool inkAtStart = false;
            for (int y = label.top(); y <= label.bottom(); ++y)
                for (int x = label.left(); x <= label.left() + 2; ++x)
                    inkAtStart = inkAtStart || image.pixelColor(x, y) != background;
            QVERIFY(inkAtStart);
        }
    }

    void linksOpenThroughTheOpener()
    {
        TRecordingOpener opener;
        TInfoPage page;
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
            if (l->Url().isValid()) {
                urls << l->Url().toString();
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
        QCOMPARE(opened, expected);
        // Only web and mail addresses are handed on.
        QVERIFY(!OpenLink(QUrl(QStringLiteral("file:///etc/passwd"))));
        QCOMPARE(opener.Opened.size(), expected.size());
    }

    void mapClosesOnAClick()
    {
        TInfoPage page;
        QSize client;
        QSize picture;
        bool closed = false;
        QTimer::singleShot(0, this, [&] {
            auto *map = qobject_cast<TfmMap *>(QApplication::activeModalWidget());
            if (!map)
                return;
            client = map->size();
            picture = map->imMap->pixmap().size();
            Click(map->imMap);
            closed = true;
        });
        page.lbRouteMap->resize(page.lbRouteMap->sizeHint());
        Click(page.lbRouteMap);
        QVERIFY(closed);
        QCOMPARE(client, QSize(474, 354));
        QCOMPARE(picture, QSize(474, 355));
    }
};

QTEST_MAIN(TInfoPageTest)
#include "tst_infopage_gui.moc"
