/*
 * Estimates the date by straight-line extrapolation: neighbouring samples in the window give a
 * spend rate, and the money left above the threshold is divided by it. Sums are kept in whole
 * kopecks, so fractions of a double never pass for spending. The rows must be in time order, since
 * neighbours are subtracted and the last one counts as the current state.
 */
#include "history/forecast.h"

#include <cmath>
#include <set>

namespace {
qint64 Kopecks(double roubles)
{
    return qRound64(roubles * 100.0);
}

QDate DateOf(qint64 time, const QDateTime &now)
{
    QDateTime at = now;
    at.setSecsSinceEpoch(time);
    return at.date();
}
} // namespace

std::optional<QDate> ForecastLowBalance(const std::vector<THistorySample> &rows, int threshold, const QDateTime &now)
{
    const qint64 end = now.toSecsSinceEpoch();
    const qint64 start = end - qint64(ForecastWindowDays) * 86400;
    std::vector<const THistorySample *> window;
    for (const THistorySample &row : rows)
        if (row.Time >= start && row.Time <= end)
            window.push_back(&row);
    if (window.empty())
        return std::nullopt;

    const THistorySample &latest = *window.back();
    // Balance 120, credit 30 and threshold 50 leave 12000 + 3000 - 5000 = 10000 kopecks.
    const qint64 left = Kopecks(latest.Balance) + Kopecks(latest.Credit) - qint64(threshold) * 100;
    if (left <= 0)
        return now.date();

    std::set<QDate> blockedDays;
    for (const THistorySample *row : window)
        if (row->Blocked)
            blockedDays.insert(DateOf(row->Time, now));
    qint64 spent = 0;
    qint64 seconds = 0;
    for (size_t i = 1; i < window.size(); ++i) {
        const THistorySample &a = *window[i - 1];
        const THistorySample &b = *window[i];
        // One blocked sample rules out its whole day, so an interval with either end on that day
        // is skipped.
        if (blockedDays.count(DateOf(a.Time, now)) || blockedDays.count(DateOf(b.Time, now)))
            continue;
        const qint64 drop = Kopecks(a.Balance) - Kopecks(b.Balance);
        // A top-up hides whatever was spent beside it.
        if (drop < 0)
            continue;
        spent += drop;
        seconds += b.Time - a.Time;
    }
    const double days = double(seconds) / 86400.0;
    if (days < ForecastMinDays || spent <= 0)
        return std::nullopt;

    // With 10000 kopecks left and 6000 spent over 3 days, this is 10000 / 2000 = 5 days.
    const double daysLeft = double(left) / (double(spent) / days);
    // Centuries ahead is no forecast, and would leave the calendar's range.
    if (!std::isfinite(daysLeft) || daysLeft > 36525.0)
        return std::nullopt;
    const QDate date = DateOf(latest.Time + qint64(std::floor(daysLeft * 86400.0)), now);
    // The projection starts at the latest sample, which may be days old, so its date can lie
    // before today.
    return std::max(date, now.date());
}
