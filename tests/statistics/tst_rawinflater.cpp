// The inflate back ends: ISA-L is loaded at the first inflater that asks for
// it, and zlib stands in when it cannot be loaded.
#include "common/rawdeflate.h"
#include "common/testenv.h"
#include "statistics/rawinflater.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <zlib.h>

namespace {
// Checks which inflate back end is chosen and that each one unpacks the same data. A look at the
// process's memory map shows whether the ISA-L library is loaded, first before and then after an
// inflater asks for it. The table then names good, missing and wrong library files, and the
// inflater made for each row must report the expected back end. That inflater also has to unpack a
// generated sample, stop at the end of the stream and compute the same CRC as zlib. The library
// name is shared by the whole process, so it is put back after each test.
bool Mapped(const char *library)
{
    return testenv::ReadBytes(QStringLiteral("/proc/self/maps")).contains(library);
}

QByteArray Sample()
{
    QByteArray data;
    for (int i = 0; i < 20000; ++i)
        data += "2024-03-" + QByteArray::number(1 + i % 28) + "\t10.0.0." + QByteArray::number(i % 250) + "\t" +
                QByteArray::number(i * 7919 % 100003) + "\n";
    return data;
}

// Everything inflater gives for stream, fed in small pieces; "!" and what
// was made when it fails. The bytes after the stream are counted in unused.
QByteArray InflateAll(TRawInflater &inflater, const QByteArray &stream, quint32 &unused)
{
    QByteArray out;
    char buffer[1000];
    for (qsizetype at = 0; at < stream.size(); at += 777) {
        const quint32 piece = quint32(qMin<qsizetype>(777, stream.size() - at));
        inflater.SetInput(stream.constData() + at, piece);
        for (;;) {
            quint32 produced = 0;
            const TRawInflater::Status st = inflater.Inflate(buffer, sizeof buffer, produced);
            out.append(buffer, produced);
            if (st == TRawInflater::Status::Error)
                return "!" + out;
            if (st == TRawInflater::Status::End) {
                // What is left of the current piece plus what was never fed. With 1560 bytes and a
                // stream ending at 1552, the end falls in the piece at 777: 2 bytes left there and
                // 1560 - 777 - 777 = 6 beyond make 8.
                unused = inflater.Unused() + quint32(stream.size() - at - piece);
                return out;
            }
            // Both conditions are needed: with the input used up, a full buffer may still leave
            // output waiting inside the inflater.
            if (produced == 0 && inflater.AvailIn() == 0)
                break;
        }
    }
    // The input ran out before the end of the stream was reported, which counts as a failure.
    return "!" + out;
}
} // namespace

class TestRawInflater : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;

private slots:
    void initTestCase()
    {
        testenv::PrepareHome();
        QVERIFY(dir_.isValid());
    }
    void cleanup() { SetIsalLibraryFile("libisal.so.2"); }

    // Runs first: nothing has been unpacked yet.
    void isalLoadedAtTheFirstInflater()
    {
        if (!IsalInflateBuiltIn())
            QSKIP("built without ISA-L");
        // Qt Test runs the slots in the order they are declared, so a test placed above this one
        // that makes an ISA-L inflater would break this check.
        QVERIFY(!Mapped("libisal"));
        const std::unique_ptr<TRawInflater> inflater = MakeRawInflater(TInflateBackend::Isal);
        QVERIFY(inflater);
        QCOMPARE(inflater->Backend(), TInflateBackend::Isal);
        QVERIFY(Mapped("libisal"));
    }

    void backEnds_data()
    {
        QTest::addColumn<QByteArray>("isalFile"); // the ISA-L library file to load
        QTest::addColumn<int>("asked");
        QTest::addColumn<int>("expected");
        const int isal = int(TInflateBackend::Isal);
        const int zlib = int(TInflateBackend::Zlib);
        QTest::newRow("zlib asked") << QByteArray("libisal.so.2") << zlib << zlib;
        QTest::newRow("ISA-L asked") << QByteArray("libisal.so.2") << isal << (IsalInflateBuiltIn() ? isal : zlib);
        QTest::newRow("ISA-L missing") << QByteArray("libisal-missing.so.2") << isal << zlib;
        // This file is a real library but not the one wanted, so being able to load it must not be
        // enough.
        QTest::newRow("not ISA-L") << QByteArray("libz.so.1") << isal << zlib;
        // "<text>" is only a marker; backEnds() swaps it for the path of a text file it writes.
        QTest::newRow("not a library") << QByteArray("<text>") << isal << zlib;
    }
    void backEnds()
    {
        QFETCH(QByteArray, isalFile);
        QFETCH(int, asked);
        QFETCH(int, expected);
        if (isalFile == "<text>") {
            isalFile = QFile::encodeName(dir_.filePath(QStringLiteral("libisal.so.2")));
            QVERIFY(testenv::WriteBytes(dir_.filePath(QStringLiteral("libisal.so.2")), "not a library\n"));
        }
        SetIsalLibraryFile(isalFile);
        const std::unique_ptr<TRawInflater> inflater = MakeRawInflater(TInflateBackend(asked));
        QVERIFY(inflater);
        QCOMPARE(int(inflater->Backend()), expected);

        const QByteArray data = Sample();
        // The eight extra bytes must be neither unpacked nor lost: the inflater has to report them
        // as unused.
        const QByteArray stream = RawDeflate(data, 9) + "TRAILER!";
        quint32 unused = 0;
        QCOMPARE(InflateAll(*inflater, stream, unused), data);
        QCOMPARE(unused, 8u);
        const quint32 crc = quint32(crc32_z(0, reinterpret_cast<const Bytef *>(data.constData()), data.size()));
        QCOMPARE(inflater->Crc32(0, data.constData(), quint32(data.size())), crc);
        // In two parts, as the worker feeds it.
        const quint32 half = quint32(data.size() / 2);
        // The first result seeds the second call, and the second length is the size minus half, so
        // an odd size loses no byte.
        QCOMPARE(inflater->Crc32(inflater->Crc32(0, data.constData(), half), data.constData() + half,
                                 quint32(data.size()) - half),
                 crc);
    }
};

QTEST_MAIN(TestRawInflater)
#include "tst_rawinflater.moc"
