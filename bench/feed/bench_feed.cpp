// The news page's data path on a feed file from disk: read the bytes, parse
// the feed, render the page and write the page file (Windows-1251, one
// line), as a load does after its download.
//
//   bench_feed FEED.xml PAGE.htm            one pass, for hyperfine
//   bench_feed FEED.xml PAGE.htm --repeat N in-process: prints the median
//                                           of N passes in milliseconds
#include "news/feedreader.h"
#include "news/newspage.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {
// The process's CPU time: on a busy machine the wall time mostly measures
// the other processes.
double CpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

bool OnePass(const QString &feedFile, const QString &pageFile, qsizetype &items)
{
    QFile in(feedFile);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    TFeed feed;
    if (!ReadFeed(in.readAll(), feed))
        return false;
    items = feed.Items.size();
    return WritePageFile(pageFile, RenderNewsPage(feed, QDateTime::currentDateTime()));
}
} // namespace

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_feed FEED.xml PAGE.htm [--repeat N]\n");
        return 2;
    }
    const QString feedFile = QString::fromLocal8Bit(argv[1]);
    const QString pageFile = QString::fromLocal8Bit(argv[2]);
    int repeat = 0;
    if (argc >= 5 && QByteArray(argv[3]) == "--repeat")
        repeat = std::max(1, QByteArray(argv[4]).toInt());
    qsizetype items = 0;
    if (repeat == 0)
        return OnePass(feedFile, pageFile, items) ? 0 : 1;

    std::vector<double> ms;
    std::vector<double> cpu;
    for (int i = 0; i < repeat; ++i) {
        QElapsedTimer t;
        const double cpu0 = CpuMs();
        t.start();
        if (!OnePass(feedFile, pageFile, items)) {
            std::fprintf(stderr, "the feed could not be read or the page not written\n");
            return 1;
        }
        ms.push_back(double(t.nsecsElapsed()) / 1e6);
        cpu.push_back(CpuMs() - cpu0);
    }
    std::printf(
        "items %lld, passes %d, parse+render+write median %.2f ms wall (min %.2f), %.2f ms CPU; target <= 20 ms\n",
        static_cast<long long>(items), repeat, Median(ms), *std::min_element(ms.begin(), ms.end()), Median(cpu));
    return 0;
}
