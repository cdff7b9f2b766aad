/*
 * Downloads the installer on a worker thread, resuming after dropped connections, then fetches its
 * signature and has the package checked. run sets the order: old copies are removed, then come
 * download, signature and check, and last the dialog is closed before the result is signalled.
 * Download and FetchSignature share WaitToRetry, which holds the pause and the limit on tries. The
 * dialog and the application's state are written only in steps that Synchronize runs on the main
 * thread; the sizes cross over in atomics, and cancelling arrives through a flag that the worker
 * polls.
 */
#include "update/updatethread.h"

#include "base/trace.h"
#include "core/appstate.h"
#include "server/transport.h"
#include "update/versioncheck.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <algorithm>
#include <cmath>

namespace {
std::atomic<int> g_running{0};
// Shared by all workers; a running download reads the first delay again after each try that made
// progress.
std::atomic<int> g_firstDelayMs{1000};
std::atomic<int> g_maxDelayMs{30000};
constexpr int ProgressIntervalMs = 50;

// What a resumed request sends in If-Range: a strong ETag, else the date.
QByteArray Validator(const THttpHead &h)
{
    // A weak ETag does not promise the same bytes, so it cannot vouch for joining two parts.
    if (!h.ETag.isEmpty() && !h.ETag.startsWith("W/"))
        return h.ETag;
    return h.LastModified;
}

// Whether a 206 is the rest of the file that the first answer announced.
bool RangeFits(const THttpHead &h, qint64 have, qint64 total, const QByteArray &validator)
{
    // With 1000 of 5000 bytes on disk, the part must start at 1000, name a total of 5000 and end
    // at 4999 or earlier. An earlier end is fine: the next pass of the loop asks for the
    // remainder.
    if (h.RangeFirst != have || h.RangeTotal != total || h.RangeLast < h.RangeFirst || h.RangeLast >= total)
        return false;
    // A negative length means none was given and is not tested; for bytes 1000 to 4999 it must be
    // 4000.
    if (h.ContentLength >= 0 && h.ContentLength != h.RangeLast - h.RangeFirst + 1)
        return false;
    // A server that ignored If-Range may still say the file is another one.
    if (validator.startsWith('"') || validator.startsWith("W/"))
        return h.ETag.isEmpty() || h.ETag == validator;
    return h.LastModified.isEmpty() || h.LastModified == validator;
}

QString Megabytes(qint64 bytes)
{
    // Group separators are left out, so large sizes show as plain digits with two decimals:
    // 1572864 bytes are 1.50, with the locale's decimal sign.
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale.toString(double(bytes) / 1024.0 / 1024.0, 'f', 2);
}
} // namespace

TUpdateThread::TUpdateThread(QObject *progressForm, const QString &installerUrl, const QString &signatureUrl,
                             const QString &installerFile, const QString &announcedVersion)
    : ProgressForm(progressForm), installerUrl_(installerUrl), signatureUrl_(signatureUrl),
      installerFile_(installerFile), announcedVersion_(announcedVersion), ownVersion_(OwnVersion()),
      caPem_(UpdateCaPem())
{
    // Counts objects from construction to destruction, not running threads, so a worker that has
    // finished but is not yet deleted is still included.
    ++g_running;
}

TUpdateThread::~TUpdateThread()
{
    --g_running;
}

int TUpdateThread::WorkersRunning()
{
    return g_running.load();
}

void TUpdateThread::SetRetryDelays(int firstMs, int maxMs)
{
    g_firstDelayMs = std::max(1, firstMs);
    g_maxDelayMs = std::max(firstMs, maxMs);
}

QString TUpdateThread::ProgressText(qint64 downloaded, qint64 total)
{
    return QStringLiteral("Подождите. Идет загрузка обновления. \n\r") +
           QStringLiteral("Загружено %1 Мб из %2 Мб").arg(Megabytes(downloaded), Megabytes(total));
}

int TUpdateThread::Kib(qint64 bytes)
{
    // 2560 bytes are 2.5 and give 2, while 3584 are 3.5 and give 4. A file of MaxInstallerBytes is
    // 1048576 KiB, which an int holds easily.
    return int(std::nearbyint(double(bytes) / 1024.0));
}

bool TUpdateThread::Cancelled() const
{
    return AppState().UpdateCancelled.load();
}

IUpdateProgressView *TUpdateThread::View() const
{
    // Main thread only: the dialog is freed there, so the check holds.
    return ProgressForm ? dynamic_cast<IUpdateProgressView *>(ProgressForm.data()) : nullptr;
}

void TUpdateThread::Synchronize(const std::function<void()> &step)
{
    // The thread object belongs to the thread that created it, not to the one it runs, so the step
    // runs on the main thread. The worker blocks until it is done, which lets steps use the
    // worker's locals. Calling this from the main thread, or having that thread wait for the
    // worker without handling events, would deadlock.
    QMetaObject::invokeMethod(this, step, Qt::BlockingQueuedConnection);
}

void TUpdateThread::UpdateProgress()
{
    IUpdateProgressView *view = View();
    if (!view)
        return;
    const qint64 total = TotalSize.load();
    const qint64 done = Downloaded.load();
    QString text = ProgressText(done, total);
    // Completion is tested before cancelling, so a file that arrived in full is shown as such even
    // if the user cancelled at the end. TotalSize starts at 100 and Downloaded at 0, so a try that
    // never got an answer does not look complete.
    if (done == total)
        text = UpdateCompleteText;
    else if (AppState().UpdateCancelled.load())
        text = UpdateCancellingText;
    view->SetProgress(text, Kib(total), Kib(done));
}

bool TUpdateThread::WaitToRetry(int &delay, int &fruitless)
{
    // With the default delays and no progress, five calls wait 1, 2, 4, 8 and 16 seconds and the
    // sixth returns false without waiting. The wait is cut into 20 ms pieces so that cancelling
    // takes effect quickly.
    if (++fruitless >= MaxFruitlessTries)
        return false;
    // A pause between tries, so an unreachable host is no busy loop.
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < delay && !Cancelled())
        msleep(20);
    delay = std::min(delay * 2, g_maxDelayMs.load());
    return !Cancelled();
}

TUpdateThread::TOutcome TUpdateThread::Download()
{
    // Each run begins with an empty file; resuming happens only between the tries within this
    // call, while total and validator still describe the bytes on disk.
    QFile::remove(installerFile_);
    QFile file(installerFile_);
    if (!file.open(QIODevice::ReadWrite | QIODevice::Truncate))
        return TOutcome::WriteFailed;

    const THttpOptions options = UpdateHttpOptions();
    bool answered = false;
    qint64 total = -1;    // the size the last whole answer announced
    QByteArray validator; // that answer's ETag or date, so a resume cannot join two files
    int delay = g_firstDelayMs.load();
    int fruitless = 0;
    // Survives a restart from zero: after 5000 bytes, a fresh start that reaches 3000 still counts
    // as fruitless, so a server that keeps breaking off cannot hold the loop forever.
    qint64 farthest = 0; // only getting past it counts as progress, not the same bytes again
    QElapsedTimer sinceShown;
    for (;;) {
        qint64 have = file.size();
        // Without a validator the server could not tell a changed file.
        if (have > 0 && (validator.isEmpty() || total <= 0)) {
            if (!file.resize(0))
                return TOutcome::WriteFailed;
            have = 0;
        }
        file.seek(have);
        bool unusable = false;
        bool badRange = false;
        bool writeFailed = false;

        const auto onHead = [&](const THttpHead &h) {
            // A 206 continues the file only if bytes are on disk and the part fits them. A 200
            // replaces whatever is there, along with its size and validator. Other statuses except
            // 206 and 416 end the download at once, without another try.
            if (h.Status == 206 && have > 0) {
                if (!RangeFits(h, have, total, validator)) {
                    badRange = true;
                    return false;
                }
            } else if (h.Status == 200) {
                // The whole file, maybe a new one: start it over.
                if (have > 0 && !(file.resize(0) && file.seek(0))) {
                    writeFailed = true;
                    return false;
                }
                have = 0;
                total = h.ContentLength;
                validator = Validator(h);
                if (total <= 0 || total > MaxInstallerBytes) {
                    unusable = true;
                    return false;
                }
            } else if (h.Status == 206 || h.Status == 416) {
                // Not the part asked for.
                badRange = true;
                return false;
            } else {
                unusable = true;
                return false;
            }
            // Both values are set before data arrives, because onData works out the remaining room
            // from them.
            TotalSize = total;
            Downloaded = have;
            Synchronize([this] { UpdateProgress(); });
            sinceShown.start();
            return true;
        };
        const auto onData = [&](const char *data, size_t n) {
            // With 1000 announced and 900 stored, a block of 200 has 100 written and the transfer
            // stopped; the size test after the request then finds the file complete.
            const qint64 room = total - Downloaded.load();
            const qint64 take = std::min<qint64>(qint64(n), std::max<qint64>(room, 0));
            if (take > 0 && file.write(data, take) != take) {
                writeFailed = true;
                return false;
            }
            Downloaded += take;
            // Every update holds the transfer until the main thread has drawn it, so they are kept
            // at least 50 ms apart.
            if (sinceShown.elapsed() >= ProgressIntervalMs) {
                Synchronize([this] { UpdateProgress(); });
                sinceShown.start();
            }
            // More than the announced size is not the installer's.
            return take == qint64(n) && !Cancelled();
        };
        bool headSeen = false;
        THttpRange range;
        range.From = have;
        // If the file on the server is unchanged the answer is the missing part, otherwise the
        // whole new file with status 200; onHead handles both.
        range.IfRange = have > 0 ? validator : QByteArray();
        HttpGetFrom(
            installerUrl_, options, range, onHead, onData, [this] { return Cancelled(); }, &headSeen);
        // The request's own result is not used. What happened is read from the flags and from the
        // file's size, which must include buffered bytes.
        file.flush();
        answered = answered || headSeen;

        if (writeFailed)
            return TOutcome::WriteFailed;
        if (Cancelled())
            return TOutcome::Cancelled;
        if (unusable)
            return TOutcome::NoSize;
        // A server that has not answered once ends the download on the first try. After any
        // answer, lost connections are retried.
        if (!answered)
            return TOutcome::NoConnection;
        if (badRange) {
            // Nothing of it is kept: the next try asks for the whole file.
            if (!(file.resize(0) && file.seek(0)))
                return TOutcome::WriteFailed;
            total = -1;
            validator.clear();
        } else if (total > 0 && file.size() >= total) {
            return TOutcome::Complete;
        } else if (file.size() > farthest) {
            // New ground was gained, so the pause and the count of tries start afresh.
            farthest = file.size();
            delay = g_firstDelayMs.load();
            fruitless = 0;
        }
        if (!WaitToRetry(delay, fruitless))
            return Cancelled() ? TOutcome::Cancelled : badRange ? TOutcome::BadRange : TOutcome::NoConnection;
    }
}

// Each try starts over with an empty buffer, as a signature is too small to be worth resuming.
// Another status than 200, a broken transfer and an empty answer are all retried alike.
std::optional<QByteArray> TUpdateThread::FetchSignature()
{
    const THttpOptions options = UpdateHttpOptions();
    int delay = g_firstDelayMs.load();
    int fruitless = 0;
    for (;;) {
        QByteArray signature;
        bool ok200 = false;
        bool tooLarge = false;
        const bool complete = HttpGetFrom(
            signatureUrl_, options, THttpRange(),
            [&ok200](const THttpHead &h) {
                ok200 = h.Status == 200;
                return ok200;
            },
            [&signature, &tooLarge](const char *data, size_t n) {
                // Tested before appending, so the buffer never exceeds the limit: exactly 65536
                // bytes pass, one more stops the transfer.
                tooLarge = signature.size() + qsizetype(n) > MaxSignatureBytes;
                if (tooLarge)
                    return false;
                signature.append(data, qsizetype(n));
                return true;
            },
            [this] { return Cancelled(); });
        // Whatever a complete answer brought is judged; too much is no signature.
        if (ok200 && tooLarge)
            return QByteArray();
        if (complete && ok200 && !signature.isEmpty())
            return signature;
        if (Cancelled() || !WaitToRetry(delay, fruitless))
            return std::nullopt;
    }
}

void TUpdateThread::run()
{
    // Done before this run makes a folder of its own, which would match the same pattern.
    RemoveOldPackageCopies(QFileInfo(installerFile_).absolutePath());
    TOutcome outcome = Download();
    // The last values always reach the dialog.
    Synchronize([this] { UpdateProgress(); });

    std::optional<QByteArray> signature;
    if (outcome == TOutcome::Complete) {
        signature = FetchSignature();
        // Only a cancelled fetch changes the outcome. If the tries ran out, it stays Complete, so
        // the check reports SignatureMissing and the listener still hears of it.
        if (!signature && Cancelled())
            outcome = TOutcome::Cancelled;
    }
    TPackageCheck check;
    if (outcome == TOutcome::Complete) {
        check = CheckDownloadedPackage(installerFile_, signature, caPem_, announcedVersion_, ownVersion_);
        Trace("update-check", PackageCheckText(check));
        // A definite verdict on the bytes received; the installer gets the copy.
        if (check.Verdict != TPackageVerdict::SignatureMissing && check.Verdict != TPackageVerdict::Unchecked)
            QFile::remove(installerFile_);
    }
    if (outcome != TOutcome::Complete && outcome != TOutcome::Cancelled) {
        // Nothing half-done is kept for a later resume.
        QFile::remove(installerFile_);
        const QString text = outcome == TOutcome::NoConnection ? UpdateNoConnectionText
                             : outcome == TOutcome::NoSize     ? UpdateNoSizeText
                             : outcome == TOutcome::BadRange   ? UpdateBadRangeText
                                                               : UpdateWriteFailedText;
        Synchronize([this, text] {
            if (IUpdateProgressView *view = View())
                view->ShowFailure(text);
        });
    }
    // Comes after any failure message and on every outcome, cancelling included.
    Synchronize([this] {
        if (IUpdateProgressView *view = View())
            view->CloseProgress();
    });
    // Last, so the dialog has been told to close before a listener acts. The flag is set in the
    // same step ahead of the signal, so slots called directly already see it.
    if (outcome == TOutcome::Complete)
        Synchronize([this, check] {
            AppState().UpdateDownloaded = true;
            emit downloaded(check);
        });
}
