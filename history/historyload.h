// The history window's reads: one range of the login's rows and the
// forecast, taken on a worker so that the window never waits on the disk.
#pragma once

#include "history/historychart.h"
#include "history/historystore.h"

#include <QByteArray>
#include <QDate>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

struct THistorySource {
    QString FileName;            // empty: HistoryFileName()
    QByteArray Vfs;              // empty: SQLite's default
    std::function<qint64()> Now; // UTC seconds; empty: the clock
};

struct THistoryView {
    THistoryRange Range = THistoryRange::Days30;
    qint64 From = 0; // the range shown, [From, To]
    qint64 To = 0;
    // Oldest first; nullopt when the file cannot be read.
    std::optional<std::vector<THistorySample>> Samples;
    std::optional<QDate> Forecast;
};

// Reads synchronously; what the worker runs.
THistoryView ReadHistoryView(const THistorySource &source, const QString &login, int threshold, THistoryRange range);

// Reads on a worker of its own and hands the view to done on the main thread.
void LoadHistoryView(THistorySource source, QString login, int threshold, THistoryRange range,
                     std::function<void(THistoryView)> done);
