/*
 * Checks the workers that copy a file or unpack a gzip file, along with the header reader,
 * disk-space and file-time helpers they rely on. Helpers build gzip members byte by byte, so a
 * case can set or damage a single field and know what must come out. A case usually writes an
 * input into a temporary folder, creates a suspended worker, sets its options, calls Resume and
 * wait, and only then looks at the error code and the files. Rows come from the _data slot paired
 * with each test, and the inflate back end is chosen once for the whole run.
 */
#include "common/rawdeflate.h"
#include "common/testenv.h"
#include "platform/diskspace.h"
#include "platform/filetimes.h"
#include "statistics/filetools.h"
#include "statistics/gunzipthread.h"
#include "statistics/rawinflater.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

#include <zlib.h>

#include <cerrno>
#include <memory>
#include <stdexcept>

namespace {
// Small enough that a few kilobytes of test data already span several blocks and so several
// progress calls.
constexpr quint32 Block = 4096;

// Gzip stores its 32-bit fields least significant byte first, on any host: 0x12345678 is appended
// as 78 56 34 12.
void PutLe32(QByteArray &out, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        out.append(char((v >> (8 * i)) & 0xFF));
}

// The optional fields are written only if their bit is set in flags, so filling name without 0x08
// has no effect on the bytes. Named sets both together.
struct THeader {
    int flags = 0; // FLG byte as written
    QByteArray extra;
    QByteArray name;
    QByteArray comment;
    quint32 mtime = 0;
};

// Builds the ten fixed bytes and then the optional fields in the order the gzip format demands:
// extra field, name, comment, header CRC. A reader has no other means of finding them, so the
// order of the blocks below must stay.
QByteArray GzHeader(const THeader &h)
{
    QByteArray out("\x1F\x8B\x08", 3);
    out.append(char(h.flags));
    PutLe32(out, h.mtime);
    // XFL is 0 and the OS byte is 3, which stands for Unix.
    out.append('\0').append('\x03');
    if (h.flags & 0x04) {
        // The length goes out as two bytes, low byte first, so extra has to stay below 65536
        // bytes. For 300 bytes they are 2C 01.
        out.append(char(h.extra.size() & 0xFF)).append(char(h.extra.size() >> 8));
        out.append(h.extra);
    }
    if (h.flags & 0x08)
        out.append(h.name).append('\0');
    if (h.flags & 0x10)
        out.append(h.comment).append('\0');
    if (h.flags & 0x02)
        out.append("\xAB\xCD", 2); // never checked
    return out;
}

// A complete member is the header, the raw deflate data and an eight-byte trailer. The trailer
// holds the CRC-32 and then the length, both taken from the unpacked data, not from the compressed
// bytes. With the default header there is no name and the time stamp is 0.
QByteArray GzMember(const QByteArray &data, const THeader &h = {})
{
    QByteArray out = GzHeader(h) + RawDeflate(data);
    PutLe32(out, quint32(crc32(0, reinterpret_cast<const Bytef *>(data.constData()), uInt(data.size()))));
    PutLe32(out, quint32(data.size()));
    return out;
}

THeader Named(const QByteArray &name)
{
    THeader h;
    h.flags = 0x08;
    h.name = name;
    return h;
}

// Text-like records: compress well, like the real statistics.
QByteArray Records(int bytes)
{
    QByteArray out;
    // Depends on nothing but the index, so two calls with the same size give equal bytes. Some
    // cases rely on that and build the expected data anew instead of passing it through a column.
    // A size of 0 skips the loop and gives an empty array.
    for (int i = 0; out.size() < bytes; ++i)
        out += QByteArray::number(i % 31 + 1) + "\t10.1." + QByteArray::number(i % 250) + ".7\t443\t" +
               QByteArray::number(i * 37) + "\n";
    // Usually cuts the last record in the middle, which gives the exact length that the
    // block-count cases need.
    out.resize(bytes);
    return out;
}

// The fixed seed gives the same bytes in each run, and a longer result starts with the shorter
// one. DataDeflatingTo needs this: changing the length by a few bytes must not change the rest of
// the data.
QByteArray Noise(int bytes)
{
    QByteArray out(bytes, Qt::Uninitialized);
    QRandomGenerator gen(1234);
    for (char &c : out)
        c = char(gen.generate() & 0xFF);
    return out;
}

// A short write counts as failure as well as a failed open, so callers wrap it in QVERIFY before
// they use the file.
bool WriteFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// A file that cannot be opened gives the same empty array as an empty file. Where the difference
// matters, the caller has to check for existence or for an empty result itself.
QByteArray ReadFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// 2001-02-03 04:05:06.5 UTC, away from "now" so a copied time is recognisable.
constexpr TFileTime OldTime = TFileTime(981173106) * 1000000000 + 500000000;

enum class TWorker { Copy, GUnZip };

// The meaning of dest depends on the kind: a copy takes the path of the output file, an unpack
// takes the folder and works out the file name itself. The worker is created suspended, so
// handlers and limits can be set before Resume.
std::unique_ptr<TCopyThread> MakeWorker(TWorker kind, const QString &source, const QString &dest, quint32 block)
{
    if (kind == TWorker::Copy)
        return std::make_unique<TCopyThread>(source, dest, true, block);
    return std::make_unique<TGUnZipThread>(source, dest, true, block);
}

// Filled on the worker's thread and read on the test's thread, without a lock. That works because
// the reading starts only after the worker has ended.
struct TProgressLog {
    QList<quint32> counts;
    bool allOnWorker = true;
};

// Needs a suspended worker, since the handler must be in place before the first block. The handler
// keeps a reference to log, which therefore has to outlive the run. A QVERIFY that fails here
// leaves only this helper; the calling test goes on until its own next check.
void RunLogged(TCopyThread &worker, TProgressLog &log)
{
    worker.SetOnProgress([&log](TCopyThread *sender, quint32 count) {
        log.counts.append(count);
        // One call from another thread turns the flag off for good. The worker is itself the
        // QThread object, so it can be compared with the current thread directly.
        log.allOnWorker = log.allOnWorker && QThread::currentThread() == sender;
    });
    worker.Resume();
    worker.wait();
    QVERIFY(worker.Terminated()); // also orders the log before the reads below
}
} // namespace

// The macro specialises a Qt template and must stand at global scope, which is why the unnamed
// namespace closes before it and opens again after it. It lets TWorker be used as a test data
// column.
Q_DECLARE_METATYPE(TWorker)

namespace {
// ctest runs this binary once per back end; KVT_TEST_INFLATE=zlib picks zlib.
TInflateBackend WantedBackend()
{
    if (qEnvironmentVariable("KVT_TEST_INFLATE") == QLatin1String("zlib") || !IsalInflateBuiltIn())
        return TInflateBackend::Zlib;
    return TInflateBackend::Isal;
}

// Data whose deflate stream is exactly length bytes long: incompressible,
// then records, so the stream ends in a Huffman-coded block.
QByteArray DataDeflatingTo(int length)
{
    // The length of a deflate stream cannot be set directly, so it is approached by trial. Noise
    // costs about one output byte per input byte, so adding or dropping as many noise bytes as the
    // last result was off lands on the target or very near it.
    const QByteArray tail = Records(3000);
    int n = length;
    for (int round = 0; round < 8; ++round) {
        const QByteArray data = Noise(n) + tail;
        const int got = int(RawDeflate(data).size());
        if (got == length)
            return data;
        // The first round is too long because the tail comes on top. If it gives 700 bytes too
        // many, n drops by 700 and the next round only has a small rest to correct.
        n += length - got;
    }
    // Ends the test program, so no value has to be returned after it. Repeating the search more
    // often would not help if the length kept jumping over the target.
    qFatal("no data deflates to %d bytes", length);
}
} // namespace

// Qt Test runs the private slots as cases and calls init and cleanup around each data row, so no
// row sees files left by another. The _data slots are not cases of their own; they fill the table
// for the slot of the same name.
class TestFileTools : public QObject {
    Q_OBJECT

private:
    // Exists only between init and cleanup. Path depends on it and must not be called from a _data
    // slot or from initTestCase.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString Path(const QString &name) const { return m_dir->filePath(name); }

private slots:
    // Runs once before all cases. The back end has to be chosen here, before the first worker
    // makes an inflater.
    void initTestCase()
    {
        testenv::PrepareHome();
        SetInflateBackend(WantedBackend());
    }
    void inflateBackendInUse()
    {
        QCOMPARE(InflateBackend(), WantedBackend());
        // ISA-L is loaded at run time: the unpacking really uses the one asked for.
        const std::unique_ptr<TRawInflater> inflater = MakeRawInflater();
        QVERIFY(inflater);
        QCOMPARE(inflater->Backend(), WantedBackend());
        qInfo("inflate back end: %s", InflateBackend() == TInflateBackend::Isal ? "ISA-L" : "zlib");
    }
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
    }
    void cleanup()
    {
        // Read-only files left by a case must not stop the folder's removal.
        const auto entries = QDir(m_dir->path()).entryList(QDir::Files);
        // The listing covers the top folder only, not subfolders such as src and out.
        for (const QString &f : entries)
            SetFileAttr(Path(f), FileAttr::Archive);
        // Destroying the object removes the folder with its contents, so workers must have ended
        // by now.
        m_dir.reset();
    }

    // The codes expected here are 0 for a good header, 8 for bytes that are not gzip and 4 for
    // input that ends inside the header. The failing rows give -1 as end position, which is never
    // compared.
    void readHeader_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("code");
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<quint32>("mtime");
        QTest::addColumn<qint64>("endPos");

        const QByteArray after("DEFLATE");
        // The bytes after the header show whether the reader stops in time: the expected position
        // is the header's own length, with "DEFLATE" still unread.
        auto row = [&](const char *tag, const THeader &h, const QByteArray &name) {
            const QByteArray header = GzHeader(h);
            QTest::newRow(tag) << header + after << 0 << name << h.mtime << qint64(header.size());
        };
        THeader h;
        h.mtime = 0x12345678;
        row("plain", h, {});
        THeader extra = h;
        extra.flags = 0x04;
        // The explicit length of 8 is needed because the data contains zero bytes, at which a
        // plain C string would end.
        extra.extra = QByteArray("AB\x04\x00\x00\x08\x00\x00", 8);
        row("FEXTRA", extra, {});
        row("FNAME", Named("stat_03.txt"), "stat_03.txt");
        THeader comment;
        comment.flags = 0x10;
        comment.comment = "a comment";
        row("FCOMMENT", comment, {});
        THeader hcrc;
        hcrc.flags = 0x02;
        row("FHCRC", hcrc, {});
        THeader all;
        // 0x1E is 0x02, 0x04, 0x08 and 0x10 together, so all the optional fields are present.
        all.flags = 0x1E;
        // A length over 255 makes the high byte of the two-byte length count as well.
        all.extra = QByteArray(300, 'x');
        all.name = QByteArray("\xC1\xE0\xEB\xE0\xED\xF1.txt"); // bytes kept as they are
        all.comment = "comment\x01";
        all.mtime = 0xFEDCBA98;
        row("all four", all, all.name);
        THeader text = all;
        text.flags = 0x1E | 0x01 | 0xE0; // FTEXT and reserved bits are ignored
        row("FTEXT and reserved bits", text, all.name);

        // Only the second byte differs from a valid header. The length of 10 keeps the zero bytes
        // in the array.
        QTest::newRow("bad magic") << QByteArray("\x1F\x8C\x08\0\0\0\0\0\0\x03", 10) + after << 8 << QByteArray() << 0u
                                   << qint64(-1);
        QTest::newRow("text file") << QByteArray("01.03.2026\t10.0.0.1\t80\n") << 8 << QByteArray() << 0u << qint64(-1);
        const QByteArray full = GzHeader(all);
        // Each cut ends in another part of the header: nothing at all, twice inside the ten fixed
        // bytes, after one of the two length bytes, inside the extra field, the name and the
        // comment, and before the last CRC byte. The name takes 11 bytes with its terminator, so
        // 12 + 300 + 11 + 4 lies four bytes into the comment. Even the empty input must give 4,
        // not 8.
        for (int cut : {0, 5, 9, 11, 12 + 150, 12 + 300 + 3, 12 + 300 + 11 + 4, int(full.size() - 1)})
            QTest::newRow(qPrintable(QStringLiteral("cut at %1").arg(cut)))
                << full.left(cut) << 4 << QByteArray() << 0u << qint64(-1);
    }
    void readHeader()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, code);
        QFETCH(QByteArray, name);
        QFETCH(quint32, mtime);
        QFETCH(qint64, endPos);
        QBuffer buf(&bytes);
        QVERIFY(buf.open(QIODevice::ReadOnly));
        // The two results start with values that no row expects, so a reader that leaves them
        // alone is noticed. For code 8 they must have been cleared; for code 4 their content is
        // not checked.
        QByteArray gotName("stale");
        quint32 gotMtime = 7;
        QCOMPARE(ReadGzHeader(buf, gotName, gotMtime), code);
        if (code == 0) {
            QCOMPARE(gotName, name);
            QCOMPARE(gotMtime, mtime);
            QCOMPARE(buf.pos(), endPos); // on the first byte of the deflate data
        } else if (code == 8) {
            QCOMPARE(gotName, QByteArray());
            QCOMPARE(gotMtime, 0u);
        }
    }

    void gzFileInfo_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("name");
        QTest::addColumn<quint32>("mtime");
        QTest::addColumn<quint32>("size");

        // The time stamp is 2026-03-02 12:00:00 UTC, and 94 is the length of the two records in
        // the file, 45 and 49 bytes.
        QTest::newRow("made by gzip") << ReadFile(testenv::SourceDir() + "/tests/statistics/data/records.txt.gz")
                                      << "records.txt" << 1772452800u << 94u;
        // The name is expected back with its folders, decoded but not shortened. Unpacking
        // differs: there only the last part of the name is used.
        THeader h = Named("..\\month\\\xF1\xF2\xE0\xF2.txt"); // Windows-1251
        h.flags |= 0x04 | 0x10;
        h.extra = "xy";
        h.comment = "c";
        h.mtime = 1709251200; // 2024-03-01 00:00:00 UTC
        QTest::newRow("all fields") << GzMember(Records(5000), h) << QString::fromUtf8("..\\month\\стат.txt") << h.mtime
                                    << 5000u;
        // The size of a file over 4 GiB is kept modulo 2^32: only the last four bytes count.
        THeader bigHeader = Named("big");
        bigHeader.mtime = 0x60000000;
        // The text is no deflate stream, yet the row must succeed: the information comes from the
        // header and the end of the file, and nothing is unpacked. 0xDEADBEEF stands in the place
        // of the CRC and must not be taken for the size.
        QByteArray big = GzHeader(bigHeader) + "not really deflate";
        PutLe32(big, 0xDEADBEEF);
        PutLe32(big, 42);
        QTest::newRow("size modulo 2^32") << big << "big" << bigHeader.mtime << 42u;
    }
    void gzFileInfo()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, name);
        QFETCH(quint32, size);
        QFETCH(quint32, mtime);
        // Stops here if the sample file could not be read, since ReadFile then returns an empty
        // array.
        QVERIFY(!bytes.isEmpty());
        QVERIFY(WriteFile(Path("in.gz"), bytes));
        TGzFileInfo info;
        QVERIFY(GetGzFileInfo(Path("in.gz"), info));
        QCOMPARE(info.FileName, name);
        QCOMPARE(info.OriginalSize, size);
        QCOMPARE(info.Attr, quint16(0xFFFF)); // no such name in the current folder

        // The header holds UTC seconds, while the packed date is in local time, so the expected
        // value is converted first.
        const QDateTime local = QDateTime::fromSecsSinceEpoch(mtime, QTimeZone::utc()).toLocalTime();
        const quint32 d = info.FileDate;
        // The packed date has the DOS layout: seven bits for the year since 1980, four for the
        // month, five for the day, then five for the hour, six for the minute and five for the
        // seconds halved. With a local time of 2024-03-01 00:00:00 the value is 0x58610000, and d
        // >> 25 gives 44, hence 2024.
        QCOMPARE(QDate(int(d >> 25) + 1980, int(d >> 21 & 15), int(d >> 16 & 31)), local.date());
        // Two-second steps lose the odd second: 37 is stored as 18 and comes back as 36, so the
        // expected time is rounded down in the same way.
        QCOMPARE(QTime(int(d >> 11 & 31), int(d >> 5 & 63), int(d & 31) * 2),
                 QTime(local.time().hour(), local.time().minute(), local.time().second() / 2 * 2));
    }

    void gzFileInfoAttr()
    {
        // The attributes belong to the header's name, looked up from the current folder.
        const QString oldCwd = QDir::currentPath();
        // The lookup uses the relative name from the header, so the current folder must be the one
        // holding stat.txt and month.
        QVERIFY(QDir::setCurrent(m_dir->path()));
        QVERIFY(WriteFile(Path("stat.txt"), "x"));
        QCOMPARE(SetFileAttr(Path("stat.txt"), FileAttr::ReadOnly), 0);
        QVERIFY(QDir().mkdir("month"));
        QVERIFY(WriteFile(Path("a.gz"), GzMember("abc", Named("stat.txt"))));
        QVERIFY(WriteFile(Path("b.gz"), GzMember("abc", Named("month"))));
        TGzFileInfo a;
        TGzFileInfo b;
        const bool okA = GetGzFileInfo(Path("a.gz"), a);
        const bool okB = GetGzFileInfo(Path("b.gz"), b);
        // The results are kept in variables and checked after this line, because a failing check
        // returns at once and would leave the process in a folder that cleanup removes.
        QDir::setCurrent(oldCwd);
        QVERIFY(okA && okB);
        // Archive is expected although only ReadOnly was set: a regular file reports it in any
        // case.
        QCOMPARE(a.Attr, quint16(FileAttr::Archive | FileAttr::ReadOnly));
        QCOMPARE(b.Attr & FileAttr::Directory, FileAttr::Directory);
    }

    void gzFileInfoFailures()
    {
        TGzFileInfo info;
        // Marker values that show which fields a failed call writes. A file that is missing must
        // leave them all alone.
        info.FileName = "untouched";
        info.FileDate = 1;
        info.OriginalSize = 2;
        QVERIFY(!GetGzFileInfo(Path("missing.gz"), info));
        QCOMPARE(info.FileName, QString("untouched"));
        QCOMPARE(info.FileDate, 1u);

        // Unpacks the date and accepts two minutes of difference, which covers the two-second
        // steps and a slow run. The validity check matters for the marker value 1: it unpacks to
        // month 0 and day 0, which is no date, so an unwritten field cannot pass.
        auto nearNow = [](quint32 d) {
            const QDateTime t(QDate(int(d >> 25) + 1980, int(d >> 21 & 15), int(d >> 16 & 31)),
                              QTime(int(d >> 11 & 31), int(d >> 5 & 63), int(d & 31) * 2));
            return t.isValid() && qAbs(t.secsTo(QDateTime::currentDateTime())) < 120;
        };
        QVERIFY(WriteFile(Path("bad.gz"), "plain text, not gzip"));
        // The file opens but has no gzip header. The call fails and still sets the date to the
        // current time, while name and size keep their markers.
        QVERIFY(!GetGzFileInfo(Path("bad.gz"), info));
        QVERIFY(nearNow(info.FileDate));
        QCOMPARE(info.FileName, QString("untouched"));
        QCOMPARE(info.OriginalSize, 2u);

        // MTIME 0 ("no time stamp") cannot be packed: the date stays "now".
        QVERIFY(WriteFile(Path("zero.gz"), GzMember("abc")));
        // Puts the marker back, or the date left by the call on bad.gz would satisfy the next
        // check.
        info.FileDate = 1;
        QVERIFY(GetGzFileInfo(Path("zero.gz"), info));
        QVERIFY(nearNow(info.FileDate));
        // A header without a name replaces the earlier name with an empty one; it does not keep
        // it.
        QCOMPARE(info.FileName, QString());
        QCOMPARE(info.OriginalSize, 3u);
    }

    void unzip_data()
    {
        QTest::addColumn<QByteArray>("gz");
        QTest::addColumn<QString>("sourceName");
        QTest::addColumn<QString>("outName");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<quint32>("block");

        const QByteArray d = Records(20000);
        QTest::newRow("FNAME") << GzMember(d, Named("stat.txt")) << "x.gz"
                               << "stat.txt" << d << Block;
        // Without a stored name the output is called after the source with its last extension
        // removed, so stat.txt.gz in the next row becomes stat.txt.
        QTest::newRow("no FNAME") << GzMember(d) << "kvtquelt.gz"
                                  << "kvtquelt" << d << Block;
        QTest::newRow("no FNAME, two extensions") << GzMember(d) << "stat.txt.gz"
                                                  << "stat.txt" << d << Block;
        // Of a stored path only the last part counts, whether it is divided by backslashes,
        // slashes or a drive colon. The output therefore lands directly in the target folder.
        QTest::newRow("FNAME with backslashes") << GzMember(d, Named("..\\..\\evil.txt")) << "x.gz"
                                                << "evil.txt" << d << Block;
        QTest::newRow("FNAME with slashes") << GzMember(d, Named("../../../tmp/evil")) << "x.gz"
                                            << "evil" << d << Block;
        QTest::newRow("FNAME with drive") << GzMember(d, Named("C:stat")) << "x.gz"
                                          << "stat" << d << Block;
        // Nothing is left after the last slash, and ".." in the next row is no usable file name.
        // Both fall back to the name of the source.
        QTest::newRow("FNAME ending in a slash") << GzMember(d, Named("dir/")) << "kvtquelt.gz"
                                                 << "kvtquelt" << d << Block;
        QTest::newRow("FNAME dot dot") << GzMember(d, Named("..")) << "kvtquelt.gz"
                                       << "kvtquelt" << d << Block;
        // The bytes F1 F2 E0 F2 are not valid UTF-8, so they can be told apart from the UTF-8 form
        // in the next row. Both must end in the same file name.
        QTest::newRow("FNAME in Windows-1251")
            << GzMember(d, Named("\xF1\xF2\xE0\xF2.txt")) << "x.gz" << QString::fromUtf8("стат.txt") << d << Block;
        QTest::newRow("FNAME in UTF-8") << GzMember(d, Named("стат.txt")) << "x.gz" << QString::fromUtf8("стат.txt")
                                        << d << Block;
        THeader all = Named("all.txt");
        all.flags |= 0x02 | 0x04 | 0x10;
        // The remainder is 4464, so the extra field fits the two-byte length and is still longer
        // than one block.
        all.extra = QByteArray(70000 % 65536, 'e');
        all.comment = "comment";
        QTest::newRow("all header fields") << GzMember(d, all) << "x.gz"
                                           << "all.txt" << d << Block;
        // An empty file must still be created, with a single progress step and no data.
        QTest::newRow("empty") << GzMember({}, Named("empty")) << "x.gz"
                               << "empty" << QByteArray() << Block;
        QTest::newRow("data after the member") << GzMember(d, Named("o")) + "trailing junk after the member"
                                               << "x.gz"
                                               << "o" << d << Block;
        // Only the first member is unpacked. The gzip tool would append the data of the second
        // one.
        QTest::newRow("second member ignored") << GzMember(d, Named("o")) + GzMember("other", Named("p")) << "x.gz"
                                               << "o" << d << Block;
        // Compressed size well over the read-ahead, so the trailer lies beyond several chunks.
        const QByteArray noise = Noise(900000);
        // With 256 KiB chunks the trailer lies in the fourth one, since three chunks cover 786432
        // bytes. The junk keeps it away from the end of the file, so reading the last eight bytes
        // would give a wrong CRC.
        QTest::newRow("incompressible, junk after") << GzMember(noise, Named("n")) + QByteArray(100000, 'j') << "x.gz"
                                                    << "n" << noise << 65536u;
        const QByteArray month = Records(3000000);
        // Two full blocks and a rest of 902848 bytes.
        QTest::newRow("1 MiB blocks") << GzMember(month, Named("month")) << "x.gz"
                                      << "month" << month << 1048576u;
        QTest::newRow("made by gzip") << ReadFile(testenv::SourceDir() + "/tests/statistics/data/records.txt.gz")
                                      << "x.gz"
                                      << "records.txt"
                                      << QByteArray("01.03.2026 10:00:01\t10.0.0.1\t80\tx\tx\tx\t1024\t1\n"
                                                    "02.03.2026 11:30:00\t192.168.1.5\t443\tx\tx\tx\t2048\t2\n")
                                      << Block;
    }
    void unzip()
    {
        QFETCH(QByteArray, gz);
        QFETCH(QString, sourceName);
        QFETCH(QString, outName);
        QFETCH(QByteArray, data);
        QFETCH(quint32, block);
        // Source and output get separate folders, so the listing below shows just what the worker
        // made.
        QVERIFY(QDir().mkpath(Path("src")) && QDir().mkpath(Path("out")));
        const QString source = Path("src/" + sourceName);
        QVERIFY(WriteFile(source, gz));

        TGUnZipThread worker(source, Path("out"), true, block);
        // The worker adds the closing slash to the folder it was given.
        QCOMPARE(worker.Dest(), Path("out") + "/");
        worker.Resume();
        worker.wait();
        QVERIFY(worker.Terminated());
        QCOMPARE(worker.ErrorCode(), 0u);
        // Exactly one entry means that no temporary file stays behind and no subfolder was made
        // from a stored path.
        QCOMPARE(QDir(Path("out")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{outName});
        QCOMPARE(ReadFile(Path("out/" + outName)), data);
        QCOMPARE(worker.BytesDone(), quint64(data.size()));
        QCOMPARE(worker.Crc(), quint32(crc32(0, reinterpret_cast<const Bytef *>(data.constData()), uInt(data.size()))));
        QCOMPARE(ReadFile(source), gz);
    }

    // The decoders read ahead in 256 KiB chunks and hold a few bytes in their
    // bit buffers: the trailer must be found wherever the chunk edge falls.
    void trailerAtTheReadAheadEdge_data()
    {
        QTest::addColumn<int>("offset");
        // Offsets refer to the deflate data alone, without the header. At -8 the eight trailer
        // bytes end exactly on the 256 KiB mark, at 0 they begin there, and from -7 to -1 the mark
        // cuts through them; -4 parts the CRC from the length.
        for (int offset : {-12, -9, -8, -7, -4, -1, 0, 1, 3, 8, 9})
            QTest::addRow("deflate data ends %+d from the edge", offset) << offset;
    }
    void trailerAtTheReadAheadEdge()
    {
        QFETCH(int, offset);
        const QByteArray data = DataDeflatingTo(256 * 1024 + offset);
        // The extra bytes make sure that the trailer is found from the end of the deflate data and
        // not from the end of the file.
        const QByteArray gz = GzMember(data, Named("edge")) + "junk";
        QVERIFY(WriteFile(Path("in.gz"), gz));
        TGUnZipThread worker(Path("in.gz"), m_dir->path(), true, 65536);
        worker.Resume();
        worker.wait();
        QVERIFY(worker.Terminated());
        QCOMPARE(worker.ErrorCode(), 0u);
        QCOMPARE(ReadFile(Path("edge")), data);
    }

    // The low digits agree with the header reader's codes, as in 8 and 0x3008, and 0x3009 covers
    // everything wrong with the trailer. The output column tells how far the unpack got before the
    // error.
    void unzipFailures_data()
    {
        QTest::addColumn<QByteArray>("gz");
        QTest::addColumn<quint32>("code");
        QTest::addColumn<int>("output"); // 0 none, 1 complete, 2 a proper prefix (maybe empty)

        const QByteArray d = Records(50000);
        const QByteArray member = GzMember(d, Named("out.txt"));
        const QByteArray header = GzHeader(Named("out.txt"));
        QByteArray magic = member;
        magic[1] = char(0x8C);
        QTest::newRow("bad magic") << magic << 0x3008u << 0;
        QTest::newRow("not gzip") << QByteArray("01.03.2026\t10.0.0.1\t80\n") << 0x3008u << 0;
        // The header has 18 bytes here. Without the last two, the name has lost its final letter
        // and its terminator.
        QTest::newRow("header cut short") << header.chopped(2) << 0x3004u << 0;
        QByteArray crc = member;
        // The trailer starts eight bytes before the end with the low byte of the CRC; one flipped
        // bit is enough.
        crc[crc.size() - 8] = char(crc.at(crc.size() - 8) ^ 1);
        QTest::newRow("CRC changed") << crc << 0x3009u << 1;
        QByteArray isize = member;
        // The last byte is the highest one of the length. It is 0 for 50000, and setting 0x40
        // makes the trailer claim 1073791824 bytes.
        isize[isize.size() - 1] = char(isize.at(isize.size() - 1) ^ 0x40);
        QTest::newRow("ISIZE changed") << isize << 0x3009u << 1;
        QTest::newRow("last eight bytes zeroed") << member.chopped(8) + QByteArray(8, '\0') << 0x3009u << 1;
        // An incomplete trailer gives the same code as a wrong one, not the code for cut input.
        // The output is complete, because the data is written before the trailer is checked.
        QTest::newRow("trailer cut short") << member.chopped(3) << 0x3009u << 1;
        QTest::newRow("no trailer") << member.chopped(8) << 0x3009u << 1;
        // Keeps the whole header and half of what follows, so the stream breaks off before its
        // final block ends.
        QTest::newRow("deflate cut short")
            << member.left(header.size() + (member.size() - header.size()) / 2) << 0x3004u << 2;
        // BTYPE 11 is reserved: bad deflate data from the first block on.
        QTest::newRow("deflate corrupted") << header + QByteArray(64, '\xFF') << 0x3004u << 2;
    }
    void unzipFailures()
    {
        QFETCH(QByteArray, gz);
        QFETCH(quint32, code);
        QFETCH(int, output);
        const QByteArray d = Records(50000);
        QVERIFY(WriteFile(Path("in.gz"), gz));
        // The old time and the read-only flag mark the source. A successful unpack would copy both
        // to the output, and the last checks of this case make sure that a failed one does not.
        QCOMPARE(SetFileModTime(Path("in.gz"), OldTime), 0);
        QCOMPARE(SetFileAttr(Path("in.gz"), FileAttr::ReadOnly), 0);

        TGUnZipThread worker(Path("in.gz"), m_dir->path(), true, Block);
        worker.Resume();
        worker.wait();
        QVERIFY(worker.Terminated());
        QCOMPARE(worker.ErrorCode(), code);
        const QString out = Path("out.txt");
        // If the header is already bad, the output file must not even be created.
        QCOMPARE(FileFound(out), output != 0);
        if (output == 0)
            return;
        const QByteArray got = ReadFile(out);
        if (output == 1)
            QCOMPARE(got, d);
        else
            QVERIFY(got.size() < d.size() && d.startsWith(got));
        // A failed unpack keeps the output's own time and attributes.
        QVERIFY(GetFileModTime(out) != OldTime);
        QCOMPARE(GetFileAttr(out) & FileAttr::ReadOnly, 0u);
    }

    void unzipCaps_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<quint64>("maxOutput");
        QTest::addColumn<qint64>("freeBytes"); // -1: the disk cannot tell
        QTest::addColumn<quint64>("margin");
        QTest::addColumn<quint32>("code");

        // A bomb in small: 4 MiB of zeros pack into a few KiB.
        const QByteArray zeros(4 << 20, '\0');
        // The cap is 262144 bytes against 4194304 bytes of data, with no margin and an unknown
        // amount of free space, so only the cap can stop the unpack.
        QTest::newRow("bomb over the size cap") << zeros << quint64(256 << 10) << qint64(-1) << quint64(0) << 0x300Au;
        QTest::newRow("one byte over the size cap")
            << zeros.left(100000) << quint64(99999) << qint64(-1) << quint64(0) << 0x300Au;
        // Together with the row before, this fixes the limit as inclusive: 100000 bytes pass a cap
        // of 100000 and fail one of 99999.
        QTest::newRow("exactly the size cap")
            << zeros.left(100000) << quint64(100000) << qint64(-1) << quint64(0) << 0u;
        // There are 265536 bytes free and 65536 must remain, which leaves room for 200000 of the
        // 300000 bytes. The size cap of 2^40 is far out of reach.
        QTest::newRow("would come within the margin of a full disk")
            << zeros.left(300000) << (quint64(1) << 40) << qint64((64 << 10) + 200000) << quint64(64 << 10) << 0x300Bu;
        // After 300000 bytes exactly the margin of 65536 is left, and that is still allowed.
        QTest::newRow("room enough beside the margin")
            << zeros.left(300000) << (quint64(1) << 40) << qint64((64 << 10) + 300000) << quint64(64 << 10) << 0u;
    }
    void unzipCaps()
    {
        QFETCH(QByteArray, data);
        QFETCH(quint64, maxOutput);
        QFETCH(qint64, freeBytes);
        QFETCH(quint64, margin);
        QFETCH(quint32, code);
        QVERIFY(WriteFile(Path("in.gz"), GzMember(data, Named("out.txt"))));
        QStringList asked;
        // The disk fills as the output grows.
        SetFreeDiskBytesOverride([&](const QString &path) {
            asked << path;
            // Subtracts what the output already takes on the disk, so the answer shrinks from one
            // question to the next. A negative value is passed on unchanged as "unknown".
            return freeBytes < 0 ? freeBytes : freeBytes - QFileInfo(Path("out.txt")).size();
        });
        TGUnZipThread worker(Path("in.gz"), m_dir->path(), true, Block);
        // The defaults, 4 GiB of output and 64 MiB of margin, are checked before the row's own
        // limits replace them.
        QCOMPARE(worker.MaxOutputBytes(), quint64(4) << 30);
        QCOMPARE(worker.DiskMargin(), quint64(64) << 20);
        worker.SetMaxOutputBytes(maxOutput);
        worker.SetDiskMargin(margin);
        worker.Resume();
        worker.wait();
        QVERIFY(worker.Terminated());
        // The callback holds references to locals of this function, so it is removed before the
        // checks below, any of which may return early.
        SetFreeDiskBytesOverride({});
        QCOMPARE(worker.ErrorCode(), code);
        QVERIFY(!asked.isEmpty());
        // The question is about the target folder, not about the output file, which need not exist
        // yet.
        QCOMPARE(asked.first(), m_dir->path() + "/");
        // The cap also holds for the byte count of a stopped run: the count must not include a
        // block that went over it.
        QVERIFY(worker.BytesDone() <= maxOutput);
        if (code == 0) {
            QCOMPARE(ReadFile(Path("out.txt")), data);
        } else {
            // Nothing of a capped unpack stays on the disk.
            QVERIFY(!QFile::exists(Path("out.txt")));
            QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files), QStringList{"in.gz"});
        }
    }

    void freeDiskBytesOfARealFolder()
    {
        const qint64 free = FreeDiskBytes(m_dir->path());
        QVERIFY(free > 0);
        // A file not made yet is measured by its folder.
        QVERIFY(FreeDiskBytes(Path("not-yet")) > 0);
    }

    void outputNameFromTheOwner_data()
    {
        // The stored names cover an ordinary one, one that belongs to a file already in the
        // folder, and one that differs from the owner's name only in case.
        QTest::addColumn<QByteArray>("stored");
        QTest::newRow("report.txt") << QByteArray("report.txt");
        QTest::newRow("default.css") << QByteArray("default.css");
        QTest::newRow("KVTQUELT") << QByteArray("KVTQUELT");
    }
    void outputNameFromTheOwner()
    {
        QFETCH(QByteArray, stored);
        const QByteArray d = Records(5000);
        QVERIFY(WriteFile(Path("kvtquelt.gz"), GzMember(d, Named(stored))));
        // An unpack that followed the stored name default.css would overwrite this file.
        QVERIFY(WriteFile(Path("default.css"), "kept"));

        TGUnZipThread worker(Path("kvtquelt.gz"), m_dir->path(), true, Block);
        // Takes precedence over both the stored name and the source's name, and is set before the
        // worker starts.
        worker.SetOutputName("kvtquelt");
        worker.Resume();
        worker.wait();
        QVERIFY(worker.Terminated());
        QCOMPARE(worker.ErrorCode(), 0u);
        QCOMPARE(ReadFile(Path("kvtquelt")), d);
        QCOMPARE(ReadFile(Path("default.css")), QByteArray("kept"));
        QStringList files = QDir(m_dir->path()).entryList(QDir::Files);
        // Puts the names in a fixed order, so the comparison does not depend on how the folder is
        // listed.
        files.sort();
        QCOMPARE(files, (QStringList{"default.css", "kvtquelt", "kvtquelt.gz"}));

        // Without a name from the owner the header's name still decides.
        QCOMPARE(TGUnZipThread::OutputPath("/d", QString(), stored, "/s/kvtquelt.gz"), "/d/" + QString(stored));
        // The owner's name stays inside the folder too.
        QCOMPARE(TGUnZipThread::OutputPath("/d", "../x/kvtquelt", stored, "/s/kvtquelt.gz"), QString("/d/kvtquelt"));
    }

    void progress_data()
    {
        QTest::addColumn<TWorker>("kind");
        QTest::addColumn<int>("size");
        QTest::addColumn<QList<quint32>>("counts");

        // The run ends with the first count below the block size. 8292 bytes give 4096, 4096 and
        // 100, while 12288 bytes fill three blocks and need a closing 0. An empty file reports a
        // single 0.
        for (TWorker kind : {TWorker::Copy, TWorker::GUnZip}) {
            const char *k = kind == TWorker::Copy ? "copy" : "gunzip";
            QTest::addRow("%s, exact multiple", k) << kind << int(3 * Block) << QList<quint32>{Block, Block, Block, 0};
            QTest::addRow("%s, remainder", k) << kind << int(2 * Block + 100) << QList<quint32>{Block, Block, 100};
            QTest::addRow("%s, one byte short", k) << kind << int(Block - 1) << QList<quint32>{Block - 1};
            QTest::addRow("%s, empty", k) << kind << 0 << QList<quint32>{0};
        }
    }
    void progress()
    {
        QFETCH(TWorker, kind);
        QFETCH(int, size);
        QFETCH(QList<quint32>, counts);
        const QByteArray data = Records(size);
        const QString source = Path("in.gz");
        QVERIFY(WriteFile(source, kind == TWorker::Copy ? data : GzMember(data, Named("out.txt"))));
        auto worker = MakeWorker(kind, source, Path("out.txt"), Block);
        // An unpack needs the folder instead of the file path, so the first worker is replaced
        // before it was ever resumed.
        if (kind == TWorker::GUnZip)
            worker = MakeWorker(kind, source, m_dir->path(), Block);
        TProgressLog log;
        RunLogged(*worker, log);
        QCOMPARE(worker->ErrorCode(), 0u);
        QCOMPARE(log.counts, counts);
        QVERIFY(log.allOnWorker);
        QCOMPARE(worker->BytesDone(), quint64(size));
        QCOMPARE(ReadFile(Path("out.txt")), data);
    }

    void keepsTimeAndAttributes_data()
    {
        QTest::addColumn<TWorker>("kind");
        QTest::addColumn<bool>("readOnly");
        QTest::newRow("copy") << TWorker::Copy << false;
        QTest::newRow("copy, read-only") << TWorker::Copy << true;
        QTest::newRow("gunzip") << TWorker::GUnZip << false;
        QTest::newRow("gunzip, read-only") << TWorker::GUnZip << true;
    }
    void keepsTimeAndAttributes()
    {
        QFETCH(TWorker, kind);
        QFETCH(bool, readOnly);
        const QByteArray data = Records(3 * Block + 17);
        const QString source = Path("in.gz");
        QVERIFY(WriteFile(source, kind == TWorker::Copy ? data : GzMember(data, Named("out.txt"))));
        QCOMPARE(SetFileModTime(source, OldTime), 0);
        QCOMPARE(SetFileAttr(source, readOnly ? FileAttr::ReadOnly : FileAttr::Archive), 0);
        // An earlier, read-only output is made writable and replaced.
        QVERIFY(WriteFile(Path("out.txt"), QByteArray(10 * Block, 'o')));
        // The old output has 40960 bytes and the new one 12305, so old bytes would remain at the
        // end if the file were not cut.
        QCOMPARE(SetFileAttr(Path("out.txt"), FileAttr::ReadOnly), 0);

        auto worker = MakeWorker(kind, source, kind == TWorker::Copy ? Path("out.txt") : m_dir->path(), Block);
        worker->Resume();
        worker->wait();
        QVERIFY(worker->Terminated());
        QCOMPARE(worker->ErrorCode(), 0u);
        QCOMPARE(ReadFile(Path("out.txt")), data);
        // Compared to the nanosecond; the half second in OldTime would expose a copy that keeps
        // whole seconds only.
        QCOMPARE(GetFileModTime(Path("out.txt")), OldTime);
        QCOMPARE(GetFileAttr(Path("out.txt")), GetFileAttr(source));
        // Equal attributes alone would not show that the source really had the wanted flag; this
        // ties the result to the row.
        QCOMPARE(bool(GetFileAttr(Path("out.txt")) & FileAttr::ReadOnly), readOnly);
    }

    void missingSourceOrEmptyDest_data()
    {
        QTest::addColumn<TWorker>("kind");
        QTest::addColumn<bool>("sourceExists");
        QTest::addColumn<QString>("dest");
        QTest::addColumn<quint32>("code");
        QTest::newRow("copy, missing source") << TWorker::Copy << false << "out" << 0x1002u;
        QTest::newRow("copy, empty destination") << TWorker::Copy << true << "" << 0x1002u;
        QTest::newRow("gunzip, missing source") << TWorker::GUnZip << false << "." << 0x3002u;
        QTest::newRow("gunzip, empty destination") << TWorker::GUnZip << true << "" << 0x3002u;
    }
    void missingSourceOrEmptyDest()
    {
        QFETCH(TWorker, kind);
        QFETCH(bool, sourceExists);
        QFETCH(QString, dest);
        QFETCH(quint32, code);
        const QString source = Path("records.gz");
        if (sourceExists)
            QVERIFY(WriteFile(source, GzMember("abc")));
        // An empty destination is passed on as it is, because Path would turn it into the
        // temporary folder.
        auto worker = MakeWorker(kind, source, dest.isEmpty() ? dest : Path(dest), Block);
        TProgressLog log;
        RunLogged(*worker, log);
        QCOMPARE(worker->ErrorCode(), code);
        QVERIFY(worker->Terminated());
        // The worker gives up before the first block, so the handler must not be called, not even
        // with 0.
        QVERIFY(log.counts.isEmpty());
        // Counts the source alone, or nothing: a refused job leaves no empty output behind.
        QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files).size(), sourceExists ? 1 : 0);
    }

    void sameFileRefused_data()
    {
        QTest::addColumn<TWorker>("kind");
        QTest::addColumn<quint32>("code");
        QTest::newRow("copy onto itself") << TWorker::Copy << 0x1001u;
        QTest::newRow("gunzip onto itself") << TWorker::GUnZip << 0x3001u;
    }
    void sameFileRefused()
    {
        // A source without extension and without FNAME would unpack onto itself.
        QFETCH(TWorker, kind);
        QFETCH(quint32, code);
        const QByteArray gz = GzMember(Records(10000));
        QVERIFY(WriteFile(Path("records"), gz));
        // With neither an extension to remove nor a stored name, the output path is the source
        // path itself.
        auto worker = MakeWorker(kind, Path("records"), kind == TWorker::Copy ? Path("records") : m_dir->path(), Block);
        worker->Resume();
        worker->wait();
        QVERIFY(worker->Terminated());
        QCOMPARE(worker->ErrorCode(), code);
        // The refusal has to come before the output is opened for writing, which would already
        // have emptied the source.
        QCOMPARE(ReadFile(Path("records")), gz);
    }

    // Cancelling in the first call leaves one block in both kinds. A handler that throws leaves
    // nothing from a copy but one block from an unpack, so moving the report before or after the
    // write in either worker would show up here.
    void stopEarly_data()
    {
        QTest::addColumn<TWorker>("kind");
        QTest::addColumn<bool>("cancel"); // else the handler throws
        QTest::addColumn<quint32>("code");
        QTest::addColumn<int>("outSize");
        QTest::newRow("copy, cancelled") << TWorker::Copy << true << 0x1014u << int(Block);
        QTest::newRow("copy, handler throws") << TWorker::Copy << false << 0x1005u << 0;
        QTest::newRow("gunzip, cancelled") << TWorker::GUnZip << true << 0x3014u << int(Block);
        QTest::newRow("gunzip, handler throws") << TWorker::GUnZip << false << 0x3005u << int(Block);
    }
    void stopEarly()
    {
        QFETCH(TWorker, kind);
        QFETCH(bool, cancel);
        QFETCH(quint32, code);
        QFETCH(int, outSize);
        // Five blocks, so a stop in the first call comes well before the data runs out.
        const QByteArray data = Records(5 * Block);
        const QString source = Path("in.gz");
        QVERIFY(WriteFile(source, kind == TWorker::Copy ? data : GzMember(data, Named("out.txt"))));
        auto worker = MakeWorker(kind, source, kind == TWorker::Copy ? Path("out.txt") : m_dir->path(), Block);
        int calls = 0;
        worker->SetOnProgress([&](TCopyThread *sender, quint32) {
            ++calls;
            // The exception is thrown on the worker's thread. It has to end there as an error
            // code, since an exception that leaves a thread ends the program.
            if (!cancel)
                throw std::runtime_error("handler failed");
            sender->Cancelled = true;
        });
        worker->Resume();
        worker->wait();
        QVERIFY(worker->Terminated());
        QCOMPARE(worker->ErrorCode(), code);
        // After a stop there is no closing report.
        QCOMPARE(calls, 1);
        QCOMPARE(ReadFile(Path("out.txt")), data.left(outSize)); // the partial output stays
    }

    void startsAtOnceAndDeleteWaits()
    {
        const QByteArray data = Records(200000);
        QVERIFY(WriteFile(Path("in.gz"), GzMember(data, Named("out.txt"))));
        // With false as third argument the worker starts by itself, so there is no Resume.
        auto worker = std::make_unique<TGUnZipThread>(Path("in.gz"), m_dir->path(), false, Block);
        worker.reset(); // waits for the unpack to end
        QCOMPARE(ReadFile(Path("out.txt")), data);
    }

    void fileHelpers()
    {
        QVERIFY(WriteFile(Path("f"), "x"));
        QVERIFY(FileFound(Path("f")));
        // A folder counts as found, not only a regular file.
        QVERIFY(FileFound(m_dir->path()));
        QVERIFY(!FileFound(Path("missing")));
        QVERIFY(!FileFound(QString()));

        // 0 means that there is no time to give, both for a missing path and for a folder.
        QCOMPARE(GetFileModTime(Path("missing")), TFileTime(0));
        QCOMPARE(GetFileModTime(m_dir->path()), TFileTime(0));
        QCOMPARE(SetFileModTime(Path("f"), OldTime), 0);
        QCOMPARE(GetFileModTime(Path("f")), OldTime);
        // Failures come back as an errno value, with 0 for success.
        QCOMPARE(SetFileModTime(Path("missing"), OldTime), ENOENT);
        QVERIFY(!FileFound(Path("missing"))); // the open must not create it

        QCOMPARE(GetFileAttr(Path("missing")), FileAttr::Invalid);
        QCOMPARE(GetFileAttr(m_dir->path()) & FileAttr::Directory, FileAttr::Directory);
        QCOMPARE(GetFileAttr(Path("f")), FileAttr::Archive);
        QCOMPARE(SetFileAttr(Path("f"), FileAttr::ReadOnly | FileAttr::Archive), 0);
        QCOMPARE(GetFileAttr(Path("f")), FileAttr::Archive | FileAttr::ReadOnly);
        // Read-only takes the write permission from owner, group and others alike.
        QCOMPARE(QFile::permissions(Path("f")) & (QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther),
                 QFile::Permissions());
        QCOMPARE(SetFileAttr(Path("f"), FileAttr::Archive), 0);
        QCOMPARE(GetFileAttr(Path("f")), FileAttr::Archive);
        QVERIFY(SetFileAttr(Path("missing"), FileAttr::Archive) != 0);
        // The value that reports a missing file is refused as an attribute to set, and the file
        // keeps what it had.
        QVERIFY(SetFileAttr(Path("f"), FileAttr::Invalid) != 0);
        QCOMPARE(GetFileAttr(Path("f")), FileAttr::Archive);
    }

    void dateTimeToFileTime_data()
    {
        // The input counts days from 1899-12-30, with the time of day as fraction; the result
        // counts nanoseconds from 1970. Day 25569 is 1970-01-01, and 36892 - 25569 = 11323 days of
        // 86400 seconds make 978307200 seconds.
        QTest::addColumn<double>("dateTime");
        QTest::addColumn<qint64>("fileTime");
        constexpr qint64 s = 1000000000;
        QTest::newRow("1970-01-01") << 25569.0 << qint64(0);
        QTest::newRow("1970-01-01 12:00") << 25569.5 << 43200 * s;
        QTest::newRow("2001-01-01") << 36892.0 << 978307200 * s;
        // Dates before 1970 give negative results and are not treated as errors.
        QTest::newRow("1899-12-30") << 0.0 << -2209161600 * s;
        // 0.2504 seconds become 250 ms. A double of this size cannot hold nanoseconds, so the
        // digits below a millisecond are rounded away.
        QTest::newRow("to the millisecond") << 25569.0 + 0.2504 / 86400 << 250000000LL;
        // A billion days are about 8.6e22 ns, far beyond a 64-bit integer. Such input gives 0, the
        // same value as 1970-01-01 itself.
        QTest::newRow("too far") << 1e9 << qint64(0);
        QTest::newRow("not a number") << qQNaN() << qint64(0);
    }
    void dateTimeToFileTime()
    {
        QFETCH(double, dateTime);
        QFETCH(qint64, fileTime);
        QCOMPARE(DateTimeToFileTime(dateTime), fileTime);
    }
};

// Runs with a QCoreApplication, so no display is needed. The moc include after it is required
// because the Q_OBJECT class is defined in a source file, not in a header.
QTEST_GUILESS_MAIN(TestFileTools)
#include "tst_filetools.moc"
