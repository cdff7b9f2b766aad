// The detailed statistics run: download a month of records as gzip, unpack,
// filter by day, optionally name the hosts, and fill the list.
#pragma once

#include "statistics/cappedwriter.h"
#include "statistics/detailstatmodel.h"
#include "statistics/gunzipthread.h"
#include "statistics/linereader.h"

#include <QIODevice>
#include <QPointer>
#include <QString>
#include <QThread>

#include <functional>
#include <mutex>

class QTimer;
namespace detailrun {
class TRecordPass;
class TRowOrder;
} // namespace detailrun

// What a run needs, copied from the controls and the state when it starts.
struct TDetailRequest {
    QString Login;
    QString Password;
    QString MonthText; // an entry of the month list
    int FirstDay = 1;
    int LastDay = 31;
    bool HostNamesWanted = false;
    QString DetailStatFile; // the unpacked file; the download is this + ".gz"

    // Seams with the real operations as defaults. Unset, Fetch is the
    // transport, stopped as soon as the run is cancelled.
    std::function<bool(const QString &url, QIODevice &out)> Fetch;
    std::function<QString(const QString &address)> HostLookup;
    int LookupConcurrency = 8;
    // Rows are handed to the list about every BatchMs, or as soon as this
    // many are waiting (0: no row limit).
    int BatchRows = 0;
    int BatchMs = 50;

    // Caps: the download, the unpacked file, the room that must stay free on
    // its disk, and one line (longer ones are skipped as no record).
    qint64 MaxDownloadBytes = MaxDetailDownloadBytes;
    quint64 MaxUnpackedBytes = TGUnZipThread::DefaultMaxOutputBytes;
    quint64 DiskMargin = TGUnZipThread::DefaultDiskMargin;
    qint64 MaxLineBytes = detailrun::MaxRecordLineBytes;

    // Login, password and DetailStatFile from AppState(), the real host
    // lookup; the control values are the caller's to fill in.
    static TDetailRequest FromAppState();
};

// Progress as the gauge and the label show it.
struct TDetailProgress {
    qint32 GaugeMax = 100;
    qint32 GaugePos = 0;
    QString StatusText;
};

// The window's side of a run; every call comes on the main thread.
struct TDetailCallbacks {
    std::function<void(const TDetailProgress &)> UpdateProgress;
    // The list has been emptied: hide it and disable the refresh buttons.
    std::function<void()> RunStarted;
    // Show the list and enable the refresh buttons.
    std::function<void()> RunFinished;
};

class TStatDetailThread : public QThread {
    Q_OBJECT

public:
    // Creates the worker and starts it at once; it frees itself when its body
    // ends. model receives the rows (and is emptied first). Main thread.
    static TStatDetailThread *Start(const TDetailRequest &request, TDetailStatModel *model, TDetailCallbacks callbacks);

    // Asks the run to stop at its next check; a transfer through the default
    // Fetch stops within a second. Any thread. Once cancelled, the run no
    // longer empties the list.
    void Cancel() { requestInterruption(); }
    bool Cancelled() const { return isInterruptionRequested(); }

    // The values the next report hands to the main thread (worker side).
    qint32 GaugeMax = 100;
    qint32 GaugePos = 0;
    QString StatusText;

    static const QString CancelledText;

protected:
    void run() override;

private:
    TStatDetailThread(const TDetailRequest &request, TDetailStatModel *model, TDetailCallbacks callbacks);

    void Execute();
    // Main thread: copies GaugeMax, GaugePos and StatusText to the controls.
    void UpdateProgress();
    // The handler given to the unpacking worker; runs on its thread.
    void UnzipProgress(TCopyThread *sender, quint32 count);

    void Report(qint32 max, qint32 pos, const QString &text);
    void Finish(qint32 max, qint32 pos, const QString &text);
    void HandRecords(detailrun::TRecordPass &pass, detailrun::TRowOrder &order, detailrun::TLineReader &reader,
                     qint32 total);

    // The throttled progress: the latest values, shown by a main-thread timer.
    void Publish(const TDetailProgress &progress);
    void PublishRecord(qint32 record, qint32 total);
    void ShowPublished();
    void DropPublished();

    TDetailRequest request_;
    QPointer<TDetailStatModel> model_;
    TDetailCallbacks callbacks_;
    QTimer *progressTimer_ = nullptr;
    quint64 run_ = 0;
    qint64 unzipTotal_ = 100;
    qint64 unzipDone_ = 0;
    qsizetype rowsAdded_ = 0;

    std::mutex publishedLock_;
    bool publishedDirty_ = false;
    bool publishedRecord_ = false; // the status text is still to be made from the record numbers
    TDetailProgress published_;
};
