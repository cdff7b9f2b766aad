/*
 * Asks for a password in a modal dialog and hands it back only when the user accepts it. Ask
 * builds the dialog on the stack, runs it and copies the text out. Each edit goes through
 * UpdateOkButton, and a click on OK goes through btOkClick, which calls accept only when no
 * character falls outside Windows-1251.
 */
#include "profiles/tfmlogin.h"

#include "base/textcodec.h"
#include "core/appstate.h"
#include "profiles/profilefile.h"
#include "widgets/dialogs_gui.h"

#include <QIcon>

TfmLogin::TfmLogin(QWidget *parent) : QDialog(parent)
{
    setupUi(this);
    // It shows the profile's name, which the user chose freely.
    lbProfile->setTextFormat(Qt::PlainText);
    edPassword->setStyleSheet(PasswordEditStyle);
    imLogo->setPixmap(QIcon(QStringLiteral(":/icons/app.svg")).pixmap(64, 64));
    connect(edPassword, &QLineEdit::textChanged, this, &TfmLogin::UpdateOkButton);
    connect(btOk, &QPushButton::clicked, this, &TfmLogin::btOkClick);
    connect(btCancel, &QPushButton::clicked, this, &QDialog::reject);
    setFixedSize(sizeHint().expandedTo(QSize(360, 170)));
}

void TfmLogin::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    setWindowTitle(AppState().AppTitle + QStringLiteral(" - Ввод пароля"));
    edPassword->clear();
    edPassword->setFocus();
    // clear() emits textChanged only if there was text to remove, so a first show with an empty
    // field needs this call to disable OK.
    UpdateOkButton();
}

void TfmLogin::UpdateOkButton()
{
    btOk->setEnabled(!edPassword->text().isEmpty());
}

void TfmLogin::btOkClick()
{
    // Sent in Windows-1251, other letters would reach the server changed.
    if (const QString bad = CharsOutsideCp1251(edPassword->text()); !bad.isEmpty()) {
        Dialogs().Message(this, TDialogType::Warning, PasswordBadCharsText + bad, TDialogButtons::Ok);
        edPassword->setFocus();
        return;
    }
    accept();
}

bool TfmLogin::Ask(const QString &profileCaption, QString &password, QWidget *parent)
{
    TfmLogin dialog(parent);
    dialog.lbProfile->setText(profileCaption);
    // A cancelled prompt returns before the assignment, so the caller's password stays untouched.
    if (dialog.exec() != QDialog::Accepted)
        return false;
    password = dialog.edPassword->text();
    return true;
}
