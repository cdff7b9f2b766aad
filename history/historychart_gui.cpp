/*
 * Paints the history chart and follows the mouse over it. SetSamples stores the data and fixes the
 * value scale, whose labels in turn decide the plot rectangle. paintEvent rebuilds the cached
 * geometry when it is out of date and then draws from it, so a repaint for the hover box alone
 * does not thin the samples again. Mouse events only choose a sample and prepare its text. Lines,
 * shading, marks and the hover line all take their columns from the same range and plot width,
 * which keeps them aligned.
 */
#include "history/historychart_gui.h"

#include "server/presentation.h"

#include <QDateTime>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <map>

namespace {
constexpr int kMinLeft = 48; // room for the values, at least
constexpr int kRight = 10;
constexpr int kTop = 24; // the legend
constexpr int kBottom = 20;

QString Money(double value)
{
    return FormatBalance(float(value)) + QStringLiteral(" руб.");
}

QColor WithAlpha(QColor c, int alpha)
{
    c.setAlpha(alpha);
    return c;
}
} // namespace

const QString THistoryChart::EmptyText = QStringLiteral("Нет данных за этот период");

THistoryChart::THistoryChart(QWidget *parent) : QWidget(parent)
{
    // Without tracking, Qt reports mouse moves only while a button is held, and the hover box
    // would not follow the pointer.
    setMouseTracking(true);
    setMinimumSize(320, 160);
}

// Replaces the data together with everything derived from it: the message, the scale, the cached
// geometry and the hover. The end is moved to at least one second after the start, so the range is
// never empty.
void THistoryChart::SetSamples(std::vector<THistorySample> samples, qint64 from, qint64 to)
{
    samples_ = std::move(samples);
    from_ = from;
    to_ = std::max(to, from + 1);
    message_.clear();
    // The value scale: its labels decide how wide the plot is.
    double low = 0.0;
    double high = 0.0;
    bool any = false;
    for (const THistorySample &s : samples_) {
        if (s.Time < from_ || s.Time > to_)
            continue;
        // The first sample in range replaces the initial zeros; otherwise values between 500 and
        // 600 would be squeezed onto a scale starting at 0.
        low = any ? std::min({low, s.Balance, s.Credit}) : std::min(s.Balance, s.Credit);
        high = any ? std::max({high, s.Balance, s.Credit}) : std::max(s.Balance, s.Credit);
        any = true;
    }
    // A flat line would leave a scale of no height, and YOf divides by that height. A constant 100
    // is widened to 99..101, and the padding below makes it 98.88..101.12.
    if (high - low < 1.0) {
        low -= 1.0;
        high += 1.0;
    }
    const double pad = (high - low) * 0.06;
    low_ = low - pad;
    high_ = high + pad;
    // paintEvent compares only size and plot rectangle, so new data that leaves both unchanged
    // would otherwise be drawn with the old lines.
    cache_.Valid = false;
    // The index refers to the samples just replaced.
    hoverIndex_ = -1;
    hoverText_.clear();
    update();
}

// A text set here hides the chart even when there are samples. SetSamples clears it, so a message
// meant to stay must be set after that call.
void THistoryChart::SetMessage(const QString &text)
{
    message_ = text;
    update();
}

// The left margin follows the wider of the two scale labels, so the plot can change with the data
// or the font while the widget keeps its size.
QRect THistoryChart::PlotRect() const
{
    const QFontMetrics fm = fontMetrics();
    const int labels = std::max(fm.horizontalAdvance(Money(low_)), fm.horizontalAdvance(Money(high_)));
    return rect().adjusted(std::max(labels + 10, kMinLeft), kTop, -kRight, -kBottom);
}

// Maps low_ to plot.bottom() and high_ to plot.top(); the height less one is used because
// QRect::bottom() is top + height - 1.
double THistoryChart::YOf(double value, const QRect &plot) const
{
    return plot.bottom() - (value - low_) / (high_ - low_) * (plot.height() - 1);
}

void THistoryChart::BuildCache()
{
    ++cacheBuilds_;
    // Starting from a fresh cache matters, because the code below only appends to its lists.
    cache_ = TCache();
    cache_.Valid = true;
    cache_.Size = size();
    cache_.Plot = PlotRect();
    const QRect plot = cache_.Plot;
    // Wide labels can use up the whole plot width, and ThinHistoryLine returns nothing for a width
    // of zero or less.
    const int width = std::max(plot.width(), 1);
    const std::vector<TChartPoint> balance = ThinHistoryLine(samples_, false, from_, to_, width);
    const std::vector<TChartPoint> credit = ThinHistoryLine(samples_, true, from_, to_, width);
    const auto toPolygon = [&](const std::vector<TChartPoint> &line, QPolygonF &out) {
        out.reserve(qsizetype(line.size()));
        // On pixel centres: a one-pixel pen then covers whole pixels.
        for (const TChartPoint &pt : line)
            out << QPointF(plot.left() + pt.Column + 0.5, std::floor(YOf(pt.Value, plot)) + 0.5);
    };
    toPolygon(balance, cache_.Balance);
    toPolygon(credit, cache_.Credit);
    // The samples may reach beyond the shown range: gaps wholly outside are skipped, and
    // HistoryColumn clamps the others to the edges.
    for (const THistoryGap &gap : HistoryGaps(samples_, to_)) {
        if (gap.To < from_ || gap.From > to_)
            continue;
        const int a = HistoryColumn(gap.From, from_, to_, width);
        const int b = HistoryColumn(gap.To, from_, to_, width);
        // A gap that starts and ends in the same column still gets one pixel of shading.
        const QRectF r(plot.left() + a, plot.top(), std::max(b - a, 1), plot.height());
        (gap.Blocked ? cache_.Blocked : cache_.Off).push_back(r);
    }
    // One mark a column, at the highest balance a top-up reached there.
    std::map<int, double> topUps;
    // All samples are searched, so a rise from a sample just before from_ to the first one shown
    // is still marked.
    for (size_t i : HistoryTopUps(samples_)) {
        const THistorySample &s = samples_[i];
        if (s.Time < from_ || s.Time > to_)
            continue;
        const int column = HistoryColumn(s.Time, from_, to_, width);
        auto [it, made] = topUps.emplace(column, s.Balance);
        if (!made)
            it->second = std::max(it->second, s.Balance);
    }
    for (const auto &[column, value] : topUps)
        cache_.TopUps.emplace_back(plot.left() + column + 0.5, YOf(value, plot));
}

void THistoryChart::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QColor background = palette().color(QPalette::Window);
    const QColor text = palette().color(QPalette::WindowText);
    const QColor accent = palette().color(QPalette::Highlight);
    p.fillRect(rect(), background);
    p.setPen(text);
    if (!message_.isEmpty() || samples_.empty()) {
        p.drawText(rect(), Qt::AlignCenter, message_.isEmpty() ? EmptyText : message_);
        return;
    }
    // The plot is checked as well as the size, since a font change can move it without a resize.
    if (!cache_.Valid || cache_.Size != size() || cache_.Plot != PlotRect())
        BuildCache();
    const QRect plot = PlotRect();

    // The shading is painted first so that the axes and lines stay visible on top of it.
    for (const QRectF &r : cache_.Off)
        p.fillRect(r, WithAlpha(text, 36));
    for (const QRectF &r : cache_.Blocked)
        p.fillRect(r, WithAlpha(text, 80));

    p.setPen(WithAlpha(text, 110));
    p.drawLine(plot.bottomLeft(), plot.bottomRight());
    p.drawLine(plot.bottomLeft(), plot.topLeft());
    p.setPen(text);
    const QRect labels(0, plot.top() - 8, plot.left() - 6, plot.height() + 16);
    p.drawText(labels, Qt::AlignRight | Qt::AlignTop, Money(high_));
    p.drawText(labels, Qt::AlignRight | Qt::AlignBottom, Money(low_));
    const QRect dates(plot.left(), plot.bottom() + 2, plot.width(), kBottom - 2);
    const QString format = QStringLiteral("dd.MM.yyyy");
    p.drawText(dates, Qt::AlignLeft | Qt::AlignVCenter, QDateTime::fromSecsSinceEpoch(from_).toString(format));
    p.drawText(dates, Qt::AlignRight | Qt::AlignVCenter, QDateTime::fromSecsSinceEpoch(to_).toString(format));

    // The few spare pixels leave room for antialiased edges and for the copies of the balance line
    // shifted right and down.
    p.setClipRect(plot.adjusted(0, -4, 1, 4));
    p.setRenderHint(QPainter::Antialiasing, true);
    // One-pixel pens only: a wider pen goes through the stroker, which
    // takes 30-100 ms for a thousand points where these take about one.
    // The balance is drawn three times, a pixel apart, to stand out.
    p.setPen(QPen(text, 1.0, Qt::DashLine));
    p.drawPolyline(cache_.Credit);
    p.setPen(QPen(accent, 1.0));
    for (const QPointF &shift : {QPointF(0, 0), QPointF(1, 0), QPointF(0, 1)}) {
        p.translate(shift);
        p.drawPolyline(cache_.Balance);
        // Each shift is undone before the next, or they would add up.
        p.translate(-shift);
    }
    // A line of one point (a history only minutes old) draws nothing.
    p.setPen(Qt::NoPen);
    if (cache_.Credit.size() == 1) {
        p.setBrush(text);
        p.drawEllipse(cache_.Credit.front(), 2.5, 2.5);
    }
    if (cache_.Balance.size() == 1) {
        p.setBrush(accent);
        p.drawEllipse(cache_.Balance.front(), 3.5, 3.5);
    }
    p.setPen(QPen(text, 1.0));
    p.setBrush(accent);
    for (const QPointF &at : cache_.TopUps) {
        // The tip is 12 pixels above the point and the base 4 above it, which keeps the triangle
        // clear of its own point on the line.
        const QPointF mark[] = {at + QPointF(0, -12), at + QPointF(-5, -4), at + QPointF(5, -4)};
        p.drawPolygon(mark, 3);
    }
    // The legend lies above the plot, where the clip would cut it off.
    p.setClipping(false);
    p.setRenderHint(QPainter::Antialiasing, false);
    PaintLegend(p, text, accent);
    PaintHover(p, plot, text, background);
}

void THistoryChart::PaintLegend(QPainter &p, const QColor &text, const QColor &accent)
{
    const QFontMetrics fm = p.fontMetrics();
    int x = PlotRect().left();
    const int y = 4;
    const int h = fm.height();
    // All items share x: each draws its key, then its caption, and moves x past both, so the order
    // of the calls below is the order on screen.
    const auto item = [&](const QString &caption, auto drawKey) {
        drawKey(QRect(x, y + h / 2 - 5, 18, 10));
        x += 22;
        // drawKey may have left another pen set, such as the dashed one for credit.
        p.setPen(text);
        p.drawText(QRect(x, y, fm.horizontalAdvance(caption) + 2, h), Qt::AlignLeft | Qt::AlignVCenter, caption);
        x += fm.horizontalAdvance(caption) + 14;
    };
    item(QStringLiteral("баланс"),
         [&](const QRect &r) { p.fillRect(QRect(r.left(), r.center().y(), r.width(), 2), accent); });
    item(QStringLiteral("кредит"), [&](const QRect &r) {
        p.setPen(QPen(text, 1.0, Qt::DashLine));
        p.drawLine(r.left(), r.center().y(), r.right(), r.center().y());
    });
    item(QStringLiteral("пополнение"), [&](const QRect &r) {
        p.setPen(QPen(text, 1.0));
        p.setBrush(accent);
        const QPointF c = r.center();
        const QPointF mark[] = {c + QPointF(0, -5), c + QPointF(-5, 4), c + QPointF(5, 4)};
        p.drawPolygon(mark, 3);
        p.setBrush(Qt::NoBrush);
    });
    item(QStringLiteral("интернет выключен"), [&](const QRect &r) { p.fillRect(r, WithAlpha(text, 36)); });
    item(QStringLiteral("блокировка"), [&](const QRect &r) { p.fillRect(r, WithAlpha(text, 80)); });
}

void THistoryChart::PaintHover(QPainter &p, const QRect &plot, const QColor &text, const QColor &background)
{
    if (hoverIndex_ < 0 || size_t(hoverIndex_) >= samples_.size())
        return;
    const THistorySample &s = samples_[size_t(hoverIndex_)];
    // The line stands at the chosen sample's column, not at the pointer, so it can be some way
    // from the mouse where samples are sparse.
    const int x = plot.left() + HistoryColumn(s.Time, from_, to_, std::max(plot.width(), 1));
    p.setPen(QPen(WithAlpha(text, 140), 1.0, Qt::DotLine));
    p.drawLine(x, plot.top(), x, plot.bottom());
    const QFontMetrics fm = p.fontMetrics();
    QRect box(0, 0, fm.horizontalAdvance(hoverText_) + 12, fm.height() + 6);
    // Beside the line, on the side with room.
    box.moveTop(plot.top() + 4);
    if (x + 8 + box.width() <= plot.right())
        box.moveLeft(x + 8);
    else
        box.moveRight(x - 8);
    p.setPen(text);
    p.setBrush(WithAlpha(background, 230));
    p.drawRect(box);
    p.drawText(box, Qt::AlignCenter, hoverText_);
    p.setBrush(Qt::NoBrush);
}

void THistoryChart::mouseMoveEvent(QMouseEvent *event)
{
    const QRect plot = PlotRect();
    const QPoint at = event->position().toPoint();
    int index = -1;
    if (!samples_.empty() && plot.contains(at)) {
        const int width = std::max(plot.width(), 1);
        // The reverse of HistoryColumn, taken at the middle of the pixel: over 1000 seconds in a
        // plot 100 wide, 10 pixels from the left gives 105 seconds after from_.
        const qint64 time = from_ + qint64((at.x() - plot.left() + 0.5) * double(to_ - from_) / width);
        // A sample outside the shown range can be the nearest; its text is then shown with the
        // line at the edge column.
        index = int(NearestHistorySample(samples_, time));
    }
    // Moves that stay with the same sample cost neither a new text nor a repaint.
    if (index == hoverIndex_)
        return;
    hoverIndex_ = index;
    hoverText_.clear();
    if (index >= 0) {
        const THistorySample &s = samples_[size_t(index)];
        hoverText_ = QDateTime::fromSecsSinceEpoch(s.Time).toString(QStringLiteral("dd.MM.yyyy HH:mm")) +
                     QStringLiteral(": баланс ") + Money(s.Balance) + QStringLiteral(", кредит ") + Money(s.Credit);
        if (s.Blocked)
            hoverText_ += QStringLiteral(", заблокирован");
        else if (!s.InternetOn)
            hoverText_ += QStringLiteral(", интернет выключен");
    }
    update();
}

void THistoryChart::leaveEvent(QEvent *)
{
    if (hoverIndex_ < 0)
        return;
    hoverIndex_ = -1;
    hoverText_.clear();
    update();
}
