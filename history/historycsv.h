// The history as CSV: what the history window exports and what
// "kvtquelt --history --csv" prints, byte for byte the same.
#pragma once

#include "history/historystore.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <span>

// UTF-8, one line per sample, LF line ends:
//   time,login,balance,credit,blocked,internet_on
//   2024-03-15T12:00:00Z,user1,123.45,0.00,0,1
// Times are ISO 8601 in UTC, money has two decimals and a '.' whatever the
// locale, flags are 0 or 1. A login that holds a comma, a quote or a line
// break is quoted, its quotes doubled.
QByteArray HistoryCsvHeader();
void AppendHistoryCsvRow(QByteArray &out, const THistorySample &sample);
QByteArray HistoryCsv(std::span<const THistorySample> samples);

// Every login's rows in fileName as CSV, read-only: a missing file gives the
// header alone, nothing is created or locked. nullopt when the file cannot
// be read.
std::optional<QByteArray> ReadHistoryCsv(const QString &fileName);
// What "kvtquelt --history --csv" says when it cannot read the file.
QString HistoryUnreadableText(const QString &fileName);
