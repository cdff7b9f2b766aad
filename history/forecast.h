// When the money runs out: the daily spend read from the history, carried
// forward to the low-balance threshold.
#pragma once

#include "history/historystore.h"

#include <QDate>
#include <QDateTime>

#include <optional>
#include <vector>

inline constexpr int ForecastWindowDays = 30;
// Less than this many days of usable intervals tells nothing about a month.
inline constexpr int ForecastMinDays = 3;

// rows: one login's samples, oldest first. The spend per day is taken from
// the decreases of the balance over the last ForecastWindowDays before now;
// top-ups and days on which the account was blocked are left out, the
// intervals they fall in counting neither money nor time. The answer is the
// date (in now's time zone) on which balance plus credit reaches threshold,
// never before today: today when it is there already. nullopt when there
// are no rows in the window, fewer than ForecastMinDays are covered, or
// nothing was spent.
std::optional<QDate> ForecastLowBalance(const std::vector<THistorySample> &rows, int threshold, const QDateTime &now);
