#include "update/updatecontroller_gui.h"

#include "base/workerthread.h"
#include "core/appstate.h"
#include "platform/opener.h"
#include "update/signature.h"
#include "update/tfmprogress.h"
#include "update/updatethread.h"
#include "update/versioncheck.h"
#include "update/versionthread.h"
#include "widgets/dialogs_gui.h"

#include <QCoreApplication>
#include <QFile>
#include <QProgressBar>
#include <QTimer>
#include <QWidget>

TUpdateController::TUpdateController(QWidget *mainWindow, QTimer *tmDownload)
    : QObject(mainWindow), mainWindow_(mainWindow), tmDownload_(tmDownload)
{
    Terminate = [] { QCoreApplication::quit(); };
    connect(tmDownload_, &QTimer::timeout, this, &TUpdateController::tmDownloadTimer);
}

TfmProgress *TUpdateController::ProgressForm() const
{
    return progress_;
}

void TUpdateController::Check(bool silent)
{
    // One check or download at a time.
    if (checking_ || worker_ || progress_)
        return;
    checking_ = true;
    auto *thread = new TVersionCheckThread;
    connect(thread, &TVersionCheckThread::checked, this, [this, silent](bool newer) {
        checking_ = false;
        Checked(newer, silent);
    });
    StartSelfFreeing(thread);
}

void TUpdateController::Checked(bool newer, bool silent)
{
    if (!newer) {
        if (!silent)
            Dialogs().Message(mainWindow_, TDialogType::Information, UpdateNoNewVersionText, TDialogButtons::Ok);
        return;
    }
    if (Dialogs().Message(mainWindow_, TDialogType::Confirmation, UpdateAskText, TDialogButtons::YesNo) !=
        TDialogResult::Yes)
        return;
    StartDownload();
}

void TUpdateController::StartDownload()
{
    TAppState &s = AppState();
    if (s.InstallerFile.isEmpty())
        return;
    auto *form = new TfmProgress(mainWindow_);
    progress_ = form;
    form->setWindowTitle(s.AppTitle + QStringLiteral(" Загрузка обновления"));
    form->SetProgress(UpdatePreparingText, 100, 0);
    if (mainWindow_)
        mainWindow_->setEnabled(false);
    form->show();
    // Reset here, before the worker runs, so an early cancel is not lost.
    s.UpdateCancelled = false;
    s.UpdateDownloaded = false;
    auto *worker = new TUpdateThread(form, InstallerUrl(), InstallerSignatureUrl(), s.InstallerFile);
    worker->TotalSize = 100;
    worker->Downloaded = 0;
    worker_ = worker;
    connect(worker, &TUpdateThread::downloaded, this, [this](const QByteArray &signature) {
        signature_ = signature;
        tmDownload_->start();
    });
    StartSelfFreeing(worker);
}

void TUpdateController::tmDownloadTimer()
{
    TAppState &s = AppState();
    if (!s.UpdateDownloaded.load())
        return;
    tmDownload_->stop();
    s.UpdateDownloaded = false;
    const QByteArray signature = std::exchange(signature_, QByteArray());
    const TSignatureVerdict verdict = VerifyInstallerSignature(s.InstallerFile, signature, UpdateCaPem());
    if (verdict != TSignatureVerdict::Valid) {
        QFile::remove(s.InstallerFile);
        Dialogs().Message(mainWindow_, TDialogType::Error, UpdateRejectedText, TDialogButtons::Ok);
        return;
    }
    Dialogs().Message(mainWindow_, TDialogType::Information, UpdateReadyText, TDialogButtons::Ok);
    if (!OpenLocalFile(s.InstallerFile)) {
        Dialogs().Message(mainWindow_, TDialogType::Error, UpdateOpenFailedText.arg(s.InstallerFile),
                          TDialogButtons::Ok);
        return;
    }
    Terminate();
}
