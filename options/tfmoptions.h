// The options dialog: profiles, connection, autostart and interface pages.
#pragma once

#include "profiles/profilefile.h"
#include "ui_tfmoptions.h"

#include <QDialog>

class QComboBox;
struct TAppState;

class TfmOptions : public QDialog, public Ui::TfmOptions {
    Q_OBJECT

public:
    explicit TfmOptions(QWidget *parent = nullptr);

    void RefreshProfileList(const QString &selectName);
    void RefreshSkinList();

    // Picks the first item exactly equal to value; none when there is none.
    static void SelectItem(QComboBox *list, const QString &value);

    // Copies the controls into the settings (done on OK).
    void StoreSettings(TAppState &state) const;

    enum class TSection { Profiles, Connection, Startup, Interface };
    void ShowSection(TSection section);

    void accept() override;

signals:
    // "Применить" made the chosen profile the current one.
    void profileApplied();

public slots:
    void cbProfilesChange();
    void btSaveProfileClick();
    void btAddProfileClick();
    void btDelProfileClick();
    void btApplyProfileClick();
    void btApplySkinClick();
    void btOffSkinClick();

private:
    // Warns about the first problem and focuses its edit; false then.
    bool CheckCredentialsShown(const QString &login, const QString &password, bool checkPassword,
                               bool checkLength = true);
    // Shows the settings in the controls.
    void LoadControls();
};
