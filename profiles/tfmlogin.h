// The password prompt for a profile that keeps no password.
#pragma once

#include "ui_tfmlogin.h"

#include <QDialog>

class TfmLogin : public QDialog, public Ui::TfmLogin {
    Q_OBJECT

public:
    explicit TfmLogin(QWidget *parent = nullptr);

    // Shows the prompt modally; true with the typed password on OK.
    static bool Ask(const QString &profileCaption, QString &password, QWidget *parent = nullptr);

public slots:
    // OK only with a password typed.
    void UpdateOkButton();
    // Accepts only a password that Windows-1251 can carry.
    void btOkClick();

protected:
    void showEvent(QShowEvent *event) override;
};
