// The options dialog: profiles, connection, autostart and interface pages.
#pragma once

#include "profiles/profilefile.h"
#include "ui_tfmoptions.h"

#include <QDialog>

class QComboBox;
class TfmMain;

class TfmOptions : public QDialog, public Ui::TfmOptions {
    Q_OBJECT

public:
    // mainForm: the window whose tray menu and statistics view the profile
    // page updates; may be null.
    explicit TfmOptions(TfmMain *mainForm, QWidget *parent = nullptr);
    // Runs FormClose when the dialog has been shown.
    ~TfmOptions() override;

    void RefreshProfileList(const QString &selectName);
    void RefreshSkinList();

    // Picks the first item exactly equal to value; none when there is none.
    static void SelectItem(QComboBox *list, const QString &value);

public slots:
    void sSpeedButton1Click(QObject *sender);
    void cbProfilesChange();
    void btSaveProfileClick();
    void btAddProfileClick();
    void btDelProfileClick();
    void btApplyProfileClick();
    void btApplySkinClick();
    void btOffSkinClick();

protected:
    void showEvent(QShowEvent *event) override;

private:
    // Warns about the first problem and focuses its edit; false then.
    bool CheckCredentialsShown(const QString &login, const QString &password, bool checkPassword,
                               bool checkLength = true);
    void FormCreate();
    void FormClose();

    TfmMain *mainForm_ = nullptr;
    bool shown_ = false;
};
