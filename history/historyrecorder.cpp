#include "history/historyrecorder.h"

#include "history/forecast.h"
#include "server/presentation.h"

#include <QCoreApplication>
#include <QDateTime>

THistoryRecorder::THistoryRecorder(THistoryOptions options, QObject *parent)
    : QObject(parent), options_(std::move(options))
{
    qRegisterMetaType<THistoryNotice>();
    store_ = std::make_unique<THistoryStore>(options_, [this](THistoryNotice what, const QString &text) {
        QMetaObject::invokeMethod(
            this, [this, what, text] { emit historyNotice(what, text); }, Qt::QueuedConnection);
    });
    thread_.setObjectName(QStringLiteral("history"));
    context_ = new QObject;
    context_->moveToThread(&thread_);
    connect(&thread_, &QThread::finished, context_, &QObject::deleteLater);
    thread_.start();
    OnWorker([this] { store_->Open(); });
}

THistoryRecorder::~THistoryRecorder()
{
    // Queued behind every sample, so they are all written before the close.
    OnWorker([this] {
        store_->Close();
        QThread::currentThread()->quit();
    });
    thread_.wait();
}

void THistoryRecorder::OnWorker(std::function<void()> step, Qt::ConnectionType type)
{
    QMetaObject::invokeMethod(context_, std::move(step), type);
}

void THistoryRecorder::Record(const THistorySample &sample)
{
    OnWorker([this, sample] { store_->Record(sample); });
}

void THistoryRecorder::RecordAccountState(const TAppState &state)
{
    if (state.LastErrorFlag || NoAccountData(state) || state.Login.isEmpty())
        return;
    THistorySample sample;
    sample.Time = store_->Now();
    sample.Login = state.Login;
    sample.Balance = double(state.Balance);
    sample.Credit = double(state.Credit);
    // As the tray reads them: any non-zero flag is blocked, status 1 is on.
    sample.Blocked = state.IsBlocked != 0.0f;
    sample.InternetOn = state.IntStatus == 1.0f;
    Record(sample);
}

void THistoryRecorder::Sync()
{
    OnWorker([] {}, Qt::BlockingQueuedConnection);
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
}

std::optional<std::vector<THistorySample>> THistoryRecorder::Samples(const QString &login, qint64 from, qint64 to) const
{
    return ReadHistory(store_->FileName(), login, from, to, options_.Vfs);
}

std::optional<QDate> THistoryRecorder::ForecastFor(const QString &login, int threshold) const
{
    const QDateTime now = QDateTime::fromSecsSinceEpoch(store_->Now());
    const qint64 end = now.toSecsSinceEpoch();
    const auto rows = Samples(login, end - qint64(ForecastWindowDays) * 86400, end + 1);
    if (!rows)
        return std::nullopt;
    return ForecastLowBalance(*rows, threshold, now);
}
