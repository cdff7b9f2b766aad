// The main window: owner of the tray icon, its menu, the commands, the
// timers and the six pages.
#pragma once

#include "widgets/lazypage_gui.h"
#include "ui_tfmmain.h"

#include <QAction>
#include <QDate>
#include <QList>
#include <QMenu>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <memory>
#include <optional>

class ITrayIcon;
class TDetailStatPage;
class TStatPage;
class TQtTrayIcon;
class TBrowserView;
class TInfoPage;
class TUpdateController;
class TWebLabel;
struct TFeed;
class TSupportPage;
struct TSupportPageContent;

class TfmMain : public QWidget, public Ui::TfmMain, public TPageBuilder {
    Q_OBJECT

public:
    // tray: a tray for tests; null makes the real one.
    explicit TfmMain(ITrayIcon *tray = nullptr, QWidget *parent = nullptr);
    ~TfmMain() override;

    // False when start-up refused to run on this system.
    bool StartupAccepted() const { return startupAccepted_; }
    // The start-up handler's verdict: show the window, or stay in the tray.
    bool ShowMainFormAtStart() const { return showMainForm_; }

    ITrayIcon *tiMain = nullptr;
    QMenu *pmMain = nullptr;
    QMenu *N9 = nullptr; // "Профили"
    QAction *N2 = nullptr;
    QAction *N3 = nullptr;
    QAction *N4 = nullptr;
    QAction *N5 = nullptr;
    QAction *N1 = nullptr;

    QAction *acMainForm = nullptr;
    QAction *acOptions = nullptr;
    QAction *acRefresh = nullptr;
    QAction *acSwitchInet = nullptr;
    QAction *acExit = nullptr;

    QTimer *tmRefreshBalance = nullptr;
    QTimer *tmDownload = nullptr;
    QTimer *tmMessage = nullptr;

    // The pages' widgets are built on first use (see lazypage_gui.h).
    TPageView wbNews{this};
    TPageView wbFeedback{this};
    TPageView wbStat{this};

    TPage<TStatPage> StatPage{this};         // page pn3
    TPage<TDetailStatPage> DetailPage{this}; // page pn4
    TPage<TSupportPage> SupportPage{this};   // page pn5

    TPage<TInfoPage> InfoPage{this}; // page pn6
    TPage<TWebLabel> lbUpdate{this}; // "Проверить обновления"
    TUpdateController *Update = nullptr;

    QList<QIcon> ilIcons;
    QList<QIcon> ilPopupIcons;

    // A page button's caption; long ones are shown on two lines.
    static QString PageCaption(const QToolButton *button);

    // Presents the last probe and exchange.
    void SwitchInet();
    void BuildTrayProfileMenu();
    void FillProviderInfo();
    // The update check; silent when sender is the main window (at start-up).
    void lbUpdateClick(QObject *sender);
    // Refills the technical-support page from the system's facts.
    void FillSupportPage();
    // Builds the pages' widgets and gives them what was meant for them so far.
    void EnsurePages() override;
    bool PagesBuilt() const { return pagesBuilt_; }

public slots:
    void sSpeedButton1Click();
    void acMainFormExecute();
    void acOptionsExecute();
    void acRefreshExecute();
    void acSwitchInetExecute();
    void acExitExecute();
    void tmRefreshBalanceTimer();
    void N9Click(QAction *item);
    void tiMainMouseDown(int button);

    // News and service messages (news/tfmmain_news.cpp).
    void mi1Click(QObject *sender);
    void btRefreshNewsClick(QObject *sender);
    void miAddClick();
    void btRefreshFeedBackClick();
    void tmMessageTimer();
    void OnBaloonHintClick_Message();

public:
    QMenu *pmRSSNews = nullptr;
    QToolButton *btRefreshNews = nullptr;    // "RSS-каналы"
    QToolButton *btRefreshFeedBack = nullptr;

    void BuildFeedMenu(const QString &fileName);
    void SaveFeedList(const QString &fileName, const QStringList &lines);
    void LoadNewsFeed(const QString &url, QObject *sender);
    void LoadServiceMessages();
    bool NewsLoadRunning() const { return newsLoad_ != nullptr; }
    bool MessagesLoadRunning() const { return messagesLoad_ != nullptr; }

    void setVisible(bool visible) override;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void CreateCommands();
    void CreatePages();
    void tiMainStartup(bool &showMainForm);
    void FormCreate();
    void FormShow();
    void FormDestroy();
    void PressPage(QToolButton *button);
    void SetSwitchLook(bool switchOff);
    void RunWizard();
    // Shows a pending settings or start-up failure as a warning and clears it.
    void ShowSettingsSaveFailure();
    void onTrayAvailability(bool available);

    void CreateNewsPages();
    void StartNewsLoad(const QString &url);
    void NewsLoaded(int result, const TFeed &feed);
    void MessagesLoaded(int result, const TFeed &feed);

    // One feed load and one messages load at a time; the latest request
    // made meanwhile runs after it.
    QPointer<QThread> newsLoad_;
    QPointer<QThread> messagesLoad_;
    QString pendingNewsUrl_;
    bool newsPending_ = false;
    bool messagesPending_ = false;

    // What the pages are to show once they are built.
    std::optional<QDate> statParametresDay_;
    bool providerInfoFilled_ = false;
    std::unique_ptr<TSupportPageContent> supportContent_;
    bool pagesBuilt_ = false;
    bool buildingPages_ = false;
    bool windowIconSet_ = false;

    TQtTrayIcon *ownTray_ = nullptr;
    bool startupAccepted_ = true;
    bool showMainForm_ = false;
    bool trayMissing_ = false;
};
