// The history's chart: balance and credit over a range of time, the
// periods without internet shaded and the top-ups marked, in the colours of
// the skin in use (the palette's window, text and highlight).
#pragma once

#include "history/historychart.h"
#include "history/historystore.h"

#include <QPolygonF>
#include <QRectF>
#include <QWidget>

#include <vector>

class THistoryChart : public QWidget {
    Q_OBJECT

public:
    explicit THistoryChart(QWidget *parent = nullptr);

    // samples oldest first, shown over [from, to].
    void SetSamples(std::vector<THistorySample> samples, qint64 from, qint64 to);
    // Shown instead of the chart while there is nothing to draw.
    void SetMessage(const QString &text);

    const std::vector<THistorySample> &Samples() const { return samples_; }
    qint64 From() const { return from_; }
    qint64 To() const { return to_; }
    // Where the lines are drawn, inside the labels.
    QRect PlotRect() const;
    // The value and time under the mouse; empty when it is not over the plot.
    QString HoverText() const { return hoverText_; }
    // Points in the lines of the last frame, and how often they were
    // rebuilt: a frame of the same size and data draws the kept ones.
    int DrawnPoints() const { return int(cache_.Balance.size() + cache_.Credit.size()); }
    int CacheBuilds() const { return cacheBuilds_; }
    // Where the last frame marked top-ups, at most one a column.
    const std::vector<QPointF> &TopUpMarks() const { return cache_.TopUps; }

    static const QString EmptyText;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    struct TCache {
        bool Valid = false;
        QSize Size;
        QPolygonF Balance;
        QPolygonF Credit;
        std::vector<QRectF> Blocked;
        std::vector<QRectF> Off;
        std::vector<QPointF> TopUps;
        QRect Plot;
    };
    void BuildCache();
    double YOf(double value, const QRect &plot) const;
    void PaintLegend(QPainter &p, const QColor &text, const QColor &accent);
    void PaintHover(QPainter &p, const QRect &plot, const QColor &text, const QColor &background);

    std::vector<THistorySample> samples_;
    qint64 from_ = 0;
    qint64 to_ = 0;
    QString message_;
    TCache cache_;
    int cacheBuilds_ = 0;
    double low_ = -1.0; // the value scale, bottom to top of the plot
    double high_ = 1.0;
    int hoverIndex_ = -1;
    QString hoverText_;
};
