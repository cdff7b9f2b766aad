#include "profiles/tfmprofilemaster.h"

#include "profiles/profilefile.h"
#include "widgets/dialogs_gui.h"

TfmProfileMaster::TfmProfileMaster(QWidget *parent) : QDialog(parent)
{
    setupUi(this);
    edPass->setStyleSheet(PasswordEditStyle);
    edPassRepeat->setStyleSheet(PasswordEditStyle);
    // Bold group captions; the contents keep the normal font.
    for (QGroupBox *group : {gbName, gbLogin, gbPassword}) {
        QFont normal = group->font();
        // Set, not inherited: a style sheet applied later resolves an
        // inherited weight from the bold group box.
        normal.setBold(false);
        QFont bold = normal;
        bold.setBold(true);
        group->setFont(bold);
        for (QWidget *child : group->findChildren<QWidget *>())
            child->setFont(normal);
    }
    setFixedSize(sizeHint().expandedTo(QSize(420, 430)));
    for (QLineEdit *e : {edName, edLogin, edPass, edPassRepeat})
        connect(e, &QLineEdit::textChanged, this, &TfmProfileMaster::UpdateOkButton);
    connect(btOk, &QPushButton::clicked, this, &TfmProfileMaster::CheckAndAccept);
    connect(btCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TfmProfileMaster::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    edName->setFocus();
}

void TfmProfileMaster::UpdateOkButton()
{
    btOk->setEnabled(!edName->text().isEmpty() && !edLogin->text().isEmpty() && !edPass->text().isEmpty() &&
                     !edPassRepeat->text().isEmpty());
}

void TfmProfileMaster::CheckAndAccept()
{
    if (edPass->text() != edPassRepeat->text()) {
        Dialogs().PlainMessage(this,
                               QStringLiteral("Введенный пароль не совпадает с введенным повторно. Повторите ввод."));
        edPass->clear();
        edPassRepeat->clear();
        edPass->setFocus();
        return;
    }
    // The name becomes a file name and a value in main.ini; the wizard always
    // keeps the password, and the record would cut or change either text.
    const TProfileInputProblem problem = CheckProfileInput(edName->text(), edLogin->text(), edPass->text(), true);
    if (problem.Field != TProfileField::None) {
        Dialogs().Message(this, TDialogType::Warning, problem.Text, TDialogButtons::Ok);
        QLineEdit *const focus[] = {nullptr, edName, edLogin, edPass};
        focus[int(problem.Field)]->setFocus();
        return;
    }
    accept();
}
