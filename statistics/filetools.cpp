/*
 * Walks a gzip file's header field by field and reads the length stored in its last four bytes,
 * without unpacking anything. GetGzFileInfo opens the file, lets ReadGzHeader consume the header
 * in stream order, then turns the raw name and time into text and a packed local date. The byte
 * helpers treat a short read as a result to be checked, so cut files surface as failure codes.
 */
#include "statistics/filetools.h"

#include "base/textcodec.h"
#include "platform/filetimes.h"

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
} // namespace

qint64 ReadFull(QIODevice &dev, char *data, qint64 size)
{
    qint64 done = 0;
    while (done < size) {
        const qint64 n = dev.read(data + done, size - done);
        if (n < 0)
            return -1;
        // End of data is no error here: the short count is returned, so callers must compare it
        // with the size they asked for.
        if (n == 0)
            break;
        done += n;
    }
    return done;
}

namespace {
// Reads and discards instead of seeking, so data that ends early is noticed. A count of 0 succeeds
// without reading.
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

// FAT packing; nothing for dates the format cannot hold.
std::optional<quint32> PackDosDateTime(const QDateTime &local)
{
    const QDate d = local.date();
    const QTime t = local.time();
    if (!d.isValid() || d.year() < 1980 || d.year() > 2107)
        return std::nullopt;
    // Seven bits hold the year offset, hence 1980 to 2107. 2024-03-15 gives 44<<9 | 3<<5 | 15 =
    // 0x586F; seconds are halved, so 13:45:30 gives 0x6DAF.
    const quint32 date = quint32(d.year() - 1980) << 9 | quint32(d.month()) << 5 | quint32(d.day());
    const quint32 time = quint32(t.hour()) << 11 | quint32(t.minute()) << 5 | quint32(t.second() / 2);
    return date << 16 | time;
}
} // namespace

quint32 LittleEndian32(const uchar *p)
{
    return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
}

QString HeaderNameText(const QByteArray &name)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // Assigning to QString runs the lazy decoder, so hasError is meaningful only after this line.
    const QString text = utf8.decode(name);
    return utf8.hasError() ? FromCp1251(name) : text;
}

bool CloseChecked(QFile &file)
{
    // Drops earlier errors, so the result reflects only the close and its flush.
    file.unsetError();
    file.close();
    return file.error() == QFileDevice::NoError;
}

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
    // The optional fields have no index and follow one another in this fixed order, so each one
    // present must be consumed to find the next.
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
    // The header took at least ten bytes, so the offset cannot be negative here. The field holds
    // the length modulo 2^32: 5 GiB unpacked shows as 1 GiB.
    if (file.seek(file.size() - 4) && ReadFull(file, reinterpret_cast<char *>(isize), 4) == 4)
        info.OriginalSize = LittleEndian32(isize);
    return true;
}
