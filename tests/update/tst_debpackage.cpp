// The package's own version, read by the program from the .deb: packages as
// dpkg-deb makes them with each compression, the demo package, and broken
// or hostile files that must give no version without costing much.
#include "common/testenv.h"
#include "common/updatefixture.h"
#include "update/debpackage.h"
#include "update/updatepackage.h"

#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <unistd.h>

#include <zlib.h>

namespace {
// An ar member is a 60-byte header (name 16, date 12, owner 6, group 6, mode 8, size 10, then a
// backquote and a line end) followed by the data. A claimedSize of 0 or more is stated in the
// header instead of the real size, while the padding still follows the real data.
QByteArray ArMember(const QByteArray &name, const QByteArray &data, qint64 claimedSize = -1)
{
    QByteArray h = name.leftJustified(16, ' ') + QByteArray("0").leftJustified(12, ' ') +
                   QByteArray("0").leftJustified(6, ' ') + QByteArray("0").leftJustified(6, ' ') +
                   QByteArray("100644").leftJustified(8, ' ') +
                   QByteArray::number(claimedSize >= 0 ? claimedSize : data.size()).leftJustified(10, ' ') + "`\n";
    // Members start at even offsets, so data of odd length gets one more line end, which the size
    // field does not count.
    return h + data + (data.size() % 2 ? "\n" : "");
}

QByteArray Gzip(const QByteArray &data)
{
    z_stream z{};
    // Adding 16 to MAX_WBITS asks zlib for a gzip header and trailer; MAX_WBITS alone would give a
    // zlib stream.
    deflateInit2(&z, 9, Z_DEFLATED, 16 + MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
    // deflateBound needs the initialised stream and gives the worst-case length, so a single
    // deflate call with Z_FINISH has room for all the output.
    QByteArray out(int(deflateBound(&z, uLong(data.size()))), Qt::Uninitialized);
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    z.avail_in = uInt(data.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.truncate(qsizetype(z.total_out));
    deflateEnd(&z);
    return out;
}

// One tar member: a ustar header and the data padded to 512 bytes.
QByteArray TarMember(const QByteArray &name, const QByteArray &data, char type = '0')
{
    QByteArray h(512, '\0');
    // The name field ends at 100 bytes, so a longer name is cut there instead of running into the
    // mode field.
    memcpy(h.data(), name.constData(), size_t(std::min<qsizetype>(name.size(), 100)));
    // Seven octal digits; the eighth byte of the field keeps the NUL from the fill above.
    memcpy(h.data() + 100, "0000644", 7);
    memcpy(h.data() + 108, "0000000", 7);
    memcpy(h.data() + 116, "0000000", 7);
    // The size is written as eleven octal digits: 43 bytes of data become 00000000053.
    const QByteArray size = QByteArray::number(data.size(), 8).rightJustified(11, '0');
    memcpy(h.data() + 124, size.constData(), 11);
    memcpy(h.data() + 136, "00000000000", 11);
    h[156] = type;
    // Magic and version are eight bytes with a NUL between them. The literal is split because a
    // NUL escape followed directly by 00 would be read as one octal escape.
    memcpy(h.data() + 257,
           "ustar\0"
           "00",
           8);
    // The checksum is defined over the header with its own field full of spaces, so this comes
    // after all other fields are set and before the sum.
    memset(h.data() + 148, ' ', 8);
    unsigned sum = 0;
    // Bytes are added as unsigned; where char is signed, a byte of 128 or more would otherwise
    // lower the sum.
    for (const char c : h)
        sum += static_cast<unsigned char>(c);
    const QByteArray check = QByteArray::number(sum, 8).rightJustified(6, '0');
    memcpy(h.data() + 148, check.constData(), 6);
    // The field ends as six digits, this NUL, and at 155 a space left from the memset.
    h[154] = '\0';
    QByteArray padded = data;
    // The outer remainder keeps data that already fills its blocks, or is empty, from getting a
    // whole block of padding: 43 bytes get 469, 512 get none.
    padded.append(QByteArray((512 - data.size() % 512) % 512, '\0'));
    return h + padded;
}

// Members stand in the order dpkg-deb writes them. The control member's name and bytes come
// separately, so a row can pair any suffix with any content; the data member is an empty tar, two
// zero blocks.
QByteArray Deb(const QByteArray &controlMemberName, const QByteArray &controlMember)
{
    return "!<arch>\n" + ArMember("debian-binary", "2.0\n") + ArMember(controlMemberName, controlMember) +
           ArMember("data.tar.gz", Gzip(QByteArray(1024, '\0')));
}

// The folder's header takes bytes 0 to 511, the control file's header 512 to 1023, its text starts
// at 1024, and two zero blocks end the archive. Rows below cut and damage the result by these
// offsets.
QByteArray ControlTar(const QByteArray &control, const QByteArray &name = "./control")
{
    return TarMember("./", {}, '5') + TarMember(name, control) + QByteArray(1024, '\0');
}
} // namespace

// Each _data slot fills the table for the test of the same name, which QtTest runs once per row.
// The first tests read versions out of packages; the later ones work on version strings alone.
class TDebPackageTest : public QObject {
    Q_OBJECT
    QTemporaryDir work_;

private slots:
    void initTestCase()
    {
        testenv::PrepareHome();
        QVERIFY(work_.isValid());
    }

    // The versions differ between rows and carry an epoch, a revision and a tilde, all of which
    // must come back unchanged.
    void madeByDpkgDeb_data()
    {
        QTest::addColumn<QString>("compression");
        QTest::addColumn<QString>("version");
        QTest::newRow("gzip") << "gzip"
                              << "1.1.2.0";
        QTest::newRow("xz") << "xz"
                            << "1:1.1.2.0+test-3";
        QTest::newRow("zstd") << "zstd"
                              << "2.0.0.0";
        QTest::newRow("none") << "none"
                              << "1.1.3.0~rc1";
    }
    // Reads the same package through both overloads, by descriptor and from memory, so the two
    // ways cannot drift apart.
    void madeByDpkgDeb()
    {
        QFETCH(QString, compression);
        QFETCH(QString, version);
        const QString deb = work_.filePath(compression + ".deb");
        QVERIFY(updatefixture::MakeDeb(deb, version, compression));
        const int fd = ::open(QFile::encodeName(deb).constData(), O_RDONLY | O_CLOEXEC);
        QVERIFY(fd >= 0);
        QString error;
        QCOMPARE(DebPackageVersion(fd, &error), version);
        ::close(fd);
        QVERIFY(error.isEmpty());
        QCOMPARE(DebPackageVersion(testenv::ReadBytes(deb)), version);
    }

    void theDemoPackage()
    {
        // The demo package is not made here; it has to be in the build folder before the test
        // runs.
        const QByteArray demo = testenv::ReadBytes(testenv::BinaryDir() + "/update-demo/kvtquelt.deb");
        QCOMPARE(DebPackageVersion(demo), QStringLiteral("1.1.2.0"));
    }

    void handMade_data()
    {
        QTest::addColumn<QByteArray>("package");
        QTest::addColumn<QString>("version"); // empty: none may be read
        const QByteArray control = "Package: x\nVersion: 1.2.3.4\nDescription: y\n";
        QTest::newRow("plain tar") << Deb("control.tar", ControlTar(control)) << "1.2.3.4";
        // GNU ar ends member names with a slash, which must not hide the .gz suffix.
        QTest::newRow("gnu ar name") << Deb("control.tar.gz/", Gzip(ControlTar(control))) << "1.2.3.4";
        QTest::newRow("name without ./") << Deb("control.tar", ControlTar(control, "control")) << "1.2.3.4";
        QTest::newRow("CR LF, lower case")
            << Deb("control.tar", ControlTar("Package: x\r\nversion:   1.2.3.5  \r\n")) << "1.2.3.5";
        // A blank line ends the first paragraph, and only that one describes the package.
        QTest::newRow("version in a later paragraph only")
            << Deb("control.tar", ControlTar("Package: x\n\nVersion: 9.9.9.9\n")) << "";
        // A line that starts with a space continues the field above it, so this is description
        // text and no field.
        QTest::newRow("version only in a continuation")
            << Deb("control.tar", ControlTar("Description: x\n Version: 9.9.9.9\n")) << "";
        QTest::newRow("another file named like it") << Deb("control.tar", ControlTar(control, "./control.bak")) << "";
        QTest::newRow("not an ar archive") << QByteArray("MZ") + QByteArray(1000, 'x') << "";
        QTest::newRow("empty") << QByteArray() << "";
        QTest::newRow("data before control")
            << "!<arch>\n" + ArMember("debian-binary", "2.0\n") + ArMember("data.tar.gz", Gzip("x")) +
                   ArMember("control.tar", ControlTar(control))
            << "";
        QTest::newRow("no debian-binary") << "!<arch>\n" + ArMember("control.tar", ControlTar(control)) << "";
        // Keeps the archive magic, the whole debian-binary member, the control member's header and
        // 700 of its bytes, though that header states 2560.
        QTest::newRow("truncated member") << Deb("control.tar", ControlTar(control)).left(8 + 60 + 4 + 60 + 700) << "";
        // 4 GiB is 4294967296, ten digits that just fill the size field. The cast comes before the
        // shift because the value does not fit an int.
        QTest::newRow("member claims 4 GiB") << "!<arch>\n" + ArMember("debian-binary", "2.0\n") +
                                                    ArMember("control.tar", ControlTar(control), qint64(4) << 30)
                                             << "";
        // A good control file comes first and 40 MiB of zeros after it, so the version is there to
        // be found, yet the size must still refuse the package.
        QTest::newRow("gzip that unpacks past the cap")
            << Deb("control.tar.gz", Gzip(ControlTar(control) + QByteArray(40 << 20, '\0'))) << "";
        QTest::newRow("bad gzip") << Deb("control.tar.gz", QByteArray("\x1f\x8b garbage")) << "";
        // The literal is split because the 7 is a hex digit and would be taken into the escape
        // before it.
        QTest::newRow("bad xz") << Deb("control.tar.xz", QByteArray("\xfd"
                                                                    "7zXZ garbage"))
                                << "";
        QTest::newRow("bad zstd") << Deb("control.tar.zst", QByteArray("\x28\xb5\x2f\xfd garbage")) << "";
        QTest::newRow("unknown compression") << Deb("control.tar.bz2", QByteArray("BZh9")) << "";
        QByteArray badSum = ControlTar(control);
        // Byte 10 of the second header lies behind the NUL that ends the name ./control, so the
        // name still reads the same and only the checksum is off.
        badSum[512 + 10] = 'Z';
        QTest::newRow("tar header checksum") << Deb("control.tar", badSum) << "";
        // The last header promises 43 bytes of control text, but the archive ends right after it.
        QTest::newRow("tar member past the end")
            << Deb("control.tar", TarMember("./", {}, '5') + TarMember("./control", control).left(512)) << "";
    }
    void handMade()
    {
        QFETCH(QByteArray, package);
        QFETCH(QString, version);
        QString error;
        QCOMPARE(DebPackageVersion(package, &error), version);
        // An error text must come exactly when there is no version.
        QCOMPARE(error.isEmpty(), !version.isEmpty());
    }

    // What dpkg adds around the program's own number goes: an epoch up to the colon, and whatever
    // follows a plus, minus or tilde.
    void programVersion_data()
    {
        QTest::addColumn<QString>("package");
        QTest::addColumn<QString>("program");
        QTest::newRow("plain") << "1.1.2.0"
                               << "1.1.2.0";
        QTest::newRow("edition") << "1.1.2.0+demo"
                                 << "1.1.2.0";
        QTest::newRow("epoch and revision") << "2:1.1.2.0-1"
                                            << "1.1.2.0";
        QTest::newRow("tilde") << "1.1.2.0~rc1"
                               << "1.1.2.0";
    }
    void programVersion()
    {
        QFETCH(QString, package);
        QFETCH(QString, program);
        QCOMPARE(ProgramVersionOfPackage(package), program);
    }

    void versions_data()
    {
        QTest::addColumn<QString>("package");
        QTest::addColumn<QString>("announced");
        QTest::addColumn<int>("verdict");
        QTest::newRow("announced and newer") << "1.1.2.0+demo"
                                             << "1.1.2.0" << int(TPackageVerdict::Ready);
        QTest::newRow("two digits") << "1.1.10.0"
                                    << "1.1.10.0" << int(TPackageVerdict::Ready);
        QTest::newRow("older, announced as newer") << "1.1.0.9"
                                                   << "1.1.2.0" << int(TPackageVerdict::NotNewer);
        QTest::newRow("same as ours") << "1.1.1.1"
                                      << "1.1.2.0" << int(TPackageVerdict::NotNewer);
        QTest::newRow("older, announced as itself") << "1.0.0.0"
                                                    << "1.0.0.0" << int(TPackageVerdict::NotNewer);
        QTest::newRow("newer, but not the one announced") << "1.1.3.0"
                                                          << "1.1.2.0" << int(TPackageVerdict::NotAnnounced);
        QTest::newRow("no version") << ""
                                    << "1.1.2.0" << int(TPackageVerdict::NotAnnounced);
        // Equal text on both sides is not enough; it has to be a version as well.
        QTest::newRow("not a version") << "latest"
                                       << "latest" << int(TPackageVerdict::NotAnnounced);
    }
    void versions()
    {
        QFETCH(QString, package);
        QFETCH(QString, announced);
        QFETCH(int, verdict);
        QCOMPARE(int(CompareVersions(package, announced, QStringLiteral("1.1.1.1"))), verdict);
    }

    // Only the first word of the first line counts, whatever follows it.
    void announced_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("version");
        QTest::newRow("line") << "1.1.2.0\r\n"
                              << "1.1.2.0";
        QTest::newRow("with a word after") << "1.1.2.0 beta\r\n9.9.9.9\r\n"
                                           << "1.1.2.0";
        QTest::newRow("empty") << ""
                               << "";
        // Joined from QString pieces, since a plain char literal would end at the NUL and the row
        // would lose its x.
        QTest::newRow("NUL") << QStringLiteral("1.1.2.0") + QChar(0) + QStringLiteral("x") << "1.1.2.0";
    }
    void announced()
    {
        QFETCH(QString, text);
        QFETCH(QString, version);
        QCOMPARE(AnnouncedVersion(text), version);
    }
};

QTEST_GUILESS_MAIN(TDebPackageTest)
#include "tst_debpackage.moc"
