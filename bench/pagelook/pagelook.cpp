// pagelook feed FEED.xml news|messages OUT.htm   the page the program writes for a feed
// pagelook stat RAW.htm OUT.htm                   the report page as the program saves it
// pagelook render PAGE.htm OUT.png WIDTH HEIGHT   the page as the view draws it
// pagelook compare VIEW.png BROWSER.png SIDE.png  both side by side; prints the difference
// pagelook layout PAGE.htm                        milliseconds from Navigate to a laid-out page
// pagelook markup PAGE.htm                        the markup the view is given for the page
// pagelook layout-raw PAGE.htm                    the same, the page given to the view as it is
// pagelook base                                   the statistics server's address the report is rewritten against
#include "base/textcodec.h"
#include "news/feedreader.h"
#include "news/newspage.h"
#include "statistics/statthread.h"
#include "widgets/browserview_gui.h"
#include "widgets/pageloader.h"
#include "widgets/pagemarkup.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QScrollBar>

#include <cstdio>

namespace {
QByteArray ReadAll(const QString &file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool WriteAll(const QString &file, const QByteArray &bytes)
{
    QFile f(file);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

int Feed(const QString &xml, const QString &kind, const QString &out)
{
    TFeed feed;
    QString why;
    if (!ReadFeed(ReadAll(xml), feed, &why)) {
        std::fprintf(stderr, "feed: %s\n", qPrintable(why));
        return 1;
    }
    const QDateTime now = QDateTime::currentDateTime();
    const QByteArray page =
        kind == QLatin1String("messages") ? RenderMessagesPage(feed, -1, now).Html : RenderNewsPage(feed, now);
    return WritePageFile(out, page) ? 0 : 1;
}

int Stat(const QString &raw, const QString &out)
{
    // As the report worker saves it: rewritten, each line ended by CR LF.
    const TStatPageRewrite page = RewriteStatPage(FromCp1251(ReadAll(raw)), StatBaseUrl());
    QString text;
    for (const QString &line : SplitTextLines(page.Text))
        text += line + QStringLiteral("\r\n");
    return WriteAll(out, ToCp1251(text)) ? 0 : 1;
}

void Show(TBrowserView &view, const QString &page)
{
    const QString folder = QFileInfo(page).absolutePath() + u'/';
    // The report gets its style sheets as the statistics page gives them.
    const bool report = QFileInfo(page).fileName() == QLatin1String("stat.htm");
    view.Navigate(page, report ? StatStyleSheet(folder) : QString());
}

int Render(const QString &page, const QString &out, int width, int height)
{
    TBrowserView view;
    // The browser's shot has neither a frame nor scroll bars.
    view.setFrameShape(QFrame::NoFrame);
    view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view.resize(width, height);
    Show(view, page);
    view.document()->documentLayout()->documentSize();
    return view.viewport()->grab().toImage().save(out, "PNG") ? 0 : 1;
}

int Compare(const QString &viewFile, const QString &browserFile, const QString &out)
{
    const QImage a = QImage(viewFile).convertToFormat(QImage::Format_RGB32);
    const QImage b = QImage(browserFile).convertToFormat(QImage::Format_RGB32);
    if (a.isNull() || b.isNull())
        return 1;
    const int w = qMin(a.width(), b.width());
    const int h = qMin(a.height(), b.height());
    // The share of 8×8 tiles whose mean colour differs by more than 24 in a
    // channel: text drawn by two font engines differs pixel by pixel, a
    // band of wrong colour or a missing frame does not.
    constexpr int Tile = 8;
    int tiles = 0, differ = 0;
    QImage diff(w, h, QImage::Format_RGB32);
    diff.fill(Qt::white);
    for (int ty = 0; ty + Tile <= h; ty += Tile) {
        for (int tx = 0; tx + Tile <= w; tx += Tile) {
            long sum[2][3] = {};
            for (int y = ty; y < ty + Tile; ++y) {
                for (int x = tx; x < tx + Tile; ++x) {
                    const QRgb pa = a.pixel(x, y), pb = b.pixel(x, y);
                    sum[0][0] += qRed(pa), sum[0][1] += qGreen(pa), sum[0][2] += qBlue(pa);
                    sum[1][0] += qRed(pb), sum[1][1] += qGreen(pb), sum[1][2] += qBlue(pb);
                }
            }
            int worst = 0;
            for (int c = 0; c < 3; ++c)
                worst = qMax(worst, int(qAbs(sum[0][c] - sum[1][c]) / (Tile * Tile)));
            ++tiles;
            if (worst > 24) {
                ++differ;
                for (int y = ty; y < ty + Tile; ++y)
                    for (int x = tx; x < tx + Tile; ++x)
                        diff.setPixel(x, y, qRgb(255, 0, 0));
            }
        }
    }
    QImage side(w * 3 + 20, h, QImage::Format_RGB32);
    side.fill(Qt::darkGray);
    QPainter p(&side);
    p.drawImage(0, 0, a, 0, 0, w, h);
    p.drawImage(w + 10, 0, b, 0, 0, w, h);
    p.drawImage(2 * w + 20, 0, diff);
    p.end();
    const double share = tiles ? 100.0 * differ / tiles : 0.0;
    std::printf("%.2f\n", share);
    return side.save(out, "PNG") ? 0 : 1;
}

int Layout(const QString &page, bool raw)
{
    TBrowserView view;
    view.resize(728, 315);
    QElapsedTimer clock;
    clock.start();
    if (raw)
        view.setHtml(DecodePage(ReadAll(page)));
    else
        Show(view, page);
    view.document()->documentLayout()->documentSize();
    view.grab();
    std::printf("%lld\n", static_cast<long long>(clock.elapsed()));
    return 0;
}
} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList a = app.arguments();
    const QString mode = a.value(1);
    if (mode == QLatin1String("feed") && a.size() == 5)
        return Feed(a[2], a[3], a[4]);
    if (mode == QLatin1String("stat") && a.size() == 4)
        return Stat(a[2], a[3]);
    if (mode == QLatin1String("render") && a.size() == 6)
        return Render(a[2], a[3], a[4].toInt(), a[5].toInt());
    if (mode == QLatin1String("compare") && a.size() == 5)
        return Compare(a[2], a[3], a[4]);
    if (mode == QLatin1String("base") && a.size() == 2) {
        std::printf("%s\n", qPrintable(StatBaseUrl()));
        return 0;
    }
    if (mode == QLatin1String("markup") && a.size() == 3) {
        std::printf("%s\n", ViewMarkup(DecodePage(ReadAll(a[2]))).toUtf8().constData());
        return 0;
    }
    if (mode.startsWith(QLatin1String("layout")) && a.size() == 3)
        return Layout(a[2], mode == QLatin1String("layout-raw"));
    std::fprintf(stderr, "usage: see the head of pagelook.cpp\n");
    return 2;
}
