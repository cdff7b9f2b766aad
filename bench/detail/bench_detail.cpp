// The detailed statistics page on a month file from disk, headless: from the
// .gz to every row in the list (unpack with the trailer check, count, parse,
// filter, order), through the real page, worker and model. The download is
// replaced by a copy of the file. In the same run it times
// `zcat FILE | awk -F'\t'` with the same day filter and prints the ratio.
//
//   QT_QPA_PLATFORM=offscreen bench_detail FILE.gz [--first 1] [--last 31] [--runs 3]
#include "app/appstate.h"
#include "statistics/detailmodel.h"
#include "statistics/tfmdetailpage.h"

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
    int runs = 3;
    for (qsizetype i = 2; i + 1 < args.size(); i += 2) {
        if (args.at(i) == QLatin1String("--first"))
            first = args.at(i + 1).toInt();
        else if (args.at(i) == QLatin1String("--last"))
            last = args.at(i + 1).toInt();
        else if (args.at(i) == QLatin1String("--runs"))
            runs = qMax(1, args.at(i + 1).toInt());
    }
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
    page.FillStatParametres();
    page.edStatDetailS->setValue(first);
    page.edStatDetailPo->setValue(last);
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
    printf("day range: %d-%d, runs: %d\n", first, last, runs);

    double awkBest = 1e99;
    qint64 awkRecords = -1;
    for (int i = 0; i < runs; ++i) {
        const TAwkRun r = ZcatAwk(gz, first, last);
        if (r.Seconds < 0) {
            fprintf(stderr, "zcat | awk failed\n");
            return 1;
        }
        awkBest = std::min(awkBest, r.Seconds);
        awkRecords = r.Records;
        printf("zcat | awk run %d: %.3f s, %lld records\n", i + 1, r.Seconds, awkRecords);
    }

    const qint64 rssBefore = StatusKb("VmRSS:");
    double best = 1e99;
    double worstStallMs = 0;
    int rows = -1;
    QString status;
    for (int i = 0; i < runs; ++i) {
        QEventLoop loop;
        QObject::connect(&page, &TDetailStatPage::ReportFinished, &loop, &QEventLoop::quit);
        lastTick = clock.nsecsElapsed();
        maxGapNs = 0;
        watching = true;
        QElapsedTimer t;
        t.start();
        page.btStatDetailRefresh2->click();
        loop.exec();
        const double seconds = double(t.nsecsElapsed()) / 1e9;
        // The list appears at the end: its first paint counts as part of the run.
        QEventLoop settle;
        QTimer::singleShot(300, &settle, &QEventLoop::quit);
        settle.exec();
        watching = false;
        rows = page.Model()->rowCount();
        status = page.lbStatDetailProgress->text();
        best = std::min(best, seconds);
        worstStallMs = std::max(worstStallMs, double(maxGapNs) / 1e6);
        printf("page run %d: %.3f s, %d rows, longest event-loop gap %.1f ms, \"%s\"\n", i + 1, seconds, rows,
               double(maxGapNs) / 1e6, qPrintable(status));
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
    const double ratio = best / awkBest;
    const double rssRatio = double(peakKb) * 1024.0 / double(unpacked);
    printf("\nunpacked size: %.1f MB\n", double(unpacked) / 1e6);
    printf("rows: %d (zcat | awk counted %lld), %s\n", rows, awkRecords, ordered ? "in date order" : "OUT OF ORDER");
    printf("time: %.3f s against zcat | awk %.3f s: ratio %.2f (target <= 1.00) %s\n", best, awkBest, ratio,
           ratio <= 1.0 ? "ok" : "MISSED");
    printf("peak RSS: %.1f MB (%.1f MB before the first run): %.2f x unpacked (target <= 2.00) %s\n",
           double(peakKb) / 1024.0, double(rssBefore) / 1024.0, rssRatio, rssRatio <= 2.0 ? "ok" : "MISSED");
    printf("longest main-thread stall: %.1f ms (target <= 50) %s\n", worstStallMs,
           worstStallMs <= 50.0 ? "ok" : "MISSED");
    return rows == awkRecords && ordered ? 0 : 1;
}
