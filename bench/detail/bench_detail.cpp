// The detailed statistics page on a month file from disk, headless: from the
// .gz to every row in the list (unpack with the trailer check, count, parse,
// filter, order), through the real page, worker and model. The download is
// replaced by a copy of the file. In the same run, paired with every page run,
// it times `gzip -dc FILE > /dev/null` (the yardstick), `igzip -dc FILE >
// /dev/null` (the decompression limit) and `zcat FILE | awk -F'\t'` with the
// same day filter, and prints the median of the per-pair ratios. Before each
// page run it also waits one second with nothing running and notes the
// longest event-loop gap then: the share of the stall the machine causes.
//
//   QT_QPA_PLATFORM=offscreen bench_detail FILE.gz [--first 1] [--last 31] [--runs 5] [--zlib 1]
#include "core/appstate.h"
#include "statistics/detailstatmodel.h"
#include "statistics/detailstatpage_gui.h"
#include "statistics/rawinflater.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {
qint64 StatusKb(const char *key)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(qsizetype(strlen(key))).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

bool CopyFile(const QString &from, QIODevice &to)
{
    QFile in(from);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    QByteArray chunk(1 << 20, Qt::Uninitialized);
    while (true) {
        const qint64 n = in.read(chunk.data(), chunk.size());
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        if (to.write(chunk.constData(), n) != n)
            return false;
    }
}

struct TAwkRun {
    double Seconds = -1;
    qint64 Records = -1;
};

TAwkRun ZcatAwk(const QString &gz, int first, int last)
{
    // The page's rule for a record: at least seven tabs (eight fields), and a
    // date field that starts with a day of one or two digits; other lines are
    // skipped. (The page's caps on a line and a row's text never bite here.)
    const QString script = QStringLiteral("zcat '%1' | awk -F'\\t' -v a=%2 -v b=%3 "
                                          "'NR > 1 && NF >= 8 && ($1 ~ /^[0-9][0-9]/ || $1 ~ /^[0-9]$/) "
                                          "{ d = substr($1, 1, 2) + 0; if (d >= a && d <= b) n++ } "
                                          "END { print n + 0 }'")
                               .arg(gz)
                               .arg(first)
                               .arg(last);
    QProcess p;
    QElapsedTimer t;
    t.start();
    p.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script});
    if (!p.waitForFinished(-1) || p.exitCode() != 0)
        return {};
    return {double(t.nsecsElapsed()) / 1e9, p.readAllStandardOutput().trimmed().toLongLong()};
}
// Seconds for `program -dc FILE > /dev/null`; -1 when it fails or is missing.
double Decompress(const QString &program, const QString &gz)
{
    QProcess p;
    p.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer t;
    t.start();
    p.start(program, {QStringLiteral("-dc"), gz});
    if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return -1;
    return double(t.nsecsElapsed()) / 1e9;
}

double Median(std::vector<double> v)
{
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}
} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        fprintf(stderr, "usage: %s FILE.gz [--first 1] [--last 31] [--runs 3]\n", argv[0]);
        return 2;
    }
    const QString gz = QFileInfo(args.at(1)).absoluteFilePath();
    int first = 1;
    int last = 31;
    int runs = 5;
    bool zlib = false;
    for (qsizetype i = 2; i + 1 < args.size(); i += 2) {
        if (args.at(i) == QLatin1String("--first"))
            first = args.at(i + 1).toInt();
        else if (args.at(i) == QLatin1String("--last"))
            last = args.at(i + 1).toInt();
        else if (args.at(i) == QLatin1String("--runs"))
            runs = qMax(1, args.at(i + 1).toInt());
        else if (args.at(i) == QLatin1String("--zlib"))
            zlib = args.at(i + 1).toInt() != 0;
    }
    SetInflateBackend(zlib ? TInflateBackend::Zlib : TInflateBackend::Isal);
    if (!QFile::exists(gz)) {
        fprintf(stderr, "%s: no such file\n", qPrintable(gz));
        return 2;
    }

    QTemporaryDir temp;
    TAppState &s = AppState();
    s.ServerReachable = true;
    s.Login = s.Password = QStringLiteral("bench");
    s.DetailStatFile = temp.path() + QStringLiteral("/kvtquelt");
    TServerUrls urls;
    urls.DetailStatUrlTemplate = QStringLiteral("https://bench.invalid/tray/info.php?uname=%s&upass=%s&get_det=1"
                                                "&year=%s&month=%s&gzip=1");
    s.SetServerUrls(urls);

    TDetailStatPage page;
    page.FillStatParameters();
    page.edStatDetailFirstDay->setValue(first);
    page.edStatDetailLastDay->setValue(last);
    page.OnPrepareRequest = [gz](TDetailRequest &r) {
        r.Fetch = [gz](const QString &, QIODevice &out) { return CopyFile(gz, out); };
    };
    page.show();
    QApplication::processEvents();

    // The event loop's longest pause: the largest gap between two ticks of a 2 ms timer.
    QElapsedTimer clock;
    clock.start();
    qint64 lastTick = 0;
    qint64 maxGapNs = 0;
    bool watching = false;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(2);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        if (watching)
            maxGapNs = std::max(maxGapNs, now - lastTick);
        lastTick = now;
    });
    tick.start();

    printf("file: %s (%.1f MB)\n", qPrintable(gz), double(QFileInfo(gz).size()) / 1e6);
    printf("day range: %d-%d, pairs: %d, inflate: %s\n", first, last, runs,
           InflateBackend() == TInflateBackend::Isal ? "ISA-L" : "zlib");

    const qint64 rssBefore = StatusKb("VmRSS:");
    std::vector<double> pageTimes, gzipTimes, igzipTimes, awkTimes;
    std::vector<double> gzipRatios, igzipRatios, awkRatios;
    double worstStallMs = 0;
    double worstIdleGapMs = 0;
    std::vector<double> stalls;
    int rows = -1;
    qint64 awkRecords = -1;
    QString status;
    for (int i = 0; i < runs; ++i) {
        // One pair: the yardsticks right before the page, under the same load.
        const double gzipSeconds = Decompress(QStringLiteral("gzip"), gz);
        const double igzipSeconds = Decompress(QStringLiteral("igzip"), gz);
        const TAwkRun awk = ZcatAwk(gz, first, last);
        if (gzipSeconds < 0 || awk.Seconds < 0) {
            fprintf(stderr, "gzip -dc or zcat | awk failed\n");
            return 1;
        }
        awkRecords = awk.Records;

        // The same gap with nothing running, for one second right before the
        // page: how long the machine itself keeps the main thread waiting.
        {
            QEventLoop idle;
            lastTick = clock.nsecsElapsed();
            maxGapNs = 0;
            watching = true;
            QTimer::singleShot(1000, &idle, &QEventLoop::quit);
            idle.exec();
            watching = false;
        }
        const double idleGapMs = double(maxGapNs) / 1e6;
        worstIdleGapMs = std::max(worstIdleGapMs, idleGapMs);

        QEventLoop loop;
        QObject::connect(&page, &TDetailStatPage::ReportFinished, &loop, &QEventLoop::quit);
        lastTick = clock.nsecsElapsed();
        maxGapNs = 0;
        watching = true;
        QElapsedTimer t;
        t.start();
        page.btStatDetailRefreshText->click();
        loop.exec();
        const double seconds = double(t.nsecsElapsed()) / 1e9;
        // The list appears at the end: its first paint counts as part of the run.
        QEventLoop settle;
        QTimer::singleShot(300, &settle, &QEventLoop::quit);
        settle.exec();
        watching = false;
        rows = page.Model()->rowCount();
        status = page.lbStatDetailProgress->text();
        worstStallMs = std::max(worstStallMs, double(maxGapNs) / 1e6);
        stalls.push_back(double(maxGapNs) / 1e6);

        pageTimes.push_back(seconds);
        gzipTimes.push_back(gzipSeconds);
        awkTimes.push_back(awk.Seconds);
        gzipRatios.push_back(seconds / gzipSeconds);
        awkRatios.push_back(seconds / awk.Seconds);
        if (igzipSeconds > 0) {
            igzipTimes.push_back(igzipSeconds);
            igzipRatios.push_back(igzipSeconds / gzipSeconds);
        }
        printf("pair %d: page %.3f s (%d rows, longest event-loop gap %.1f ms, idle %.1f ms, \"%s\"), gzip -dc %.3f s, "
               "igzip -dc %.3f s, zcat | awk %.3f s: page/gzip %.2f\n",
               i + 1, seconds, rows, double(maxGapNs) / 1e6, idleGapMs, qPrintable(status), gzipSeconds, igzipSeconds,
               awk.Seconds, seconds / gzipSeconds);
    }

    // The list must be in date order (every date here has the same shape).
    bool ordered = true;
    QString previous;
    for (int i = 0; i < rows && ordered; ++i) {
        const QString date = page.Model()->Text(i, TDetailStatModel::ColDate);
        ordered = previous <= date;
        previous = date;
    }

    const qint64 unpacked = QFileInfo(s.DetailStatFile).size();
    const qint64 peakKb = StatusKb("VmHWM:");
    const double ratio = Median(gzipRatios);
    const double rssRatio = double(peakKb) * 1024.0 / double(unpacked);
    printf("\nunpacked size: %.1f MB\n", double(unpacked) / 1e6);
    printf("rows: %d (zcat | awk counted %lld), %s\n", rows, awkRecords, ordered ? "in date order" : "OUT OF ORDER");
    printf("medians: page %.3f s, gzip -dc %.3f s, igzip -dc %.3f s, zcat | awk %.3f s\n", Median(pageTimes),
           Median(gzipTimes), Median(igzipTimes), Median(awkTimes));
    printf("time: median page/gzip -dc ratio %.2f (target <= 0.60 in time order, <= 1.00 shuffled)\n", ratio);
    printf("limit: median igzip -dc/gzip -dc ratio %.2f%s\n", Median(igzipRatios),
           igzipRatios.empty() ? " (igzip not found)" : "");
    printf("peer: median page/zcat | awk ratio %.2f\n", Median(awkRatios));
    printf("peak RSS: %.1f MB (%.1f MB before the first run): %.2f x unpacked (target <= 1.50) %s\n",
           double(peakKb) / 1024.0, double(rssBefore) / 1024.0, rssRatio, rssRatio <= 1.5 ? "ok" : "MISSED");
    printf("longest main-thread stall: %.1f ms (target <= 50) %s; median of the runs %.1f ms; "
           "longest gap with nothing running %.1f ms\n",
           worstStallMs, worstStallMs <= 50.0 ? "ok" : "MISSED", Median(stalls), worstIdleGapMs);
    return rows == awkRecords && ordered ? 0 : 1;
}
