/*
 * Builds one history view: the rows of a range and the low-balance forecast made from those same
 * rows. LoadHistoryView starts a thread that runs ReadHistoryView, then passes the result to done
 * through RunOnMainThread. The thread keeps the source, login and callback as members, so the
 * caller need not keep its own alive.
 */
#include "history/historyload.h"

#include "base/mainthread.h"
#include "base/workerthread.h"
#include "history/forecast.h"

#include <QDateTime>
#include <QThread>

#include <limits>

namespace {
class THistoryLoadThread : public QThread {
public:
    THistoryLoadThread(THistorySource source, QString login, int threshold, THistoryRange range,
                       std::function<void(THistoryView)> done)
        : source_(std::move(source)), login_(std::move(login)), threshold_(threshold), range_(range),
          done_(std::move(done))
    {
    }

protected:
    void run() override
    {
        THistoryView view = ReadHistoryView(source_, login_, threshold_, range_);
        // The lambda borrows view from this stack frame, so it relies on RunOnMainThread not
        // returning before the lambda has run.
        RunOnMainThread([this, &view] { done_(std::move(view)); });
    }

private:
    THistorySource source_;
    QString login_;
    int threshold_;
    THistoryRange range_;
    std::function<void(THistoryView)> done_;
};
} // namespace

THistoryView ReadHistoryView(const THistorySource &source, const QString &login, int threshold, THistoryRange range)
{
    THistoryView view;
    view.Range = range;
    // One reading of the clock serves the range, the rows and the forecast, so they agree.
    // ReadHistory leaves out its upper bound, hence now + 1 below: with now = 1000 a row stamped
    // 1000 is still read.
    const qint64 now = source.Now ? source.Now() : QDateTime::currentSecsSinceEpoch();
    const QString file = source.FileName.isEmpty() ? HistoryFileName() : source.FileName;
    // "All" starts where the rows do, which only the read tells.
    const qint64 from =
        range == THistoryRange::All ? std::numeric_limits<qint64>::min() : HistoryRangeStart(range, now);
    // Nothing is read without a login: another profile's rows are not ours to show.
    view.Samples =
        login.isEmpty() ? std::vector<THistorySample>{} : ReadHistory(file, login, from, now + 1, source.Vfs);
    view.To = now;
    view.From = view.Samples ? HistoryRangeStart(range, now, *view.Samples) : HistoryRangeStart(range, now);
    // Every range holds the forecast's 30 days.
    if (view.Samples)
        view.Forecast = ForecastLowBalance(*view.Samples, threshold, QDateTime::fromSecsSinceEpoch(now));
    return view;
}

void LoadHistoryView(THistorySource source, QString login, int threshold, THistoryRange range,
                     std::function<void(THistoryView)> done)
{
    StartSelfFreeing(new THistoryLoadThread(std::move(source), std::move(login), threshold, range, std::move(done)));
}
