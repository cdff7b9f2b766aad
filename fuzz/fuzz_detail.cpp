// Detailed statistics record lines: the field split, the type table, the
// host rule and the date sort key.
#include "statistics/datekeyshape.h"
#include "statistics/detailrecords.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView all(reinterpret_cast<const char *>(data), qsizetype(size));
    TDateKeyShape shape;
    qsizetype start = 0;
    while (start <= all.size()) {
        qsizetype end = all.indexOf('\n', start);
        if (end < 0)
            end = all.size();
        QByteArrayView line = all.sliced(start, end - start);
        if (line.endsWith('\r'))
            line.chop(1);
        start = end + 1;

        TDetailRecord r;
        if (!ParseDetailRecord(line, r))
            continue;
        if (r.Day < 0 || r.Day > 99)
            std::abort();
        (void)TrafficTypeIndex(TrimBlanks(r.Type));
        (void)TrafficTypeName(QString::fromLatin1(r.Type));
        (void)HostNeedsLookup(r.Host);
        if (!shape.IsSet())
            shape.Set(r.Date);
        if (shape.IsSet()) {
            const quint64 key = shape.Key(r.Date);
            // A key gives back the very text it was made from.
            if (key != TDateKeyShape::NoKey && shape.Text(key) != r.Date.toByteArray())
                std::abort();
        }
    }
    (void)MonthQueryOf(QString::fromUtf8(all.first(qMin<qsizetype>(all.size(), 64))));
    return 0;
}
