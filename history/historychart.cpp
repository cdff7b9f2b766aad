/*
 * Turns history samples into what a chart can draw directly: pixel columns, thinned lines, shaded
 * stretches, top-up indexes and the texts beside them. The functions keep no state and do not
 * sort, so samples must come oldest first. HistoryColumn is the one mapping from time to column;
 * marks placed with the same range and width line up with the thinned lines.
 */
#include "history/historychart.h"

#include "core/savereason.h"

#include <QDateTime>
#include <QDir>

#include <algorithm>

qint64 HistoryRangeStart(THistoryRange range, qint64 now, std::span<const THistorySample> samples)
{
    switch (range) {
    case THistoryRange::Days30:
        return now - qint64(30) * 86400;
    case THistoryRange::Months6:
        // Calendar months of the user's clock, as "six months" is meant.
        return QDateTime::fromSecsSinceEpoch(now).addMonths(-6).toSecsSinceEpoch();
    case THistoryRange::All:
        break;
    }
    return samples.empty() ? now : std::min(samples.front().Time, now);
}

int HistoryColumn(qint64 time, qint64 from, qint64 to, int width)
{
    if (width <= 0)
        return 0;
    if (to <= from)
        return 0;
    // Division rounds down: over 0..100 at width 50, time 99 gives column 49, while time 100 gives
    // 50 and is clamped to 49.
    const qint64 column = (time - from) * width / (to - from);
    return int(std::clamp<qint64>(column, 0, width - 1));
}

std::vector<TChartPoint> ThinHistoryLine(std::span<const THistorySample> samples, bool credit, qint64 from, qint64 to,
                                         int width)
{
    std::vector<TChartPoint> points;
    if (width <= 0)
        return points;
    points.reserve(size_t(width) * 2);
    // No real column is -1, so the first sample in range opens a column and the flush before it
    // emits nothing.
    int column = -1;
    double low = 0.0;
    double high = 0.0;
    bool lowFirst = true;
    const auto flush = [&] {
        if (column < 0)
            return;
        if (low == high) {
            points.push_back({column, low});
            return;
        }
        // For 5, 9, 2 in one column the low came last, so 9 goes out before 2.
        points.push_back({column, lowFirst ? low : high});
        points.push_back({column, lowFirst ? high : low});
    };
    for (const THistorySample &s : samples) {
        if (s.Time < from || s.Time > to)
            continue;
        const double value = credit ? s.Credit : s.Balance;
        const int c = HistoryColumn(s.Time, from, to, width);
        if (c != column) {
            flush();
            column = c;
            low = high = value;
            lowFirst = true;
            continue;
        }
        if (value < low) {
            low = value;
            lowFirst = false; // the low came after the high
        } else if (value > high) {
            high = value;
            lowFirst = true;
        }
    }
    // The last column has no later sample to push it out.
    flush();
    return points;
}

std::vector<THistoryGap> HistoryGaps(std::span<const THistorySample> samples, qint64 end)
{
    std::vector<THistoryGap> gaps;
    for (size_t i = 0; i < samples.size(); ++i) {
        const THistorySample &s = samples[i];
        if (!s.Blocked && s.InternetOn)
            continue;
        // The last sample's gap runs to end, but never to a moment before the sample itself.
        const qint64 to = i + 1 < samples.size() ? samples[i + 1].Time : std::max(end, s.Time);
        // Only touching gaps are merged, and Blocked alone decides the kind: a blocked sample
        // joins a blocked run whatever its InternetOn says.
        if (!gaps.empty() && gaps.back().Blocked == s.Blocked && gaps.back().To == s.Time)
            gaps.back().To = to;
        else
            gaps.push_back({s.Time, to, s.Blocked});
    }
    return gaps;
}

std::vector<size_t> HistoryTopUps(std::span<const THistorySample> samples)
{
    std::vector<size_t> topUps;
    for (size_t i = 1; i < samples.size(); ++i) {
        if (qRound64(samples[i].Balance * 100.0) > qRound64(samples[i - 1].Balance * 100.0))
            topUps.push_back(i);
    }
    return topUps;
}

size_t NearestHistorySample(std::span<const THistorySample> samples, qint64 time)
{
    const auto after = std::lower_bound(samples.begin(), samples.end(), time,
                                        [](const THistorySample &s, qint64 t) { return s.Time < t; });
    // An empty span ends here too, and 0 is then no valid index, so callers must check for samples
    // first.
    if (after == samples.begin())
        return 0;
    if (after == samples.end())
        return samples.size() - 1;
    const size_t i = size_t(after - samples.begin());
    // A tie goes to the earlier sample: between 10 and 20, time 15 picks 10.
    return time - samples[i - 1].Time <= samples[i].Time - time ? i - 1 : i;
}

QString HistoryForecastText(const std::optional<QDate> &date)
{
    if (!date || !date->isValid())
        return HistoryNoForecastText;
    return QStringLiteral("Средств хватит примерно до ") + date->toString(QStringLiteral("dd.MM.yyyy"));
}

QString HistorySaveFailedText(const QString &path, int error)
{
    return QStringLiteral("Не удалось сохранить историю баланса в файл \"%1\".").arg(QDir::toNativeSeparators(path)) +
           SaveFailureReason(error);
}
