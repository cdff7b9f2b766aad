/*
 * Gives tests a home of their own and makes the settings, profiles and gzip data they start from.
 * PrepareHome belongs before the helpers that write settings, because it sets the environment that
 * decides where those land. The helpers that use QVERIFY return early when a check fails, but the
 * calling test function goes on.
 */
#include "common/testenv.h"

#include "core/appinit.h"
#include "core/appstate.h"
#include "platform/paths.h"
#include "profiles/profilefile.h"
#include "update/versionthread.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <zlib.h>

namespace testenv {
void PrepareHome()
{
    // Tests wipe these folders. Unless ctest gave this test a home of its own,
    // use a throwaway one, so a test run by hand never touches real settings.
    if (qEnvironmentVariableIsEmpty("KVT_TEST_HOME")) {
        // Static, so the folder lasts until the process ends and a second call uses the same one.
        static QTemporaryDir home;
        qputenv("HOME", QFile::encodeName(home.path()));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path() + QStringLiteral("/config")));
        qputenv("XDG_CACHE_HOME", QFile::encodeName(home.path() + QStringLiteral("/cache")));
        qputenv("XDG_DATA_HOME", QFile::encodeName(home.path() + QStringLiteral("/data")));
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(home.path() + QStringLiteral("/run")));
    }
    // Runs for a home given from outside as well, where the folders may not exist yet; mkpath also
    // succeeds on one that does.
    for (const char *var : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"})
        QDir().mkpath(qEnvironmentVariable(var));
    // The XDG rules want the runtime folder open to its owner alone.
    QFile::setPermissions(qEnvironmentVariable("XDG_RUNTIME_DIR"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    ResetAppState();
    // Windows under test keep their request logs to themselves; the update
    // tests switch the check at start-up back on.
    SetUpdateCheckAtStart(false);
}

QByteArray ReadBytes(const QString &fileName)
{
    QFile f(fileName);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool WriteBytes(const QString &fileName, const QByteArray &bytes)
{
    QFile f(fileName);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

QByteArray Gunzip(const QByteArray &gz)
{
    z_stream z{};
    // Adding 16 makes zlib expect a gzip header and trailer, so raw deflate or zlib data fails.
    if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK)
        return {};
    QByteArray out;
    char chunk[65536];
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(gz.constData()));
    z.avail_in = uInt(gz.size());
    int rc = Z_OK;
    // Truncated input ends the loop too: with nothing left to read, inflate returns Z_BUF_ERROR.
    // The output is then dropped below, since the stream end was not reached.
    while (rc == Z_OK) {
        z.next_out = reinterpret_cast<Bytef *>(chunk);
        z.avail_out = sizeof chunk;
        rc = inflate(&z, Z_NO_FLUSH);
        out.append(chunk, qsizetype(sizeof chunk - z.avail_out));
    }
    inflateEnd(&z);
    return rc == Z_STREAM_END ? out : QByteArray();
}

QByteArray GzipBomb(const QByteArray &lead, quint64 zeros)
{
    z_stream z{};
    // Negative window bits give raw deflate without header or trailer. Both are written by hand
    // here, because the repeated chunks pass through deflate once and zlib could not count them.
    if (deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    const auto pack = [&z](const QByteArray &in, int flush) {
        QByteArray out(qsizetype(deflateBound(&z, uLong(in.size()))) + 64, Qt::Uninitialized);
        z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.constData()));
        z.avail_in = uInt(in.size());
        z.next_out = reinterpret_cast<Bytef *>(out.data());
        z.avail_out = uInt(out.size());
        const int rc = deflate(&z, flush);
        if ((rc != Z_OK && rc != Z_STREAM_END) || z.avail_in != 0)
            return QByteArray();
        out.resize(out.size() - qsizetype(z.avail_out));
        return out;
    };
    const qsizetype chunkSize = 1 << 20;
    const QByteArray chunk(chunkSize, '\0');
    // For 2.5 MiB of zeros, chunks is 2 and rest holds the other 524288 bytes.
    const quint64 chunks = zeros / quint64(chunkSize);
    const QByteArray rest(qsizetype(zeros % quint64(chunkSize)), '\0');

    QByteArray gz("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10);
    // The full flush ends the lead on a byte boundary, so the packed chunks can simply be
    // appended.
    gz += pack(lead, Z_FULL_FLUSH);
    // After a full flush nothing refers back, so one packed chunk stands for all.
    const QByteArray packed = pack(chunk, Z_FULL_FLUSH);
    gz.reserve(gz.size() + qsizetype(chunks) * packed.size() + 1024);
    for (quint64 i = 0; i < chunks; ++i)
        gz += packed;
    // Needed even when rest is empty: Z_FINISH writes the final block, without which the stream
    // has no end.
    gz += pack(rest, Z_FINISH);
    deflateEnd(&z);

    uLong crc = crc32(0, reinterpret_cast<const Bytef *>(lead.constData()), uInt(lead.size()));
    const uLong chunkCrc = crc32(0, reinterpret_cast<const Bytef *>(chunk.constData()), uInt(chunk.size()));
    // crc32_combine gets the checksum of two joined pieces from their checksums and the second
    // one's length, so the zeros need not be read again for each repeat.
    for (quint64 i = 0; i < chunks; ++i)
        crc = crc32_combine(crc, chunkCrc, chunkSize);
    crc =
        crc32_combine(crc, crc32(0, reinterpret_cast<const Bytef *>(rest.constData()), uInt(rest.size())), rest.size());
    // The trailer holds checksum and length, low byte first, the length modulo 2^32: 5 GiB with an
    // empty lead is stored as 1073741824.
    const quint64 total = quint64(lead.size()) + zeros;
    for (const quint32 v : {quint32(crc), quint32(total)})
        for (int i = 0; i < 4; ++i)
            gz += char((v >> (8 * i)) & 0xff);
    return gz;
}

QString SourceDir()
{
    return QStringLiteral(KVT_SOURCE_DIR);
}

QString BinaryDir()
{
    return QStringLiteral(KVT_BINARY_DIR);
}

void WriteMainIni(const QByteArray &options)
{
    const QString dir = XdgConfigHome() + QStringLiteral("/kvtquelt/");
    QDir().mkpath(dir);
    QFile f(dir + QStringLiteral("main.ini"));
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("[Options]\r\nStartWithWindows=0\r\n" + options);
}

// The reset at the end drops what InitAppState loaded, so the test starts from the files on disk.
void MakeProfile(const QString &name, const QString &login, const QString &password)
{
    ResetAppState();
    QVERIFY(InitAppState());
    QVERIFY(SaveProfile(name, login, password, true));
    ResetAppState();
}
} // namespace testenv
