// The tray menu's "Профили": one item per profile file, the current one
// checked; choosing one makes it the current profile and switches on.
#pragma once

#include <QObject>

class QAction;
class QMenu;
class QWidget;

class TProfileMenu : public QObject {
    Q_OBJECT

public:
    // menu: the submenu to fill; dialogParent: where failures are told.
    TProfileMenu(QMenu *menu, QWidget *dialogParent);

    // Fills the menu from the profile files anew.
    void Rebuild();
    // Makes name the current profile and asks for the account with internet on.
    void UseProfile(const QString &name);

signals:
    // Another profile is now the current one.
    void profileChanged();

private:
    QMenu *menu_;
    QWidget *dialogParent_;
};
