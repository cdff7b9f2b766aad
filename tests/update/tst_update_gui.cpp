// The update as the user meets it: the questions, the progress dialog with
// its cancel, and the checks (signature, the package's own version) that
// decide whether the package ever reaches the desktop's installer, and
// which bytes do.
#include "app/program_gui.h"
#include "base/trace.h"
#include "common/fakeprovider.h"
#include "common/recordinginstaller.h"
#include "common/recordingtray.h"
#include "common/scripteddialogs.h"
#include "common/testenv.h"
#include "common/updatefixture.h"
#include "core/appinit.h"
#include "core/appstate.h"
#include "mainwindow/tfmmain.h"
#include "update/debpackage.h"
#include "update/signature.h"
#include "update/tfmprogress.h"
#include "update/updatecontroller_gui.h"
#include "update/updatethread.h"
#include "update/versioncheck.h"
#include "update/versionthread.h"
#include "widgets/weblabel_gui.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLoggingCategory>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <mutex>

#include <sys/stat.h>

namespace {
// Runs the program's update from check to hand-over against a fake provider, with scripted dialogs
// and recording installers in place of the real ones. A test publishes a package, with or without
// a signature, builds a TFlow and starts a check. It then polls until the worker threads have
// brought the flow to its last box or to Terminate. What counts is the bytes the installer was
// given, the boxes shown, the files left behind and the trace. AppState, the retry delays and the
// message handler are shared by the whole process, so the set-up and clean-up slots put them back
// between tests or at the end.
QString CertDir()
{
    return updatefixture::CertDir();
}

// The trace lines the program writes, and whether each came from the main thread.
struct TTraceLine {
    QString Text;
    bool MainThread;
};
// Guards g_trace: the handler appends from whichever thread logs, while a test clears and reads
// the list from the main thread.
std::mutex g_traceMutex;
QList<TTraceLine> g_trace;
QtMessageHandler g_previousHandler = nullptr;

// Lines of the kvt.trace category are collected and not passed on; everything else goes to the
// handler that was installed before. The category pointer may be null, so it is tested before the
// compare.
void RecordTrace(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (context.category && qstrcmp(context.category, "kvt.trace") == 0) {
        std::lock_guard<std::mutex> lock(g_traceMutex);
        // A message handler runs in the thread that logged, so comparing the current thread with
        // qApp's tells where the line came from.
        g_trace.append({text, QThread::currentThread() == qApp->thread()});
        return;
    }
    g_previousHandler(type, context, text);
}

// lstat does not follow a symbolic link, so a link in place of the file would show its own mode.
// The mask drops the file type: a regular file with st_mode 0100400 gives 0400. A failed lstat
// gives -1, which matches no expected mode.
int Mode(const QString &path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// True only if the program started, ended by itself within 60 seconds and returned 0. A program
// that can't be started makes waitForFinished return false, so a missing openssl or python3 fails
// the calling test.
bool Run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// A detached DER signature over file by cert (PEM, with its .key beside it).
bool Sign(const QString &file, const QString &certBase, const QString &out)
{
    // cms -sign leaves the content out of its output unless told otherwise, which makes the
    // signature detached. Without -binary openssl would turn line ends into CRLF before hashing,
    // and the signature would not match the package's bytes. certBase is a path without its
    // extension.
    return Run(QStringLiteral("openssl"),
               {QStringLiteral("cms"), QStringLiteral("-sign"), QStringLiteral("-binary"), QStringLiteral("-in"), file,
                QStringLiteral("-signer"), certBase + QStringLiteral(".pem"), QStringLiteral("-inkey"),
                certBase + QStringLiteral(".key"), QStringLiteral("-outform"), QStringLiteral("DER"),
                QStringLiteral("-out"), out});
}
} // namespace

// Qt Test runs the private slots: initTestCase once, then init, test and cleanup for each row of
// the matching _data slot. The provider, the work folder and the package are built once and shared
// by all tests.
class TUpdateGuiTest : public QObject {
    Q_OBJECT
    TFakeProvider fake_;
    // Several tests reuse the same names in here, such as package.deb and package.deb.p7s, so a
    // signature left by an earlier row has to be removed or overwritten before a new one counts.
    QTemporaryDir work_;
    QByteArray package_;

    // Runs a step whenever a dialog with the given text is shown.
    class THookedDialogs : public TScriptedDialogs {
    public:
        QString HookText;
        std::function<void()> Hook;
        // The hook runs before the base class answers, so for the controller it happens while the
        // box is still open. The text must match in full, and an unset hook is skipped.
        TDialogResult Message(QWidget *parent, TDialogType type, const QString &text, TDialogButtons buttons) override
        {
            if (Hook && text == HookText)
                Hook();
            return TScriptedDialogs::Message(parent, type, text, buttons);
        }
    };

    // One run of the update with everything it touches. The order of the members matters: the
    // controller is built last, from pointers to the window and the timer, and is destroyed first,
    // while the dialogs, installers, window and timer still exist.
    struct TFlow {
        THookedDialogs dialogs;
        // The software centre takes the package; the file's handler is
        // never to be asked while one does.
        TRecordingInstaller installer{TRecordingInstaller::TRole::Session};
        TRecordingInstaller fileHandler{TRecordingInstaller::TRole::FileHandler, TInstallerAnswer::Refused};
        QWidget main;
        QTimer tmDownload;
        TUpdateController controller{&main, &tmDownload};
        // Terminate is replaced by a counter, so the test process lives on, and a second call
        // would show as 2 where a test expects 1.
        int terminated = 0;
        TFlow()
        {
            tmDownload.setInterval(300);
            controller.Terminate = [this] { ++terminated; };
        }
        // The user asks for an update and says yes to the download.
        void CheckAndAccept()
        {
            // The single Yes goes to the download question. Check returns while the version is
            // still being fetched, so callers must wait with the QTRY macros for anything that
            // follows.
            dialogs.Answers = {TDialogResult::Yes};
            controller.Check(false);
        }
    };

    // Replaces what the fake provider offers. The old signature is removed first, both because
    // QFile::copy doesn't overwrite and because an empty signatureFile has to leave the package
    // with none at all.
    void Publish(const QByteArray &package, const QString &signatureFile)
    {
        QDir().mkpath(fake_.PublishDir());
        QVERIFY(testenv::WriteBytes(fake_.PublishDir() + QStringLiteral("/kvtquelt.deb"), package));
        const QString p7s = fake_.PublishDir() + QStringLiteral("/kvtquelt.deb.p7s");
        QFile::remove(p7s);
        if (!signatureFile.isEmpty())
            QVERIFY(QFile::copy(signatureFile, p7s));
    }

    // Publishes the shared package with a signature by the codesign certificate, the signer that
    // the rows named "good" expect to pass.
    void PublishSigned()
    {
        const QString original = work_.filePath(QStringLiteral("package.deb"));
        QVERIFY(testenv::WriteBytes(original, package_));
        const QString p7s = work_.filePath(QStringLiteral("package.deb.p7s"));
        QFile::remove(p7s);
        QVERIFY(Sign(original, CertDir() + "/codesign", p7s));
        Publish(package_, p7s);
    }

private slots:
    void initTestCase()
    {
        testenv::PrepareHome();
        updatefixture::ClearProxyEnvironment();
        QVERIFY(InitAppState());
        QVERIFY2(fake_.Start(), qPrintable(fake_.ErrorText()));
        QVERIFY(work_.isValid());
        // Short delays keep failed fetches from stretching the tests; cleanupTestCase sets 1000
        // and 30000 again.
        TUpdateThread::SetRetryDelays(20, 50);
        for (const char *n : {"codesign", "servereku", "noeku", "expired"})
            QVERIFY2(QFile::exists(CertDir() + QStringLiteral("/%1.pem").arg(QLatin1String(n))), n);
        // A code-signing certificate from the CA that the web connections trust.
        QVERIFY(Run(QStringLiteral("python3"),
                    {testenv::SourceDir() + QStringLiteral("/tools/update_signing.py"), QStringLiteral("leaf"),
                     QStringLiteral("--ca-cert"), fake_.CaFile(), QStringLiteral("--ca-key"), fake_.CaKeyFile(),
                     QStringLiteral("--out-dir"), work_.path(), QStringLiteral("--name"), QStringLiteral("tlsca")}));
        // A package of the version the web host announces (1.1.2.0).
        const QString deb = work_.filePath(QStringLiteral("announced.deb"));
        // The "+test" suffix is not held against the package: the good row of signatures() gets as
        // far as the installer with it, although the host announces plain 1.1.2.0.
        QVERIFY(updatefixture::MakeDeb(deb, QStringLiteral("1.1.2.0+test")));
        package_ = testenv::ReadBytes(deb);
        // A .deb is an ar archive and begins with this magic line. An empty or failed read is
        // caught here too, before every later comparison would rest on it.
        QVERIFY(package_.startsWith("!<arch>\n"));
        // The handler that was in force is kept both for RecordTrace to pass other messages to and
        // for cleanupTestCase to restore.
        g_previousHandler = qInstallMessageHandler(RecordTrace);
        QLoggingCategory::setFilterRules(QStringLiteral("kvt.trace.info=true"));
    }
    void cleanupTestCase()
    {
        QLoggingCategory::setFilterRules(QString());
        qInstallMessageHandler(g_previousHandler);
        TUpdateThread::SetRetryDelays(1000, 30000);
    }
    void init()
    {
        QVERIFY(fake_.ResetForTest());
        QVERIFY(fake_.SetPublishedVersion(QStringLiteral("1.1.2.0")));
        AppState().UpdateCancelled = false;
        AppState().UpdateDownloaded = false;
    }
    // Workers can run on after the dialog or the test has finished with them. Waiting for both
    // counts to reach 0 keeps a late one from acting on the flags or on the published files of the
    // next test.
    void cleanup()
    {
        QTRY_COMPARE_WITH_TIMEOUT(TUpdateThread::WorkersRunning(), 0, 30000);
        QTRY_COMPARE_WITH_TIMEOUT(TVersionCheckThread::Running(), 0, 30000);
    }

    void nothingNew_data()
    {
        QTest::addColumn<bool>("silent");
        QTest::newRow("at start-up") << true;
        QTest::newRow("clicked") << false;
    }
    void nothingNew()
    {
        QFETCH(bool, silent);
        // The same version as the program's own, so there is nothing to offer. Both rows take the
        // same path and differ in the last step: the silent check shows no box, the clicked one
        // shows exactly one.
        QVERIFY(fake_.SetPublishedVersion(QStringLiteral("1.1.1.1")));
        TFlow f;
        f.controller.Check(silent);
        QVERIFY(f.controller.Checking());
        QTRY_VERIFY_WITH_TIMEOUT(!f.controller.Checking(), 20000);
        QCOMPARE(f.dialogs.Texts(),
                 silent ? QStringList() : QStringList{QStringLiteral("Новых версий не обнаружено.")});
        QVERIFY(f.main.isEnabled());
    }

    void aSilentHostDoesNotFreezeTheWindow()
    {
        QVERIFY(fake_.SetScenario(QStringLiteral("slow"), 2.0));
        TFlow f;
        // Even a silent check asks when there is a newer version. The No ends the flow there, so
        // no progress dialog may exist at the end.
        f.dialogs.Answers = {TDialogResult::No};
        QElapsedTimer t;
        t.start();
        f.controller.Check(true);
        // Check must come back long before the slow host has answered. A fetch made in the main
        // thread would hold the call up and break this limit, which is in milliseconds.
        QVERIFY(t.elapsed() < 1000);
        QVERIFY(f.controller.Checking());
        QTRY_VERIFY_WITH_TIMEOUT(!f.controller.Checking(), 20000);
        QCOMPARE(f.dialogs.Texts(),
                 QStringList{QStringLiteral("Обнаружена новая версия программы. Загрузить сейчас?")});
        QVERIFY(!f.controller.ProgressForm());
    }

    void cancelThenCloseTwice()
    {
        // The web host takes its time, so the download is still on.
        QVERIFY(fake_.SetScenario(QStringLiteral("slow"), 3.0));
        TFlow f;
        f.CheckAndAccept();
        QTRY_VERIFY_WITH_TIMEOUT(f.controller.ProgressForm(), 20000);
        // A QPointer turns null when the dialog is deleted, so the test can watch it go without
        // keeping a dangling pointer.
        QPointer<TfmProgress> form = f.controller.ProgressForm();
        QCOMPARE(form->windowTitle(), QStringLiteral("KVT.Mivora Quelt Edition Загрузка обновления"));
        QVERIFY(!f.main.isEnabled());

        // The first close cancels and keeps the dialog.
        QVERIFY(!form->close());
        QVERIFY(form);
        QVERIFY(AppState().UpdateCancelled.load());
        QCOMPARE(form->lbProgress->text(), QStringLiteral("Отмена загрузки. Подождите..."));
        QVERIFY(!f.main.isEnabled());
        // The second closes it at once; the worker then leaves it alone.
        QVERIFY(form->close());
        // Deletion may come through the event loop after close() has returned, hence the polling.
        QTRY_VERIFY(!form);
        QVERIFY(f.main.isEnabled());
        // The worker is still winding down after the dialog has gone. Only once none runs do the
        // next two checks prove that nothing was downloaded or handed over late.
        QTRY_COMPARE_WITH_TIMEOUT(TUpdateThread::WorkersRunning(), 0, 30000);
        QVERIFY(!AppState().UpdateDownloaded.load());
        QVERIFY(f.installer.Given.isEmpty());
    }

    // The other way to cancel: here the user presses the button and waits, and it is the worker
    // that closes the dialog, where cancelThenCloseTwice closes it by hand. The button is disabled
    // at once, so it can't be pressed twice.
    void cancelButton()
    {
        QVERIFY(fake_.SetScenario(QStringLiteral("slow"), 3.0));
        TFlow f;
        f.CheckAndAccept();
        QTRY_VERIFY_WITH_TIMEOUT(f.controller.ProgressForm(), 20000);
        QPointer<TfmProgress> form = f.controller.ProgressForm();
        QCOMPARE(form->pbProgress->maximum(), 100);
        QCOMPARE(form->pbProgress->value(), 0);
        QTest::mouseClick(form->btCancel, Qt::LeftButton);
        QVERIFY(!form->btCancel->isEnabled());
        QCOMPARE(form->lbProgress->text(), QStringLiteral("Отмена загрузки. Подождите..."));
        // The worker stops, closes the dialog and gives the window back.
        QTRY_VERIFY_WITH_TIMEOUT(!form, 20000);
        QVERIFY(f.main.isEnabled());
        QVERIFY(!AppState().UpdateDownloaded.load());
    }

    // The signers fail for different reasons: tlsca has the right purpose but the wrong issuer,
    // servereku and noeku are not meant for signing code, and expired is out of date. The user
    // gets the same rejection for all of them; verdicts() tells them apart.
    void signatures_data()
    {
        QTest::addColumn<QString>("signer"); // empty: nothing published beside the package
        QTest::addColumn<bool>("tamper");
        QTest::addColumn<QString>("outcome"); // ready, rejected, or kept (no signature to be had)
        QTest::newRow("good") << CertDir() + "/codesign" << false << "ready";
        QTest::newRow("tampered") << CertDir() + "/codesign" << true << "rejected";
        QTest::newRow("unsigned") << QString() << false << "kept";
        QTest::newRow("TLS CA") << work_.filePath("tlsca") << false << "rejected";
        QTest::newRow("server EKU") << CertDir() + "/servereku" << false << "rejected";
        QTest::newRow("no EKU") << CertDir() + "/noeku" << false << "rejected";
        QTest::newRow("expired") << CertDir() + "/expired" << false << "rejected";
    }
    void signatures()
    {
        QFETCH(QString, signer);
        QFETCH(bool, tamper);
        QFETCH(QString, outcome);
        const QString original = work_.filePath(QStringLiteral("package.deb"));
        QVERIFY(testenv::WriteBytes(original, package_));
        QString p7s;
        if (!signer.isEmpty()) {
            p7s = work_.filePath(QStringLiteral("package.deb.p7s"));
            QFile::remove(p7s);
            QVERIFY(Sign(original, signer, p7s));
        }
        QByteArray published = package_;
        // Flips the lowest bit of the middle byte, for example 0x41 to 0x40. The size and the
        // archive's start stay the same, so only a check of the content can notice. The signature
        // was made before this, over the untouched bytes.
        if (tamper)
            published[published.size() / 2] = char(published[published.size() / 2] ^ 0x01);
        Publish(published, p7s);

        TFlow f;
        f.CheckAndAccept();
        // Spelled out here instead of using UpdateReadyText, so that a change to the wording the
        // user sees fails this test.
        const QString ready = QStringLiteral("Загрузка файла новой версии программы завершена.\n\r\n\rСейчас программа "
                                             "будет закрыта и запустится процесс установки.\n\rСледуйте инструкциям "
                                             "программы установки.");
        const QString expected = outcome == QLatin1String("ready") ? ready
                                 : outcome == QLatin1String("rejected")
                                     ? UpdateRejectedText
                                     : UpdateNoSignatureText.arg(AppState().InstallerFile);
        // Looks for the text among all boxes, since the download question was recorded before it.
        QTRY_VERIFY_WITH_TIMEOUT(f.dialogs.Texts().contains(expected), 30000);
        QVERIFY(!f.tmDownload.isActive());
        QVERIFY(f.main.isEnabled());
        if (outcome == QLatin1String("ready")) {
            // The installer gets a read-only copy in a folder of its own.
            QTRY_COMPARE_WITH_TIMEOUT(f.terminated, 1, 30000);
            QCOMPARE(f.installer.Given.size(), 1);
            QVERIFY(f.fileHandler.Given.isEmpty());
            const QString handed = f.installer.Given.first();
            QVERIFY(handed != AppState().InstallerFile);
            QCOMPARE(testenv::ReadBytes(handed), package_);
            QCOMPARE(Mode(handed), 0400);
            QCOMPARE(Mode(QFileInfo(handed).absolutePath()), 0700);
            QCOMPARE(f.terminated, 1);
            return;
        }
        QVERIFY(f.installer.Given.isEmpty());
        QCOMPARE(f.terminated, 0);
        QCOMPARE(f.dialogs.Asked.last().Type, TDialogType::Error);
        if (outcome == QLatin1String("kept")) {
            // The complete download is not thrown away for a signature that never came.
            QCOMPARE(testenv::ReadBytes(AppState().InstallerFile), package_);
            QVERIFY(f.dialogs.Asked.last().Text.contains(AppState().InstallerFile));
        } else {
            QVERIFY(!QFile::exists(AppState().InstallerFile));
        }
    }

    // The file is overwritten while the "ready" box waits for the user: the
    // installer still gets the bytes that were checked.
    void theCheckedBytesAreHandedOver()
    {
        const QString original = work_.filePath(QStringLiteral("package.deb"));
        QVERIFY(testenv::WriteBytes(original, package_));
        const QString p7s = work_.filePath(QStringLiteral("package.deb.p7s"));
        QVERIFY(Sign(original, CertDir() + "/codesign", p7s));
        Publish(package_, p7s);
        TFlow f;
        f.dialogs.HookText = UpdateReadyText;
        // Counts successful overwrites. Without the check for 1 below, a hook that never ran would
        // let the test pass with nothing having been replaced.
        int overwritten = 0;
        f.dialogs.Hook = [&overwritten] {
            QFile::remove(AppState().InstallerFile);
            overwritten += testenv::WriteBytes(AppState().InstallerFile, "#!/bin/sh\nrm -rf ~\n") ? 1 : 0;
        };
        f.CheckAndAccept();
        QTRY_COMPARE_WITH_TIMEOUT(f.terminated, 1, 30000);
        QCOMPARE(overwritten, 1);
        QCOMPARE(f.installer.Given.size(), 1);
        QCOMPARE(testenv::ReadBytes(f.installer.Given.first()), package_);
        QFile::remove(AppState().InstallerFile);
    }

    // The installers' answers decide: the program ends only once one took the
    // package. Otherwise it says so, names the copy it keeps and goes on, and
    // the update can be asked for again.
    void theInstallersAnswerDecides_data()
    {
        QTest::addColumn<int>("session"); // the software centre's answer
        QTest::addColumn<int>("handler"); // the file handler's
        QTest::addColumn<bool>("ended");
        QTest::addColumn<bool>("handlerAsked");
        // The columns are plain ints, so the answers are cast here and cast back in the test.
        // Refused is final: with no and yes the handler is not asked, though it would accept.
        // Unavailable passes the package on to the handler.
        const int yes = int(TInstallerAnswer::Accepted);
        const int no = int(TInstallerAnswer::Refused);
        const int none = int(TInstallerAnswer::Unavailable);
        QTest::newRow("software centre takes it") << yes << yes << true << false;
        QTest::newRow("software centre cancelled") << no << yes << false << false;
        QTest::newRow("no software centre, handler takes it") << none << yes << true << true;
        QTest::newRow("no software centre, handler fails") << none << no << false << true;
        QTest::newRow("no software centre, no handler") << none << none << false << true;
    }
    void theInstallersAnswerDecides()
    {
        QFETCH(int, session);
        QFETCH(int, handler);
        QFETCH(bool, ended);
        QFETCH(bool, handlerAsked);
        PublishSigned();
        TFlow f;
        f.installer.Answer = TInstallerAnswer(session);
        f.fileHandler.Answer = TInstallerAnswer(handler);
        f.CheckAndAccept();
        QTRY_VERIFY_WITH_TIMEOUT(f.dialogs.Texts().contains(UpdateReadyText), 30000);
        // HandingOver stays true until the answers are in; the counts and the last box mean
        // nothing before that.
        QTRY_VERIFY_WITH_TIMEOUT(!f.controller.HandingOver(), 30000);
        QCOMPARE(f.installer.Given.size(), 1);
        const QString copy = f.installer.Given.first();
        // The handler is given the same path as the software centre, not a second copy.
        QCOMPARE(f.fileHandler.Given, handlerAsked ? QStringList{copy} : QStringList());
        QCOMPARE(f.terminated, ended ? 1 : 0);
        QVERIFY(f.main.isEnabled());
        if (ended) {
            QCOMPARE(f.dialogs.Texts().last(), UpdateReadyText);
            return;
        }
        QCOMPARE(f.dialogs.Asked.last().Type, TDialogType::Error);
        QCOMPARE(f.dialogs.Asked.last().Text,
                 QStringLiteral("Не удалось передать обновление программе установки.\n\rФайл сохранен: ") + copy);
        QCOMPARE(testenv::ReadBytes(copy), package_);
        QCOMPARE(Mode(copy), 0400);

        // Asked for again later, the update is offered again.
        f.dialogs.Asked.clear();
        f.dialogs.Answers = {TDialogResult::No};
        f.controller.Check(false);
        // A controller still busy with the failed hand-over would ignore the request, as
        // theWindowDoesNotWaitForTheInstaller shows.
        QVERIFY(f.controller.Checking());
        QTRY_VERIFY_WITH_TIMEOUT(!f.controller.Checking(), 20000);
        QCOMPARE(f.dialogs.Texts(), QStringList{UpdateAskText});
        // After a failed hand-over the copy is kept for the user, so the test has to clear it
        // away. rmdir removes only an empty folder, so the file goes first.
        QFile::remove(copy);
        QDir().rmdir(QFileInfo(copy).absolutePath());
    }

    // The installer keeps the user as long as they like: meanwhile the window
    // is usable, no second update starts, and the answer still ends the program.
    void theWindowDoesNotWaitForTheInstaller()
    {
        PublishSigned();
        TFlow f;
        // The recording installer takes the package but holds back its answer until Release().
        f.installer.Hold = true;
        f.CheckAndAccept();
        QTRY_COMPARE_WITH_TIMEOUT(f.installer.Given.size(), 1, 30000);
        QVERIFY(f.controller.HandingOver());
        QVERIFY(f.main.isEnabled());
        // Lets the event loop run for a while, so a Terminate that did not wait for the answer
        // would be counted before the next check.
        QTest::qWait(100);
        QCOMPARE(f.terminated, 0);
        f.controller.Check(false);
        QVERIFY(!f.controller.Checking());
        f.installer.Release();
        QTRY_COMPARE_WITH_TIMEOUT(f.terminated, 1, 10000);
        QVERIFY(!f.controller.HandingOver());
        QCOMPARE(f.dialogs.Texts().last(), UpdateReadyText);
    }

    // A genuine package of another version than the announced newer one is
    // refused, with a message of its own, and deleted.
    void packageVersion_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("text"); // empty: installed
        QTest::newRow("the announced one") << "1.1.2.0"
                                           << "";
        QTest::newRow("older") << "1.1.0.9+test" << UpdateNotNewerText;
        QTest::newRow("ours") << "1.1.1.1" << UpdateNotNewerText;
        QTest::newRow("newer, but not announced") << "1.1.3.0" << UpdateNotAnnouncedText;
    }
    void packageVersion()
    {
        QFETCH(QString, version);
        QFETCH(QString, text);
        const QString deb = work_.filePath(QStringLiteral("versioned.deb"));
        QVERIFY(updatefixture::MakeDeb(deb, version));
        // Every row is signed by the good certificate, so the version alone decides the outcome.
        QVERIFY(Sign(deb, CertDir() + "/codesign", deb + ".p7s"));
        Publish(testenv::ReadBytes(deb), deb + ".p7s");
        TFlow f;
        f.CheckAndAccept();
        if (text.isEmpty()) {
            QTRY_COMPARE_WITH_TIMEOUT(f.terminated, 1, 30000);
            QCOMPARE(f.installer.Given.size(), 1);
            return;
        }
        QTRY_VERIFY_WITH_TIMEOUT(f.dialogs.Texts().contains(text), 30000);
        QCOMPARE(f.dialogs.Asked.last().Type, TDialogType::Error);
        QVERIFY(f.installer.Given.isEmpty());
        QCOMPARE(f.terminated, 0);
        QVERIFY(!QFile::exists(AppState().InstallerFile));
    }

    // The signature is checked off the main thread, and its verdict and why
    // are in the trace, so a missing signature is told from tampering.
    void theVerdictIsTraced_data()
    {
        // The expected text is a prefix: for the failures it stops at the colon, and the reason
        // that follows is not compared.
        QTest::addColumn<bool>("isSigned");
        QTest::addColumn<bool>("tamper");
        QTest::addColumn<QString>("traced");
        QTest::newRow("good") << true << false << "update-check Ready/Valid version 1.1.2.0+test";
        QTest::newRow("tampered") << true << true << "update-check Rejected/Mismatch: ";
        QTest::newRow("unsigned") << false << false << "update-check SignatureMissing: ";
    }
    void theVerdictIsTraced()
    {
        QFETCH(bool, isSigned);
        QFETCH(bool, tamper);
        QFETCH(QString, traced);
        const QString original = work_.filePath(QStringLiteral("package.deb"));
        QVERIFY(testenv::WriteBytes(original, package_));
        const QString p7s = work_.filePath(QStringLiteral("package.deb.p7s"));
        QFile::remove(p7s);
        if (isSigned)
            QVERIFY(Sign(original, CertDir() + "/codesign", p7s));
        QByteArray published = package_;
        if (tamper)
            published[published.size() / 2] = char(published[published.size() / 2] ^ 0x01);
        Publish(published, isSigned ? p7s : QString());
        {
            // The block releases the lock before the flow starts. Held any longer, it would stall
            // the worker as soon as it traced a line.
            std::lock_guard<std::mutex> lock(g_traceMutex);
            g_trace.clear();
        }
        TFlow f;
        f.CheckAndAccept();
        // Two boxes are the download question and the outcome, so the check of the package is over
        // by then.
        QTRY_VERIFY_WITH_TIMEOUT(f.dialogs.Asked.size() >= 2, 30000);
        std::lock_guard<std::mutex> lock(g_traceMutex);
        QList<TTraceLine> checks;
        for (const TTraceLine &l : g_trace)
            if (l.Text.startsWith(QLatin1String("update-check ")))
                checks << l;
        // Exactly one verdict per update: a package checked twice, or not at all, fails here.
        QCOMPARE(checks.size(), 1);
        QVERIFY2(checks.first().Text.startsWith(traced), qPrintable(checks.first().Text));
        QVERIFY(!checks.first().MainThread);
    }

    // "Check for updates" clicked while the silent check at start-up runs:
    // that check reports as if it had been clicked.
    void aClickDuringTheSilentCheck()
    {
        QVERIFY(fake_.SetPublishedVersion(QStringLiteral("1.1.1.1")));
        QVERIFY(fake_.SetScenario(QStringLiteral("slow"), 1.0));
        TFlow f;
        f.controller.Check(true);
        QVERIFY(f.controller.Checking());
        // The second call joins the running check and takes away its silence, so the box appears
        // although the check began without one.
        f.controller.Check(false);
        QTRY_VERIFY_WITH_TIMEOUT(!f.controller.Checking(), 20000);
        QCOMPARE(f.dialogs.Texts(), QStringList{QStringLiteral("Новых версий не обнаружено.")});
        // One check, not two.
        int fetched = 0;
        for (const TFakeRequest &r : fake_.Requests())
            fetched += r.Path == QLatin1String("/kvtquelt/ver.info") ? 1 : 0;
        QCOMPARE(fetched, 1);
    }

    void mainWindowChecksAtStart_data()
    {
        QTest::addColumn<QString>("published");
        QTest::addColumn<QStringList>("asked");
        const QString wizard = QStringLiteral("Профили не найдены. Запустить мастера создания нового профиля сейчас?");
        // The wizard question comes up in both rows because there are no profiles. The lists are
        // compared in order, so it must come before the update question.
        QTest::newRow("nothing new: silent") << "1.1.1.1" << QStringList{wizard};
        QTest::newRow("newer: asks") << "1.1.2.0"
                                     << QStringList{wizard, QStringLiteral("Обнаружена новая версия программы. "
                                                                           "Загрузить сейчас?")};
    }
    void mainWindowChecksAtStart()
    {
        QFETCH(QString, published);
        QFETCH(QStringList, asked);
        QVERIFY(fake_.SetPublishedVersion(published));
        SetUpdateCheckAtStart(true);
        TScriptedDialogs dialogs;
        // Declines both the wizard and the download, so the program stays at its main window.
        dialogs.Default = TDialogResult::No;
        TRecordingTray tray;
        TProgram program(&tray);
        TfmMain &w = program.Window();
        // The setting is on just while the program is being built. It is switched off before the
        // first check that could leave the test early, so it can't stay on for later tests.
        SetUpdateCheckAtStart(false);
        QTRY_VERIFY_WITH_TIMEOUT(!w.Update().Checking(), 20000);
        QCOMPARE(dialogs.Texts(), asked);
        bool fetched = false;
        for (const TFakeRequest &r : fake_.Requests())
            fetched = fetched || r.Path == QLatin1String("/kvtquelt/ver.info");
        QVERIFY(fetched);

        // The link on the information page asks again, and is never silent.
        dialogs.Asked.clear();
        QVERIFY(fake_.SetPublishedVersion(QStringLiteral("1.1.1.1")));
        w.EnsurePages();
        auto *link = w.findChild<TWebLabel *>(QStringLiteral("lbUpdate"));
        QVERIFY(link);
        // The signal is emitted directly, so the page needn't be visible or clicked with the
        // mouse.
        emit link->clicked();
        QVERIFY(w.Update().Checking());
        QTRY_VERIFY_WITH_TIMEOUT(!w.Update().Checking(), 20000);
        QCOMPARE(dialogs.Texts(), QStringList{QStringLiteral("Новых версий не обнаружено.")});
    }

    void demoPackageIsSignedForThisEdition()
    {
        // The verifier is called directly, without the controller, with the CA that the program's
        // own updates are checked against. The first member of a .deb is debian-binary, so the
        // start of the file shows it is a real package.
        const QString demo = testenv::BinaryDir() + QStringLiteral("/update-demo/kvtquelt.deb");
        QVERIFY(testenv::ReadBytes(demo).startsWith("!<arch>\ndebian-binary"));
        QCOMPARE(VerifyInstallerSignature(demo, testenv::ReadBytes(demo + QStringLiteral(".p7s")), UpdateCaPem()),
                 TSignatureVerdict::Valid);
    }

    // The demo as run-demo.sh starts it: the fake provider publishes from a
    // folder with the demo signer (the build's update-demo), so its package
    // is the announced version whatever that is switched to.
    void demoProviderPackageIsTheAnnouncedVersion()
    {
        const QString demo = testenv::BinaryDir() + QStringLiteral("/update-demo/");
        const QString publish = fake_.PublishDir() + u'/';
        QVERIFY(QDir().mkpath(publish));
        // The test publishes no package itself: with the signer beside it, the provider makes one
        // for the version set below. Old copies are removed first because QFile::copy doesn't
        // overwrite.
        for (const char *name : {"signer.pem", "signer.key"}) {
            QFile::remove(publish + QLatin1String(name));
            QVERIFY(QFile::copy(demo + QLatin1String(name), publish + QLatin1String(name)));
        }
        QVERIFY(fake_.SetPublishedVersion(QStringLiteral("1.1.3.0")));
        TFlow f;
        f.CheckAndAccept();
        QTRY_VERIFY_WITH_TIMEOUT(f.terminated == 1 || f.dialogs.Asked.size() > 1, 30000);
        // The signer is removed before the results are compared, since a failing comparison leaves
        // the test at once and the files would stay in the publish folder for later tests.
        QFile::remove(publish + QStringLiteral("signer.pem"));
        QFile::remove(publish + QStringLiteral("signer.key"));
        QCOMPARE(f.terminated, 1);
        QCOMPARE(f.installer.Given.size(), 1);
        const QByteArray handed = testenv::ReadBytes(f.installer.Given.first());
        QCOMPARE(DebPackageVersion(handed), QStringLiteral("1.1.3.0"));
    }

    // Names the exact verdict behind each rejection. An expired certificate and one from a foreign
    // CA are both UntrustedSigner; a wrong or absent purpose is NotForCodeSigning.
    void verdicts_data()
    {
        QTest::addColumn<QString>("signer");
        QTest::addColumn<int>("verdict");
        QTest::newRow("good") << CertDir() + "/codesign" << int(TSignatureVerdict::Valid);
        QTest::newRow("TLS CA") << work_.filePath("tlsca") << int(TSignatureVerdict::UntrustedSigner);
        QTest::newRow("server EKU") << CertDir() + "/servereku" << int(TSignatureVerdict::NotForCodeSigning);
        QTest::newRow("no EKU") << CertDir() + "/noeku" << int(TSignatureVerdict::NotForCodeSigning);
        QTest::newRow("expired") << CertDir() + "/expired" << int(TSignatureVerdict::UntrustedSigner);
    }
    void verdicts()
    {
        QFETCH(QString, signer);
        QFETCH(int, verdict);
        const QString file = work_.filePath(QStringLiteral("v.deb"));
        QVERIFY(testenv::WriteBytes(file, package_));
        const QString p7s = file + QStringLiteral(".p7s");
        QFile::remove(p7s);
        QVERIFY(Sign(file, signer, p7s));
        QString why;
        QCOMPARE(int(VerifyInstallerSignature(file, testenv::ReadBytes(p7s), UpdateCaPem(), &why)), verdict);
        // The file's own bytes are what was signed.
        QVERIFY(testenv::WriteBytes(file, package_ + "x"));
        QVERIFY(VerifyInstallerSignature(file, testenv::ReadBytes(p7s), UpdateCaPem()) != TSignatureVerdict::Valid);
        // Only the update CA counts, not the CA that signed the signer for the web.
        const QByteArray tlsCa = testenv::ReadBytes(fake_.CaFile());
        if (signer.endsWith(QLatin1String("tlsca"))) {
            // The original bytes are put back first. That the same signature is Valid under the
            // web's CA shows that its issuer was the sole reason for turning it down above.
            QVERIFY(testenv::WriteBytes(file, package_));
            QCOMPARE(VerifyInstallerSignature(file, testenv::ReadBytes(p7s), tlsCa), TSignatureVerdict::Valid);
        }
        QCOMPARE(VerifyInstallerSignature(file, "not a signature", UpdateCaPem()), TSignatureVerdict::NoSignature);
    }
};

// Creates the application object before the tests run; its thread is the one RecordTrace takes for
// the main thread.
QTEST_MAIN(TUpdateGuiTest)
#include "tst_update_gui.moc"
