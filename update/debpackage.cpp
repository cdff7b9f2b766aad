/*
 * Gets the version string out of a Debian package without unpacking anything to disk. Both
 * DebPackageVersion overloads wrap their source in a TReadAt and hand it to VersionOf, which
 * locates the control member of the ar archive, unpacks it in memory by the suffix of its name,
 * finds the control file in the resulting tar and gives that to DebControlVersion. Reads take
 * absolute offsets, so no read position is shared between the steps. A step that fails stores its
 * reason through Fail, and the caller gets an empty string.
 */
#include "update/debpackage.h"

#include <QLibrary>

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>

#include <unistd.h>

namespace {
// Reads n bytes at offset; fewer at the end of the data, -1 on an error.
using TReadAt = std::function<qint64(qint64 offset, char *data, qint64 n)>;

constexpr qint64 ArHeaderBytes = 60;
constexpr qint64 TarBlockBytes = 512;

bool Fail(QString *error, const char *why)
{
    if (error)
        *error = QString::fromLatin1(why);
    return false;
}

// Allocates n bytes before reading, so callers hold n to a fixed size or a cap first. A short read
// counts as failure, and out then still has n bytes that must not be used.
bool ReadExactly(const TReadAt &read, qint64 offset, qint64 n, QByteArray &out)
{
    out.resize(n);
    return read(offset, out.data(), n) == n;
}

// Gives -1 for an empty field, a non-digit or an overflow. The digits are checked by hand because
// toLongLong would also take a sign: "1234  " gives 1234, "-5" gives -1.
qint64 DecimalField(const QByteArray &field)
{
    const QByteArray t = field.trimmed();
    if (t.isEmpty())
        return -1;
    for (const char c : t)
        if (c < '0' || c > '9')
            return -1;
    bool ok = false;
    const qint64 n = t.toLongLong(&ok);
    return ok ? n : -1;
}

// A tar number: octal digits, ended by a space or NUL. The base-256 form
// (for sizes past 8 GiB) is not taken: no control file is that large.
qint64 OctalField(const char *field, int width)
{
    qint64 n = 0;
    int i = 0;
    while (i < width && field[i] == ' ')
        ++i;
    const int start = i;
    for (; i < width && field[i] >= '0' && field[i] <= '7'; ++i) {
        // Tested before the multiplication, so n stays below about 2^43 and cannot overflow.
        if (n > (qint64(1) << 40))
            return -1;
        n = n * 8 + (field[i] - '0');
    }
    // No digits at all is an error, not zero. A number that fills the whole width needs no
    // terminator: "0000644" and a NUL gives 420.
    if (i == start || (i < width && field[i] != ' ' && field[i] != '\0'))
        return -1;
    return n;
}

// A tar text field that fills its width has no NUL, so the length has to be bounded by the width.
QByteArray CString(const char *field, int width)
{
    return QByteArray(field, qsizetype(strnlen(field, size_t(width))));
}

// The name field is padded with spaces to 16 bytes. The padding goes first, since the slash stands
// before it: "control.tar.gz/ " becomes "control.tar.gz".
QByteArray MemberName(const QByteArray &header)
{
    QByteArray name = header.left(16).trimmed();
    // GNU ar ends names with "/".
    if (name.endsWith('/'))
        name.chop(1);
    return name;
}

// The control member's bytes and its name ("control.tar.gz", ...).
bool FindControlMember(const TReadAt &read, QByteArray &member, QByteArray &name, QString *error)
{
    QByteArray magic;
    if (!ReadExactly(read, 0, 8, magic) || magic != "!<arch>\n")
        return Fail(error, "not an ar archive");
    qint64 offset = 8;
    // dpkg's order: debian-binary, then the control archive.
    for (int index = 0; index < 2; ++index) {
        QByteArray header;
        // The two closing bytes of a header also show that offset really landed on a member
        // boundary.
        if (!ReadExactly(read, offset, ArHeaderBytes, header) || !header.endsWith("`\n"))
            return Fail(error, "truncated or malformed ar member header");
        const qint64 size = DecimalField(header.mid(48, 10));
        if (size < 0)
            return Fail(error, "malformed ar member size");
        name = MemberName(header);
        const qint64 data = offset + ArHeaderBytes;
        // The first member holds just the format version, such as "2.0" and a newline, which is
        // the minimum of 4 bytes. The cap of 64 keeps a false size from causing a large
        // allocation.
        if (index == 0) {
            QByteArray version;
            if (name != "debian-binary" || size < 4 || size > 64 || !ReadExactly(read, data, size, version) ||
                !version.startsWith("2."))
                return Fail(error, "no debian-binary 2.x first");
        } else {
            if (!name.startsWith("control.tar"))
                return Fail(error, "no control archive second");
            // Has to come before ReadExactly, which allocates whatever size it is given.
            if (size > MaxDebControlMemberBytes)
                return Fail(error, "control archive too large");
            if (!ReadExactly(read, data, size, member))
                return Fail(error, "truncated control archive");
            return true;
        }
        // Members start at even offsets, so an odd size is followed by one pad byte. With a first
        // member of 4 bytes the data starts at 68 and the next header at 72; with 5 bytes it is at
        // 74.
        offset = data + size + (size & 1);
    }
    return Fail(error, "no control archive");
}

bool Gunzip(const QByteArray &in, QByteArray &out, QString *error)
{
    z_stream z{};
    // Adding 16 to the window bits makes zlib expect a gzip header and trailer instead of its own
    // format.
    if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK)
        return Fail(error, "zlib init failed");
    // One byte above the cap, so that a failed inflate which got that far is reported as too large
    // and not as bad data.
    out.resize(MaxDebControlTarBytes + 1);
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.constData()));
    z.avail_in = uInt(in.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = uInt(out.size());
    // Input and output are both complete buffers, so one call must finish the stream. Anything but
    // Z_STREAM_END means damaged or cut input, or that the output buffer ran full.
    const int rc = inflate(&z, Z_FINISH);
    const qint64 produced = qint64(out.size()) - z.avail_out;
    inflateEnd(&z);
    if (rc != Z_STREAM_END)
        return Fail(error, produced > MaxDebControlTarBytes ? "control archive unpacks too large"
                                                            : "control archive: bad gzip data");
    out.truncate(produced);
    return true;
}

// liblzma and libzstd are loaded only for a package that needs them; their
// one-shot calls take no structures, so no headers are needed either.
using TLzmaBufferDecode = int (*)(uint64_t *memlimit, uint32_t flags, const void *allocator, const uint8_t *in,
                                  size_t *inPos, size_t inSize, uint8_t *out, size_t *outPos, size_t outSize);
using TZstdDecompress = size_t (*)(void *dst, size_t dstCapacity, const void *src, size_t srcSize);
using TZstdIsError = unsigned (*)(size_t code);

bool Unxz(const QByteArray &in, QByteArray &out, QString *error)
{
    // The statics are set up on the first call and kept, so a failed lookup is not tried again
    // while the program runs.
    static QLibrary library(QStringLiteral("lzma"), 5);
    static const auto decode = reinterpret_cast<TLzmaBufferDecode>(library.resolve("lzma_stream_buffer_decode"));
    if (!decode)
        return Fail(error, "liblzma not available");
    out.resize(MaxDebControlTarBytes);
    // Caps the decoder's own working memory, which the size of out does not limit. A stream that
    // needs more makes decode return an error.
    uint64_t memlimit = 64 * 1024 * 1024;
    size_t inPos = 0;
    size_t outPos = 0;
    const int rc = decode(&memlimit, 0, nullptr, reinterpret_cast<const uint8_t *>(in.constData()), &inPos,
                          size_t(in.size()), reinterpret_cast<uint8_t *>(out.data()), &outPos, size_t(out.size()));
    if (rc != 0) // LZMA_OK
        return Fail(error, "control archive: bad xz data or unpacks too large");
    out.truncate(qsizetype(outPos));
    return true;
}

bool Unzstd(const QByteArray &in, QByteArray &out, QString *error)
{
    static QLibrary library(QStringLiteral("zstd"), 1);
    static const auto decompress = reinterpret_cast<TZstdDecompress>(library.resolve("ZSTD_decompress"));
    static const auto isError = reinterpret_cast<TZstdIsError>(library.resolve("ZSTD_isError"));
    if (!decompress || !isError)
        return Fail(error, "libzstd not available");
    out.resize(MaxDebControlTarBytes);
    // The result is either a length or an error code in the same size_t, so isError has to be
    // asked before n is used as a length.
    const size_t n = decompress(out.data(), size_t(out.size()), in.constData(), size_t(in.size()));
    if (isError(n))
        return Fail(error, "control archive: bad zstd data or unpacks too large");
    out.truncate(qsizetype(n));
    return true;
}

// The sum covers the 512 header bytes with the checksum field itself counted as eight spaces, as
// it was when the sum was made. An unreadable field gives -1, which no sum can equal.
bool HeaderChecksumOk(const char *h)
{
    const qint64 stored = OctalField(h + 148, 8);
    qint64 sum = 0;
    for (int i = 0; i < TarBlockBytes; ++i)
        sum += (i >= 148 && i < 156) ? ' ' : static_cast<unsigned char>(h[i]);
    return stored == sum;
}

// Archives may store the same file as "control", "./control" or "/control". The loop also reduces
// mixed forms such as ".//control".
QByteArray Normalized(QByteArray path)
{
    while (path.startsWith("./") || path.startsWith('/'))
        path.remove(0, path.startsWith('/') ? 1 : 2);
    return path;
}

// The path a pax extended header sets, if any ("LEN path=VALUE\n" records).
QByteArray PaxPath(const QByteArray &records)
{
    qsizetype at = 0;
    while (at < records.size()) {
        const qsizetype space = records.indexOf(' ', at);
        if (space < 0)
            break;
        bool ok = false;
        const qsizetype len = records.mid(at, space - at).toLongLong(&ok);
        // LEN counts the whole record, including its own digits, the space and the newline. It
        // must exceed the digits, so that at moves forward and the loop ends, and must stay inside
        // the data. In "16 path=control\n" the record text is 16 - 2 - 2 = 12 bytes long,
        // "path=control".
        if (!ok || len <= space - at || at + len > records.size())
            break;
        const QByteArray record = records.mid(space + 1, len - (space - at) - 2);
        if (record.startsWith("path="))
            return record.mid(5);
        at += len;
    }
    return {};
}

bool FindControlFile(const QByteArray &tar, QByteArray &control, QString *error)
{
    qint64 offset = 0;
    QByteArray nextName; // from a GNU long name or a pax header
    while (offset + TarBlockBytes <= tar.size()) {
        const char *h = tar.constData() + offset;
        // A zero block marks the end of the tar. It must be recognised before the checksum test,
        // which would reject it for its empty checksum field.
        if (std::all_of(h, h + TarBlockBytes, [](char c) { return c == 0; }))
            break;
        if (!HeaderChecksumOk(h))
            return Fail(error, "control archive: bad tar header");
        const qint64 size = OctalField(h + 124, 12);
        const qint64 data = offset + TarBlockBytes;
        // Compared with the bytes that remain, so the body lies inside tar and the later offset
        // arithmetic cannot overflow.
        if (size < 0 || size > tar.size() - data)
            return Fail(error, "control archive: bad tar member size");
        QByteArray name = CString(h, 100);
        if (memcmp(h + 257, "ustar", 5) == 0) {
            const QByteArray prefix = CString(h + 345, 155);
            if (!prefix.isEmpty())
                name = prefix + '/' + name;
        }
        const char type = h[156];
        const QByteArray body = tar.mid(data, size);
        // Members of type L and x are not files themselves: their body names the member that
        // follows.
        if (type == 'L') {
            nextName = CString(body.constData(), int(body.size()));
        } else if (type == 'x') {
            nextName = PaxPath(body);
        } else {
            // The long name replaces the header's, which may be cut short, and is cleared so that
            // it applies to one member. A pax header without a path leaves it empty, and the
            // header's name stands.
            if (!nextName.isEmpty())
                name = nextName;
            nextName.clear();
            // Both type values mean a regular file; a directory or link named control is passed
            // over.
            if ((type == '0' || type == '\0') && Normalized(name) == "control") {
                if (size > MaxDebControlFileBytes)
                    return Fail(error, "control file too large");
                control = body;
                return true;
            }
        }
        // Bodies are padded to whole blocks: a size of 700 moves on by 1024, a size of 0 by
        // nothing.
        offset = data + (size + TarBlockBytes - 1) / TarBlockBytes * TarBlockBytes;
    }
    return Fail(error, "no control file in the control archive");
}

QString VersionOf(const TReadAt &read, QString *error)
{
    QByteArray member;
    QByteArray name;
    if (!FindControlMember(read, member, name, error))
        return {};
    QByteArray tar;
    bool ok = false;
    if (name == "control.tar") {
        tar = member;
        ok = tar.size() <= MaxDebControlTarBytes;
    } else if (name == "control.tar.gz") {
        ok = Gunzip(member, tar, error);
    } else if (name == "control.tar.xz") {
        ok = Unxz(member, tar, error);
    } else if (name == "control.tar.zst") {
        ok = Unzstd(member, tar, error);
    } else {
        Fail(error, "unknown control archive compression");
    }
    QByteArray control;
    // The test of ok comes first, so FindControlFile does not overwrite the reason an unpacking
    // step has stored.
    if (!ok || !FindControlFile(tar, control, error))
        return {};
    const QString version = DebControlVersion(control);
    if (version.isEmpty())
        Fail(error, "no Version field");
    return version;
}
} // namespace

QString DebControlVersion(const QByteArray &control)
{
    for (const QByteArray &raw : control.split('\n')) {
        const QByteArray line = raw.endsWith('\r') ? raw.chopped(1) : raw;
        if (line.trimmed().isEmpty())
            break; // the end of the first paragraph
        // An indented line continues the field above, so "Version:" inside a long description is
        // not mistaken for the field.
        if (line.startsWith(' ') || line.startsWith('\t'))
            continue;
        const qsizetype colon = line.indexOf(':');
        // The split is at the first colon, so an epoch stays in the value: "Version: 1:2.0-1"
        // gives "1:2.0-1".
        if (colon > 0 && line.left(colon).trimmed().compare("Version", Qt::CaseInsensitive) == 0)
            return QString::fromUtf8(line.mid(colon + 1).trimmed());
    }
    return {};
}

QString ProgramVersionOfPackage(const QString &packageVersion)
{
    QString v = packageVersion.trimmed();
    const qsizetype colon = v.indexOf(u':');
    if (colon >= 0)
        v = v.mid(colon + 1);
    // Cuts at whichever mark comes first: "2.4~rc1-3" gives "2.4". Without a mark the whole text
    // is the version.
    for (qsizetype i = 0; i < v.size(); ++i)
        if (v.at(i) == u'+' || v.at(i) == u'~' || v.at(i) == u'-')
            return v.left(i);
    return v;
}

QString DebPackageVersion(int fd, QString *error)
{
    return VersionOf(
        [fd](qint64 offset, char *data, qint64 n) {
            qint64 done = 0;
            // pread may return less than was asked for, so it is repeated until n bytes or the end
            // of the file. At the end the partial count is returned, which ReadExactly turns into
            // a failure.
            while (done < n) {
                const ssize_t got = ::pread(fd, data + done, size_t(n - done), off_t(offset + done));
                if (got < 0 && errno == EINTR)
                    continue;
                if (got < 0)
                    return qint64(-1);
                if (got == 0)
                    break;
                done += got;
            }
            return done;
        },
        error);
}

QString DebPackageVersion(const QByteArray &package, QString *error)
{
    return VersionOf(
        [&package](qint64 offset, char *data, qint64 n) {
            // If the pad byte after an odd-sized last member is absent, the next offset is one
            // past the end. Without this test take would be negative and become a huge size_t in
            // memcpy.
            if (offset < 0 || offset > package.size())
                return qint64(-1);
            const qint64 take = std::min(n, qint64(package.size()) - offset);
            memcpy(data, package.constData() + offset, size_t(take));
            return take;
        },
        error);
}
