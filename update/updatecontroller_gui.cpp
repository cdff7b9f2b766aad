/*
 * Leads the user through an update: check, question, download, verdict and hand-over to an
 * installer. Check starts a version thread, whose answer reaches Checked; on a yes StartDownload
 * opens the progress dialog and runs the download thread. That thread's result is parked in check_
 * and picked up by tmDownloadTimer, which reports a failure or passes the package on. The stages
 * are kept from overlapping by checking_, worker_, progress_ and handingOver_.
 */
#include "update/updatecontroller_gui.h"

#include "base/workerthread.h"
#include "core/appstate.h"
#include "update/tfmprogress.h"
#include "update/updatethread.h"
#include "update/versioncheck.h"
#include "update/versionthread.h"
#include "widgets/dialogs_gui.h"

#include <QCoreApplication>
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
    if (checking_) {
        // A request during a running check joins it, and one that is not silent wins: true and
        // false give false, so the user who asked gets an answer.
        silent_ = silent_ && silent;
        return;
    }
    // One check, download or hand-over at a time.
    if (worker_ || progress_ || handingOver_)
        return;
    checking_ = true;
    silent_ = silent;
    auto *thread = new TVersionCheckThread;
    connect(thread, &TVersionCheckThread::checked, this, [this](bool newer, const QString &announced) {
        // Cleared before Checked, which may open a dialog, so the finished check does not count as
        // running meanwhile.
        checking_ = false;
        Checked(newer, announced);
    });
    StartSelfFreeing(thread);
}

void TUpdateController::Checked(bool newer, const QString &announced)
{
    // silent_ suppresses just the message that nothing is new; a newer version is still offered
    // after a silent check.
    if (!newer) {
        if (!silent_)
            Dialogs().Message(mainWindow_, TDialogType::Information, UpdateNoNewVersionText, TDialogButtons::Ok);
        return;
    }
    if (Dialogs().Message(mainWindow_, TDialogType::Confirmation, UpdateAskText, TDialogButtons::YesNo) !=
        TDialogResult::Yes)
        return;
    StartDownload(announced);
}

void TUpdateController::StartDownload(const QString &announced)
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
    auto *worker = new TUpdateThread(form, InstallerUrl(), InstallerSignatureUrl(), s.InstallerFile, announced);
    worker->TotalSize = 100;
    worker->Downloaded = 0;
    worker_ = worker;
    connect(worker, &TUpdateThread::downloaded, this, [this](const TPackageCheck &check) {
        // Stored before the timer starts, so a tick finds the result in place.
        check_ = check;
        tmDownload_->start();
    });
    StartSelfFreeing(worker);
}

void TUpdateController::tmDownloadTimer()
{
    TAppState &s = AppState();
    // Not flagged yet: the timer keeps running and the next tick looks again.
    if (!s.UpdateDownloaded.load())
        return;
    // Timer and flag are reset before a dialog opens, so another tick cannot handle the same
    // result twice.
    tmDownload_->stop();
    s.UpdateDownloaded = false;
    // The worker checked the package and deleted it on a definite verdict.
    const TPackageCheck check = std::exchange(check_, TPackageCheck());
    // Stays empty for Ready alone, and that emptiness decides below between the error message and
    // the hand-over.
    QString failure;
    switch (check.Verdict) {
    case TPackageVerdict::Ready:
        break;
    case TPackageVerdict::SignatureMissing:
        failure = UpdateNoSignatureText.arg(s.InstallerFile);
        break;
    case TPackageVerdict::Unchecked:
        failure = UpdateUncheckedText.arg(s.InstallerFile);
        break;
    case TPackageVerdict::Rejected:
        failure = UpdateRejectedText;
        break;
    case TPackageVerdict::NotNewer:
        failure = UpdateNotNewerText;
        break;
    case TPackageVerdict::NotAnnounced:
        failure = UpdateNotAnnouncedText;
        break;
    }
    if (!failure.isEmpty()) {
        Dialogs().Message(mainWindow_, TDialogType::Error, failure, TDialogButtons::Ok);
        return;
    }
    Dialogs().Message(mainWindow_, TDialogType::Information, UpdateReadyText, TDialogButtons::Ok);
    // The installer may keep the user a while; the window stays usable
    // meanwhile, and the program ends only once an installer took the package.
    handingOver_ = true;
    // The file name is captured by value, because check is local and may be gone by the time the
    // answer comes.
    HandOverPackage(check, this, [this, file = check.HandOverFile](bool accepted) {
        // Cleared first, so that after a refusal a new check can be started.
        handingOver_ = false;
        if (accepted) {
            Terminate();
            return;
        }
        // The copy stays for the user to install by hand.
        Dialogs().Message(mainWindow_, TDialogType::Error, UpdateOpenFailedText.arg(file), TDialogButtons::Ok);
    });
}
