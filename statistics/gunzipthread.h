// The worker that unpacks one gzip file.
#pragma once

#include "statistics/copythread.h"

#include <QByteArray>
#include <QString>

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
