/*
 * Builds the detailed list on a worker thread: Execute downloads a month's gzip file, unpacks it,
 * counts its lines and has ProcessRecords turn them into sorted rows, handed to the model in
 * batches. The model and the page's callbacks are reached through RunOnMainThread or the progress
 * timer. Progress takes two ways: Report and Finish show a stage directly, while Publish and
 * PublishRecord leave the latest numbers under publishedLock_ for the timer to pick up. Each
 * return from Execute comes after one call of Finish, which stops the timer and signals the end of
 * the run.
 */
#include "statistics/detailthread.h"

#include "app/appstate.h"
#include "app/mainthread.h"
#include "app/textcodec.h"
#include "server/endpoints.h"
#include "server/transport.h"
#include "statistics/detailrecords.h"
#include "statistics/filetools.h"
#include "statistics/reverselookup.h"

#include <QCollator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QTimer>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

const QString TStatDetailThread::CancelledText = QStringLiteral("Операция отменена пользователем...");

namespace {
const QString DownloadFailedText = QStringLiteral("Ошибка загрузки статистики!");
const QString NoDataText = QStringLiteral("Нет данных статистики!");
const QString RecordText = QStringLiteral("Обработка записи %1 из %2.");

constexpr quint32 UnzipBlockSize = 1048576;
// At most about 20 progress updates a second come from the timer, however often the worker
// publishes.
constexpr int ShowEveryMs = 50;
// Records between two publications of the record number and two looks at the clock.
constexpr qint64 RecordStride = 1024;

// Calls onLine for every line of the file, without its line end (CR LF, LF or
// CR; a final line end adds no empty line). onLine returns false to stop.
// False when the file cannot be opened or read.
template <typename F> bool ScanLines(const QString &path, F &&onLine)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return false;
    qint64 capacity = 4 << 20;
    std::unique_ptr<char[]> buffer(new char[size_t(capacity)]);
    qint64 have = 0;
    bool eof = false;
    while (true) {
        if (!eof) {
            // There is room left at each read, because a full buffer is doubled at the end of the
            // loop; a read of zero bytes can therefore only mean the end of the file.
            const qint64 n = file.read(buffer.get() + have, capacity - have);
            if (n < 0)
                return false;
            eof = n == 0;
            have += n;
        }
        const char *p = buffer.get();
        const char *const end = p + have;
        // The next LF at or after p; searched again only once p has passed
        // it, so a file of CR line ends stays linear.
        const char *nl = nullptr;
        // Set once the rest of the buffer holds no LF; without it each line of a CR-only file
        // would search to the end of the buffer again.
        bool noMoreNl = false;
        while (p < end) {
            if (!noMoreNl && (!nl || nl < p)) {
                nl = static_cast<const char *>(std::memchr(p, '\n', size_t(end - p)));
                noMoreNl = nl == nullptr;
            }
            const char *limit = nl ? nl : end;
            // A CR is looked for only up to the next LF, so whichever line end comes first closes
            // the line.
            const auto *cr = static_cast<const char *>(std::memchr(p, '\r', size_t(limit - p)));
            const char *lineEnd;
            const char *next;
            if (cr) {
                if (cr + 1 == end && !eof)
                    break; // the LF of a CR LF may come with the next read
                lineEnd = cr;
                // CR LF counts as one line end, a lone CR as another: "a", CR, LF, CR, "b" gives
                // the lines "a", empty and "b".
                next = cr + 1 < end && cr[1] == '\n' ? cr + 2 : cr + 1;
            } else if (nl) {
                lineEnd = nl;
                next = nl + 1;
            } else {
                if (!eof)
                    break; // an incomplete line: wait for more
                lineEnd = end;
                next = end;
            }
            // A stop asked for by onLine is not a read error, so the result is still true.
            if (!onLine(QByteArrayView(p, lineEnd - p)))
                return true;
            p = next;
        }
        if (eof)
            return true;
        // The unfinished line moves to the front of the buffer and the next read continues it.
        const qint64 rest = end - p;
        std::memmove(buffer.get(), p, size_t(rest));
        have = rest;
        if (have == capacity) {
            // One line longer than the buffer.
            std::unique_ptr<char[]> bigger(new char[size_t(capacity * 2)]);
            std::memcpy(bigger.get(), buffer.get(), size_t(have));
            buffer = std::move(bigger);
            capacity *= 2;
        }
    }
}

// done * 100 / total, rounded to the nearest whole number, halves to the even one.
qint32 RoundedPercent(qint64 done, qint64 total)
{
    if (total <= 0)
        return 100;
    // The half is tested on the doubled remainder, without fractions. 1 of 8 gives 12 remainder 4,
    // a tie, and the even 12 stays; 3 of 8 gives 37 remainder 4, and the odd 37 becomes 38.
    const qint64 scaled = done * 100;
    qint64 q = scaled / total;
    const qint64 r2 = (scaled % total) * 2;
    if (r2 > total || (r2 == total && (q & 1)))
        ++q;
    return qint32(std::min<qint64>(q, std::numeric_limits<qint32>::max()));
}

// Gauge values are 32-bit, so a larger size is pinned at 2,147,483,647 instead of wrapping to a
// negative number.
qint32 ClampToGauge(qint64 value)
{
    return qint32(std::clamp<qint64>(value, 0, std::numeric_limits<qint32>::max()));
}

// Keeps the rows of a run in ascending order of their date text. Dates of the
// first date's shape compare by their numeric key; from the first date that
// does not fit on, every comparison goes through the locale's collation.
class TRowOrder {
public:
    // The store is held by reference and must outlive this object. The capacity must cover each
    // count later passed to Extend, since an index array is never enlarged.
    TRowOrder(const TDetailStore &store, size_t capacity) : store_(store), capacity_(capacity) {}

    // Has to see the key of each row before Extend covers that row. The switch goes one way: a
    // single NoKey ends comparison by key for the rest of the run.
    void NoteKey(quint64 key)
    {
        if (key == TDateKeyShape::NoKey)
            byKey_ = false;
    }

    // Puts rows [sorted_, count) in place and returns the order to hand
    // over; appended tells whether the rows handed before kept their places.
    std::shared_ptr<TDetailOrder> Extend(size_t count, bool &appended)
    {
        appended = true;
        if (!order_) {
            order_ = std::make_shared<TDetailOrder>(capacity_);
            sorted_ = 0;
        }
        // Nothing to sort, but the caller may still have names to deliver with the unchanged
        // order.
        if (count == sorted_)
            return order_;
        // The first date without a key came in since the last sort. Collation may order the
        // earlier rows differently than their keys did, so all rows are sorted anew, into a fresh
        // array because the list may still be reading the old one. This happens at most once in a
        // run.
        if (!byKey_ && byKeyBefore_) {
            byKeyBefore_ = false;
            auto fresh = std::make_shared<TDetailOrder>(capacity_);
            // Starting from file order, the stable sort leaves rows of equal date as the file had
            // them.
            for (size_t i = 0; i < count; ++i)
                fresh->Index[i] = quint32(i);
            std::stable_sort(fresh->Index.get(), fresh->Index.get() + count,
                             [this](quint32 a, quint32 b) { return Less(a, b); });
            order_ = fresh;
            sorted_ = count;
            appended = false;
            return order_;
        }

        const auto less = [this](quint32 a, quint32 b) { return Less(a, b); };
        std::vector<quint32> added(count - sorted_);
        for (size_t i = 0; i < added.size(); ++i)
            added[i] = quint32(sorted_ + i);
        // Rows that arrive in date order cost just one linear check.
        if (!std::is_sorted(added.begin(), added.end(), less))
            std::stable_sort(added.begin(), added.end(), less);

        quint32 *const index = order_->Index.get();
        // With keys 3, 5 handed over, new rows 5, 7 are copied behind them, as an equal date may
        // follow. New rows 4, 7 need a merge to 3, 4, 5, 7, which moves the row of key 5 and so
        // clears appended.
        if (sorted_ == 0 || !less(added.front(), index[sorted_ - 1])) {
            // After everything handed so far: written past what the list reads.
            std::copy(added.begin(), added.end(), index + sorted_);
        } else {
            auto merged = std::make_shared<TDetailOrder>(capacity_);
            // On equal dates the merge takes the earlier range first, so file order holds across
            // batches too. The old array is only read here, as the list may still hold it.
            std::merge(index, index + sorted_, added.begin(), added.end(), merged->Index.get(), less);
            order_ = merged;
            appended = false;
        }
        sorted_ = count;
        return order_;
    }

private:
    bool Less(quint32 a, quint32 b) const
    {
        // Keys compare as plain integers; the fallback decodes both dates at each comparison and
        // is far slower.
        const TDetailRow *rows = store_.Rows();
        if (byKey_)
            return rows[a].Key < rows[b].Key;
        return collator_.compare(DateOf(rows[a]), DateOf(rows[b])) < 0;
    }
    // Wraps the store's bytes without copying them. Rows with a key carry their date text too, so
    // rows added before the switch to collation can still be compared.
    static QString DateOf(const TDetailRow &row) { return FromCp1251(QByteArray::fromRawData(row.Text, row.DateLen)); }

    const TDetailStore &store_;
    size_t capacity_;
    QCollator collator_;
    bool byKey_ = true;
    // The rule by which order_ was last sorted; it differs from byKey_ only until the next Extend
    // that has new rows.
    bool byKeyBefore_ = true;
    std::shared_ptr<TDetailOrder> order_;
    // Rows below this number are already placed in order_.
    size_t sorted_ = 0;
};
} // namespace

// Copies the settings, so later changes to the application state do not reach a run under way. The
// month, the day range and the host name option are left for the caller to fill in.
TDetailRequest TDetailRequest::FromAppState()
{
    const TAppState &s = AppState();
    TDetailRequest r;
    r.Login = s.Login;
    r.Password = s.Password;
    r.DetailStatFile = s.DetailStatFile;
    r.Fetch = [](const QString &url, QIODevice &out) { return HttpGetStream(url, out); };
    r.HostLookup = [](const QString &address) { return HostNameOfAddress(address); };
    return r;
}

// To be called on the main thread, as the timer starts here and ticks in the thread that created
// it. The object deletes itself after the thread finishes, so a caller that keeps the pointer
// needs a QPointer.
TStatDetailThread *TStatDetailThread::Start(const TDetailRequest &request, TDetailStatModel *model,
                                            TDetailCallbacks callbacks)
{
    auto *t = new TStatDetailThread(request, model, std::move(callbacks));
    connect(t, &QThread::finished, t, &QObject::deleteLater);
    t->progressTimer_->start();
    t->start();
    return t;
}

TStatDetailThread::TStatDetailThread(const TDetailRequest &request, TDetailStatModel *model, TDetailCallbacks callbacks)
    : request_(request), model_(model), callbacks_(std::move(callbacks))
{
    // A request built by hand may leave these functions empty; they then get the same defaults as
    // in FromAppState.
    if (!request_.Fetch)
        request_.Fetch = [](const QString &url, QIODevice &out) { return HttpGetStream(url, out); };
    if (!request_.HostLookup)
        request_.HostLookup = [](const QString &address) { return HostNameOfAddress(address); };
    // The timer belongs to the thread that constructs this object, not to the worker, so
    // ShowPublished runs there on each tick.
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
        // Numbers published before this stage are discarded first; otherwise the next tick would
        // paint them over the new text.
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
        // The timer is stopped on its own thread, as Qt requires. RunFinished comes last because
        // the page reads the final status text from its label there.
        progressTimer_->stop();
        DropPublished();
        UpdateProgress();
        if (callbacks_.RunFinished)
            callbacks_.RunFinished();
    });
}

// Only the newest value is kept; those replaced between two ticks are never shown.
void TStatDetailThread::Publish(const TDetailProgress &progress)
{
    std::lock_guard<std::mutex> guard(publishedLock_);
    published_ = progress;
    publishedRecord_ = false;
    publishedDirty_ = true;
}

// Leaves out the text, which ShowPublished builds, so that the worker spends no time formatting
// numbers nobody sees.
void TStatDetailThread::PublishRecord(qint32 record, qint32 total)
{
    std::lock_guard<std::mutex> guard(publishedLock_);
    published_.GaugeMax = total;
    published_.GaugePos = record;
    publishedRecord_ = true;
    publishedDirty_ = true;
}

// Must run on the main thread, since it calls the page's callback. The values are copied under the
// lock and shown after its release, so the worker never waits for the page to draw.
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
    // count is the amount since the last call, not a running total. With 50 done of 200 the gauge
    // is sent to 25.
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
    // The lambda writes to locals by reference, so this relies on RunOnMainThread returning only
    // after it has run.
    RunOnMainThread([&] {
        reachable = AppState().ServerReachable;
        urlTemplate = AppState().ServerUrls().DetailStatUrlTemplate;
        UpdateProgress();
    });
    if (!reachable) {
        Finish(100, 100, QStringLiteral("ОШИБКА. Недоступен сервер статистики."));
        return;
    }

    // 3. Empty and hide the list, then forget the last run's files.
    RunOnMainThread([this] {
        // The run number goes into each batch, and the model ignores batches of any run but its
        // current one.
        run_ = model_ ? model_->Clear() : 0;
        if (callbacks_.RunStarted)
            callbacks_.RunStarted();
    });
    const QString unpacked = request_.DetailStatFile;
    const QString download = unpacked + QStringLiteral(".gz");
    // Leftover files must go: the check after unpacking only asks whether the file exists, and an
    // old one would pass as this month's data.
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
        // Straight into the file: a month of records need not sit in memory first.
        QFile out(download);
        // The chain stops at the first failure, so without a path nothing is opened or fetched.
        // The flush brings out write errors still hidden by buffering.
        bool saved = !unpacked.isEmpty() && out.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
                     request_.Fetch(url, out) && out.flush();
        out.close();
        // Closing can fail as well, so the error is read after it. A partial download is then
        // removed.
        saved = saved && out.error() == QFileDevice::NoError;
        if (!saved) {
            if (!unpacked.isEmpty())
                QFile::remove(download);
            Finish(100, 100, DownloadFailedText);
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
        // Only the gauge's maximum is clamped; the percentage is worked out from unzipTotal_.
        gaugeMax = ClampToGauge(info.OriginalSize);
    }
    unzipDone_ = 0;
    Report(gaugeMax, 0, QStringLiteral("Распаковка файла статистики. Подождите..."));
    {
        const std::unique_ptr<TGUnZipThread> unzip(new TGUnZipThread(download, QFileInfo(download).absolutePath(), true,
                                                                     UnzipBlockSize, QThread::NormalPriority));
        // The progress function is set before Resume, so that the first blocks are counted too.
        unzip->SetOnProgress([this](TCopyThread *sender, quint32 count) { UnzipProgress(sender, count); });
        unzip->Resume();
        unzip->wait();
    }
    // Shows the last unpacking value now, as the next Report would discard it if the timer had not
    // come round yet.
    RunOnMainThread([this] { ShowPublished(); });

    // 11-13.
    if (!FileFound(unpacked)) {
        Finish(100, 100, NoDataText);
        return;
    }
    Report(100, 100, QStringLiteral("Распаковка завершена..."));
    if (!Cancelled()) {
        // 14. The lines are counted first: the gauge and the store are sized by them.
        qint64 lines = 0;
        // The count includes the heading: 1,001 lines mean 1,000 records. Record numbers are
        // 32-bit, hence the upper limit below; a file with only a heading goes on and ends with no
        // rows.
        const bool read = ScanLines(unpacked, [&lines](QByteArrayView) {
            ++lines;
            return true;
        });
        if (!read || lines == 0 || lines - 1 > qint64(std::numeric_limits<qint32>::max())) {
            Finish(100, 100, NoDataText);
            return;
        }
        Report(qint32(lines - 1), 0, QStringLiteral("Обработка полученной информации..."));
        ProcessRecords(lines - 1);
    }

    // 16.
    if (Cancelled())
        Finish(100, 100, CancelledText);
    else if (rowsAdded_ == 0)
        Finish(100, 100, QStringLiteral("Нет данных статистики за выбранный период."));
    else
        Finish(100, 100, QStringLiteral("Процесс завершен."));
}

// Reads the file a second time, copies each record within the day range into the store and hands
// rows over by number or by elapsed time. Store and index are sized for total records up front, so
// they need not grow while the list reads them.
void TStatDetailThread::ProcessRecords(qint64 total)
{
    const qint32 n = qint32(total);
    auto store = std::make_shared<TDetailStore>(size_t(total));
    TRowOrder order(*store, size_t(total));
    TDateKeyShape shape;

    // Stays null unless host names are wanted; the code below uses that as its test.
    std::unique_ptr<TReverseLookupCache> lookups;
    QHash<QByteArray, quint32> lookupIds;
    if (request_.HostNamesWanted)
        lookups = std::make_unique<TReverseLookupCache>(request_.HostLookup, request_.LookupConcurrency);

    size_t count = 0;
    // Rows below handed are with the model and must not change any more; those from handed up to
    // count are still the worker's own.
    size_t handed = 0;
    QElapsedTimer sinceBatch;
    sinceBatch.start();

    const auto handOver = [&] {
        TDetailBatch batch;
        batch.Run = run_;
        batch.Store = store;
        // Sorting is done here on the worker, before the main thread is involved.
        batch.Order = order.Extend(count, batch.Appended);
        batch.RowCount = count;
        batch.NameCount = quint32(lookupIds.size());
        if (lookups)
            batch.Names = lookups->TakeResults();
        RunOnMainThread([&] {
            if (model_)
                model_->ApplyBatch(std::move(batch));
        });
        handed = count;
        sinceBatch.restart();
    };

    qint64 lineNo = -1;
    qint32 record = 0;
    ScanLines(request_.DetailStatFile, [&](QByteArrayView line) {
        if (++lineNo == 0)
            return true; // the heading
        // The limit matters if the file has grown since it was counted: further rows would run
        // past the space sized by total.
        if (lineNo > total || Cancelled())
            return false;
        record = qint32(lineNo);
        // The mask is true at records 1,024, 2,048 and so on, which works only while RecordStride
        // is a power of two. The time limit for a batch is tested only here, to spare a clock call
        // per record.
        if ((lineNo & (RecordStride - 1)) == 0) {
            PublishRecord(record, n);
            if (count > handed && sinceBatch.elapsed() >= request_.BatchMs)
                handOver();
        }

        TDetailRecord rec;
        // A skipped line still advances the record number but not count, so count never exceeds
        // lineNo.
        if (!ParseDetailRecord(line, rec) || !DayInRange(rec.Day, request_.FirstDay, request_.LastDay))
            return true;
        // The row keeps its lengths in 16 bits, where 65,536 would wrap to 0; a record with a
        // longer field is left out whole.
        constexpr qsizetype MaxField = std::numeric_limits<quint16>::max();
        if (rec.Date.size() > MaxField || rec.Host.size() > MaxField || rec.Port.size() > MaxField ||
            rec.Bytes.size() > MaxField || rec.Type.size() > MaxField)
            return true;

        const int typeIndex = TrafficTypeIndex(rec.Type);
        // A type found in the table is kept as its index alone; only an unknown one (-1) has its
        // text stored.
        const size_t typeLen = typeIndex < 0 ? size_t(rec.Type.size()) : 0;
        const size_t textLen = size_t(rec.Date.size() + rec.Host.size() + rec.Port.size() + rec.Bytes.size()) + typeLen;
        char *const text = store->AllocText(textLen);
        char *at = text;
        // The date has to come first, because DateOf reads DateLen bytes from the start of the
        // text.
        for (const QByteArrayView field : {rec.Date, rec.Host, rec.Port, rec.Bytes}) {
            std::memcpy(at, field.data(), size_t(field.size()));
            at += field.size();
        }
        if (typeLen)
            std::memcpy(at, rec.Type.data(), typeLen);

        // The first record kept sets the shape for the run; later dates that do not fit it get
        // NoKey.
        if (!shape.IsSet())
            shape.Set(rec.Date);
        // The slot lies past the last RowCount handed over, so the list does not read it while it
        // is being filled.
        TDetailRow &row = store->Rows()[count];
        row.Key = shape.Key(rec.Date);
        order.NoteKey(row.Key);
        row.Text = text;
        row.HostId = 0;
        row.DateLen = quint16(rec.Date.size());
        row.HostLen = quint16(rec.Host.size());
        row.PortLen = quint16(rec.Port.size());
        row.BytesLen = quint16(rec.Bytes.size());
        row.TypeLen = quint16(typeLen);
        row.TypeIndex = qint8(typeIndex);

        if (lookups && HostNeedsLookup(rec.Host)) {
            // An unknown host yields 0, which is why ids start at 1. The raw view spares a copy
            // for hosts already seen.
            quint32 id = lookupIds.value(QByteArray::fromRawData(rec.Host.data(), rec.Host.size()));
            if (id == 0) {
                // The table needs its own copy of the bytes, since ScanLines reuses its buffer
                // after this line.
                const QByteArray host(rec.Host.data(), rec.Host.size());
                id = quint32(lookupIds.size()) + 1;
                lookupIds.insert(host, id);
                // Asked once per distinct host; further rows with that host share the id, and the
                // name arrives with a later batch.
                lookups->Request(id, FromCp1251(host));
            }
            row.HostId = id;
        }
        ++count;
        ++rowsAdded_;
        // A BatchRows of 0 or less turns this trigger off and leaves the elapsed time and the end
        // of the file.
        if (request_.BatchRows > 0 && count - handed >= size_t(request_.BatchRows))
            handOver();
        return true;
    });

    // The wait is given the cancel test, so that a cancel need not sit through slow lookups.
    if (lookups && !Cancelled())
        lookups->WaitAll([this] { return Cancelled(); });
    // With lookups this runs even without new rows, because the last names may have come in during
    // the wait.
    if (count > handed || lookups)
        handOver();
    // The loop publishes only multiples of 1,024: of 2,500 records the last one shown would be
    // 2,048. The final number is shown directly rather than at the next tick.
    PublishRecord(record, n);
    RunOnMainThread([this] { ShowPublished(); });
}
