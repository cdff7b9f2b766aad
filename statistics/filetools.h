// Gzip header reader and the file workers that copy or unpack one file.
#pragma once

#include "platform/filetimes.h"

#include <QByteArray>
#include <QString>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>

class QIODevice;

struct TGzFileInfo {
    QString FileName;         // FNAME of the header (UTF-8, else Windows-1251); empty when it has none
    quint32 FileDate = 0;     // MS-DOS packed local date (high 16 bits) and time (low 16 bits)
    quint16 Attr = 0xFFFF;    // GetFileAttr of FileName (relative to the current folder); all bits when missing
    quint32 OriginalSize = 0; // ISIZE: the last four bytes of the file, little-endian
};

// Failure codes of the file workers; ErrorCode holds one of them OR-ed with ErrorBase.
namespace CopyError {
constexpr quint32 CannotCreate = 1;
constexpr quint32 CannotOpen = 2; // also: source missing or destination empty
constexpr quint32 CloseFailed = 3;
constexpr quint32 ReadFailed = 4;  // read error, sizes differ, bad header, bad deflate data
constexpr quint32 WriteFailed = 5; // write error, trailer read error, progress handler threw
constexpr quint32 AttrFailed = 6;
constexpr quint32 ShortWrite = 7;
constexpr quint32 NotGzip = 8;
constexpr quint32 TrailerMismatch = 9;
constexpr quint32 TooLarge = 10;    // the unpacked data would pass the size cap
constexpr quint32 NoDiskSpace = 11; // the unpacked data would come too close to a full disk
constexpr quint32 Cancelled = 20;
constexpr quint32 CopyBase = 0x1000;
constexpr quint32 GUnZipBase = 0x3000;
} // namespace CopyError

// Reads a gzip member header from the stream's current position and leaves the
// stream on the first byte of the deflate data. name gets the FNAME bytes as
// stored (no terminating zero), mtime the MTIME field. Returns 0, 8 for a
// stream that is not gzip, 4 when the header is cut short or cannot be read.
int ReadGzHeader(QIODevice &stream, QByteArray &name, quint32 &mtime);

// Fills info from the header and trailer without unpacking. False when the file
// cannot be opened (info untouched) or the header cannot be read (then only
// FileDate is set, to now). A MTIME of 0 or before 1980 leaves FileDate at now.
bool GetGzFileInfo(const QString &fileName, TGzFileInfo &info);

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

// Unpacks a single-member gzip file into the folder Dest (always ending in '/')
// under the name its owner set, else the header's file name reduced to its
// last component, or the source's name without its last extension. Checks
// CRC-32 and ISIZE, then gives the output the .gz file's modification time and
// attributes. OnProgress counts decompressed bytes; BytesDone is the bytes
// written.
//
// The output may not grow past MaxOutputBytes, nor leave less than DiskMargin
// free on its disk: the worker then stops with TooLarge or NoDiskSpace and
// deletes the output. Other failures leave the partial output in place.
class TGUnZipThread final : public TCopyThread {
    Q_OBJECT
public:
    static constexpr quint64 DefaultMaxOutputBytes = quint64(4) << 30;
    static constexpr quint64 DefaultDiskMargin = quint64(64) << 20;

    TGUnZipThread(const QString &source, const QString &destFolder, bool createSuspended, quint32 blockSize,
                  QThread::Priority priority = QThread::NormalPriority, QObject *parent = nullptr);
    ~TGUnZipThread() override;

    // Only while suspended; ignored once the worker has started.
    // The output's file name, whatever the header stores (its last component
    // only); empty restores the header-name rule.
    void SetOutputName(const QString &name);
    void SetMaxOutputBytes(quint64 bytes);
    void SetDiskMargin(quint64 bytes);
    const QString &OutputName() const { return m_outputName; }
    quint64 MaxOutputBytes() const { return m_maxOutput; }
    quint64 DiskMargin() const { return m_diskMargin; }

    // Output path the worker uses for this header name (exposed for tests and callers).
    static QString OutputPath(const QString &destFolder, const QByteArray &headerName, const QString &sourceFile);
    // The same with the owner's name, when one is set, before the header's.
    static QString OutputPath(const QString &destFolder, const QString &outputName, const QByteArray &headerName,
                              const QString &sourceFile);

protected:
    quint32 Execute() override;

private:
    quint32 InflateStream(QIODevice &source, QIODevice &output);
    quint32 CheckGzTrailer(QIODevice &source);
    // TooLarge or NoDiskSpace when count more bytes may not be written, else 0.
    quint32 CheckRoom(quint32 count) const;
    bool Started() const { return isRunning() || isFinished(); }

    QString m_outputName;
    quint64 m_maxOutput = DefaultMaxOutputBytes;
    quint64 m_diskMargin = DefaultDiskMargin;
};
