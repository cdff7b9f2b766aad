// The new-profile wizard offered when no profile exists.
#pragma once

#include "ui_tfmprofilemaster.h"

#include <QDialog>

class TfmProfileMaster : public QDialog, public Ui::TfmProfileMaster {
    Q_OBJECT

public:
    explicit TfmProfileMaster(QWidget *parent = nullptr);

public slots:
    // OK only with every field filled in.
    void UpdateOkButton();
    // Accepts when both passwords match and the profile can be saved as typed.
    void CheckAndAccept();

protected:
    void showEvent(QShowEvent *event) override;
};
