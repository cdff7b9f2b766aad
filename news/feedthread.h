// Downloads and reads one feed off the main thread: the reachability echo
// (news only), the GET through the transport, the reader. The result goes
// to the main thread through a blocking hand-off.
#pragma once

#include "news/feedreader.h"

#include <QString>
#include <QThread>

#include <functional>

enum class TFeedLoadResult { Loaded, HostDown, Failed };

// The echo the news page sends before its download; tests set another one.
// Null restores IcmpPing.
void SetNewsPinger(std::function<qint32(const QString &host)> pinger);
qint32 NewsPing(const QString &host);

// Workers of this kind still running.
int FeedWorkersRunning();

class TFeedThread : public QThread {
    Q_OBJECT

public:
    // pingHost empty: no echo. done runs on the main thread.
    static TFeedThread *Start(const QString &url, const QString &pingHost, bool ping,
                              std::function<void(TFeedLoadResult, const TFeed &)> done);

    QString Url;
    QString PingHost;
    bool Ping = false;
    TFeedLoadResult Result = TFeedLoadResult::Failed;
    TFeed Feed;

    void Execute();

protected:
    void run() override;

private:
    TFeedThread() = default;
    std::function<void(TFeedLoadResult, const TFeed &)> done_;
};
