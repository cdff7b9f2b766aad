// A downloaded .gz file: the header reader on memory, then the unpacking
// worker on the same bytes as a file, with a small size cap.
#include "statistics/filetools.h"
#include "statistics/gunzipthread.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    {
        QBuffer buffer;
        buffer.setData(bytes);
        buffer.open(QIODevice::ReadOnly);
        QByteArray name;
        quint32 mtime = 0;
        const int rc = ReadGzHeader(buffer, name, mtime);
        if (rc != 0 && rc != 4 && rc != 8)
            std::abort();
        if (rc == 0 && buffer.pos() > bytes.size())
            std::abort();
    }

    static QTemporaryDir dir;
    if (!dir.isValid())
        std::abort();
    const QString in = dir.filePath(QStringLiteral("in/stat.txt.gz"));
    const QString out = dir.filePath(QStringLiteral("out/"));
    QDir().mkpath(dir.filePath(QStringLiteral("in")));
    QDir(out).removeRecursively();
    QDir().mkpath(out);
    {
        QFile f(in);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
            std::abort();
    }
    TGzFileInfo info;
    (void)GetGzFileInfo(in, info);

    TGUnZipThread worker(in, out, true, 64 * 1024);
    worker.SetMaxOutputBytes(8 << 20);
    worker.SetDiskMargin(0);
    worker.Resume();
    worker.wait();
    if (!worker.Terminated())
        std::abort();
    // Whatever the header names, nothing is written outside the output folder.
    const QStringList inside = QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    if (inside.size() != 2)
        std::abort();
    if (QDir(out).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size() != 0)
        std::abort();
    return 0;
}
