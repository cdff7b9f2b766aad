#include "statistics/statdetailthread.h"

#include "base/workerthread.h"

#include "base/mainthread.h"
#include "base/textcodec.h"
#include "core/appstate.h"
#include "platform/filetimes.h"
#include "server/endpoints.h"
#include "server/transport.h"
#include "statistics/cappedwriter.h"
#include "statistics/detailrecords.h"
#include "statistics/gunzipthread.h"
#include "statistics/linereader.h"
#include "statistics/reverselookupcache.h"
#include "statistics/savefailure.h"

#include <QCollator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <vector>

const QString TStatDetailThread::CancelledText = QStringLiteral("Операция отменена пользователем...");

namespace detailrun {
const QString DownloadFailedText = QStringLiteral("Ошибка загрузки статистики!");
const QString NoDataText = QStringLiteral("Нет данных статистики!");
const QString DownloadTooLargeText = QStringLiteral("Файл статистики слишком велик! Загрузка прервана.");
const QString UnpackTooLargeText = QStringLiteral("Статистика слишком велика для распаковки! Распаковка прервана.");
const QString NoDiskSpaceText = QStringLiteral("Недостаточно места на диске для распаковки статистики!");
const QString IncompleteText = QStringLiteral("Статистика загружена не полностью!");
const QString RecordText = QStringLiteral("Обработка записи %1 из %2.");

constexpr quint32 UnzipBlockSize = 1048576;
constexpr int ShowEveryMs = 50;
// Records between two publications of the record number and two looks at the clock.
constexpr qint64 RecordStride = 1024;
// Rows per batch of the rows read during the unpacking.
constexpr size_t SliceRows = 65536;

// Held by the run that works on the statistics files.
std::timed_mutex &FilesLock()
{
    static std::timed_mutex lock;
    return lock;
}

// done * 100 / total, rounded to the nearest whole number, halves to the even one.
qint32 RoundedPercent(qint64 done, qint64 total)
{
    if (total <= 0)
        return 100;
    const qint64 scaled = done * 100;
    qint64 q = scaled / total;
    const qint64 r2 = (scaled % total) * 2;
    if (r2 > total || (r2 == total && (q & 1)))
        ++q;
    return qint32(std::min<qint64>(q, std::numeric_limits<qint32>::max()));
}

qint32 ClampToGauge(qint64 value)
{
    return qint32(std::clamp<qint64>(value, 0, std::numeric_limits<qint32>::max()));
}

// Keeps the rows of a run in ascending order of their date text. Dates of the
// first date's shape compare by their numeric key; from the first date that
// does not fit on, every comparison goes through the locale's collation.
class TRowOrder {
public:
    explicit TRowOrder(const TDetailStore &store) : store_(store) {}

    void NoteKey(quint64 key)
    {
        if (key == TDateKeyShape::NoKey)
            byKey_ = false;
    }
    size_t Sorted() const { return sorted_; }
    const std::shared_ptr<TDetailOrder> &Current() const { return order_; }

    // Takes the order of the first count rows, made elsewhere.
    void Adopt(std::shared_ptr<TDetailOrder> order, size_t count)
    {
        order_ = std::move(order);
        sorted_ = count;
    }

    // Puts rows [Sorted(), count) in place and returns the order to hand
    // over; appended tells whether the rows placed before kept their places.
    std::shared_ptr<TDetailOrder> Extend(size_t count, bool &appended)
    {
        appended = true;
        if (!order_)
            order_ = std::make_shared<TDetailOrder>();
        if (count <= sorted_)
            return order_;
        const auto less = [this](quint32 a, quint32 b) { return Less(a, b); };
        if (!byKey_ && byKeyBefore_) {
            // The first odd date: everything is ordered again by collation.
            byKeyBefore_ = false;
            std::vector<quint32> all(count);
            for (size_t i = 0; i < count; ++i)
                all[i] = quint32(i);
            std::stable_sort(all.begin(), all.end(), less);
            order_ = std::make_shared<TDetailOrder>();
            order_->Grow(count);
            for (size_t i = 0; i < count; ++i)
                order_->Set(i, all[i]);
            sorted_ = count;
            appended = false;
            return order_;
        }

        std::vector<quint32> added(count - sorted_);
        for (size_t i = 0; i < added.size(); ++i)
            added[i] = quint32(sorted_ + i);
        if (!std::is_sorted(added.begin(), added.end(), less))
            std::stable_sort(added.begin(), added.end(), less);

        const TDetailOrder &old = *order_;
        if (sorted_ == 0 || !less(added.front(), old[sorted_ - 1])) {
            // After everything placed so far: written past what the list reads.
            order_->Grow(count);
            for (size_t i = 0; i < added.size(); ++i)
                order_->Set(sorted_ + i, added[i]);
        } else {
            // Earlier rows move: a new order, so the list keeps reading the old one.
            auto merged = std::make_shared<TDetailOrder>();
            merged->Grow(count);
            size_t i = 0;
            size_t j = 0;
            size_t k = 0;
            while (i < sorted_ && j < added.size())
                merged->Set(k++, less(added[j], old[i]) ? added[j++] : old[i++]);
            while (i < sorted_)
                merged->Set(k++, old[i++]);
            while (j < added.size())
                merged->Set(k++, added[j++]);
            order_ = merged;
            appended = false;
        }
        sorted_ = count;
        return order_;
    }

private:
    bool Less(quint32 a, quint32 b) const
    {
        const TDetailRow &ra = store_.Row(a);
        const TDetailRow &rb = store_.Row(b);
        if (byKey_)
            return ra.Key < rb.Key;
        return collator_.compare(FromCp1251(store_.Date(ra)), FromCp1251(store_.Date(rb))) < 0;
    }

    const TDetailStore &store_;
    QCollator collator_;
    bool byKey_ = true;
    bool byKeyBefore_ = true;
    std::shared_ptr<TDetailOrder> order_;
    size_t sorted_ = 0;
};

// Puts entries [from, to) of order, rows of one day listed in row order, in
// order of their keys; equal keys keep their order. low is the day's lowest
// key. Scratch space is reused.
void SortDayByKey(const TDetailStore &store, TDetailOrder &order, size_t from, size_t to, quint64 low,
                  std::vector<quint64> &a, std::vector<quint64> &b)
{
    if (to - from < 2)
        return;
    // The key above the day's lowest, then the row: one 64-bit value each,
    // so that a stable radix sort on the key bits alone keeps the row order
    // of equal keys.
    const size_t n = to - from;
    a.resize(n);
    quint64 high = 0;
    bool sorted = true;
    quint64 previous = 0;
    for (size_t i = 0; i < n; ++i) {
        const quint32 row = order[from + i];
        const quint64 key = store.Row(row).Key - low;
        sorted = sorted && key >= previous;
        previous = key;
        high = std::max(high, key);
        a[i] = key << 32 | row;
    }
    if (sorted)
        return;
    if (high > quint64(std::numeric_limits<quint32>::max())) {
        std::vector<quint32> rows(n);
        for (size_t i = 0; i < n; ++i)
            rows[i] = quint32(a[i]);
        std::stable_sort(rows.begin(), rows.end(),
                         [&store](quint32 x, quint32 y) { return store.Row(x).Key < store.Row(y).Key; });
        for (size_t i = 0; i < n; ++i)
            order.Set(from + i, rows[i]);
        return;
    }
    b.resize(n);
    const int bits = 64 - __builtin_clzll(high | 1);
    const int passes = (bits + 10) / 11;
    const int width = (bits + passes - 1) / passes;
    std::vector<size_t> count(size_t(1) << width);
    for (int pass = 0; pass < passes; ++pass) {
        const int shift = 32 + pass * width;
        const quint64 mask = (quint64(1) << width) - 1;
        std::fill(count.begin(), count.end(), 0);
        for (size_t i = 0; i < n; ++i)
            ++count[size_t((a[i] >> shift) & mask)];
        size_t sum = 0;
        for (size_t &c : count) {
            const size_t here = c;
            c = sum;
            sum += here;
        }
        for (size_t i = 0; i < n; ++i)
            b[count[size_t((a[i] >> shift) & mask)]++] = a[i];
        a.swap(b);
    }
    for (size_t i = 0; i < n; ++i)
        order.Set(from + i, quint32(a[i]));
}

// Rows per day number, and each day's lowest key.
struct TDayCounts {
    size_t Rows[100] = {};
    quint64 Low[100];
    TDayCounts() { std::fill(Low, Low + 100, std::numeric_limits<quint64>::max()); }
};

// The order of count rows that all have a key: a stable split by day (the
// day leads the date, so it leads the key too), then each day in key order.
// Rows already in order need no order array at all.
std::shared_ptr<TDetailOrder> OrderByKey(const TDetailStore &store, size_t count, const TDayCounts &days, bool inOrder)
{
    auto order = std::make_shared<TDetailOrder>();
    if (inOrder) {
        order->SetIdentity(count);
        return order;
    }
    order->Grow(count);
    size_t start[101];
    start[0] = 0;
    for (int d = 0; d < 100; ++d)
        start[d + 1] = start[d] + days.Rows[d];
    size_t next[100];
    std::copy(start, start + 100, next);
    for (size_t i = 0; i < count; ++i)
        order->Set(next[store.Row(i).Day]++, quint32(i));
    std::vector<quint64> a;
    std::vector<quint64> b;
    for (int d = 0; d < 100; ++d)
        SortDayByKey(store, *order, start[d], start[d + 1], days.Low[d], a, b);
    return order;
}

// Parses record lines into a store: the heading first, then one row per
// record of the day range. Rows stay the worker's until it hands them over.
class TRecordPass {
public:
    explicit TRecordPass(const TDetailRequest &request) : request_(request), Store(std::make_shared<TDetailStore>())
    {
        if (request_.HostNamesWanted)
            Lookups = std::make_unique<TReverseLookupCache>(request_.HostLookup, request_.LookupConcurrency);
    }

    // One line of the file; false when the store is full.
    bool Take(QByteArrayView line)
    {
        if (Lines++ == 0)
            return true; // the heading
        TDetailRecord rec;
        if (!ParseDetailRecord(line, rec) || !DayInRange(rec.Day, request_.FirstDay, request_.LastDay))
            return true;

        if (!Store->Shape.IsSet())
            Store->Shape.Set(rec.Date);
        const quint64 key = Store->Shape.Key(rec.Date);
        const bool dateAsText = key == TDateKeyShape::NoKey;
        const int typeIndex = TrafficTypeIndex(rec.Type);
        const qsizetype textLen = (dateAsText ? rec.Date.size() + 1 : 0) + rec.Host.size() + rec.Port.size() +
                                  rec.Bytes.size() + 2 + (typeIndex < 0 ? rec.Type.size() + 1 : 0);
        if (textLen > std::numeric_limits<quint16>::max())
            return true;
        TDetailRow *row = Store->AddRow();
        if (!row)
            return false;

        // The fields sit in the line as they are stored: copy whole runs of them.
        char *const text = Store->AllocText(size_t(textLen));
        char *at = text;
        const char *const from = dateAsText ? rec.Date.data() : rec.Host.data();
        const size_t head = size_t(rec.Port.data() + rec.Port.size() + 1 - from); // [date TAB] host TAB port TAB
        std::memcpy(at, from, head);
        at += head;
        std::memcpy(at, rec.Bytes.data(), size_t(rec.Bytes.size()));
        at += rec.Bytes.size();
        if (typeIndex < 0) {
            *at++ = '\t';
            std::memcpy(at, rec.Type.data(), size_t(rec.Type.size()));
        }

        row->Key = key;
        row->Text = text;
        row->HostId = 0;
        row->TextLen = quint16(textLen);
        row->TypeIndex = qint8(typeIndex);
        row->Day = quint8(rec.Day);
        AllByKey = AllByKey && !dateAsText;
        InOrder = InOrder && key >= lastKey_;
        lastKey_ = key;
        ++Days.Rows[rec.Day];
        Days.Low[rec.Day] = std::min(Days.Low[rec.Day], key);

        if (Lookups && HostNeedsLookup(rec.Host)) {
            quint32 id = LookupIds.value(QByteArray::fromRawData(rec.Host.data(), rec.Host.size()));
            if (id == 0) {
                const QByteArray host(rec.Host.data(), rec.Host.size());
                id = quint32(LookupIds.size()) + 1;
                LookupIds.insert(host, id);
                Lookups->Request(id, FromCp1251(host));
            }
            row->HostId = id;
        }
        return true;
    }

private:
    const TDetailRequest &request_;
    quint64 lastKey_ = 0;

public:
    std::shared_ptr<TDetailStore> Store;
    qint64 Lines = 0; // lines taken, the heading included
    bool AllByKey = true;
    bool InOrder = true; // the keys so far never went down
    TDayCounts Days;
    std::unique_ptr<TReverseLookupCache> Lookups;
    QHash<QByteArray, quint32> LookupIds;
};
} // namespace detailrun

using namespace detailrun;

TDetailRequest TDetailRequest::FromAppState()
{
    const TAppState &s = AppState();
    TDetailRequest r;
    r.Login = s.Login;
    r.Password = s.Password;
    r.DetailStatFile = s.DetailStatFile;
    r.HostLookup = [](const QString &address) { return HostNameOfAddress(address); };
    return r;
}

TStatDetailThread *TStatDetailThread::Start(const TDetailRequest &request, TDetailStatModel *model,
                                            TDetailCallbacks callbacks)
{
    auto *t = new TStatDetailThread(request, model, std::move(callbacks));
    t->progressTimer_->start();
    return StartSelfFreeing(t);
}

TStatDetailThread::TStatDetailThread(const TDetailRequest &request, TDetailStatModel *model, TDetailCallbacks callbacks)
    : request_(request), model_(model), callbacks_(std::move(callbacks))
{
    if (!request_.Fetch) {
        // The transfer itself watches the cancel flag: a server that keeps
        // trickling would otherwise hold the run until the download cap.
        request_.Fetch = [this](const QString &url, QIODevice &out) {
            return HttpGetFrom(
                url, THttpOptions{}, THttpRange{}, [](const THttpHead &) { return true; },
                [&out](const char *data, size_t n) { return out.write(data, qint64(n)) == qint64(n); },
                [this] { return Cancelled(); });
        };
    }
    if (!request_.HostLookup)
        request_.HostLookup = [](const QString &address) { return HostNameOfAddress(address); };
    progressTimer_ = new QTimer(this);
    progressTimer_->setInterval(ShowEveryMs);
    connect(progressTimer_, &QTimer::timeout, this, [this] { ShowPublished(); });
}

void TStatDetailThread::run()
{
    Execute();
}

void TStatDetailThread::UpdateProgress()
{
    if (callbacks_.UpdateProgress)
        callbacks_.UpdateProgress(TDetailProgress{GaugeMax, GaugePos, StatusText});
}

void TStatDetailThread::Report(qint32 max, qint32 pos, const QString &text)
{
    GaugeMax = max;
    GaugePos = pos;
    StatusText = text;
    RunOnMainThread([this] {
        DropPublished();
        UpdateProgress();
    });
}

void TStatDetailThread::Finish(qint32 max, qint32 pos, const QString &text)
{
    GaugeMax = max;
    GaugePos = pos;
    StatusText = text;
    RunOnMainThread([this] {
        progressTimer_->stop();
        DropPublished();
        UpdateProgress();
        if (callbacks_.RunFinished)
            callbacks_.RunFinished();
    });
}

void TStatDetailThread::Publish(const TDetailProgress &progress)
{
    std::lock_guard<std::mutex> guard(publishedLock_);
    published_ = progress;
    publishedRecord_ = false;
    publishedDirty_ = true;
}

void TStatDetailThread::PublishRecord(qint32 record, qint32 total)
{
    std::lock_guard<std::mutex> guard(publishedLock_);
    published_.GaugeMax = total;
    published_.GaugePos = record;
    publishedRecord_ = true;
    publishedDirty_ = true;
}

void TStatDetailThread::ShowPublished()
{
    TDetailProgress shown;
    bool record = false;
    {
        std::lock_guard<std::mutex> guard(publishedLock_);
        if (!publishedDirty_)
            return;
        publishedDirty_ = false;
        shown = published_;
        record = publishedRecord_;
    }
    if (record)
        shown.StatusText = RecordText.arg(shown.GaugePos).arg(shown.GaugeMax);
    if (callbacks_.UpdateProgress)
        callbacks_.UpdateProgress(shown);
}

void TStatDetailThread::DropPublished()
{
    std::lock_guard<std::mutex> guard(publishedLock_);
    publishedDirty_ = false;
}

void TStatDetailThread::UnzipProgress(TCopyThread *, quint32 count)
{
    unzipDone_ += count;
    GaugePos = ClampToGauge(unzipDone_);
    Publish(TDetailProgress{105, RoundedPercent(unzipDone_, unzipTotal_), StatusText});
}

void TStatDetailThread::Execute()
{
    // 1-2. Reachability and the URL template are read on the main thread.
    bool reachable = false;
    QString urlTemplate;
    GaugeMax = 100;
    GaugePos = 0;
    StatusText = QStringLiteral("Подготовка запроса...");
    RunOnMainThread([&] {
        reachable = AppState().ServerReachable;
        urlTemplate = AppState().ServerUrls().DetailStatUrlTemplate;
        UpdateProgress();
    });
    if (!reachable) {
        Finish(100, 100, QStringLiteral("ОШИБКА. Недоступен сервер статистики."));
        return;
    }

    // A cancelled run may still be ending: it owns the files until then.
    std::unique_lock<std::timed_mutex> files(FilesLock(), std::defer_lock);
    while (!files.try_lock_for(std::chrono::milliseconds(50))) {
        if (Cancelled()) {
            Finish(100, 100, CancelledText);
            return;
        }
    }

    // 3. Empty and hide the list, then forget the last run's files.
    {
        TDetailBatch previous;
        bool started = false;
        RunOnMainThread([this, &previous, &started] {
            // Cancelled on the main thread too: once the window has let the
            // run go, it must not empty the list under a newer one.
            if (Cancelled())
                return;
            started = true;
            run_ = model_ ? model_->Clear(&previous) : 0;
            if (callbacks_.RunStarted)
                callbacks_.RunStarted();
        });
        if (!started) {
            Finish(100, 100, CancelledText);
            return;
        }
        // The last run's rows are freed here, not on the main thread.
    }
    const QString unpacked = request_.DetailStatFile;
    const QString download = unpacked + QStringLiteral(".gz");
    if (!unpacked.isEmpty()) {
        QFile::remove(download);
        QFile::remove(unpacked);
    }

    // 4-8. The month's file.
    const TMonthQuery query = MonthQueryOf(request_.MonthText);
    Report(100, 30, QStringLiteral("Получение информации с сервера статистики. Подождите..."));
    const QString url = FillTemplate(urlTemplate, {request_.Login, request_.Password, query.Year, query.Month});
    if (Cancelled()) {
        Finish(100, 100, CancelledText);
        return;
    }
    {
        // Straight into the file: a month of records need not sit in memory
        // first. The cap keeps a runaway answer from filling the disk.
        QFile out(download);
        bool saved = false;
        bool tooLarge = false;
        int fileError = 0;
        bool fileFailed = !unpacked.isEmpty();
        if (!unpacked.isEmpty() && out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            TCappedWriter capped(out, request_.MaxDownloadBytes);
            saved = capped.OpenWrite() && request_.Fetch(url, capped) && !capped.Exceeded();
            tooLarge = capped.Exceeded();
            saved = saved && out.flush();
            // Read before the close, which forgets an earlier failure.
            fileFailed = out.error() != QFileDevice::NoError;
            if (!fileFailed)
                out.close();
            fileFailed = out.error() != QFileDevice::NoError;
        }
        // A full disk is no download error: the file's own failure is told as such.
        if (fileFailed) {
            fileError = FileErrorCode(out);
            saved = false;
        }
        out.close();
        if (!saved) {
            if (!unpacked.isEmpty())
                QFile::remove(download);
            if (Cancelled())
                Finish(100, 100, CancelledText);
            else if (fileFailed)
                Finish(100, 100, StatSaveFailedText(download, fileError));
            else
                Finish(100, 100, tooLarge ? DownloadTooLargeText : DownloadFailedText);
            return;
        }
    }
    Report(100, 100, QStringLiteral("Файл статистики получен..."));

    // 9-10. Unpack; its progress is throttled like the records'.
    TGzFileInfo info;
    unzipTotal_ = 100;
    qint32 gaugeMax = 100;
    if (GetGzFileInfo(download, info)) {
        unzipTotal_ = info.OriginalSize;
        gaugeMax = ClampToGauge(info.OriginalSize);
    }
    unzipDone_ = 0;
    Report(gaugeMax, 0, QStringLiteral("Распаковка файла статистики. Подождите..."));

    // The records are parsed while the unpacked file grows, so the two take
    // turns on separate cores; nothing reaches the list before the unpacking
    // is over. Only a file that this unpacking creates is read early.
    TRecordPass pass(request_);
    TRowOrder order(*pass.Store);
    TLineReader reader(unpacked, request_.MaxLineBytes);
    bool readFailed = false;
    const auto take = [&pass](QByteArrayView line) { return pass.Take(line); };
    quint32 unzipFailure = 0;
    {
        const bool fresh = !QFile::exists(unpacked);
        const std::unique_ptr<TGUnZipThread> unzip(new TGUnZipThread(download, QFileInfo(download).absolutePath(), true,
                                                                     UnzipBlockSize, QThread::NormalPriority));
        unzip->SetOnProgress([this](TCopyThread *sender, quint32 count) { UnzipProgress(sender, count); });
        // Our own file name, whatever the server stored in the header.
        unzip->SetOutputName(QFileInfo(unpacked).fileName());
        unzip->SetMaxOutputBytes(request_.MaxUnpackedBytes);
        unzip->SetDiskMargin(request_.DiskMargin);
        unzip->Resume();
        while (true) {
            if (Cancelled())
                unzip->Cancelled = true;
            const bool done = unzip->isFinished();
            if (fresh && !reader.IsOpen() && QFile::exists(unpacked))
                reader.Open();
            if (reader.IsOpen() && !readFailed)
                readFailed = !reader.Read(false, take);
            if (done)
                break;
            unzip->wait(QDeadlineTimer(5));
        }
        const quint32 code = unzip->ErrorCode();
        unzipFailure = code == 0 ? 0 : code & ~CopyError::GUnZipBase;
    }
    if (Cancelled()) {
        Finish(100, 100, CancelledText);
        return;
    }
    if (unzipFailure == CopyError::CannotCreate) {
        Finish(100, 100, StatSaveFailedText(unpacked, QFileInfo(unpacked).isDir() ? EISDIR : 0));
        return;
    }
    if (unzipFailure == CopyError::TooLarge || unzipFailure == CopyError::NoDiskSpace) {
        // The worker has deleted its output; what was read of it is dropped too.
        Finish(100, 100, unzipFailure == CopyError::TooLarge ? UnpackTooLargeText : NoDiskSpaceText);
        return;
    }
    // A cut or damaged download: the rows read so far are shown, but the run
    // does not end as if the month were complete.
    const bool incomplete = unzipFailure != 0;
    if (pass.AllByKey) {
        order.Adopt(OrderByKey(*pass.Store, pass.Store->Count(), pass.Days, pass.InOrder), pass.Store->Count());
    } else {
        order.NoteKey(TDateKeyShape::NoKey);
        bool appended;
        order.Extend(pass.Store->Count(), appended);
    }
    RunOnMainThread([this] { ShowPublished(); });

    // 11-13.
    if (!FileFound(unpacked)) {
        Finish(100, 100, NoDataText);
        return;
    }
    Report(100, 100, QStringLiteral("Распаковка завершена..."));
    if (!Cancelled()) {
        // 14. The lines not read yet are counted first: the gauge shows them all.
        qint64 rest = 0;
        TLineReader counter(unpacked, request_.MaxLineBytes);
        const bool readable = !readFailed && (reader.IsOpen() || reader.Open()) && counter.Open(reader.Consumed()) &&
                              counter.Read(true, [this, &rest](QByteArrayView) {
                                  ++rest;
                                  return (rest & (RecordStride - 1)) != 0 || !Cancelled();
                              });
        if (Cancelled()) {
            Finish(100, 100, CancelledText);
            return;
        }
        const qint64 lines = pass.Lines + rest;
        if (!readable || lines == 0 || lines - 1 > qint64(std::numeric_limits<qint32>::max())) {
            Finish(100, 100, readable && lines == 0 && incomplete ? IncompleteText : NoDataText);
            return;
        }
        Report(qint32(lines - 1), 0, QStringLiteral("Обработка полученной информации..."));
        HandRecords(pass, order, reader, qint32(lines - 1));
    }

    // 16.
    if (Cancelled())
        Finish(100, 100, CancelledText);
    else if (incomplete)
        Finish(100, 100, IncompleteText);
    else if (rowsAdded_ == 0)
        Finish(100, 100, QStringLiteral("Нет данных статистики за выбранный период."));
    else
        Finish(100, 100, QStringLiteral("Процесс завершен."));
}

void TStatDetailThread::HandRecords(TRecordPass &pass, TRowOrder &order, TLineReader &reader, qint32 total)
{
    const std::shared_ptr<TDetailStore> &store = pass.Store;
    size_t handed = 0;
    QElapsedTimer sinceBatch;
    sinceBatch.start();

    const auto send = [&](TDetailBatch batch) {
        batch.Run = run_;
        batch.Store = store;
        batch.NameCount = quint32(pass.LookupIds.size());
        if (pass.Lookups)
            batch.Names = pass.Lookups->TakeResults();
        handed = batch.RowCount;
        rowsAdded_ = qsizetype(handed);
        RunOnMainThread([&] {
            if (model_)
                model_->ApplyBatch(std::move(batch));
        });
        sinceBatch.restart();
    };
    // Rows read since the last batch take their places among the others.
    const auto handOver = [&] {
        if (!pass.AllByKey)
            order.NoteKey(TDateKeyShape::NoKey);
        TDetailBatch batch;
        batch.Order = order.Extend(store->Count(), batch.Appended);
        batch.RowCount = store->Count();
        send(std::move(batch));
    };

    // 15. The rows read during the unpacking are in order already: the list
    // gets them in slices from the top, each after a look at the cancel flag.
    const qint64 readBefore = pass.Lines - 1;
    const size_t sorted = order.Sorted();
    const size_t slice = request_.BatchRows > 0 ? size_t(request_.BatchRows) : SliceRows;
    qint32 record = 0;
    while (handed < sorted && !Cancelled()) {
        TDetailBatch batch;
        batch.Order = order.Current();
        batch.RowCount = std::min(sorted, handed + slice);
        record = qint32(readBefore * qint64(batch.RowCount) / qint64(sorted));
        PublishRecord(record, total);
        send(std::move(batch));
    }

    // Then the rest of the file, a record at a time.
    if (!Cancelled()) {
        reader.Read(true, [&](QByteArrayView line) {
            if (Cancelled() || pass.Lines > total)
                return false;
            record = qint32(pass.Lines);
            if ((record & (RecordStride - 1)) == 0) {
                PublishRecord(record, total);
                if (store->Count() > handed && sinceBatch.elapsed() >= request_.BatchMs)
                    handOver();
            }
            if (!pass.Take(line))
                return false;
            if (request_.BatchRows > 0 && store->Count() - handed >= size_t(request_.BatchRows))
                handOver();
            return true;
        });
    }

    if (pass.Lookups && !Cancelled())
        pass.Lookups->WaitAll([this] { return Cancelled(); });
    if (Cancelled()) {
        // Nothing more joins the list; found names still do.
        if (pass.Lookups) {
            TDetailBatch batch;
            batch.Order = order.Current();
            batch.RowCount = handed;
            send(std::move(batch));
        }
    } else if (store->Count() > handed || pass.Lookups) {
        handOver();
    }
    PublishRecord(record, total);
    RunOnMainThread([this] { ShowPublished(); });
}
