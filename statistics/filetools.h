// The gzip header reader, the failure codes of the file workers that copy or
// unpack one file, and the helpers those workers share.
#pragma once

#include <QByteArray>
#include <QString>

class QFile;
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

// Reads until size bytes are in or the data ends; -1 on a read error.
qint64 ReadFull(QIODevice &dev, char *data, qint64 size);
quint32 LittleEndian32(const uchar *p);
// FNAME is bytes in whatever code page the packer used: UTF-8 when it is
// valid UTF-8, else the Windows-1251 the server side writes.
QString HeaderNameText(const QByteArray &name);
// Closes the file; false when closing it reported an error.
bool CloseChecked(QFile &file);
