/*
 * Copies a file on a worker thread in fixed-size blocks and carries over its modification time and
 * attributes. Resume starts the thread, run calls Execute and publishes its result, and the owner
 * follows through atomics or the progress handler. A failed or cancelled copy leaves the partly
 * written destination in place.
 */
#include "statistics/copythread.h"

#include "platform/filetimes.h"

#include <QFile>

#include <algorithm>

TCopyThread::TCopyThread(const QString &source, const QString &dest, bool createSuspended, quint32 blockSize,
                         QThread::Priority priority, QObject *parent)
    : TCopyThread(source, dest, blockSize, priority, CopyError::CopyBase, parent)
{
    if (!createSuspended)
        Resume();
}

TCopyThread::TCopyThread(const QString &source, const QString &dest, quint32 blockSize, QThread::Priority priority,
                         quint32 errorBase, QObject *parent)
    : QThread(parent), m_sourceFile(source), m_dest(dest), m_bufferSize(std::max<quint32>(blockSize, 1)),
      m_errorBase(errorBase), m_priority(priority), m_buffer(new char[m_bufferSize])
{
}

TCopyThread::~TCopyThread()
{
    // The worker uses the buffer and other members, so they must not be destroyed before it ends.
    wait();
    // wait() already orders the worker's last writes before the teardown, but
    // inside Qt, where ThreadSanitizer cannot see it; reading the flag the
    // worker set last shows it the same order.
    (void)Terminated();
}

void TCopyThread::Resume()
{
    start(m_priority);
}

void TCopyThread::SetOnProgress(TProgressEvent handler)
{
    Q_ASSERT(!isRunning() && !isFinished());
    if (isRunning() || isFinished())
        return;
    m_onProgress = std::move(handler);
}

void TCopyThread::run()
{
    const quint32 code = Execute();
    // The base is merged in only on failure, so an error code of 0 still means success whatever
    // the base is.
    if (code != 0)
        m_errorCode.store(code | m_errorBase);
    m_terminated.store(true);
}

void TCopyThread::DoProgress(quint32 count)
{
    if (m_onProgress)
        m_onProgress(this, count);
}

bool TCopyThread::Progress(quint32 count)
{
    try {
        DoProgress(count);
        return true;
    } catch (...) {
        return false;
    }
}

quint32 TCopyThread::Execute()
{
    if (!FileFound(m_sourceFile) || m_dest.isEmpty())
        return CopyError::CannotOpen;
    const quint32 attr = GetFileAttr(m_sourceFile);
    const TFileTime modTime = GetFileModTime(m_sourceFile);

    QFile source(m_sourceFile);
    if (!source.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return CopyError::CannotOpen;
    // The same-file test must come before both the attribute change and the truncating open, since
    // either would alter the source.
    if (FileFound(m_dest)) {
        // Truncating the destination would destroy the source.
        if (IsSameFile(m_dest, m_sourceFile))
            return CopyError::CannotCreate;
        if (SetFileAttr(m_dest, FileAttr::Archive) != 0)
            return CopyError::AttrFailed;
    }
    QFile dest(m_dest);
    if (!dest.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        return CopyError::CannotCreate;

    char *const buffer = Buffer();
    const qint64 size = BufferSize();
    qint64 count = 0;
    // A block shorter than the buffer marks the end. With 4-byte blocks, 10 bytes go as 4, 4, 2,
    // while 8 bytes go as 4, 4, 0, which gives the handler a final call with 0.
    do {
        count = ReadFull(source, buffer, size);
        if (count < 0)
            return CopyError::ReadFailed;
        // Counted before the write, so the total can include a block that never reached the
        // destination.
        AddBytesDone(quint64(count));
        if (!Progress(quint32(count)))
            return CopyError::WriteFailed;
        const qint64 written = count > 0 ? dest.write(buffer, count) : 0;
        if (written < 0)
            return CopyError::WriteFailed;
        if (written < count)
            return CopyError::ShortWrite;
        if (Cancelled.load())
            return CopyError::Cancelled;
    } while (count == size);

    // Catches a source whose size changed during the copy.
    if (dest.size() != source.size())
        return CopyError::ReadFailed;
    // Both files are closed before the time is set, so that no later write or close can replace
    // it.
    if (!CloseChecked(source) || !CloseChecked(dest))
        return CopyError::CloseFailed;
    if (SetFileModTime(m_dest, modTime) != 0 || SetFileAttr(m_dest, attr) != 0)
        return CopyError::AttrFailed;
    return 0;
}
