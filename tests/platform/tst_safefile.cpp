/*
 * Exercises replacing files whole and reading them with a size limit, on real files, links, FIFOs
 * and folders in a temporary folder. A replacement either succeeds completely or leaves the old
 * file and no stray temporary beside it, which the tests prove by injecting write faults and
 * listing the folder afterwards. ReplaceFile swaps a symlink for a plain file, while
 * ReplaceFileThroughLink keeps the link and writes to its target. Reading accepts regular files
 * and refuses other kinds without blocking on them.
 */
#include "common/failingwrites.h"
#include "common/testenv.h"
#include "platform/safefile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {
const QByteArray kOld = "[Options]\r\nProfileDefault=home\r\n";
// 32 bytes repeated 3000 times make 96000, against the 32 of kOld, so a partly written file cannot
// be mistaken for either.
const QByteArray kNew = QByteArray("[Options]\r\nProfileDefault=work\r\n").repeated(3000);

mode_t ModeOf(const QString &path)
{
    struct stat st {};
    // lstat looks at the link itself, not at what it leads to. 0 stands for a missing path and
    // matches no file type, so S_ISREG and S_ISLNK are false for it.
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode : 0;
}
} // namespace

class TestSafeFile : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;

    QString Path(const char *name) const { return dir_.filePath(QLatin1String(name)); }
    // Every name in the folder, hidden temporaries included.
    QStringList Entries() const
    {
        // System brings in FIFOs and dangling links, which a plain listing leaves out.
        return QDir(dir_.path())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    }

private slots:
    void initTestCase() { testenv::PrepareHome(); }
    // Empties the folder before each data row, so the tests can compare Entries() with an exact
    // list.
    void init()
    {
        for (const QString &e : Entries()) {
            const QString p = dir_.filePath(e);
            // Removing as a file is tried first: it unlinks a link to a folder, where a recursive
            // removal could empty the folder behind it. A real folder makes it fail and goes the
            // other way.
            if (!QFile::remove(p))
                QDir(p).removeRecursively();
        }
    }

    void failedStepKeepsTheOldFile_data()
    {
        QTest::addColumn<int>("fault");
        for (TWriteFault f : {TWriteFault::Write, TWriteFault::ShortWrite, TWriteFault::ZeroWrite, TWriteFault::Fsync,
                              TWriteFault::Size, TWriteFault::Close, TWriteFault::Rename})
            QTest::newRow(TFailingWrites::Name(f)) << int(f);
    }
    void failedStepKeepsTheOldFile()
    {
        QFETCH(int, fault);
        const QString path = Path("main.ini");
        QVERIFY(testenv::WriteBytes(path, kOld));
        int error = 0;
        {
            // The fault lasts as long as this object, so the inner block ends before the checks
            // read the files back.
            TFailingWrites failing{TWriteFault(fault)};
            QVERIFY(!ReplaceFile(path, kNew, TFileAccess::Default, &error));
            // Not even an empty new file reaches the rename.
            QCOMPARE(TFailingWrites::Renames(), TWriteFault(fault) == TWriteFault::Rename ? 1 : 0);
        }
        // The caller must learn a reason, also for faults such as a zero-length write, where the
        // system call itself reports no error.
        QVERIFY(error != 0);
        QCOMPARE(testenv::ReadBytes(path), kOld);
        // A single name left means the temporary file was removed after the failure.
        QCOMPARE(Entries(), QStringList{QStringLiteral("main.ini")});
    }

    // A cache file does not wait for the disk (a failing sync shows whether it
    // was asked for); it is still replaced whole.
    void cacheReplaceSkipsTheSync()
    {
        const QString path = Path("webblank.htm");
        QVERIFY(testenv::WriteBytes(path, kOld));
        {
            // With every sync failing, success of the Cache call proves that it made none. The
            // Durable call then fails, which proves the fault was active, and the content stays
            // kNew because a failed replacement changes nothing.
            TFailingWrites failing{TWriteFault::Fsync};
            QVERIFY(ReplaceFile(path, kNew, TFileAccess::Default, nullptr, TFileSync::Cache));
            QVERIFY(!ReplaceFile(path, kOld, TFileAccess::Default, nullptr, TFileSync::Durable));
        }
        QCOMPARE(testenv::ReadBytes(path), kNew);
        QCOMPARE(Entries(), QStringList{QStringLiteral("webblank.htm")});
    }

    void replaceWritesEveryByte()
    {
        const QString path = Path("p.kpf");
        QVERIFY(testenv::WriteBytes(path, kOld));
        QVERIFY(ReplaceFile(path, kNew, TFileAccess::OwnerOnly));
        QCOMPARE(testenv::ReadBytes(path), kNew);
        // OwnerOnly sets the mode itself; the mode of the file being replaced does not carry over.
        QCOMPARE(ModeOf(path) & 0777, mode_t(0600));
        // Empty content is a valid replacement and gives a file of size 0, not an error.
        QVERIFY(ReplaceFile(path, QByteArray()));
        QCOMPARE(QFileInfo(path).size(), 0);
        QCOMPARE(Entries(), QStringList{QStringLiteral("p.kpf")});
    }

    void replaceKeepsTheOwnersMode()
    {
        const QString path = Path("main.ini");
        QVERIFY(testenv::WriteBytes(path, kOld));
        // 0640 is neither the private 0600 nor the common default 0644, so finding it afterwards
        // points to the old file as its source.
        QVERIFY(::chmod(QFile::encodeName(path).constData(), 0640) == 0);
        QVERIFY(ReplaceFile(path, kNew));
        QCOMPARE(ModeOf(path) & 0777, mode_t(0640));
    }

    void symlinkIsReplacedNotFollowed()
    {
        const QString target = Path("elsewhere");
        const QString link = Path("main.ini");
        QVERIFY(testenv::WriteBytes(target, kOld));
        QVERIFY(QFile::link(target, link));
        QVERIFY(ReplaceFile(link, kNew));
        // ModeOf does not follow links, so a regular file here means that the link itself was
        // replaced.
        QVERIFY(S_ISREG(ModeOf(link)));
        QCOMPARE(testenv::ReadBytes(link), kNew);
        QCOMPARE(testenv::ReadBytes(target), kOld);
    }

    // Settings kept as a link (a dotfile manager's): written through to the
    // target, which must be the user's own plain file; the link stays.
    void writeThroughLink_data()
    {
        QTest::addColumn<QString>("target"); // "file", "chain", "dangling", "folder", "fifo", "foreign"
        QTest::addColumn<int>("error");      // 0: written
        QTest::newRow("own file") << "file" << 0;
        QTest::newRow("link to a link") << "chain" << 0;
        // A link whose target is missing is an error; the target is not created, which the
        // unchanged folder listing confirms.
        QTest::newRow("dangling") << "dangling" << ENOENT;
        QTest::newRow("folder") << "folder" << EPERM;
        QTest::newRow("fifo") << "fifo" << EPERM;
        QTest::newRow("another user's file") << "foreign" << EPERM;
    }
    void writeThroughLink()
    {
        QFETCH(QString, target);
        QFETCH(int, error);
        const QString real = Path("real.ini");
        const QString link = Path("main.ini");
        if (target == QLatin1String("file") || target == QLatin1String("chain") || target == QLatin1String("foreign"))
            QVERIFY(testenv::WriteBytes(real, kOld));
        else if (target == QLatin1String("folder"))
            QVERIFY(QDir().mkpath(real));
        else if (target == QLatin1String("fifo"))
            QVERIFY(::mkfifo(QFile::encodeName(real).constData(), 0600) == 0);
        if (target == QLatin1String("foreign")) {
            // Only root may give files away. The new owner then differs from the effective user,
            // which is what the refusal depends on.
            if (::geteuid() != 0)
                QSKIP("giving a file to another user needs root");
            QVERIFY(::chown(QFile::encodeName(real).constData(), 65534, 65534) == 0);
        }
        if (target == QLatin1String("chain")) {
            // Gives main.ini -> middle -> real.ini, so following a single step would reach another
            // link instead of the file.
            QVERIFY(QFile::link(real, Path("middle")));
            QVERIFY(QFile::link(Path("middle"), link));
        } else {
            QVERIFY(QFile::link(real, link));
        }
        // Taken after the setup, links included: the same list afterwards shows that no temporary
        // was left and no target appeared.
        const QStringList before = Entries();
        int got = 0;
        QCOMPARE(ReplaceFileThroughLink(link, kNew, TFileAccess::Default, &got), error == 0);
        QCOMPARE(got, error);
        QVERIFY(S_ISLNK(ModeOf(link)));
        QCOMPARE(Entries(), before);
        // Content is compared where there is a plain file to read; the folder, FIFO and dangling
        // rows have none.
        if (error == 0)
            QCOMPARE(testenv::ReadBytes(real), kNew);
        else if (target == QLatin1String("foreign"))
            QCOMPARE(testenv::ReadBytes(real), kOld);
    }

    void fifoIsReplacedWithoutOpening()
    {
        // Opening a FIFO for writing would block until a reader comes.
        const QString path = Path("webblank.htm");
        QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
        QVERIFY(ReplaceFile(path, kOld));
        QCOMPARE(testenv::ReadBytes(path), kOld);
    }

    void folderInThePlaceFails()
    {
        const QString path = Path("main.ini");
        // The folder is not empty, so it cannot give way to a file; its content must survive and
        // the temporary must go.
        QVERIFY(QDir().mkpath(path + QStringLiteral("/inside")));
        QVERIFY(!ReplaceFile(path, kNew));
        QVERIFY(QFileInfo(path + QStringLiteral("/inside")).isDir());
        QCOMPARE(Entries(), QStringList{QStringLiteral("main.ini")});
    }

    void missingFolderFails()
    {
        int error = 0;
        QVERIFY(!ReplaceFile(Path("no-such-folder/main.ini"), kNew, TFileAccess::Default, &error));
        QCOMPARE(error, ENOENT);
    }

    void readRegularFile_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<qint64>("cap");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("truncated");
        QTest::addColumn<bool>("noFollow");
        const int ok = int(TReadStatus::Ok);
        const int notRegular = int(TReadStatus::NotRegular);
        const int missing = int(TReadStatus::Missing);
        QTest::newRow("file") << "file" << qint64(1000) << ok << kOld << false << false;
        // A cap of exactly the file's 32 bytes is not a cut, so the reader must tell "full" from
        // "more to come".
        QTest::newRow("file at the cap") << "file" << qint64(kOld.size()) << ok << kOld << false << false;
        // Nine bytes of kOld are "[Options]". The status stays Ok and the truncated flag alone
        // reports the cut.
        QTest::newRow("file over the cap") << "file" << qint64(9) << ok << kOld.left(9) << true << false;
        QTest::newRow("empty file") << "empty" << qint64(10) << ok << QByteArray() << false << false;
        QTest::newRow("symlink to a file") << "link" << qint64(1000) << ok << kOld << false << false;
        QTest::newRow("missing") << "missing" << qint64(10) << missing << QByteArray() << false << false;
        QTest::newRow("dangling symlink") << "dangling" << qint64(10) << missing << QByteArray() << false << false;
        QTest::newRow("folder") << "folder" << qint64(10) << notRegular << QByteArray() << false << false;
        QTest::newRow("fifo") << "fifo" << qint64(10) << notRegular << QByteArray() << false << false;
        // The kind of file must decide before any reading: /dev/zero would fill any cap and look
        // like a good file.
        QTest::newRow("device without end")
            << "/dev/zero" << qint64(10) << notRegular << QByteArray() << false << false;
        QTest::newRow("null device") << "/dev/null" << qint64(10) << notRegular << QByteArray() << false << false;
        // Not following: a symlink is refused whatever it leads to.
        QTest::newRow("file, not following") << "file" << qint64(1000) << ok << kOld << false << true;
        QTest::newRow("symlink, not following")
            << "link" << qint64(1000) << notRegular << QByteArray() << false << true;
        // The link itself exists, so without following it is "not regular", where the following
        // read above says "missing".
        QTest::newRow("dangling, not following")
            << "dangling" << qint64(10) << notRegular << QByteArray() << false << true;
    }
    void readRegularFile()
    {
        QFETCH(QString, kind);
        QFETCH(qint64, cap);
        QFETCH(int, status);
        QFETCH(QByteArray, bytes);
        QFETCH(bool, truncated);
        QFETCH(bool, noFollow);
        QString path = Path("x");
        const QByteArray p = QFile::encodeName(path);
        if (kind == u"file")
            QVERIFY(testenv::WriteBytes(path, kOld));
        else if (kind == u"empty")
            QVERIFY(testenv::WriteBytes(path, QByteArray()));
        else if (kind == u"link")
            QVERIFY(testenv::WriteBytes(Path("t"), kOld) && QFile::link(Path("t"), path));
        else if (kind == u"dangling")
            QVERIFY(QFile::link(Path("nowhere"), path));
        else if (kind == u"folder")
            QVERIFY(QDir().mkdir(path));
        else if (kind == u"fifo")
            QVERIFY(::mkfifo(p.constData(), 0600) == 0); // would block a plain open for ever
        else if (kind.startsWith(u'/'))
            path = kind;
        const TReadResult r = ReadRegularFile(path, cap, noFollow);
        QCOMPARE(int(r.Status), status);
        QCOMPARE(r.Bytes, bytes);
        QCOMPARE(r.Truncated, truncated);
        // All or nothing: a cut file is no file.
        QByteArray whole = "stale";
        // Cut content counts as failure here: the 9 byte cap gives Ok from ReadRegularFile but
        // false from the capped variant.
        const bool all = status == int(TReadStatus::Ok) && !truncated;
        QCOMPARE(ReadRegularFileCapped(path, cap, whole, noFollow), all);
        // On failure the "stale" bytes must be cleared, so a caller that ignores the result does
        // not use old data.
        QCOMPARE(whole, all ? bytes : QByteArray());
        // This check follows links, so "link" counts and "dangling" does not, whatever noFollow is
        // in the row. PathEntryExists below looks at the name itself, so a dangling link is
        // present for it.
        QCOMPARE(RegularFileExists(path), kind == u"file" || kind == u"empty" || kind == u"link");
        QCOMPARE(PathEntryExists(path), kind != u"missing");
    }
};

QTEST_GUILESS_MAIN(TestSafeFile)
#include "tst_safefile.moc"
