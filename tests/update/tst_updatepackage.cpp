// The downloaded package from the check to the installer: what stands at the
// download's path, the private copy that is checked and handed over, and the
// hand-over that refuses a copy changed since.
#include "common/recordinginstaller.h"
#include "common/testenv.h"
#include "common/updatefixture.h"
#include "update/updatepackage.h"
#include "update/versioncheck.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Puts a real signed package through CheckDownloadedPackage and then HandOverPackage, and looks at
// the disk and at recording installers to see what came of it. initTestCase builds and signs the
// package once into work_ and keeps its bytes in package_ and signature_. init() empties the
// downloads folder before each row, and most tests then write those bytes to the download's path
// and check them. The check makes its copy in an update-* folder below the downloads folder, so
// CopyFolders() shows whether a copy was made, left behind or removed.
class TUpdatePackageTest : public QObject {
    Q_OBJECT
    QTemporaryDir work_;
    QByteArray package_;
    QByteArray signature_;

    QString Downloads() const { return work_.filePath(QStringLiteral("downloads")); }

    // The first version is the one initTestCase builds into the package and the second is lower,
    // so an untouched package comes out Ready. A signature of std::nullopt means none could be
    // had, which is a different case from bytes that fail the check.
    TPackageCheck Check(const QString &file, const std::optional<QByteArray> &signature)
    {
        return CheckDownloadedPackage(file, signature, UpdateCaPem(), QStringLiteral("1.1.2.0"),
                                      QStringLiteral("1.1.1.1"));
    }

    // The hand-over run to its answer: 1 taken, 0 not, -1 no answer.
    static int HandOver(const TPackageCheck &check)
    {
        QObject context;
        int answer = -1;
        // The answer has to arrive through the event loop. If the callback ran inside this call,
        // answer would already be 0 or 1 on return and the method would give -2, which no caller
        // expects, so rows for taken and for refused would both fail.
        HandOverPackage(check, &context, [&answer](bool accepted) { answer = accepted ? 1 : 0; });
        // Never from within.
        if (answer != -1)
            return -2;
        // qWaitFor runs the event loop while it waits; a plain sleep would keep the answer from
        // being delivered.
        if (!QTest::qWaitFor([&answer] { return answer != -1; }, 10000))
            return -1;
        return answer;
    }

    // Gives bare folder names, so callers put Downloads() in front. It finds copies by the
    // update-* pattern alone and would report none if the check named its folders differently.
    QStringList CopyFolders() const
    {
        return QDir(Downloads()).entryList({QStringLiteral("update-*")}, QDir::Dirs | QDir::NoDotAndDotDot);
    }

private slots:
    void initTestCase()
    {
        testenv::PrepareHome();
        // A QVERIFY that fails in initTestCase makes Qt Test skip the test functions, so none of
        // them runs with an empty package_ or signature_.
        QVERIFY(work_.isValid());
        const QString deb = work_.filePath(QStringLiteral("signed.deb"));
        QVERIFY(updatefixture::MakeDeb(deb, QStringLiteral("1.1.2.0")));
        // The signature is a file of its own made over the finished package, so signing has to
        // come after MakeDeb, and the .deb must not be touched afterwards.
        QVERIFY(updatefixture::Sign(deb, updatefixture::CertDir() + QStringLiteral("/codesign"), deb + ".p7s"));
        package_ = testenv::ReadBytes(deb);
        signature_ = testenv::ReadBytes(deb + ".p7s");
    }
    void init()
    {
        // Runs before each data row too, so copies left by one row are not counted in the next.
        // Before the first row the folder does not exist yet, which removeRecursively accepts.
        QDir(Downloads()).removeRecursively();
        QVERIFY(QDir().mkpath(Downloads()));
    }

    void whatStandsAtThePath_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("verdict");
        QTest::newRow("the signed package") << "file" << int(TPackageVerdict::Ready);
        QTest::newRow("no signature to be had") << "nosignature" << int(TPackageVerdict::SignatureMissing);
        // The link leads to the correctly signed package, so its content would pass; only its
        // being a link can bring Unchecked.
        QTest::newRow("a link to the signed package") << "symlink" << int(TPackageVerdict::Unchecked);
        QTest::newRow("a FIFO") << "fifo" << int(TPackageVerdict::Unchecked);
        QTest::newRow("nothing") << "missing" << int(TPackageVerdict::Unchecked);
    }
    void whatStandsAtThePath()
    {
        QFETCH(QString, kind);
        QFETCH(int, verdict);
        const QString path = Downloads() + QStringLiteral("/kvtquelt.deb");
        const QString elsewhere = work_.filePath(QStringLiteral("signed.deb"));
        // "missing" matches none of the branches, so nothing is created at the path.
        if (kind == QLatin1String("file") || kind == QLatin1String("nosignature"))
            QVERIFY(testenv::WriteBytes(path, package_));
        else if (kind == QLatin1String("symlink"))
            QVERIFY(QFile::link(elsewhere, path));
        else if (kind == QLatin1String("fifo"))
            QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);

        // The check runs on a thread of its own because opening a FIFO for reading can block until
        // a writer comes, and on the main thread that would hang the whole test.
        std::atomic<bool> done{false};
        TPackageCheck check;
        std::thread worker([&] {
            check = Check(path,
                          kind == QLatin1String("nosignature") ? std::nullopt : std::optional<QByteArray>(signature_));
            done = true;
        });
        const bool returned = QTest::qWaitFor([&] { return done.load(); }, 10000);
        // Opening the write end wakes a reader blocked in open(), and closing it gives that reader
        // end of file. O_NONBLOCK makes this open fail at once when nobody is reading, instead of
        // blocking in its turn.
        if (!returned) {
            // Let a blocked open go, so the test can end and say why.
            const int w = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (w >= 0)
                ::close(w);
        }
        // The join comes before the first QVERIFY, since that macro returns on failure and
        // destroying a joinable std::thread ends the process. After it, check can be read without
        // a lock.
        worker.join();
        QVERIFY2(returned, "the check waited on a FIFO");
        QVERIFY2(int(check.Verdict) == verdict, qPrintable(PackageCheckText(check)));
        // Any verdict but Ready must give no path and leave no update-* folder, also where the
        // package was sound and only its signature was missing.
        if (check.Verdict != TPackageVerdict::Ready) {
            QVERIFY(check.HandOverFile.isEmpty());
            QVERIFY(CopyFolders().isEmpty());
            return;
        }
        // A read-only copy in a folder of its own, hashed and checked.
        QCOMPARE(testenv::ReadBytes(check.HandOverFile), package_);
        // value(0) gives an empty string when there is no folder, so the comparison fails instead
        // of reading past the list.
        QCOMPARE(QFileInfo(check.HandOverFile).absolutePath(), Downloads() + u'/' + CopyFolders().value(0));
        struct stat st {};
        QVERIFY(::stat(QFile::encodeName(check.HandOverFile).constData(), &st) == 0);
        // The mask 07777 drops the file type but keeps setuid, setgid and sticky, so a stray
        // special bit fails the comparison as well.
        QCOMPARE(int(st.st_mode & 07777), 0400);
        QVERIFY(::stat(QFile::encodeName(QFileInfo(check.HandOverFile).absolutePath()).constData(), &st) == 0);
        QCOMPARE(int(st.st_mode & 07777), 0700);
        QCOMPARE(check.Version, QStringLiteral("1.1.2.0"));
    }

    // The hand-over takes only the copy the check made, unchanged.
    void handOver_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("handed");
        QTest::newRow("unchanged") << "" << true;
        QTest::newRow("rewritten") << "rewrite" << false;
        QTest::newRow("replaced") << "replace" << false;
        QTest::newRow("made writable") << "chmod" << false;
    }
    void handOver()
    {
        QFETCH(QString, change);
        QFETCH(bool, handed);
        const QString path = Downloads() + QStringLiteral("/kvtquelt.deb");
        QVERIFY(testenv::WriteBytes(path, package_));
        const TPackageCheck check = Check(path, signature_);
        QCOMPARE(check.Verdict, TPackageVerdict::Ready);
        const QByteArray copy = QFile::encodeName(check.HandOverFile);
        // The copy is 0400, so it is made writable for the rewrite and then set back. The mode
        // ends as it began and cannot give the change away.
        if (change == QLatin1String("rewrite")) {
            QVERIFY(::chmod(copy.constData(), 0600) == 0);
            QVERIFY(testenv::WriteBytes(check.HandOverFile, "#!/bin/sh\n"));
            QVERIFY(::chmod(copy.constData(), 0400) == 0);
        } else if (change == QLatin1String("replace")) {
            // Same path, same bytes and same mode, but another file: comparing the content alone
            // would let it pass. Removing it needs write permission on the folder, not on the
            // file.
            QVERIFY(QFile::remove(check.HandOverFile));
            QVERIFY(testenv::WriteBytes(check.HandOverFile, package_));
            QVERIFY(::chmod(copy.constData(), 0400) == 0);
        } else if (change == QLatin1String("chmod")) {
            QVERIFY(::chmod(copy.constData(), 0600) == 0);
        }
        // HandOverPackage is not given an installer, so both recorders must exist before the call.
        // The handler's list has to stay empty in all rows, as the session recorder accepts
        // whatever it is offered.
        TRecordingInstaller session(TRecordingInstaller::TRole::Session);
        TRecordingInstaller handler(TRecordingInstaller::TRole::FileHandler);
        QCOMPARE(HandOver(check), handed ? 1 : 0);
        QCOMPARE(session.Given, handed ? QStringList{check.HandOverFile} : QStringList());
        QVERIFY(handler.Given.isEmpty());
        DiscardPackageCopy(check);
        QVERIFY(CopyFolders().isEmpty());
    }

    // Only a Ready check is ever handed over.
    void nothingButReady()
    {
        const QString path = Downloads() + QStringLiteral("/kvtquelt.deb");
        QVERIFY(testenv::WriteBytes(path, package_));
        TPackageCheck check = Check(path, signature_);
        QCOMPARE(check.Verdict, TPackageVerdict::Ready);
        // The copy and the rest of the check are good, so only the changed verdict can be the
        // reason for the refusal.
        check.Verdict = TPackageVerdict::NotNewer;
        TRecordingInstaller session(TRecordingInstaller::TRole::Session);
        TRecordingInstaller handler(TRecordingInstaller::TRole::FileHandler);
        QCOMPARE(HandOver(check), 0);
        QVERIFY(session.Given.isEmpty());
        QVERIFY(handler.Given.isEmpty());
        DiscardPackageCopy(check);
    }

    // The software centre first; the file's handler only where none
    // answers, and the copy checked again before it goes there too.
    void handOverRoute_data()
    {
        QTest::addColumn<int>("session");
        QTest::addColumn<int>("handler");
        QTest::addColumn<bool>("changeMeanwhile"); // the copy made writable while the centre is asked
        QTest::addColumn<int>("handed");
        QTest::addColumn<bool>("handlerAsked");
        const int yes = int(TInstallerAnswer::Accepted);
        const int no = int(TInstallerAnswer::Refused);
        const int none = int(TInstallerAnswer::Unavailable);
        QTest::newRow("centre takes it") << yes << yes << false << 1 << false;
        // The handler would accept here, so asking it by mistake would turn handed from 0 to 1. A
        // refusal is final; Unavailable is what leads on to the handler.
        QTest::newRow("centre refuses") << no << yes << false << 0 << false;
        QTest::newRow("no centre, handler takes it") << none << yes << false << 1 << true;
        QTest::newRow("no centre, handler refuses") << none << no << false << 0 << true;
        QTest::newRow("no centre, no handler") << none << none << false << 0 << true;
        QTest::newRow("no centre, copy changed meanwhile") << none << yes << true << 0 << false;
    }
    void handOverRoute()
    {
        QFETCH(int, session);
        QFETCH(int, handler);
        QFETCH(bool, changeMeanwhile);
        QFETCH(int, handed);
        QFETCH(bool, handlerAsked);
        const QString path = Downloads() + QStringLiteral("/kvtquelt.deb");
        QVERIFY(testenv::WriteBytes(path, package_));
        const TPackageCheck check = Check(path, signature_);
        QCOMPARE(check.Verdict, TPackageVerdict::Ready);
        TRecordingInstaller centre(TRecordingInstaller::TRole::Session, TInstallerAnswer(session));
        TRecordingInstaller opener(TRecordingInstaller::TRole::FileHandler, TInstallerAnswer(handler));
        // Hold keeps back the centre's answer until Release(), which leaves room to change the
        // copy between the first question and the second. HandOver() would wait for the answer and
        // give no such room.
        centre.Hold = true;
        QObject context;
        int answer = -1;
        HandOverPackage(check, &context, [&answer](bool accepted) { answer = accepted ? 1 : 0; });
        // The centre has already been asked when HandOverPackage returns, though the answer is
        // still open.
        QCOMPARE(centre.Given, QStringList{check.HandOverFile});
        if (changeMeanwhile)
            QVERIFY(::chmod(QFile::encodeName(check.HandOverFile).constData(), 0600) == 0);
        centre.Release();
        QTRY_VERIFY_WITH_TIMEOUT(answer != -1, 10000);
        QCOMPARE(answer, handed);
        QCOMPARE(opener.Given, handlerAsked ? QStringList{check.HandOverFile} : QStringList());
        DiscardPackageCopy(check);
    }

    void oldCopiesAreRemoved()
    {
        const QString path = Downloads() + QStringLiteral("/kvtquelt.deb");
        QVERIFY(testenv::WriteBytes(path, package_));
        // Two checks of the same download make two separate copies, and neither is discarded, so
        // there are two folders to remove.
        QCOMPARE(Check(path, signature_).Verdict, TPackageVerdict::Ready);
        QCOMPARE(Check(path, signature_).Verdict, TPackageVerdict::Ready);
        QVERIFY(QDir().mkpath(Downloads() + QStringLiteral("/unrelated")));
        QCOMPARE(CopyFolders().size(), 2);
        RemoveOldPackageCopies(Downloads());
        QVERIFY(CopyFolders().isEmpty());
        QVERIFY(QFileInfo::exists(Downloads() + QStringLiteral("/unrelated")));
        QVERIFY(QFileInfo::exists(path));
    }
};

// Runs with a QCoreApplication: there is an event loop for the asynchronous answers, but no
// display is needed. The .moc is included below because the Q_OBJECT class is defined in this
// source file.
QTEST_GUILESS_MAIN(TUpdatePackageTest)
#include "tst_updatepackage.moc"
