// The soak driver: the whole program in-process (TProgram, as the window
// tests run it) against the fake provider, driven through N operations:
// refresh, internet switch and page changes, optionally the statistics
// reports. After every STEP operations it prints one line:
//
//   ops=100 rss_kib=... heap_kib=... fds=... threads=... secs=...
//
// heap_kib is what malloc has handed out and not taken back (mallinfo2), so
// growth of the heap can be told from growth of the RSS alone.
//
//   bench_soak [--ops N] [--step 100] [--mix refresh,switch,page] [--settle 2]
//              [--pixmap-cache-kib K]
//
// --pixmap-cache-kib sets Qt's pixmap cache limit (default: the program's, 1024): the style
// caches the pictures of buttons and frames there, one per look and size.
//
// The environment (HOME, XDG folders, a profile, the provider on the edition's
// ports) is run.py's to prepare. Traffic stays on loopback.
#include "app/program_gui.h"
#include "core/appstate.h"
#include "mainwindow/tfmmain.h"
#include "news/feedthread.h"
#include "platform/tray.h"
#include "server/presentation.h"
#include "server/serverthread.h"
#include "statistics/detailstatpage_gui.h"
#include "statistics/statpage_gui.h"
#include "widgets/dialogs_gui.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPixmapCache>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <malloc.h>

namespace {
// A tray that keeps nothing: a recording one would itself grow.
class TQuietTray : public ITrayIcon {
public:
    void SetHint(const QString &hint) override { hint_ = hint; }
    QString Hint() const override { return hint_; }
    void ShowBalloon(const QString &, const QString &, TBalloonKind, int, TBalloonSlot, TUrgency,
                     TBalloonAction) override
    {
    }
    void HideBalloon(TBalloonSlot) override {}
    void SetIconIndex(int index) override { icon_ = index; }
    int IconIndex() const override { return icon_; }
    void Hide() override {}

private:
    QString hint_;
    int icon_ = -1;
};

// Every dialog answered at once with its default, nothing kept.
class TQuietDialogs : public TDialogs {
public:
    TQuietDialogs() { SetDialogs(this); }
    ~TQuietDialogs() override { SetDialogs(nullptr); }
    TDialogResult Message(QWidget *, TDialogType, const QString &, TDialogButtons buttons) override
    {
        return buttons == TDialogButtons::YesNo ? TDialogResult::No : TDialogResult::Ok;
    }
    void PlainMessage(QWidget *, const QString &) override {}
    bool Input(QWidget *, const QString &, const QString &, QString &) override { return false; }
    bool SaveFileName(QWidget *, const QString &, const QString &, const QString &, QString &) override
    {
        return false;
    }
};

qint64 StatusKib(const char *field)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray key = QByteArray(field) + ':';
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

qint64 OpenDescriptors()
{
    return QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size();
}

// Runs the event loop until done() or timeoutMs; false on the timeout.
bool WaitFor(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

void Settle(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

int Fail(const char *what)
{
    std::fprintf(stderr, "FAIL: %s\n", what);
    return 1;
}
} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    int ops = 1000;
    int step = 100;
    int settleMs = 2000;
    QStringList mix{QStringLiteral("refresh"), QStringLiteral("switch"), QStringLiteral("page")};
    QPixmapCache::setCacheLimit(ProgramPixmapCacheKib); // as the program sets it
    const QStringList args = QApplication::arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        const QString &a = args.at(i);
        const QString &v = args.at(i + 1);
        if (a == QLatin1String("--ops"))
            ops = v.toInt();
        else if (a == QLatin1String("--step"))
            step = qMax(1, v.toInt());
        else if (a == QLatin1String("--mix"))
            mix = v.split(u',', Qt::SkipEmptyParts);
        else if (a == QLatin1String("--settle"))
            settleMs = int(v.toDouble() * 1000);
        else if (a == QLatin1String("--pixmap-cache-kib"))
            QPixmapCache::setCacheLimit(v.toInt());
        else
            return Fail("unknown option");
    }

    TQuietDialogs dialogs;
    TQuietTray tray;
    TProgram program(&tray);
    if (!program.StartupAccepted())
        return Fail("start-up refused");
    TfmMain &w = program.Window();
    if (!WaitFor([&] { return tray.IconIndex() == IconInetOn; }, 30000))
        return Fail("no sign-in");
    w.show();
    QAction *refresh = w.findChild<QAction *>(QStringLiteral("acRefresh"));
    QAction *switchInet = w.findChild<QAction *>(QStringLiteral("acSwitchInet"));
    if (!refresh || !switchInet || !w.StatPage() || !w.DetailPage())
        return Fail("the window lacks its commands or pages");

    const TMainPage pages[] = {TMainPage::News,   TMainPage::Messages, TMainPage::Stat,
                               TMainPage::Detail, TMainPage::Support,  TMainPage::Info};
    // Every page once, its reports included, before the baseline.
    for (TMainPage p : pages)
        w.ShowPage(p);
    w.StatPage()->RunReport();
    WaitFor([&] { return !w.StatPage()->RunInProgress(); }, 60000);
    w.DetailPage()->RunReport();
    WaitFor([&] { return !w.DetailPage()->ReportInProgress(); }, 120000);
    const auto idle = [] { return AccountWorkersRunning() == 0 && FeedWorkersRunning() == 0; };
    WaitFor(idle, 60000);
    Settle(settleMs);

    QElapsedTimer clock;
    clock.start();
    const auto print = [&](int done) {
        const struct mallinfo2 m = mallinfo2();
        std::printf("ops=%d rss_kib=%lld heap_kib=%lld fds=%lld threads=%lld secs=%.1f\n", done,
                    static_cast<long long>(StatusKib("VmRSS")), static_cast<long long>(m.uordblks / 1024),
                    static_cast<long long>(OpenDescriptors()), static_cast<long long>(StatusKib("Threads")),
                    double(clock.elapsed()) / 1000.0);
        std::fflush(stdout);
    };
    print(0);

    int page = 0;
    for (int done = 0; done < ops;) {
        for (const QString &kind : mix) {
            if (done >= ops)
                break;
            if (kind == QLatin1String("refresh")) {
                refresh->trigger();
                WaitFor(idle, 60000);
            } else if (kind == QLatin1String("switch")) {
                const int before = tray.IconIndex();
                switchInet->trigger();
                WaitFor([&] { return tray.IconIndex() != before && idle(); }, 60000);
            } else if (kind == QLatin1String("page")) {
                page = (page + 1) % int(std::size(pages));
                w.ShowPage(pages[page]);
                QCoreApplication::processEvents();
            } else if (kind == QLatin1String("stat")) {
                w.StatPage()->RunReport();
                WaitFor([&] { return !w.StatPage()->RunInProgress(); }, 60000);
            } else if (kind == QLatin1String("detail")) {
                w.DetailPage()->RunReport();
                WaitFor([&] { return !w.DetailPage()->ReportInProgress(); }, 120000);
            } else {
                return Fail("unknown operation in --mix");
            }
            ++done;
            if (done % step == 0) {
                // Deferred deletes and the workers' last hand-offs first.
                WaitFor(idle, 60000);
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                print(done);
            }
        }
    }
    std::fflush(nullptr);
    // As the program does: workers may still wait on the network.
    std::_Exit(0);
}
