// The main window: owner of the tray icon, its menu, the commands, the
// timers and the six pages.
#pragma once

#include "ui_tfmmain.h"

#include <QAction>
#include <QList>
#include <QMenu>
#include <QTimer>
#include <QWidget>

class ITrayIcon;
class TDetailStatPage;
class TStatPage;
class TQtTrayIcon;
class TBrowserView;
class TSupportPage;

class TfmMain : public QWidget, public Ui::TfmMain {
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

    TBrowserView *wbNews = nullptr;
    TBrowserView *wbFeedback = nullptr;
    TBrowserView *wbStat = nullptr;

    TStatPage *StatPage = nullptr;         // page pn3
    TDetailStatPage *DetailPage = nullptr; // page pn4
    TSupportPage *SupportPage = nullptr;   // page pn5

    QList<QIcon> ilIcons;
    QList<QIcon> ilPopupIcons;

    // A page button's caption; long ones are shown on two lines.
    static QString PageCaption(const QToolButton *button);

    // Presents the last probe and exchange.
    void SwitchInet();
    void BuildTrayProfileMenu();
    // Refills the technical-support page from the system's facts.
    void FillSupportPage();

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

    TQtTrayIcon *ownTray_ = nullptr;
    bool startupAccepted_ = true;
    bool showMainForm_ = false;
    bool trayMissing_ = false;
};
