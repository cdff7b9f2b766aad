// The history at its full size and its cost to the caller.
//
//   bench_history insert FILE ROWS   ROWS hourly rows, each a change, through
//                                    THistoryStore (one transaction each, as
//                                    the program writes them); prints the time
//                                    and the file's size once closed
//   bench_history enqueue FILE N     N samples queued through THistoryRecorder
//                                    on this thread; prints the cost of each
//                                    call and the time the worker took to drain
//   bench_history spaced FILE N      the same, but each call waits for the
//                                    worker to be idle first, as in the
//                                    program (one sample per exchange); the
//                                    wait is not counted
//   bench_history read FILE RUNS     every row of FILE read back as the
//                                    history window reads a range (its own
//                                    read-only connection); prints the median
//
// scripts: bench/history/run.sh runs them all.
#include "history/historyrecorder.h"
#include "history/historystore.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <limits>
#include <vector>

namespace {
using TClock = std::chrono::steady_clock;
constexpr qint64 kStart = 1710504000; // 2024-03-15 12:00 UTC

double Ms(TClock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

THistorySample Row(int i)
{
    // A realistic login and a balance that moves every hour, so every row is written.
    return {kStart + qint64(i) * 3600, QStringLiteral("user12345"), 5000.0 - 0.37 * i, 300.0, false, true};
}

int Insert(const QString &file, int rows)
{
    THistoryOptions options;
    options.FileName = file;
    // The clock stands at the last row, so nothing is pruned.
    options.Now = [rows] { return kStart + qint64(rows) * 3600; };
    const auto start = TClock::now();
    qint64 walBytes = 0;
    {
        THistoryStore store(options);
        store.Open();
        if (!store.Working())
            return 1;
        for (int i = 0; i < rows; ++i)
            store.Record(Row(i));
        walBytes = QFileInfo(file + QStringLiteral("-wal")).size();
    }
    const double ms = Ms(TClock::now() - start);
    const qint64 bytes = QFileInfo(file).size();
    std::printf("insert: %d rows in %.1f ms (%.1f us a row), WAL before close %lld bytes, file %lld bytes "
                "(%.1f bytes a row)\n",
                rows, ms, ms * 1000.0 / rows, static_cast<long long>(walBytes), static_cast<long long>(bytes),
                double(bytes) / rows);
    return 0;
}

int Enqueue(const QString &file, int n, bool spaced)
{
    THistoryOptions options;
    options.FileName = file;
    options.Now = [n] { return kStart + qint64(n) * 3600; };
    THistoryRecorder recorder(options);
    // The file opens at the first sample; the open is not the caller's cost.
    // The loop's first row is this one again, so it writes no row of its own.
    recorder.Record(Row(0));
    recorder.Sync();
    std::vector<double> us;
    us.reserve(size_t(n));
    const auto start = TClock::now();
    for (int i = 0; i < n; ++i) {
        if (spaced)
            recorder.Sync();
        const auto t = TClock::now();
        recorder.Record(Row(i));
        us.push_back(std::chrono::duration<double, std::micro>(TClock::now() - t).count());
    }
    const double queued = Ms(TClock::now() - start);
    recorder.Sync();
    const double drained = Ms(TClock::now() - start);
    std::sort(us.begin(), us.end());
    std::printf("%s: %d calls (loop %.1f ms); a call: median %.2f us, p99 %.2f us, p99.9 %.1f us, max %.1f us; "
                "the worker done after %.1f ms\n",
                spaced ? "spaced" : "enqueue", n, queued, us[us.size() / 2], us[us.size() * 99 / 100],
                us[us.size() * 999 / 1000], us.back(), drained);
    return 0;
}
int Read(const QString &file, int runs)
{
    std::vector<double> ms;
    size_t rows = 0;
    for (int i = 0; i < runs; ++i) {
        const auto t = TClock::now();
        const auto got = ReadHistory(file, QStringLiteral("user12345"), 0, std::numeric_limits<qint64>::max());
        ms.push_back(Ms(TClock::now() - t));
        if (!got)
            return 1;
        rows = got->size();
    }
    std::sort(ms.begin(), ms.end());
    std::printf("read: %zu rows, %d runs: median %.2f ms, min %.2f ms, max %.2f ms\n", rows, runs, ms[ms.size() / 2],
                ms.front(), ms.back());
    return 0;
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 4) {
        std::fprintf(stderr, "usage: bench_history insert|enqueue|spaced|read FILE COUNT\n");
        return 2;
    }
    const QString mode = QString::fromLocal8Bit(argv[1]);
    const QString file = QString::fromLocal8Bit(argv[2]);
    const int count = QString::fromLocal8Bit(argv[3]).toInt();
    if (count <= 0)
        return 2;
    if (mode == QLatin1String("insert"))
        return Insert(file, count);
    if (mode == QLatin1String("read"))
        return Read(file, count);
    if (mode == QLatin1String("enqueue") || mode == QLatin1String("spaced"))
        return Enqueue(file, count, mode == QLatin1String("spaced"));
    return 2;
}
