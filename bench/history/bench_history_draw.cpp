// The history window's chart at full size: three years of hourly rows
// (26,280) drawn with QPainter onto an image, offscreen, through the real
// widget. Prints the median of FRAMES frames for
//   cold   every frame after new data: thinning to the columns, then drawing
//   warm   frames of the same size and data: the kept thinned lines drawn
//   naive  the same rows drawn as one polyline of every point (no thinning),
//          for comparison
// against the 16 ms a frame may take.
//
//   bench_history_draw [FRAMES] [WIDTH] [HEIGHT]
#include "history/historychart_gui.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

namespace {
using TClock = std::chrono::steady_clock;
constexpr qint64 kStart = 1710504000; // 2024-03-15 12:00 UTC
constexpr int kRows = 3 * 365 * 24;

std::vector<THistorySample> ThreeYears()
{
    std::vector<THistorySample> rows;
    rows.reserve(kRows);
    double balance = 800.0;
    for (int i = 0; i < kRows; ++i) {
        balance -= 0.45 + 0.3 * std::sin(i / 24.0 * 6.283);
        if (i % (30 * 24) == 0)
            balance += 500.0; // a monthly top-up
        const bool blocked = balance < 0;
        const bool off = (i / 24) % 90 < 2;
        rows.push_back({kStart + qint64(i) * 3600, QStringLiteral("user12345"), std::round(balance * 100) / 100, 300.0,
                        blocked, !blocked && !off});
    }
    return rows;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double TimeMs(const std::function<void()> &step)
{
    const auto t = TClock::now();
    step();
    return std::chrono::duration<double, std::milli>(TClock::now() - t).count();
}
} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int frames = argc > 1 ? std::max(3, atoi(argv[1])) : 31;
    const int width = argc > 2 ? atoi(argv[2]) : 760;
    const int height = argc > 3 ? atoi(argv[3]) : 380;
    const std::vector<THistorySample> rows = ThreeYears();

    THistoryChart chart;
    chart.resize(width, height);
    QImage image(chart.size(), QImage::Format_ARGB32_Premultiplied);
    const qint64 from = rows.front().Time;
    const qint64 to = rows.back().Time;

    std::vector<double> cold;
    std::vector<double> warm;
    for (int i = 0; i < frames; ++i) {
        chart.SetSamples(rows, from, to); // not timed: the copy stands for the read
        cold.push_back(TimeMs([&] { chart.render(&image); }));
        warm.push_back(TimeMs([&] { chart.render(&image); }));
    }
    const int points = chart.DrawnPoints();

    // Every row as a point of one polyline, in the chart's pens.
    const QRect plot = chart.PlotRect();
    QPolygonF all;
    all.reserve(kRows);
    double low = rows.front().Balance;
    double high = low;
    for (const THistorySample &s : rows) {
        low = std::min(low, s.Balance);
        high = std::max(high, s.Balance);
    }
    for (const THistorySample &s : rows)
        all << QPointF(plot.left() + double(s.Time - from) / double(to - from) * plot.width(),
                       plot.bottom() - (s.Balance - low) / (high - low) * plot.height());
    std::vector<double> naive;
    for (int i = 0; i < frames; ++i) {
        naive.push_back(TimeMs([&] {
            QPainter p(&image);
            p.fillRect(image.rect(), Qt::white);
            p.setRenderHint(QPainter::Antialiasing, true);
            p.setPen(QPen(QColor(0x3c7fcb), 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.drawPolyline(all);
        }));
    }

    std::printf("chart %dx%d, %d rows, %d frames; thinned lines: %d points\n", width, height, kRows, frames, points);
    std::printf("cold  (thin + draw): median %.2f ms, max %.2f ms  (target 16 ms: %s)\n", Median(cold),
                *std::max_element(cold.begin(), cold.end()), Median(cold) < 16.0 ? "met" : "NOT met");
    std::printf("warm  (kept lines):  median %.2f ms, max %.2f ms  (target 16 ms: %s)\n", Median(warm),
                *std::max_element(warm.begin(), warm.end()), Median(warm) < 16.0 ? "met" : "NOT met");
    std::printf("naive (every point): median %.2f ms, max %.2f ms\n", Median(naive),
                *std::max_element(naive.begin(), naive.end()));
    return 0;
}
