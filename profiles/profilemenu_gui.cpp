/*
 * Keeps a menu in step with the profile files and turns a chosen item into a change of the
 * application state. Rebuild stores each profile name as its item's data; a trigger reads that
 * name back and hands it to UseProfile. That loads the login and password into AppState(), refills
 * the menu, requests the account with internet on and then emits profileChanged.
 */
#include "profiles/profilemenu_gui.h"

#include "core/appstate.h"
#include "profiles/profilefile.h"
#include "server/inetstatusthread.h"
#include "widgets/dialogs_gui.h"

#include <QAction>
#include <QMenu>

TProfileMenu::TProfileMenu(QMenu *menu, QWidget *dialogParent) : QObject(menu), menu_(menu), dialogParent_(dialogParent)
{
    connect(menu_, &QMenu::triggered, this, [this](QAction *item) {
        // The name itself rides with the item; its caption carries menu marks.
        QString name = item->data().toString();
        if (name.isEmpty())
            name = item->text().remove(u'&');
        UseProfile(name);
    });
}

void TProfileMenu::Rebuild()
{
    menu_->clear();
    QStringList names;
    ListProfiles(names);
    ClearLastError();
    for (const QString &name : names) {
        // Qt would take a single "&" as a mnemonic mark and hide it.
        QAction *item = menu_->addAction(QString(name).replace(u'&', QStringLiteral("&&")));
        item->setData(name);
        item->setCheckable(true);
        item->setChecked(name == AppState().ProfileName);
    }
    if (names.isEmpty()) {
        QAction *none = menu_->addAction(QStringLiteral("< нет профилей >"));
        none->setEnabled(false);
    }
}

void TProfileMenu::UseProfile(const QString &name)
{
    if (!ProfileFileExists(name)) {
        Dialogs().Message(dialogParent_, TDialogType::Error, QStringLiteral("Файл профиля \"%1\" не найден!").arg(name),
                          TDialogButtons::Ok);
        return;
    }
    // Read into locals first, so a profile that cannot be read leaves the current login, password
    // and name as they were.
    QString login;
    QString password;
    bool save = false;
    if (!ReadProfile(name, login, password, save)) {
        Dialogs().Message(dialogParent_, TDialogType::Error,
                          QStringLiteral("Не удалось прочитать файл профиля \"%1\"!").arg(name), TDialogButtons::Ok);
        ClearLastError();
        return;
    }
    TAppState &s = AppState();
    s.Login = login;
    s.Password = password;
    s.ProfileName = name;
    // Must follow the assignment of ProfileName, which decides the item that gets the check mark.
    Rebuild();
    RequestAccountStatus(TSwitchRequest::On);
    emit profileChanged();
}
