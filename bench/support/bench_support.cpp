// Times one fill of the technical-support page (adapters, DNS, processes,
// firewall services, the widgets) and, in the same run, `ip -brief addr`,
// the command a user would type for the same facts.
//
//   bench_support [--runs N] [--fills K] [--fake] [--shot FILE.png]
//
// --fake replaces the system sources with five adapters and 400 processes,
// so only the program's own work is timed.
#include "core/appstate.h"
#include "core/sysidentity.h"
#include "diagnostics/supportpage.h"
#include "diagnostics/supportpage_gui.h"
#include "platform/adapters.h"
#include "platform/processlist.h"
#include "platform/systemfacts.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QPixmap>
#include <QProcess>
#include <QStandardPaths>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {
struct TFakeAdapters : IAdapterSource {
    bool ReadAdapters(QList<TAdapterFacts> &out) override
    {
        // Emptied first because the caller may pass the same list again, as the timing loop in
        // main does; otherwise the adapters would pile up from call to call.
        out.clear();
        for (int i = 0; i < 6; ++i) {
            TAdapterFacts f;
            f.Name = QStringLiteral("eth%1").arg(i);
            f.Index = quint32(i + 2);
            f.HardwareAddress = QByteArray::fromHex("001a2b3c4d5e");
            f.Addresses = {{QStringLiteral("10.0.%1.5").arg(i), QStringLiteral("255.255.255.0")}};
            f.Gateway = {QStringLiteral("10.0.%1.1").arg(i), QStringLiteral("0.0.0.0")};
            f.DhcpEnabled = true;
            f.DhcpServer = f.Gateway.Address;
            out.append(f);
        }
        return true;
    }
    bool ReadDnsServers(QStringList &out) override
    {
        out = {QStringLiteral("10.0.0.1"), QStringLiteral("10.0.0.2")};
        return true;
    }
};

// The list is built afresh on every call, so with --fake the "processes" figure is the cost of
// making these strings.
struct TFakeProcesses : IProcessList {
    QStringList ExecutablePaths() override
    {
        QStringList p;
        for (int i = 0; i < 400; ++i)
            p << QStringLiteral("/usr/lib/some-package/bin/daemon-%1").arg(i);
        return p;
    }
};

// CPU time of this thread: what the fill costs, whatever else the machine runs.
double ThreadCpuMs()
{
    // Only the difference between two readings on the same thread means anything. Work done by
    // other threads or by child processes is not counted.
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// Takes a copy, so sorting leaves the caller's run order alone. The vector must not be empty: for
// n = 0 the index n / 2 - 1 would wrap around. An even count averages the middle pair, so {4, 1,
// 3, 2} gives 2.5.
double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}
} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    int runs = 7;
    int fills = 50;
    bool fake = false;
    QString shot;
    const QStringList args = app.arguments();
    // Both counts are held to at least 1, since fills is a divisor and Median needs one run; text
    // that is not a number reads as 0 and so becomes 1. Unknown arguments are skipped.
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--runs") && i + 1 < args.size())
            runs = qMax(1, args[++i].toInt());
        else if (args[i] == QLatin1String("--fills") && i + 1 < args.size())
            fills = qMax(1, args[++i].toInt());
        else if (args[i] == QLatin1String("--fake"))
            fake = true;
        else if (args[i] == QLatin1String("--shot") && i + 1 < args.size())
            shot = args[++i];
    }
    // Installed by pointer, so they are declared here, ahead of the page, to live until main
    // returns.
    TFakeAdapters fakeAdapters;
    TFakeProcesses fakeProcesses;
    if (fake) {
        SetAdapterSource(&fakeAdapters);
        SetProcessList(&fakeProcesses);
    }
    // Resolved once, so that the timed loop starts a full path. It is required with --fake too,
    // and exit code 2 tells its absence from a missed target.
    const QString ip = QStandardPaths::findExecutable(QStringLiteral("ip"));
    if (ip.isEmpty()) {
        std::fprintf(stderr, "ip not found\n");
        return 2;
    }

    TAppState &s = AppState();
    ProbeSysIdentity(s.SysIdentity);
    QAction refresh(QStringLiteral("Обновить"));
    TSupportPage page(&refresh, nullptr);
    page.resize(728, 315);

    // The first fill starts the background look at the services; time the
    // fills that follow it, as every later refresh sees them.
    QElapsedTimer first;
    first.start();
    page.Fill(BuildSupportPage(s));
    const double firstMs = first.nsecsElapsed() / 1e6;
    QElapsedTimer wait;
    wait.start();
    // Events are processed while waiting. After 5 seconds the bench goes on with whatever has been
    // gathered, without an error.
    while (!TSystemFactsCache::Instance().Snapshot().Gathered && wait.elapsed() < 5000)
        app.processEvents(QEventLoop::AllEvents, 20);

    if (!shot.isEmpty()) {
        // Filled again so that the picture shows what was gathered since the first fill; this
        // stays outside the timed runs.
        page.Fill(BuildSupportPage(s));
        page.grab().save(shot);
    }

    std::vector<double> fillMs;
    std::vector<double> fillCpuMs;
    std::vector<double> ipMs;
    std::vector<double> ratios;
    for (int r = 0; r < runs; ++r) {
        QElapsedTimer t;
        t.start();
        const double cpu0 = ThreadCpuMs();
        for (int k = 0; k < fills; ++k)
            page.Fill(BuildSupportPage(s));
        const double f = t.nsecsElapsed() / 1e6 / fills;
        const double cpu = (ThreadCpuMs() - cpu0) / fills;
        fillCpuMs.push_back(cpu);
        t.restart();
        // One process at a time, start to exit, so the yardstick includes the cost of launching
        // the command.
        for (int k = 0; k < fills; ++k) {
            QProcess p;
            p.start(ip, {QStringLiteral("-brief"), QStringLiteral("addr")});
            p.waitForFinished(5000);
        }
        const double y = t.nsecsElapsed() / 1e6 / fills;
        // Where the time goes: gathering the facts, then showing them.
        t.restart();
        // Declared outside the loop because the last content built is shown by the next one, which
        // thus times the widgets alone.
        TSupportPageContent content;
        for (int k = 0; k < fills; ++k)
            content = BuildSupportPage(s);
        const double build = t.nsecsElapsed() / 1e6 / fills;
        t.restart();
        for (int k = 0; k < fills; ++k)
            page.Fill(content);
        const double show = t.nsecsElapsed() / 1e6 / fills;
        t.restart();
        for (int k = 0; k < fills; ++k)
            (void)ProcessList().ExecutablePaths();
        const double processes = t.nsecsElapsed() / 1e6 / fills;
        t.restart();
        QList<TAdapterFacts> adapters;
        QStringList dns;
        for (int k = 0; k < fills; ++k) {
            AdapterSource().ReadAdapters(adapters);
            AdapterSource().ReadDnsServers(dns);
        }
        const double network = t.nsecsElapsed() / 1e6 / fills;
        std::printf("run %d: facts %.3f ms (processes %.3f, adapters and DNS %.3f), widgets %.3f ms\n", r + 1, build,
                    processes, network, show);
        fillMs.push_back(f);
        ipMs.push_back(y);
        // Paired within a run, so the median ratio may differ from the ratio of the medians: fills
        // 2, 3, 4 against 4, 1, 2 give ratios 0.5, 3, 2 and a median of 2, not 3 / 2.
        ratios.push_back(f / y);
        std::printf("run %d: fill %.3f ms (CPU %.3f ms), ip -brief addr %.3f ms, ratio %.2f\n", r + 1, f, cpu, y,
                    f / y);
    }
    std::printf("sources: %s; first fill %.3f ms; sheets %d\n", fake ? "fake" : "this machine", firstMs,
                int(BuildSupportPage(s).Sheets.size()));
    std::printf("median: fill %.3f ms (CPU %.3f ms; target < 5 ms), ip -brief addr %.3f ms, ratio %.2f\n",
                Median(fillMs), Median(fillCpuMs), Median(ipMs), Median(ratios));
    // Only the wall-clock median decides the exit code; CPU time and the ratio are just reported.
    return Median(fillMs) < 5.0 ? 0 : 1;
}
