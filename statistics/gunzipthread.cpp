#include "statistics/gunzipthread.h"

#include "platform/diskspace.h"
#include "platform/filetimes.h"
#include "statistics/rawinflater.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <memory>

namespace {
// Compressed bytes are read in chunks of this size, independent of the block size.
constexpr qint64 InputChunkSize = 256 * 1024;

QString WithTrailingSlash(const QString &folder)
{
    if (folder.isEmpty() || folder.endsWith(QLatin1Char('/')))
        return folder;
    return folder + QLatin1Char('/');
}
} // namespace

TGUnZipThread::TGUnZipThread(const QString &source, const QString &destFolder, bool createSuspended, quint32 blockSize,
                             QThread::Priority priority, QObject *parent)
    : TCopyThread(source, WithTrailingSlash(destFolder), blockSize, priority, CopyError::GUnZipBase, parent)
{
    if (!createSuspended)
        Resume();
}

TGUnZipThread::~TGUnZipThread()
{
    // Wait here, while the object is still whole: the worker runs our Execute.
    wait();
    (void)Terminated(); // see ~TCopyThread
}

void TGUnZipThread::SetOutputName(const QString &name)
{
    Q_ASSERT(!Started());
    if (!Started())
        m_outputName = name;
}

void TGUnZipThread::SetMaxOutputBytes(quint64 bytes)
{
    Q_ASSERT(!Started());
    if (!Started())
        m_maxOutput = bytes;
}

void TGUnZipThread::SetDiskMargin(quint64 bytes)
{
    Q_ASSERT(!Started());
    if (!Started())
        m_diskMargin = bytes;
}

QString TGUnZipThread::OutputPath(const QString &destFolder, const QString &outputName, const QByteArray &headerName,
                                  const QString &sourceFile)
{
    const QString own = QFileInfo(outputName).fileName();
    if (own.isEmpty() || own == QLatin1String(".") || own == QLatin1String(".."))
        return OutputPath(destFolder, headerName, sourceFile);
    return WithTrailingSlash(destFolder) + own;
}

QString TGUnZipThread::OutputPath(const QString &destFolder, const QByteArray &headerName, const QString &sourceFile)
{
    // Only the last component of the stored name: it must not steer the output
    // out of the destination folder.
    QString name = HeaderNameText(headerName);
    const qsizetype cut = std::max(
        {name.lastIndexOf(QLatin1Char('\\')), name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char(':'))});
    name = name.mid(cut + 1);
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) {
        name = QFileInfo(sourceFile).fileName();
        const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
        if (dot >= 0)
            name.truncate(dot);
    }
    return WithTrailingSlash(destFolder) + name;
}

quint32 TGUnZipThread::Execute()
{
    if (!FileFound(SourceFile()) || Dest().isEmpty())
        return CopyError::CannotOpen;
    const quint32 attr = GetFileAttr(SourceFile());
    const TFileTime modTime = GetFileModTime(SourceFile());

    // Buffered: the header is read byte by byte, and the bytes inflate read
    // ahead are given back by a seek.
    QFile source(SourceFile());
    if (!source.open(QIODevice::ReadOnly))
        return CopyError::CannotOpen;
    QByteArray headerName;
    quint32 mtime = 0;
    const int headerCode = ReadGzHeader(source, headerName, mtime);
    SetCrc(0);
    if (headerCode != 0)
        return quint32(headerCode);

    const QString outPath = OutputPath(Dest(), m_outputName, headerName, SourceFile());
    if (FileFound(outPath)) {
        if (IsSameFile(outPath, SourceFile()))
            return CopyError::CannotCreate;
        if (SetFileAttr(outPath, FileAttr::Archive) != 0)
            return CopyError::AttrFailed;
    }
    QFile output(outPath);
    if (!output.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        return CopyError::CannotCreate;

    if (const quint32 code = InflateStream(source, output)) {
        if (code == CopyError::TooLarge || code == CopyError::NoDiskSpace) {
            // Half a file that hit a cap is of no use and only takes room.
            output.close();
            QFile::remove(outPath);
        }
        return code;
    }
    if (const quint32 code = CheckGzTrailer(source))
        return code;

    if (!CloseChecked(output) || !CloseChecked(source))
        return CopyError::CloseFailed;
    if (SetFileModTime(outPath, modTime) != 0 || SetFileAttr(outPath, attr) != 0)
        return CopyError::AttrFailed;
    return 0;
}

quint32 TGUnZipThread::InflateStream(QIODevice &source, QIODevice &output)
{
    const std::unique_ptr<char[]> input(new char[InputChunkSize]);
    const std::unique_ptr<TRawInflater> inflater = MakeRawInflater();
    if (!inflater)
        return CopyError::ReadFailed;

    bool inputEnded = false;
    bool streamEnded = false;
    int idleCalls = 0;
    // Fills the block unless the deflate data ends first; false on bad data or
    // a read error. produced counts the good bytes either way.
    auto inflateBlock = [&](char *out, quint32 size, quint32 &produced) {
        produced = 0;
        bool ok = true;
        while (ok && produced < size && !streamEnded) {
            if (inflater->AvailIn() == 0 && !inputEnded) {
                const qint64 n = ReadFull(source, input.get(), InputChunkSize);
                if (n < 0) {
                    ok = false;
                    break;
                }
                inputEnded = n == 0;
                inflater->SetInput(input.get(), quint32(n));
            }
            const quint32 availBefore = inflater->AvailIn();
            quint32 got = 0;
            const TRawInflater::Status st = inflater->Inflate(out + produced, size - produced, got);
            produced += got;
            if (st == TRawInflater::Status::End)
                streamEnded = true;
            else if (st == TRawInflater::Status::Error)
                ok = false;
            else if (got > 0 || inflater->AvailIn() != availBefore)
                idleCalls = 0;
            else if (++idleCalls > 1)
                ok = false; // cut short, or a decoder that no longer moves
        }
        return ok;
    };

    char *const buffer = Buffer();
    const quint32 size = BufferSize();
    quint32 crc = 0;
    quint32 code = 0;
    quint32 count = 0;
    do {
        // What came out before bad or missing data is still written: the
        // records of a cut download stay readable.
        const bool inflated = inflateBlock(buffer, size, count);
        code = CheckRoom(count);
        if (code != 0)
            break;
        crc = inflater->Crc32(crc, buffer, count);
        SetCrc(crc);
        const qint64 written = count > 0 ? output.write(buffer, count) : 0;
        if (written < 0 || !Progress(count)) {
            code = CopyError::WriteFailed;
            break;
        }
        AddBytesDone(quint64(written));
        if (written < qint64(count))
            code = CopyError::ShortWrite;
        else if (!inflated)
            code = CopyError::ReadFailed;
        else if (Cancelled.load())
            code = CopyError::Cancelled;
    } while (count == size && code == 0);

    // Give back what was read past the deflate data: the trailer starts there.
    const quint32 unused = streamEnded ? inflater->Unused() : inflater->AvailIn();
    if (code == 0 && unused > 0 && !source.seek(source.pos() - qint64(unused)))
        code = CopyError::WriteFailed;
    return code;
}

quint32 TGUnZipThread::CheckRoom(quint32 count) const
{
    if (count == 0)
        return 0;
    if (BytesDone() + count > m_maxOutput)
        return CopyError::TooLarge;
    const qint64 free = FreeDiskBytes(Dest());
    if (free >= 0 && quint64(free) < quint64(count) + m_diskMargin)
        return CopyError::NoDiskSpace;
    return 0;
}

quint32 TGUnZipThread::CheckGzTrailer(QIODevice &source)
{
    uchar trailer[8];
    const qint64 n = ReadFull(source, reinterpret_cast<char *>(trailer), sizeof trailer);
    if (n < 0)
        return CopyError::WriteFailed;
    if (n < qint64(sizeof trailer))
        return CopyError::TrailerMismatch;
    if (LittleEndian32(trailer) != Crc() || LittleEndian32(trailer + 4) != quint32(BytesDone()))
        return CopyError::TrailerMismatch;
    return 0;
}
