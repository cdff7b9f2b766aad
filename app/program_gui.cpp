/*
 * Drives start-up and the settings cycle around the main window. The constructor wires the signals
 * and then runs Startup, which prepares the state, applies the settings file and then requests the
 * account, offers the profile wizard or shows the failure. Failures travel through the error flag
 * in AppState(); ApplySettings stops on a pending one, so it is shown or cleared between the
 * steps.
 */
#include "app/program_gui.h"

#include "app/applysettings.h"
#include "core/appevents.h"
#include "core/appinit.h"
#include "core/appstate.h"
#include "core/settings.h"
#include "mainwindow/tfmmain.h"
#include "platform/freememory.h"
#include "profiles/profilefile.h"
#include "profiles/tfmprofilemaster.h"
#include "server/inetstatusthread.h"
#include "widgets/dialogs_gui.h"

#include <QLineEdit>
#include <QTimer>

namespace {
TSwitchRequest StartSwitch()
{
    return AppState().StartOnInet ? TSwitchRequest::On : TSwitchRequest::None;
}
} // namespace

TProgram::TProgram(ITrayIcon *tray) : window_(std::make_unique<TfmMain>(tray))
{
    connect(window_.get(), &TfmMain::optionsClosed, this, &TProgram::SaveAndApplySettings);
    freeMemoryTimer_ = new QTimer(this);
    freeMemoryTimer_->setObjectName(QStringLiteral("tmFreeMemory"));
    freeMemoryTimer_->setSingleShot(true);
    freeMemoryTimer_->setInterval(FreeMemoryDelayMs);
    connect(freeMemoryTimer_, &QTimer::timeout, this, [] { ReturnFreeMemory(); });
    // Connected before Startup(), which may already send the first request. Disconnecting inside
    // the slot starts the timer once, however many answers follow.
    firstPresentation_ = connect(&AppEvents(), &TAppEvents::accountStateChanged, this, [this] {
        disconnect(firstPresentation_);
        freeMemoryTimer_->start();
    });
    Startup();
}

TProgram::~TProgram() = default;

void TProgram::Startup()
{
    window_->ShowConnecting();
    ClearLastError();
    if (!InitAppState()) {
        startupAccepted_ = false;
        return;
    }
    TAppState &s = AppState();
    if (!ApplySettings(s.IniFileName)) {
        if (s.LastErrorCode == TAppError::NoProfiles) {
            // Having no profiles leads to the wizard instead of a warning; the flag must go first,
            // or the wizard's own ApplySettings call would stop on it.
            ClearLastError();
            RunWizard();
        } else {
            ShowSettingsFailure();
        }
    } else {
        RequestAccountStatus(StartSwitch());
    }
    // Reached after a failed ApplySettings too, so the window still finishes its start-up; only a
    // refused InitAppState skips this.
    showMainForm_ = !s.StartInTray;
    window_->ShowBlankPages();
    window_->FinishStartup();
}

void TProgram::RunWizard()
{
    TfmMain *window = window_.get();
    if (Dialogs().Message(window, TDialogType::Confirmation,
                          QStringLiteral("Профили не найдены. Запустить мастера создания нового профиля сейчас?"),
                          TDialogButtons::YesNo) != TDialogResult::Yes)
        return;
    TfmProfileMaster wizard(window);
    if (wizard.exec() != QDialog::Accepted)
        return;
    TAppState &s = AppState();
    const QString name = wizard.edName->text();
    if (!SaveProfile(name, wizard.edLogin->text(), wizard.edPass->text(), true)) {
        // Not announced as saved when it was not.
        Dialogs().Message(window, TDialogType::Error, QStringLiteral("Не удалось сохранить файл профиля"),
                          TDialogButtons::Ok);
        ClearLastError();
        return;
    }
    Dialogs().Message(window, TDialogType::Information, QStringLiteral("Профиль \"%1\" сохранен.").arg(name),
                      TDialogButtons::Ok);
    // Both names are set before saving, since ApplySettings reloads the file and looks for the
    // default profile.
    s.ProfileName = name;
    s.ProfileDefault = s.ProfileName;
    SaveSettings(s.IniFileName);
    ShowSettingsFailure();
    ApplySettings(s.IniFileName);
    ShowSettingsFailure();
    RequestAccountStatus(StartSwitch());
}

// ApplySettings reads the file just saved, so changed options take effect by the same path as at
// start-up.
void TProgram::SaveAndApplySettings()
{
    TAppState &s = AppState();
    SaveSettings(s.IniFileName);
    ShowSettingsFailure();
    ApplySettings(s.IniFileName);
}

void TProgram::ShowSettingsFailure()
{
    // Left pending, the flag would also stop the next ApplySettings unseen.
    TAppState &s = AppState();
    if (!s.LastErrorFlag)
        return;
    Dialogs().Message(window_.get(), TDialogType::Warning, s.LastErrorText, TDialogButtons::Ok);
    ClearLastError();
}
