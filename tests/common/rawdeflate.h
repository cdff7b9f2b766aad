#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <zlib.h>

// Raw deflate (no zlib header) of data at level, as the server's packed
// statistics come.
inline QByteArray RawDeflate(const QByteArray &data, int level = 6)
{
    z_stream zs{};
    if (deflateInit2(&zs, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        qFatal("deflateInit2");
    QByteArray out(int(deflateBound(&zs, uLong(data.size()))), Qt::Uninitialized);
    zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    zs.avail_in = uInt(data.size());
    zs.next_out = reinterpret_cast<Bytef *>(out.data());
    zs.avail_out = uInt(out.size());
    if (deflate(&zs, Z_FINISH) != Z_STREAM_END)
        qFatal("deflate");
    out.resize(int(zs.total_out));
    deflateEnd(&zs);
    return out;
}
