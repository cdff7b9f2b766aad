// The new-profile wizard offered when no profile exists.
#pragma once

#include "ui_tfmprofilemaster.h"

#include <QDialog>

class TfmProfileMaster : public QDialog, public Ui::TfmProfileMaster {
    Q_OBJECT

public:
    explicit TfmProfileMaster(QWidget *parent = nullptr);

public slots:
    void edNameChange();
    void btOkClick();

protected:
    void showEvent(QShowEvent *event) override;
};
