/*
 * The settings dialog: it fills its controls from AppState, shows one section at a time and copies
 * the controls back on OK. The profile and skin buttons do not wait for OK: saving and deleting
 * work on the profile files, Apply puts the credentials into AppState and asks for the account
 * status, and the skin buttons change the skin engine. Cancel does not undo these. The login
 * fields follow the selected profile through cbProfilesChange, which code has to call itself after
 * changing the selection.
 */
#include "options/tfmoptions.h"

#include "base/textcodec.h"
#include "core/appstate.h"
#include "core/settings.h"
#include "core/skinengine.h"
#include "server/inetstatusthread.h"
#include "widgets/browserview_gui.h"
#include "widgets/dialogs_gui.h"

#include <QFile>
#include <QFileInfo>
#include <QIcon>

namespace {
// Put into the login field when the selected name has no profile file.
const QString kNoProfileFile = QStringLiteral("<нет файла профиля>");

QString Quoted(const QString &name)
{
    return u'"' + name + u'"';
}

void Warn(QWidget *parent, const QString &text)
{
    Dialogs().Message(parent, TDialogType::Warning, text, TDialogButtons::Ok);
}
} // namespace

TfmOptions::TfmOptions(QWidget *parent) : QDialog(parent)
{
    // Registers the resources before setupUi and the pictures below use them. Qt needs this call
    // when the resource file is linked in from a static library.
    Q_INIT_RESOURCE(ui);
    setupUi(this);
    edPassword->setStyleSheet(PasswordEditStyle);
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    // Freezes the dialog at the size setupUi gave it.
    setFixedSize(size());

    const std::pair<QLabel *, const char *> pictures[] = {{lbProfilesPicture, ":/icons/menu_profiles.svg"},
                                                          {lbConnectionPicture, ":/icons/menu_refresh.svg"},
                                                          {lbStartupPicture, ":/icons/menu_mainform.svg"},
                                                          {lbInterfacePicture, ":/icons/menu_options.svg"}};
    for (const auto &[label, icon] : pictures)
        label->setPixmap(QIcon(QLatin1String(icon)).pixmap(label->size()));

    const std::pair<QToolButton *, TSection> sections[] = {{btProfilesPage, TSection::Profiles},
                                                           {btConnectionPage, TSection::Connection},
                                                           {btStartupPage, TSection::Startup},
                                                           {btInterfacePage, TSection::Interface}};
    for (const auto &[button, section] : sections)
        connect(button, &QToolButton::clicked, this, [this, section = section] { ShowSection(section); });
    // Only the user's choice counts as a change, as with the list's own event.
    connect(cbProfiles, &QComboBox::activated, this, &TfmOptions::cbProfilesChange);
    connect(btAddProfile, &QToolButton::clicked, this, &TfmOptions::btAddProfileClick);
    connect(btDelProfile, &QToolButton::clicked, this, &TfmOptions::btDelProfileClick);
    connect(btSaveProfile, &QPushButton::clicked, this, &TfmOptions::btSaveProfileClick);
    connect(btApplyProfile, &QPushButton::clicked, this, &TfmOptions::btApplyProfileClick);
    connect(btApplySkin, &QPushButton::clicked, this, &TfmOptions::btApplySkinClick);
    connect(btOffSkin, &QPushButton::clicked, this, &TfmOptions::btOffSkinClick);
    // accept is virtual, so this connection runs the override below, which stores the settings
    // first.
    connect(btOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(btCancel, &QPushButton::clicked, this, &QDialog::reject);

    LoadControls();
}

// Selects the first item equal to the value, with letter case counted. If there is none the list
// is left without a selection, so a stale setting does not silently turn into some other item.
void TfmOptions::SelectItem(QComboBox *list, const QString &value)
{
    for (int i = 0; i < list->count(); ++i) {
        if (list->itemText(i) == value) {
            list->setCurrentIndex(i);
            return;
        }
    }
    list->setCurrentIndex(-1);
}

void TfmOptions::LoadControls()
{
    const TAppState &s = AppState();
    // The lists have to be filled before SelectItem can find anything in them. This call may also
    // change s.ProfileDefault, which is read further down.
    RefreshProfileList(QString());
    RefreshSkinList();
    SelectItem(cbProfiles, s.ProfileName);
    SelectItem(cbTimeRefresh, s.RefreshTime);
    bool isNumber = false;
    // Text that is not a whole number, such as an empty string or "12.5", clears isNumber, and the
    // default is used instead.
    const int minBalance = s.MinBalance.toInt(&isNumber);
    // The spin box holds the out-of-range ones to its limits.
    edMinBalance->setValue(isNumber ? minBalance : settings_defaults::MinBalance.toInt());
    cbStartWithWindows->setChecked(s.StartWithWindows);
    cbStartInTray->setChecked(s.StartInTray);
    cbStartOnInet->setChecked(s.StartOnInet);
    cbOffOnExit->setChecked(s.OffOnExit);
    SelectItem(cbDefaultProfile, s.ProfileDefault);
    SelectItem(cbSkinName, SkinEngine().ActiveSkin());
    SelectItem(cbDefaultPage, s.DefaultPage);
    btProfilesPage->setChecked(true);
    // setChecked does not emit clicked, so the section has to be shown by a separate call.
    ShowSection(TSection::Profiles);
    // RefreshProfileList filled the login fields with nothing selected; this fills them for the
    // profile chosen since.
    cbProfilesChange();
}

void TfmOptions::ShowSection(TSection section)
{
    pnProfiles->setVisible(section == TSection::Profiles);
    pnConnection->setVisible(section == TSection::Connection);
    pnStartup->setVisible(section == TSection::Startup);
    pnInterface->setVisible(section == TSection::Interface);
}

// Copies the controls as they stand; a list without a selection gives an empty string. The login
// and password are left out, because only btApplyProfileClick puts them into AppState.
void TfmOptions::StoreSettings(TAppState &s) const
{
    s.ProfileName = cbProfiles->currentText();
    s.RefreshTime = cbTimeRefresh->currentText();
    s.MinBalance = QString::number(edMinBalance->value());
    s.StartWithWindows = cbStartWithWindows->isChecked();
    s.StartInTray = cbStartInTray->isChecked();
    s.StartOnInet = cbStartOnInet->isChecked();
    s.OffOnExit = cbOffOnExit->isChecked();
    s.ProfileDefault = cbDefaultProfile->currentText();
    s.SkinName = cbSkinName->currentText();
    s.DefaultPage = cbDefaultPage->currentText();
}

void TfmOptions::accept()
{
    // Stored before the dialog closes, so the code that opened it finds the new values when exec
    // returns.
    StoreSettings(AppState());
    QDialog::accept();
}

void TfmOptions::RefreshSkinList()
{
    cbSkinName->clear();
    cbSkinName->addItems(SkinEngine().Names());
    // Clearing the list lost the selection, so it is taken again from the skin in use.
    SelectItem(cbSkinName, SkinEngine().ActiveSkin());
}

// Rebuilds both profile lists and selects selectName in the first. An empty selectName normally
// leaves it unselected, which suits a start or a deletion.
void TfmOptions::RefreshProfileList(const QString &selectName)
{
    TAppState &s = AppState();
    QStringList names;
    if (!ListProfiles(names))
        ClearLastError();
    cbProfiles->clear();
    cbDefaultProfile->clear();
    cbProfiles->addItems(names);
    cbDefaultProfile->addItems(names);
    SelectItem(cbProfiles, selectName);
    // A default profile whose file is gone is replaced in AppState at once, without waiting for
    // OK. After a save the saved profile takes its place; after a deletion the default becomes
    // empty.
    if (!ProfileFileExists(s.ProfileDefault))
        s.ProfileDefault = selectName;
    SelectItem(cbDefaultProfile, s.ProfileDefault);
    // Selecting from code does not emit activated, so the login fields are brought up to date
    // here.
    cbProfilesChange();
}

void TfmOptions::cbProfilesChange()
{
    const QString name = cbProfiles->currentText();
    // A name without a file, such as one just added and not saved yet, shows the placeholder and
    // an empty password.
    if (!ProfileFileExists(name)) {
        edLogin->setText(kNoProfileFile);
        cbSavePassword->setChecked(true);
        edPassword->clear();
        return;
    }
    QString login;
    QString password;
    bool savePassword = false;
    // After the message the fields are still filled, with whatever ReadProfile left in the
    // variables; they start out empty and false.
    if (!ReadProfile(name, login, password, savePassword)) {
        Dialogs().Message(this, TDialogType::Error,
                          QStringLiteral("Не удалось прочитать файл профиля ") + Quoted(name) + u'!',
                          TDialogButtons::Ok);
        ClearLastError();
    }
    edLogin->setText(login);
    cbSavePassword->setChecked(savePassword);
    edPassword->setText(password);
}

// Checks the input in order: a profile is selected, a login is given, the credentials fit the
// file. Each failed check ends the save before anything is written.
void TfmOptions::btSaveProfileClick()
{
    if (cbProfiles->currentText().isEmpty()) {
        Warn(this, QStringLiteral("Необходимо выбрать профиль в списке"));
        cbProfiles->setFocus();
        return;
    }
    if (edLogin->text().isEmpty()) {
        Warn(this, QStringLiteral("Необходимо обязательно указать Логин"));
        edLogin->setFocus();
        return;
    }
    // The record would cut a longer value (a cut login never passes the
    // file's own check again), and Windows-1251 would change other letters.
    if (!CheckCredentialsShown(edLogin->text(), edPassword->text(), cbSavePassword->isChecked()))
        return;
    const QString name = cbProfiles->currentText();
    if (!SaveProfile(name, edLogin->text(), edPassword->text(), cbSavePassword->isChecked())) {
        Dialogs().Message(this, TDialogType::Error, QStringLiteral("Не удалось сохранить файл профиля"),
                          TDialogButtons::Ok);
        ClearLastError();
        return;
    }
    // Rebuilding the lists clears the selection, so the name was copied beforehand and is selected
    // again here.
    RefreshProfileList(name);
    Dialogs().Message(this, TDialogType::Information,
                      QStringLiteral("Профиль ") + Quoted(cbProfiles->currentText()) + QStringLiteral(" сохранен."),
                      TDialogButtons::Ok);
}

// Adds the name to the list only; the file is created when the user saves the profile.
void TfmOptions::btAddProfileClick()
{
    QString name = QStringLiteral("Новый профиль");
    if (!Dialogs().Input(this, QStringLiteral("Новый профиль"), QStringLiteral("Введите название нового профиля:"),
                         name))
        return;
    // The name becomes a file name; one that cannot be saved is not offered.
    if (!IsValidProfileName(name)) {
        Warn(this, InvalidProfileNameText);
        return;
    }
    for (int i = 0; i < cbProfiles->count(); ++i) {
        // Windows does not tell file names apart by letter case, so "Work" and "work" would share
        // one profile file.
        if (cbProfiles->itemText(i).compare(name, Qt::CaseInsensitive) == 0) {
            Dialogs().Message(this, TDialogType::Information,
                              QStringLiteral("Профиль с таким названием уже существует.\n\rЗадайте другое имя."),
                              TDialogButtons::Ok);
            return;
        }
    }
    cbProfiles->addItem(name);
    cbProfiles->setCurrentIndex(cbProfiles->count() - 1);
    // The new entry is selected by code and activated is not emitted, so the previous profile's
    // login and password are removed by hand.
    edLogin->clear();
    edPassword->clear();
    cbSavePassword->setChecked(true);
    edLogin->setFocus();
}

void TfmOptions::btDelProfileClick()
{
    const QString name = cbProfiles->currentText();
    if (name.isEmpty())
        return;
    const QString question = QStringLiteral("Удалить профиль ") + Quoted(name) +
                             QStringLiteral("?\n\rПрофиль будет удален вместе с файлом профиля.");
    if (Dialogs().Message(this, TDialogType::Confirmation, question, TDialogButtons::YesNo) == TDialogResult::Yes) {
        // The name turns into a path, so only one that passes the file name check is used to
        // delete a file.
        if (IsValidProfileName(name))
            QFile::remove(ProfileFilePath(name));
        cbProfiles->setCurrentIndex(-1);
        edLogin->clear();
        edPassword->clear();
        Dialogs().Message(this, TDialogType::Information, QStringLiteral("Профиль удален."), TDialogButtons::Ok);
        // The list is read again without the deleted profile. If that was the default one, the
        // default is emptied as well.
        RefreshProfileList(QString());
    }
    if (cbProfiles->count() > 0)
        cbProfiles->setCurrentIndex(0);
    // Loads the fields of the first profile before they are applied; btApplyProfileClick takes the
    // credentials from the fields, not from the file.
    cbProfilesChange();
    btApplyProfileClick();
}

// Returns true when CheckCredentials finds no problem. Otherwise it shows the problem's text,
// moves the focus to the field concerned and returns false, so callers simply stop.
bool TfmOptions::CheckCredentialsShown(const QString &login, const QString &password, bool checkPassword,
                                       bool checkLength)
{
    const TProfileInputProblem problem = CheckCredentials(login, password, checkPassword, checkLength);
    if (problem.Field == TProfileField::None)
        return true;
    Warn(this, problem.Text);
    (problem.Field == TProfileField::Login ? edLogin : edPassword)->setFocus();
    return false;
}

void TfmOptions::btApplyProfileClick()
{
    // Sent in Windows-1251, other letters would reach the server changed.
    if (!CheckCredentialsShown(edLogin->text(), edPassword->text(), true, false))
        return;
    // The fields are applied as typed, even if the profile was never saved. AppState is filled
    // before the request and the signal, so both act on the new credentials.
    TAppState &s = AppState();
    s.ProfileName = cbProfiles->currentText();
    s.Login = edLogin->text();
    s.Password = edPassword->text();
    RequestAccountStatus(TSwitchRequest::On);
    emit profileApplied();
}

void TfmOptions::btApplySkinClick()
{
    // Takes effect at once; s.SkinName changes only when OK stores the settings.
    SkinEngine().SetActiveSkin(cbSkinName->currentText());
}

void TfmOptions::btOffSkinClick()
{
    // Works as a switch: a second click turns the skin on again.
    SkinEngine().SetEnabled(!SkinEngine().Enabled());
}
