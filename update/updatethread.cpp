#include "update/updatethread.h"

#include "core/appstate.h"
#include "server/transport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QLocale>

#include <algorithm>
#include <cmath>

namespace {
std::atomic<int> g_running{0};
std::atomic<int> g_firstDelayMs{1000};
std::atomic<int> g_maxDelayMs{30000};
constexpr int ProgressIntervalMs = 50;

QString Megabytes(qint64 bytes)
{
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale.toString(double(bytes) / 1024.0 / 1024.0, 'f', 2);
}
} // namespace

TUpdateThread::TUpdateThread(QObject *progressForm, const QString &installerUrl, const QString &signatureUrl,
                             const QString &installerFile)
    : ProgressForm(progressForm), installerUrl_(installerUrl), signatureUrl_(signatureUrl),
      installerFile_(installerFile)
{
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
    if (done == total)
        text = UpdateCompleteText;
    else if (AppState().UpdateCancelled.load())
        text = UpdateCancellingText;
    view->SetProgress(text, Kib(total), Kib(done));
}

TUpdateThread::TOutcome TUpdateThread::Download()
{
    QFile::remove(installerFile_);
    QFile file(installerFile_);
    if (!file.open(QIODevice::ReadWrite | QIODevice::Truncate))
        return TOutcome::WriteFailed;

    bool answered = false;
    bool sizeKnown = false;
    int delay = g_firstDelayMs.load();
    QElapsedTimer sinceShown;
    for (;;) {
        qint64 have = file.size();
        file.seek(have);
        bool unusable = false;
        bool restart = false;
        bool writeFailed = false;
        qint64 received = 0;

        const auto onHead = [&](const THttpHead &h) {
            if (h.Status == 206 && h.RangeFirst == have) {
                if (h.RangeTotal > 0)
                    TotalSize = h.RangeTotal;
                else if (!sizeKnown)
                    unusable = true;
            } else if (h.Status == 200) {
                // The whole file again: start it over.
                if (have > 0 && !(file.resize(0) && file.seek(0)))
                    writeFailed = true;
                have = 0;
                if (h.ContentLength > 0)
                    TotalSize = h.ContentLength;
                else
                    unusable = true;
            } else if (h.Status == 206 || h.Status == 416) {
                // Not the part asked for.
                restart = true;
                return false;
            } else {
                unusable = true;
            }
            if (unusable || writeFailed || TotalSize.load() > MaxInstallerBytes) {
                unusable = !writeFailed;
                return false;
            }
            sizeKnown = true;
            Downloaded = have;
            Synchronize([this] { UpdateProgress(); });
            sinceShown.start();
            return true;
        };
        const auto onData = [&](const char *data, size_t n) {
            const qint64 room = TotalSize.load() - Downloaded.load();
            const qint64 take = std::min<qint64>(qint64(n), std::max<qint64>(room, 0));
            if (take > 0 && file.write(data, take) != take) {
                writeFailed = true;
                return false;
            }
            Downloaded += take;
            received += take;
            if (sinceShown.elapsed() >= ProgressIntervalMs) {
                Synchronize([this] { UpdateProgress(); });
                sinceShown.start();
            }
            // More than the announced size is not the installer's.
            return take == qint64(n) && !Cancelled();
        };
        bool headSeen = false;
        HttpGetFrom(
            installerUrl_, have, onHead, onData, [this] { return Cancelled(); }, &headSeen);
        file.flush();
        answered = answered || headSeen;

        if (writeFailed)
            return TOutcome::WriteFailed;
        if (Cancelled())
            return TOutcome::Cancelled;
        if (unusable)
            return TOutcome::NoSize;
        if (!answered)
            return TOutcome::NoConnection;
        if (restart && !(file.resize(0) && file.seek(0)))
            return TOutcome::WriteFailed;
        if (!restart && sizeKnown && file.size() >= TotalSize.load())
            return TOutcome::Complete;

        // Reconnect after a pause, so an unreachable host is no busy loop.
        if (received > 0)
            delay = g_firstDelayMs.load();
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < delay && !Cancelled())
            msleep(20);
        if (Cancelled())
            return TOutcome::Cancelled;
        delay = std::min(delay * 2, g_maxDelayMs.load());
    }
}

QByteArray TUpdateThread::FetchSignature()
{
    QByteArray signature;
    bool ok200 = false;
    const bool complete = HttpGetFrom(
        signatureUrl_, 0,
        [&ok200](const THttpHead &h) {
            ok200 = h.Status == 200;
            return ok200;
        },
        [&signature](const char *data, size_t n) {
            if (signature.size() + qsizetype(n) > MaxSignatureBytes)
                return false;
            signature.append(data, qsizetype(n));
            return true;
        },
        [this] { return Cancelled(); });
    return complete && ok200 ? signature : QByteArray();
}

void TUpdateThread::run()
{
    const TOutcome outcome = Download();
    // The last values always reach the dialog.
    Synchronize([this] { UpdateProgress(); });

    QByteArray signature;
    if (outcome == TOutcome::Complete)
        signature = FetchSignature();
    if (outcome != TOutcome::Complete && outcome != TOutcome::Cancelled) {
        // Nothing half-done is kept for a later resume.
        QFile::remove(installerFile_);
        const QString text = outcome == TOutcome::NoConnection ? UpdateNoConnectionText
                             : outcome == TOutcome::NoSize     ? UpdateNoSizeText
                                                               : UpdateWriteFailedText;
        Synchronize([this, text] {
            if (IUpdateProgressView *view = View())
                view->ShowFailure(text);
        });
    }
    Synchronize([this] {
        if (IUpdateProgressView *view = View())
            view->CloseProgress();
    });
    if (outcome == TOutcome::Complete)
        Synchronize([this, signature] {
            AppState().UpdateDownloaded = true;
            emit downloaded(signature);
        });
}
