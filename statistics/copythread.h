// The worker that copies one file.
#pragma once

#include "statistics/filetools.h"

#include <QString>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>

// Copies SourceFile to Dest block by block, then gives Dest the source's
// modification time and attributes. Not self-deleting: the owner waits for it
// and deletes it; deleting an unfinished worker waits for it first.
//
// Progress, two ways:
// - OnProgress, set before the start, runs on the worker thread after every
//   block with that block's byte count (the last call may carry 0). It must not
//   touch widgets and should be cheap; hand values to the main thread without
//   blocking.
// - BytesDone() is the latest total, readable from any thread at any time, for
//   an owner that polls at its own pace.
class TCopyThread : public QThread {
    Q_OBJECT
public:
    using TProgressEvent = std::function<void(TCopyThread *sender, quint32 count)>;

    TCopyThread(const QString &source, const QString &dest, bool createSuspended, quint32 blockSize,
                QThread::Priority priority = QThread::NormalPriority, QObject *parent = nullptr);
    ~TCopyThread() override;

    // Starts a worker created suspended, with the priority given at construction.
    void Resume();
    // Only while suspended; ignored once the worker has started.
    void SetOnProgress(TProgressEvent handler);

    // Set by the owner at any time; checked after each block.
    std::atomic<bool> Cancelled{false};

    quint32 ErrorCode() const { return m_errorCode.load(); }
    quint32 ErrorBase() const { return m_errorBase; }
    quint64 BytesDone() const { return m_bytesDone.load(std::memory_order_relaxed); }
    quint32 Crc() const { return m_crc.load(std::memory_order_relaxed); }
    quint32 BufferSize() const { return m_bufferSize; }
    const QString &SourceFile() const { return m_sourceFile; }
    const QString &Dest() const { return m_dest; }
    // Set as the worker's last act. Read after wait(), it also shows
    // ThreadSanitizer that the worker is done: Qt's own wait() is invisible to it.
    bool Terminated() const { return m_terminated.load(); }

protected:
    // For descendants: never starts the worker, so the descendant's own
    // constructor can finish before run() is entered.
    TCopyThread(const QString &source, const QString &dest, quint32 blockSize, QThread::Priority priority,
                quint32 errorBase, QObject *parent);

    void run() final;
    // The body; returns a failure code (without the base) or 0.
    virtual quint32 Execute();
    virtual void DoProgress(quint32 count);
    // DoProgress that turns an exception of the handler into false.
    bool Progress(quint32 count);

    char *Buffer() const { return m_buffer.get(); }
    void AddBytesDone(quint64 count) { m_bytesDone.fetch_add(count, std::memory_order_relaxed); }
    void SetCrc(quint32 crc) { m_crc.store(crc, std::memory_order_relaxed); }

private:
    QString m_sourceFile;
    QString m_dest;
    quint32 m_bufferSize;
    quint32 m_errorBase;
    QThread::Priority m_priority;
    std::unique_ptr<char[]> m_buffer;
    TProgressEvent m_onProgress;
    std::atomic<quint32> m_errorCode{0};
    std::atomic<quint32> m_crc{0};
    std::atomic<quint64> m_bytesDone{0};
    std::atomic<bool> m_terminated{false};
};
