#include "statistics/filetools.h"

#include "base/textcodec.h"
#include "platform/diskspace.h"
#include "statistics/rawinflater.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QTimeZone>

#include <algorithm>
#include <optional>

namespace {
constexpr int GzFlagHcrc = 0x02;
constexpr int GzFlagExtra = 0x04;
constexpr int GzFlagName = 0x08;
constexpr int GzFlagComment = 0x10;

// Compressed bytes are read in chunks of this size, independent of the block size.
constexpr qint64 InputChunkSize = 256 * 1024;

// Reads until size bytes are in or the data ends; -1 on a read error.
qint64 ReadFull(QIODevice &dev, char *data, qint64 size)
{
    qint64 done = 0;
    while (done < size) {
        const qint64 n = dev.read(data + done, size - done);
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        done += n;
    }
    return done;
}

bool SkipBytes(QIODevice &dev, qint64 count)
{
    char scratch[512];
    while (count > 0) {
        const qint64 n = ReadFull(dev, scratch, std::min<qint64>(count, sizeof scratch));
        if (n <= 0)
            return false;
        count -= n;
    }
    return true;
}

quint32 LittleEndian32(const uchar *p)
{
    return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
}

// FAT packing; nothing for dates the format cannot hold.
std::optional<quint32> PackDosDateTime(const QDateTime &local)
{
    const QDate d = local.date();
    const QTime t = local.time();
    if (!d.isValid() || d.year() < 1980 || d.year() > 2107)
        return std::nullopt;
    const quint32 date = quint32(d.year() - 1980) << 9 | quint32(d.month()) << 5 | quint32(d.day());
    const quint32 time = quint32(t.hour()) << 11 | quint32(t.minute()) << 5 | quint32(t.second() / 2);
    return date << 16 | time;
}

// FNAME is bytes in whatever code page the packer used: UTF-8 when it is
// valid UTF-8, else the Windows-1251 the server side writes.
QString HeaderNameText(const QByteArray &name)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(name);
    return utf8.hasError() ? FromCp1251(name) : text;
}

bool CloseChecked(QFile &file)
{
    file.unsetError();
    file.close();
    return file.error() == QFileDevice::NoError;
}
} // namespace

int ReadGzHeader(QIODevice &stream, QByteArray &name, quint32 &mtime)
{
    name.clear();
    mtime = 0;
    uchar fixed[10];
    if (ReadFull(stream, reinterpret_cast<char *>(fixed), sizeof fixed) != qint64(sizeof fixed))
        return 4;
    if (fixed[0] != 0x1F || fixed[1] != 0x8B)
        return 8;
    const int flags = fixed[3];
    mtime = LittleEndian32(fixed + 4);
    if (flags & GzFlagExtra) {
        uchar xlen[2];
        if (ReadFull(stream, reinterpret_cast<char *>(xlen), 2) != 2)
            return 4;
        if (!SkipBytes(stream, qint64(xlen[0]) | qint64(xlen[1]) << 8))
            return 4;
    }
    char c = 0;
    if (flags & GzFlagName) {
        for (;;) {
            if (!stream.getChar(&c))
                return 4;
            if (c == 0)
                break;
            name.append(c);
        }
    }
    if (flags & GzFlagComment) {
        do {
            if (!stream.getChar(&c))
                return 4;
        } while (c != 0);
    }
    if ((flags & GzFlagHcrc) && !SkipBytes(stream, 2))
        return 4;
    return 0;
}

bool GetGzFileInfo(const QString &fileName, TGzFileInfo &info)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    info.FileDate = PackDosDateTime(QDateTime::currentDateTime()).value_or(0);
    QByteArray name;
    quint32 mtime = 0;
    if (ReadGzHeader(file, name, mtime) != 0)
        return false;
    info.FileName = HeaderNameText(name);
    // MTIME 0 means "no time stamp"; it and other dates before 1980 keep "now".
    const QDateTime local = QDateTime::fromSecsSinceEpoch(qint64(mtime), QTimeZone::utc()).toLocalTime();
    if (const auto packed = PackDosDateTime(local))
        info.FileDate = *packed;
    info.Attr = quint16(GetFileAttr(info.FileName) & 0xFFFF);
    info.OriginalSize = 0;
    uchar isize[4];
    if (file.seek(file.size() - 4) && ReadFull(file, reinterpret_cast<char *>(isize), 4) == 4)
        info.OriginalSize = LittleEndian32(isize);
    return true;
}

// ---------------------------------------------------------------------------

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
    do {
        count = ReadFull(source, buffer, size);
        if (count < 0)
            return CopyError::ReadFailed;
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

    if (dest.size() != source.size())
        return CopyError::ReadFailed;
    if (!CloseChecked(source) || !CloseChecked(dest))
        return CopyError::CloseFailed;
    if (SetFileModTime(m_dest, modTime) != 0 || SetFileAttr(m_dest, attr) != 0)
        return CopyError::AttrFailed;
    return 0;
}

// ---------------------------------------------------------------------------

namespace {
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
