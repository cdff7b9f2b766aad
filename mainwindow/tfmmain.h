// The main window: the tray icon and its menu, the page buttons and the page
// area. Each page is an object of its own; the window builds their widgets
// when it first shows and presents the account when the core says so.
#pragma once

#include "widgets/lazypage_gui.h"

#include <QDate>
#include <QIcon>
#include <QList>
#include <QWidget>

#include <memory>
#include <optional>

class ITrayIcon;
class QAction;
class QFrame;
class QMenu;
class QTimer;
class QToolButton;
class TDetailStatPage;
class TInfoPage;
class TNewsFeedPage;
class TNoticeTargets;
class TProfileMenu;
class TQtTrayIcon;
class TServiceMessagesPage;
class TStatPage;
class TSupportPage;
class TUpdateController;
class TWebLabel;

namespace Ui {
class TfmMain;
}

enum class TMainPage { News, Messages, Stat, Detail, Support, Info };

class TfmMain : public QWidget, public TPageBuilder {
    Q_OBJECT

public:
    // tray: a tray for tests; null makes the real one.
    explicit TfmMain(ITrayIcon *tray = nullptr, QWidget *parent = nullptr);
    ~TfmMain() override;

    // The start-up steps, in the order the program runs them.
    // Caption and hint while start-up runs.
    void ShowConnecting();
    // The statistics and news views start on the blank page.
    void ShowBlankPages();
    // The month list, the support page, the tray icon and menus, the
    // provider information and the silent update check.
    void FinishStartup();

    void ShowMainForm();
    void ShowPage(TMainPage page);
    // Presents the last probe and exchange: support page, tray icon, hint and
    // balloons, caption, the pages that may open, the switch command.
    void ShowAccountState();
    void BuildTrayProfileMenu();
    // The tray menu's profile choice.
    void UseProfile(const QString &name);
    // Asks to end the program (the tray menu's "Выход").
    void RequestExit();

    // A page button's caption; long ones are shown on two lines.
    static QString PageCaption(const QToolButton *button);

    // Builds the pages' widgets and gives them what was meant for them so far.
    void EnsurePages() override;
    bool PagesBuilt() const { return pagesBuilt_; }

    // The pages; those with widgets only are built on this call.
    TNewsFeedPage &NewsPage() { return *newsPage_; }
    TServiceMessagesPage &MessagesPage() { return *messagesPage_; }
    TStatPage *StatPage() { return statPage_.get(); }
    TDetailStatPage *DetailPage() { return detailPage_.get(); }
    TSupportPage *SupportPage() { return supportPage_.get(); }
    TInfoPage *InfoPage() { return infoPage_.get(); }
    TPageView &StatView() { return statView_; }
    TUpdateController &Update() { return *update_; }
    ITrayIcon &Tray() { return *tray_; }

    void setVisible(bool visible) override;

signals:
    // The options dialog has closed: the settings are to be saved and applied.
    void optionsClosed();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void CreateCommands();
    void CreatePages();
    void OpenOptions();
    void FillProviderInfo();
    void FillSupportPage();
    void SetSwitchLook(bool switchOff);
    // The tray menu's "Пополнить счёт", in the menu only while offered.
    void OfferTopUp(bool offered);
    void OpenPaymentPage();
    void ShowDefaultPage();
    QToolButton *PageButton(TMainPage page) const;
    QFrame *PagePanel(TMainPage page) const;
    void onTrayAvailability(bool available);

    std::unique_ptr<Ui::TfmMain> ui_;
    ITrayIcon *tray_ = nullptr;
    std::unique_ptr<TNoticeTargets> notices_;
    TQtTrayIcon *ownTray_ = nullptr;
    QList<QIcon> trayIcons_;
    QList<QIcon> menuIcons_;

    QMenu *trayMenu_ = nullptr;
    QMenu *profilesMenu_ = nullptr;
    TProfileMenu *profileMenu_ = nullptr;
    QAction *acMainForm_ = nullptr;
    QAction *acOptions_ = nullptr;
    QAction *acRefresh_ = nullptr;
    QAction *acSwitchInet_ = nullptr;
    QAction *acExit_ = nullptr;
    QAction *acTopUp_ = nullptr;
    QAction *exitSeparator_ = nullptr;
    bool switchOffNext_ = false;
    // Exit was confirmed; the program ends once the switch-off is through.
    bool exiting_ = false;

    QTimer *refreshTimer_ = nullptr;
    QTimer *downloadTimer_ = nullptr;
    TUpdateController *update_ = nullptr;

    TNewsFeedPage *newsPage_ = nullptr;
    TServiceMessagesPage *messagesPage_ = nullptr;
    TPageView statView_{this};
    TPage<TStatPage> statPage_{this};
    TPage<TDetailStatPage> detailPage_{this};
    TPage<TSupportPage> supportPage_{this};
    TPage<TInfoPage> infoPage_{this};

    // What the pages are to show once they are built.
    std::optional<QDate> statParametresDay_;
    bool providerInfoFilled_ = false;
    // The support page's facts (adapters, processes, services) are read when
    // the page is there to show them, not for a window nobody opened.
    bool supportFillPending_ = false;
    bool pagesBuilt_ = false;
    bool buildingPages_ = false;
    bool windowIconSet_ = false;
    bool trayMissing_ = false;
};
