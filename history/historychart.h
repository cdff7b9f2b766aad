// What the history window draws, worked out without a painter: the time
// range shown, the lines thinned to the pixel columns they cover, the
// periods without internet and the top-ups.
#pragma once

#include "history/historystore.h"

#include <QDate>
#include <QString>

#include <optional>
#include <span>
#include <vector>

enum class THistoryRange { Days30, Months6, All };

// The first second a range shows, ending at now (UTC seconds). All: the
// first sample's time, or now when there is none.
qint64 HistoryRangeStart(THistoryRange range, qint64 now, std::span<const THistorySample> samples = {});

// A point of a thinned line: the pixel column it falls in (0..width-1) and
// its value.
struct TChartPoint {
    int Column = 0;
    double Value = 0.0;
    bool operator==(const TChartPoint &) const = default;
};

// The column of time in a chart width columns wide showing [from, to].
int HistoryColumn(qint64 time, qint64 from, qint64 to, int width);

// The samples' balance (credit when credit is set) within [from, to],
// thinned to at most two points a column: the column's lowest and highest
// value, in the order they came. However many samples fall in a column, its
// line is then drawn from its least to its greatest value, so no spike is
// lost, and drawing costs the width rather than the samples.
std::vector<TChartPoint> ThinHistoryLine(std::span<const THistorySample> samples, bool credit, qint64 from, qint64 to,
                                         int width);

// A stretch of time without internet: from a sample that was blocked or had
// the internet off to the next sample (or to end for the last one). Runs of
// the same kind are merged.
struct THistoryGap {
    qint64 From = 0;
    qint64 To = 0;
    bool Blocked = false; // else the internet was switched off
    bool operator==(const THistoryGap &) const = default;
};
std::vector<THistoryGap> HistoryGaps(std::span<const THistorySample> samples, qint64 end);

// Indexes of the samples whose balance rose from the sample before (by a
// kopeck or more).
std::vector<size_t> HistoryTopUps(std::span<const THistorySample> samples);

// The index of the sample nearest in time to time; samples oldest first,
// not empty.
size_t NearestHistorySample(std::span<const THistorySample> samples, qint64 time);

// "Средств хватит примерно до 15.04.2024", or that there is too little data.
QString HistoryForecastText(const std::optional<QDate> &date);
inline const QString HistoryNoForecastText = QStringLiteral("Недостаточно данных для прогноза");

// Why an export was not saved: path, and in words what errno says.
QString HistorySaveFailedText(const QString &path, int error);
