// The update as the user meets it: the questions, the progress dialog with
// its cancel, and the signature check that decides whether the package ever
// reaches the desktop's installer.
#include "app/program_gui.h"
#include "common/fakeprovider.h"
#include "common/recordingopener.h"
#include "common/recordingtray.h"
#include "common/scripteddialogs.h"
#include "common/testenv.h"
#include "core/appinit.h"
#include "core/appstate.h"
#include "mainwindow/tfmmain.h"
#include "update/signature.h"
#include "update/tfmprogress.h"
#include "update/updatecontroller_gui.h"
#include "update/updatethread.h"
#include "update/versioncheck.h"
#include "update/versionthread.h"
#include "widgets/weblabel_gui.h"

#include <QDir>
#include <QLabel>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {
QString CertDir()
{
    return testenv::BinaryDir() + QStringLiteral("/update-test");
}

bool Run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// A detached DER signature over file by cert (PEM, with its .key beside it).
bool Sign(const QString &file, const QString &certBase, const QString &out)
{
    return Run(QStringLiteral("openssl"),
               {QStringLiteral("cms"), QStringLiteral("-sign"), QStringLiteral("-binary"), QStringLiteral("-in"), file,
                QStringLiteral("-signer"), certBase + QStringLiteral(".pem"), QStringLiteral("-inkey"),
                certBase + QStringLiteral(".key"), QStringLiteral("-outform"), QStringLiteral("DER"),
                QStringLiteral("-out"), out});
}
} // namespace

class TUpdateGuiTest : public QObject {
    Q_OBJECT
    TFakeProvider fake_;
    QTemporaryDir work_;
    QByteArray package_;

    struct TFlow {
        TScriptedDialogs dialogs;
        TRecordingOpener opener;
        QWidget main;
        QTimer tmDownload;
        TUpdateController controller{&main, &tmDownload};
        int terminated = 0;
        TFlow()
        {
            tmDownload.setInterval(300);
            controller.Terminate = [this] { ++terminated; };
        }
        // The user asks for an update and says yes to the download.
        void CheckAndAccept()
        {
            dialogs.Answers = {TDialogResult::Yes};
            controller.Check(false);
        }
    };

    void Publish(const QByteArray &package, const QString &signatureFile)
    {
        QDir().mkpath(fake_.PublishDir());
        QVERIFY(testenv::WriteBytes(fake_.PublishDir() + QStringLiteral("/kvtquelt.deb"), package));
        const QString p7s = fake_.PublishDir() + QStringLiteral("/kvtquelt.deb.p7s");
        QFile::remove(p7s);
        if (!signatureFile.isEmpty())
            QVERIFY(QFile::copy(signatureFile, p7s));
    }

private slots:
    void initTestCase()
    {
        testenv::PrepareHome();
        QVERIFY(InitAppState());
        QVERIFY2(fake_.Start(), qPrintable(fake_.ErrorText()));
        QVERIFY(work_.isValid());
        for (const char *n : {"codesign", "servereku", "noeku", "expired"})
            QVERIFY2(QFile::exists(CertDir() + QStringLiteral("/%1.pem").arg(QLatin1String(n))), n);
        // A code-signing certificate from the CA that the web connections trust.
        QVERIFY(Run(QStringLiteral("python3"),
                    {testenv::SourceDir() + QStringLiteral("/tools/update_signing.py"), QStringLiteral("leaf"),
                     QStringLiteral("--ca-cert"), fake_.CaFile(), QStringLiteral("--ca-key"),
                     fake_.StateDir() + QStringLiteral("/ca.key"), QStringLiteral("--out-dir"), work_.path(),
                     QStringLiteral("--name"), QStringLiteral("tlsca")}));
        for (int i = 0; i < 4000; ++i)
            package_ += char(i * 7 % 251);
    }
    void init()
    {
        QVERIFY(fake_.ResetForTest());
        QVERIFY(fake_.SetPublishedVersion(QStringLiteral("1.1.2.0")));
        AppState().UpdateCancelled = false;
        AppState().UpdateDownloaded = false;
    }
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
        f.dialogs.Answers = {TDialogResult::No};
        QElapsedTimer t;
        t.start();
        f.controller.Check(true);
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
        QTRY_VERIFY(!form);
        QVERIFY(f.main.isEnabled());
        QTRY_COMPARE_WITH_TIMEOUT(TUpdateThread::WorkersRunning(), 0, 30000);
        QVERIFY(!AppState().UpdateDownloaded.load());
        QVERIFY(f.opener.Opened.isEmpty());
    }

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

    void signatures_data()
    {
        QTest::addColumn<QString>("signer"); // empty: nothing published beside the package
        QTest::addColumn<bool>("tamper");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("good") << CertDir() + "/codesign" << false << true;
        QTest::newRow("tampered") << CertDir() + "/codesign" << true << false;
        QTest::newRow("unsigned") << QString() << false << false;
        QTest::newRow("TLS CA") << work_.filePath("tlsca") << false << false;
        QTest::newRow("server EKU") << CertDir() + "/servereku" << false << false;
        QTest::newRow("no EKU") << CertDir() + "/noeku" << false << false;
        QTest::newRow("expired") << CertDir() + "/expired" << false << false;
    }
    void signatures()
    {
        QFETCH(QString, signer);
        QFETCH(bool, tamper);
        QFETCH(bool, accepted);
        const QString original = work_.filePath(QStringLiteral("package.deb"));
        QVERIFY(testenv::WriteBytes(original, package_));
        QString p7s;
        if (!signer.isEmpty()) {
            p7s = work_.filePath(QStringLiteral("package.deb.p7s"));
            QFile::remove(p7s);
            QVERIFY(Sign(original, signer, p7s));
        }
        QByteArray published = package_;
        if (tamper)
            published[1234] = char(published[1234] ^ 0x01);
        Publish(published, p7s);

        TFlow f;
        f.CheckAndAccept();
        const QString ready = QStringLiteral("Загрузка файла новой версии программы завершена.\n\r\n\rСейчас программа "
                                             "будет закрыта и запустится процесс установки.\n\rСледуйте инструкциям "
                                             "программы установки.");
        const QString expected = accepted ? ready : UpdateRejectedText;
        QTRY_VERIFY_WITH_TIMEOUT(f.dialogs.Texts().contains(expected), 30000);
        QVERIFY(!f.tmDownload.isActive());
        QVERIFY(f.main.isEnabled());
        if (accepted) {
            QCOMPARE(f.opener.Opened, QList<QUrl>{QUrl::fromLocalFile(AppState().InstallerFile)});
            QCOMPARE(testenv::ReadBytes(AppState().InstallerFile), package_);
            QCOMPARE(f.terminated, 1);
        } else {
            QVERIFY(f.opener.Opened.isEmpty());
            QVERIFY(!QFile::exists(AppState().InstallerFile));
            QCOMPARE(f.terminated, 0);
            QCOMPARE(f.dialogs.Asked.last().Type, TDialogType::Error);
        }
    }

    void mainWindowChecksAtStart_data()
    {
        QTest::addColumn<QString>("published");
        QTest::addColumn<QStringList>("asked");
        const QString wizard = QStringLiteral("Профили не найдены. Запустить мастера создания нового профиля сейчас?");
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
        dialogs.Default = TDialogResult::No;
        TRecordingTray tray;
        TProgram program(&tray);
        TfmMain &w = program.Window();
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
        emit link->clicked();
        QVERIFY(w.Update().Checking());
        QTRY_VERIFY_WITH_TIMEOUT(!w.Update().Checking(), 20000);
        QCOMPARE(dialogs.Texts(), QStringList{QStringLiteral("Новых версий не обнаружено.")});
    }

    void demoPackageIsSignedForThisEdition()
    {
        const QString demo = testenv::BinaryDir() + QStringLiteral("/update-demo/kvtquelt.deb");
        QVERIFY(testenv::ReadBytes(demo).startsWith("!<arch>\ndebian-binary"));
        QCOMPARE(VerifyInstallerSignature(demo, testenv::ReadBytes(demo + QStringLiteral(".p7s")), UpdateCaPem()),
                 TSignatureVerdict::Valid);
    }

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
            QVERIFY(testenv::WriteBytes(file, package_));
            QCOMPARE(VerifyInstallerSignature(file, testenv::ReadBytes(p7s), tlsCa), TSignatureVerdict::Valid);
        }
        QCOMPARE(VerifyInstallerSignature(file, "not a signature", UpdateCaPem()), TSignatureVerdict::NoSignature);
    }
};

QTEST_MAIN(TUpdateGuiTest)
#include "tst_update_gui.moc"
