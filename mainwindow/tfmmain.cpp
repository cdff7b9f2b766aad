/*
 * Builds the main window and the tray menu and keeps both in step with the account. The
 * constructor makes the commands, then the page objects; the pages' contents wait for EnsurePages,
 * which setVisible runs before the window first shows, and what was meant for them earlier is
 * remembered and handed over there. Account changes arrive as AppEvents signals and go through
 * ShowAccountState, which spreads one presentation over the title, buttons, tray and notices.
 * Closing hides the window unless RequestExit has set ExitRequested; then closeEvent asks, may
 * switch the internet off, and quits.
 */
#include "mainwindow/tfmmain.h"

#include "base/trace.h"
#include "core/appevents.h"
#include "core/appinit.h"
#include "core/appstate.h"
#include "core/notices.h"
#include "core/providerconfig.h"
#include "core/skinengine.h"
#include "diagnostics/supportpage.h"
#include "diagnostics/supportpage_gui.h"
#include "info/infopage_gui.h"
#include "mainwindow/exitswitch.h"
#include "news/newsfeedpage_gui.h"
#include "news/servicemessagespage_gui.h"
#include "options/tfmoptions.h"
#include "platform/opener.h"
#include "platform/safefile.h"
#include "platform/systemfacts.h"
#include "platform/tray_gui.h"
#include "profiles/profilemenu_gui.h"
#include "profiles/tfmlogin.h"
#include "server/inetstatusthread.h"
#include "server/presentation.h"
#include "statistics/detailstatpage_gui.h"
#include "statistics/statpage_gui.h"
#include "ui_tfmmain.h"
#include "update/updatecontroller_gui.h"
#include "update/versioncheck.h"
#include "update/versionthread.h"
#include "widgets/browserview_gui.h"
#include "widgets/dialogs_gui.h"
#include "widgets/lazyicon_gui.h"
#include "widgets/weblabel_gui.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMenu>
#include <QPointer>
#include <QScreen>
#include <QTimer>

namespace {
// Takes the bare picture name: "menu_exit" becomes :/icons/menu_exit.svg in the program's
// resources.
QIcon Icon(const char *name)
{
    return LazyIcon(QStringLiteral(":/icons/%1.svg").arg(QLatin1String(name)));
}

// The pictures of the tray menu, by the place the commands take them from.
enum TMenuPicture { mpExit, mpMainForm, mpOptions, mpRefresh, mpInetOn, mpInetOff, mpProfiles };

// ShowDefaultPage searches the captions in this order, and ShowPage hides the panels listed here
// except the chosen one. A page left out would get no click handler and its panel would never be
// switched.
constexpr TMainPage AllPages[] = {TMainPage::News,   TMainPage::Messages, TMainPage::Stat,
                                  TMainPage::Detail, TMainPage::Support,  TMainPage::Info};
} // namespace

// A tray handed in is used as it is; without one the window makes its own. The order counts: the
// icons come before the tray and the commands that take them, tray_ is settled before notices_ and
// CreatePages use it, and CreateCommands makes refreshTimer_ before a connection below needs it.
TfmMain::TfmMain(ITrayIcon *tray, QWidget *parent) : QWidget(parent), ui_(std::make_unique<Ui::TfmMain>())
{
    // The pictures live in a static library; make sure they are registered.
    Q_INIT_RESOURCE(ui);
    ui_->setupUi(this);
    ui_->btNewsPage->setIcon(Icon("page_news"));
    ui_->btMessagesPage->setIcon(Icon("page_messages"));
    ui_->btStatPage->setIcon(Icon("page_stat"));
    ui_->btDetailPage->setIcon(Icon("page_detail"));
    ui_->btSupportPage->setIcon(Icon("page_support"));
    ui_->btInfoPage->setIcon(Icon("page_info"));
    setWindowFlags(Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    // Sized before the move, which centres by rect(). On a free area of 1920 by 1080 at the origin
    // the centres are (959, 539) and (367, 226), so the window goes to (592, 313).
    setFixedSize(736, 454);
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    trayIcons_ = {Icon("tray_inet_on"), Icon("tray_inet_off"), Icon("tray_error"), Icon("tray_spare")};
    // Looked up by TMenuPicture, so the order must follow that enum: mpExit is 0 and takes
    // menu_exit, mpProfiles is 6 and takes menu_profiles.
    menuIcons_ = {Icon("menu_exit"),    Icon("menu_mainform"), Icon("menu_options"), Icon("menu_refresh"),
                  Icon("menu_inet_on"), Icon("menu_inet_off"), Icon("menu_profiles")};

    if (tray) {
        tray_ = tray;
    } else {
        ownTray_ = new TQtTrayIcon(this);
        ownTray_->SetIcons(trayIcons_);
        // Opening a balloon that has no handler of its own shows the window.
        ownTray_->OnBalloonOpen = [this] { ShowMainForm(); };
        // Connected for our own tray only; with one handed in, onTrayAvailability is not called
        // from here and trayMissing_ keeps its starting value.
        connect(ownTray_, &TQtTrayIcon::trayAvailabilityChanged, this, &TfmMain::onTrayAvailability);
        tray_ = ownTray_;
    }
    // The core's notices go to this tray and the desktop's message dialog.
    static TQtMessageDialog messageDialog;
    notices_ = std::make_unique<TNoticeTargets>(tray_, &messageDialog);

    CreateCommands();
    CreatePages();

    SkinEngine().disconnect(this);
    // The sheet reaches the widgets from the event loop: at start-up that is
    // after the tray icon, which a sheet does not style, is on show.
    connect(
        &SkinEngine(), &TSkinEngine::styleSheetChanged, this, [](const QString &sheet) { qApp->setStyleSheet(sheet); },
        Qt::QueuedConnection);
    TAppEvents &events = AppEvents();
    connect(&events, &TAppEvents::accountStateChanged, this, &TfmMain::ShowAccountState);
    // The answer goes back through the two pointers, so this has to run inside the emit. Over a
    // queued connection the asker would read them before the dialog had written anything.
    connect(&events, &TAppEvents::passwordNeeded, this, [this](const QString &caption, QString *password, bool *given) {
        *given = TfmLogin::Ask(caption, *password, this);
    });
    // start() also sets a stopped timer going, and the new period counts from this moment, not
    // from the last refresh.
    connect(&events, &TAppEvents::refreshPeriodChanged, refreshTimer_, [this](int milliseconds) {
        refreshTimer_->setInterval(milliseconds);
        refreshTimer_->start();
    });

    // The right button is left to the menu. Other buttons run the same presentation as a change of
    // the account does, notices included.
    tray_->OnMouseDown = [this](TTrayButton button) {
        if (button != TTrayButton::Right)
            ShowAccountState();
    };
    tray_->OnDoubleClick = [this] { ShowMainForm(); };
    tray_->OnBalloonAction = [this](TBalloonSlot, TBalloonAction action) {
        if (action == TBalloonAction::TopUp)
            OpenPaymentPage();
    };
}

// The handlers set in the constructor capture this, so a tray that lives on would call into a
// destroyed window if they stayed.
TfmMain::~TfmMain()
{
    // The tray may outlive the window (tests hand one in).
    tray_->OnMouseDown = nullptr;
    tray_->OnDoubleClick = nullptr;
    tray_->OnBalloonClick = nullptr;
    tray_->OnBalloonAction = nullptr;
}

// Goes from the actions to the menu that lists them, then to the timers, the last of which the
// update controller takes. Runs before CreatePages, and EnsurePages later hands acRefresh_ to the
// support page.
void TfmMain::CreateCommands()
{
    const auto action = [this](const char *name, const QString &caption, const QString &hint, TMenuPicture picture) {
        auto *a = new QAction(caption, this);
        a->setObjectName(QLatin1String(name));
        a->setToolTip(hint);
        a->setStatusTip(hint);
        a->setIcon(menuIcons_.value(picture));
        return a;
    };
    acMainForm_ =
        action("acMainForm", QStringLiteral("Основная форма"), QStringLiteral("Показать основную форму"), mpMainForm);
    acOptions_ = action("acOptions", QStringLiteral("Настройки"), QStringLiteral("Настройки программы"), mpOptions);
    acRefresh_ = action("acRefresh", QStringLiteral("Обновить"), QStringLiteral("Обновить информацию"), mpRefresh);
    acSwitchInet_ = action("acSwitchInet", SwitchOnCaption, QStringLiteral("Вкл/Выкл интернет"), mpInetOn);
    acExit_ = action("acExit", QStringLiteral("Выход"), QStringLiteral("Выйти из программы"), mpExit);
    connect(acMainForm_, &QAction::triggered, this, &TfmMain::ShowMainForm);
    connect(acOptions_, &QAction::triggered, this, &TfmMain::OpenOptions);
    connect(acRefresh_, &QAction::triggered, this, [] { RequestAccountStatus(TSwitchRequest::None); });
    // One command serves both directions. switchOffNext_ is read at the click, not when
    // connecting, so the request matches the caption SetSwitchLook last put there.
    connect(acSwitchInet_, &QAction::triggered, this,
            [this] { RequestAccountStatus(switchOffNext_ ? TSwitchRequest::Off : TSwitchRequest::On); });
    connect(acExit_, &QAction::triggered, this, &TfmMain::RequestExit);
    // Made here but not put in the menu: OfferTopUp adds and removes it as the account's state
    // asks.
    acTopUp_ = new QAction(BalloonActionCaption(TBalloonAction::TopUp), this);
    acTopUp_->setObjectName(QStringLiteral("acTopUp"));
    connect(acTopUp_, &QAction::triggered, this, &TfmMain::OpenPaymentPage);

    trayMenu_ = new QMenu(this);
    trayMenu_->setObjectName(QStringLiteral("pmMain"));
    profilesMenu_ = trayMenu_->addMenu(menuIcons_.value(mpProfiles), QStringLiteral("Профили"));
    profilesMenu_->setObjectName(QStringLiteral("miProfiles"));
    profileMenu_ = new TProfileMenu(profilesMenu_, this);
    // Another account's statistics must not stay on show.
    connect(profileMenu_, &TProfileMenu::profileChanged, this,
            [this] { statView_.Navigate(AppState().BlankPageFile); });
    trayMenu_->addSeparator();
    trayMenu_->addAction(acMainForm_);
    trayMenu_->setDefaultAction(acMainForm_);
    trayMenu_->addAction(acOptions_);
    trayMenu_->addSeparator();
    trayMenu_->addAction(acRefresh_);
    trayMenu_->addAction(acSwitchInet_);
    // Kept because OfferTopUp inserts its entry in front of this separator, which places it right
    // after the internet switch.
    exitSeparator_ = trayMenu_->addSeparator();
    trayMenu_->addAction(acExit_);
    if (ownTray_)
        ownTray_->SetPopupMenu(trayMenu_);

    const auto timer = [this](const char *name, int interval) {
        auto *t = new QTimer(this);
        t->setObjectName(QLatin1String(name));
        t->setInterval(interval);
        return t;
    };
    // 15 * 60000 ms is a quarter of an hour. The timer is only set up here; the
    // refreshPeriodChanged handler replaces the interval and starts it.
    refreshTimer_ = timer("tmRefreshBalance", 15 * 60000);
    downloadTimer_ = timer("tmDownload", 300);
    connect(refreshTimer_, &QTimer::timeout, this, [] { RequestAccountStatus(TSwitchRequest::None); });
    update_ = new TUpdateController(this, downloadTimer_);
}

void TfmMain::CreatePages()
{
    for (const TMainPage page : AllPages)
        connect(PageButton(page), &QToolButton::clicked, this, [this, page] { ShowPage(page); });

    newsPage_ = new TNewsFeedPage(this, ui_->pnNews, ui_->pnNewsTitle);
    messagesPage_ = new TServiceMessagesPage(this, ui_->pnMessages, ui_->pnMessagesTitle, tray_);
    connect(messagesPage_, &TServiceMessagesPage::openRequested, this, [this] {
        // The window goes first: showing it selects the default page through showEvent, which
        // would replace the messages page if that were chosen before.
        ShowMainForm();
        ShowPage(TMainPage::Messages);
    });
    // Facts that services report late show up as soon as they arrive.
    connect(&TSystemFactsCache::Instance(), &TSystemFactsCache::changed, this, &TfmMain::FillSupportPage);
}

// Builds the pages' contents once, however often the window is shown. Everything is constructed
// and placed before the remembered values are handed over, since the fill methods reach a page
// only once it is built.
void TfmMain::EnsurePages()
{
    if (pagesBuilt_ || buildingPages_)
        return;
    // pagesBuilt_ turns true only at the end, so this second flag stops a call that comes back
    // here during the build from making the pages twice.
    buildingPages_ = true;
    newsPage_->Build();
    messagesPage_->Build();

    QFrame *statPanel = ui_->pnStat;
    TBrowserView *statView = statView_.BuildIn(statPanel, "wbStat");
    // The statistics pages take the area under their title bars.
    statPage_.Set(new TStatPage(statView, statPanel));
    // From x 4, a width of 728 is the window's 736 less 4 on either side; y 38 leaves the title
    // bar free.
    statPage_.IfBuilt()->setGeometry(4, 38, 728, 315);
    detailPage_.Set(new TDetailStatPage(ui_->pnDetail));
    detailPage_.IfBuilt()->setGeometry(4, 38, 728, 315);

    QFrame *infoPanel = ui_->pnInfo;
    infoPage_.Set(new TInfoPage(infoPanel));
    infoPage_.IfBuilt()->setGeometry(0, 34, infoPanel->width(), infoPanel->height() - 34);
    QFrame *infoTitle = ui_->pnInfoTitle;
    auto *updateLink = new TWebLabel(QStringLiteral("Проверить обновления"), QUrl(), infoTitle);
    updateLink->setObjectName(QStringLiteral("lbUpdate"));
    // Sized to its text first, since the position is worked out from its size. In a title 736 wide
    // and 34 high, a link of 140 by 16 lands at x 584, 12 short of the right edge, and y 9.
    updateLink->adjustSize();
    updateLink->move(infoTitle->width() - updateLink->width() - 12, (infoTitle->height() - updateLink->height()) / 2);
    connect(updateLink, &TWebLabel::clicked, this, [this] { update_->Check(false); });
    supportPage_.Set(new TSupportPage(acRefresh_, ui_->pnSupport));
    supportPage_.IfBuilt()->setGeometry(4, 38, 728, 315);
    // Qt keeps a child hidden when it is added to a parent already on show, so each is shown
    // explicitly.
    for (QWidget *w : std::initializer_list<QWidget *>{statView, statPage_.IfBuilt(), detailPage_.IfBuilt(),
                                                       infoPage_.IfBuilt(), updateLink, supportPage_.IfBuilt()})
        w->show();
    pagesBuilt_ = true;
    buildingPages_ = false;

    // What was meant for the pages before they were there.
    if (statParametresDay_)
        detailPage_->FillStatParameters(*statParametresDay_);
    // The flag records that the information was asked for earlier; the texts themselves are taken
    // afresh by this second call.
    if (providerInfoFilled_)
        FillProviderInfo();
    if (supportFillPending_) {
        // Cleared before the call, because FillSupportPage sets it again if it finds no page.
        supportFillPending_ = false;
        FillSupportPage();
    }
    newsPage_->View().Replay();
    messagesPage_->View().Replay();
    statView_.Replay();
}

// Overridden here because show() and showMinimized() both end in setVisible, so no way of showing
// the window misses the build. Hiding passes straight through.
void TfmMain::setVisible(bool visible)
{
    // Built before the window shows, so they show with it; the picture of a
    // window never shown is never drawn.
    if (visible) {
        EnsurePages();
        if (!windowIconSet_) {
            windowIconSet_ = true;
            setWindowIcon(Icon("app"));
        }
    }
    QWidget::setVisible(visible);
}

// Stays in the title until ShowAccountState puts the account's caption there.
void TfmMain::ShowConnecting()
{
    const QString connecting = ApplicationTitle + QStringLiteral(" Подключение...");
    setWindowTitle(connecting);
    tray_->SetHint(connecting);
}

void TfmMain::ShowBlankPages()
{
    const QString blank = AppState().BlankPageFile;
    // Without the file both views keep what they have rather than being sent to a missing page.
    if (!RegularFileExists(blank))
        return;
    statView_.Navigate(blank);
    newsPage_->View().Navigate(blank);
}

// Fills in what start-up has made known and puts the tray icon up. The window may not have been
// shown yet; then the day, the provider information and the support page are left for EnsurePages.
void TfmMain::FinishStartup()
{
    // The browser views refuse context menus themselves; no global hook needed.
    statParametresDay_ = QDate::currentDate();
    // The day stays that of the start: a program started on the 3rd and first opened on the 4th
    // still fills the form with the 3rd.
    if (detailPage_.IfBuilt())
        detailPage_->FillStatParameters(*statParametresDay_);
    FillSupportPage();
    // The error picture stands until ShowAccountState sets the one for the account's state.
    tray_->SetIconIndex(IconError);
    // The icon shows as soon as it has its picture.
    if (ownTray_)
        ownTray_->Show();
    BuildTrayProfileMenu();
    newsPage_->BuildFeedMenu(AppState().FeedListFileName);
    FillProviderInfo();
    if (UpdateCheckAtStart())
        update_->Check(true);
}

void TfmMain::FillProviderInfo()
{
    providerInfoFilled_ = true;
    if (infoPage_.IfBuilt())
        infoPage_->FillProviderInfo(AppState().AppTitle, OwnVersion());
}

void TfmMain::showEvent(QShowEvent *event)
{
    // Spontaneous show events come from the window system, as when a minimised window is restored,
    // and leave the user's page alone. A show by the program, such as reopening from the tray,
    // goes back to the default page.
    QWidget::showEvent(event);
    if (!event->spontaneous())
        ShowDefaultPage();
}

// Without a ready server or account data the support page opens, whatever the settings say.
// Otherwise an empty setting means the news, and a caption that matches no button leaves the
// current page.
void TfmMain::ShowDefaultPage()
{
    const TAppState &s = AppState();
    if (s.ServerReady && !NoAccountData(s)) {
        if (s.DefaultPage.isEmpty()) {
            ShowPage(TMainPage::News);
            return;
        }
        for (const TMainPage page : AllPages) {
            if (PageCaption(PageButton(page)) == s.DefaultPage) {
                ShowPage(page);
                return;
            }
        }
        return;
    }
    ShowPage(TMainPage::Support);
}

// Button texts may be broken over two lines while the setting is compared as one: "A\nB" on a
// button matches "A B".
QString TfmMain::PageCaption(const QToolButton *button)
{
    QString caption = button->text();
    caption.replace(u'\n', u' ');
    return caption;
}

// Info leaves the switch for the last return, so each path yields a button. With no default label,
// compilers can warn when a new page is not handled; PagePanel has to gain the same page.
QToolButton *TfmMain::PageButton(TMainPage page) const
{
    switch (page) {
    case TMainPage::News:
        return ui_->btNewsPage;
    case TMainPage::Messages:
        return ui_->btMessagesPage;
    case TMainPage::Stat:
        return ui_->btStatPage;
    case TMainPage::Detail:
        return ui_->btDetailPage;
    case TMainPage::Support:
        return ui_->btSupportPage;
    case TMainPage::Info:
        break;
    }
    return ui_->btInfoPage;
}

QFrame *TfmMain::PagePanel(TMainPage page) const
{
    switch (page) {
    case TMainPage::News:
        return ui_->pnNews;
    case TMainPage::Messages:
        return ui_->pnMessages;
    case TMainPage::Stat:
        return ui_->pnStat;
    case TMainPage::Detail:
        return ui_->pnDetail;
    case TMainPage::Support:
        return ui_->pnSupport;
    case TMainPage::Info:
        break;
    }
    return ui_->pnInfo;
}

void TfmMain::ShowPage(TMainPage page)
{
    QToolButton *button = PageButton(page);
    button->setChecked(true);
    for (const TMainPage other : AllPages)
        PagePanel(other)->setVisible(other == page);
    Trace("page", button->objectName());
    // Only a page on show counts as seen.
    if (PagePanel(TMainPage::Messages)->isVisible())
        messagesPage_->Shown();
    // isHidden() looks at the panel's own flag only, so the feed loads even while the window
    // itself is not on show. isVisible() above also needs the window shown, which is what counts
    // messages as seen.
    if (!PagePanel(TMainPage::News)->isHidden())
        newsPage_->LoadFirstFeed(TNewsFeedPage::TCache::UseFresh);
}

void TfmMain::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // Minimising hides the window into the tray, where there is one.
    if (event->type() == QEvent::WindowStateChange && isMinimized() && !trayMissing_)
        QTimer::singleShot(0, this, [this] {
            // Asked again, because the window may have been restored between the event and this
            // deferred call.
            if (isMinimized()) {
                hide();
                // Cleared after hide(): on a window still showing it would bring the window back
                // up, and left set it would make a plain show() come up minimised.
                setWindowState(windowState() & ~Qt::WindowMinimized);
            }
        });
}

void TfmMain::ShowMainForm()
{
    // A second start asking for the window while this one ends.
    if (exiting_)
        return;
    Trace("mainform");
    if (isMinimized())
        setWindowState(windowState() & ~Qt::WindowMinimized);
    // show() changes nothing for a window that is already visible behind others; the two calls
    // after it bring that one forward.
    show();
    raise();
    activateWindow();
}

void TfmMain::OpenOptions()
{
    // The tray menu stays usable while the dialog is open; a second dialog
    // would interleave its settings with the first one's.
    static QPointer<TfmOptions> open;
    if (open) {
        open->raise();
        open->activateWindow();
        return;
    }
    auto options = std::make_unique<TfmOptions>(this);
    // The QPointer turns null by itself when the dialog is deleted, so the next call opens a new
    // one without any resetting.
    open = options.get();
    connect(options.get(), &TfmOptions::profileApplied, this, [this] { statView_.Navigate(AppState().BlankPageFile); });
    options->setWindowTitle(AppState().AppTitle + QStringLiteral(" - Настройки"));
    options->exec();
    // Deleted before the menu is rebuilt and optionsClosed is emitted, so a slot that opens the
    // options again gets a new dialog.
    options.reset();
    // The profiles may have changed while the dialog was open.
    BuildTrayProfileMenu();
    emit optionsClosed();
}

// Keeps the action and its look together: with true the next click asks for Off and the menu shows
// SwitchOffCaption with the mpInetOff picture.
void TfmMain::SetSwitchLook(bool switchOff)
{
    switchOffNext_ = switchOff;
    acSwitchInet_->setText(switchOff ? SwitchOffCaption : SwitchOnCaption);
    acSwitchInet_->setIcon(menuIcons_.value(switchOff ? mpInetOff : mpInetOn));
}

// Applies one TPresentation from top to bottom. Optional parts that are empty leave what they
// govern unchanged, so the internet switch keeps its last look when the state does not tell.
void TfmMain::ShowAccountState()
{
    FillSupportPage();
    TAppState &s = AppState();
    setWindowTitle(s.AppTitle);
    acRefresh_->setEnabled(true);
    acSwitchInet_->setEnabled(true);
    const TPresentation p = PresentAccount(s);
    // News has a flag of its own, and the three account pages share another. Support and Info are
    // not touched here, so a failed account does not take them away.
    ui_->btNewsPage->setEnabled(p.NewsEnabled);
    for (const TMainPage page : {TMainPage::Messages, TMainPage::Stat, TMainPage::Detail})
        PageButton(page)->setEnabled(p.AccountPagesEnabled);
    messagesPage_->SetAvailable(p.AccountPagesEnabled);
    setWindowTitle(p.Caption);
    if (p.SwitchOffLook)
        SetSwitchLook(*p.SwitchOffLook);
    tray_->SetIconIndex(p.Icon);
    if (p.BlockedNotice)
        ShowNotice(*p.BlockedNotice, nkWarning, TUrgency::Critical);
    if (p.Notice) {
        switch (p.Notice->first) {
        case TNoticeForm::Warning:
            ShowNotice(p.Notice->second, nkWarning);
            break;
        case TNoticeForm::StatusBalloon:
            // Only the low-balance alarm comes with a balloon.
            ShowTrayStatus(p.Notice->second, true, TUrgency::Critical, p.NoticeAction);
            break;
        case TNoticeForm::StatusHintOnly:
            ShowTrayStatus(p.Notice->second, false);
            break;
        }
    }
    OfferTopUp(p.TopUpInMenu);
    if (p.ClearError)
        ClearLastError();
    if (p.LoadServiceMessages)
        messagesPage_->Load();
}

void TfmMain::OfferTopUp(bool offered)
{
    // Taken out rather than hidden, so that the menu lists what it shows.
    const bool shown = trayMenu_->actions().contains(acTopUp_);
    // Called with every account state, so it acts only on a change. removeAction() does not delete
    // the action, which can therefore be inserted again later.
    if (offered && !shown)
        trayMenu_->insertAction(exitSeparator_, acTopUp_);
    else if (!offered && shown)
        trayMenu_->removeAction(acTopUp_);
}

void TfmMain::OpenPaymentPage()
{
    // The opener hands on web addresses only; an edition without a payment
    // page never offers this.
    OpenLink(QUrl(Provider().PaymentUrl));
}

void TfmMain::FillSupportPage()
{
    // The contents are gathered only when there is a page for them. Until then one flag stands for
    // however many calls, and EnsurePages fills the page once from the state at that time.
    if (TSupportPage *page = supportPage_.IfBuilt())
        page->Fill(BuildSupportPage(AppState()));
    else
        supportFillPending_ = true;
}

void TfmMain::BuildTrayProfileMenu()
{
    profileMenu_->Rebuild();
}

void TfmMain::UseProfile(const QString &name)
{
    profileMenu_->UseProfile(name);
}

void TfmMain::RequestExit()
{
    // Set before close(), as closeEvent reads it to tell an exit from the close button, which only
    // puts the window away.
    AppState().ExitRequested = true;
    close();
}

void TfmMain::closeEvent(QCloseEvent *event)
{
    TAppState &s = AppState();
    // The first close is already ending the program; a second one must neither ask again nor send
    // another switch-off.
    if (exiting_) {
        event->ignore();
        return;
    }
    if (!s.ExitRequested) {
        event->ignore();
        // Without a tray, hiding would leave the program invisible.
        if (trayMissing_)
            showMinimized();
        else
            hide();
        return;
    }
    QString question = QStringLiteral("Выйти из программы?");
    if (s.OffOnExit)
        question = QStringLiteral("При выходе Интернет будет отключен.\n\r") + question;
    if (Dialogs().Message(this, TDialogType::Confirmation, question, TDialogButtons::OkCancel) != TDialogResult::Ok) {
        event->ignore();
        // Taken back, or the next click on the close button would ask about leaving instead of
        // hiding the window.
        s.ExitRequested = false;
        return;
    }
    // Set before the hiding and the wait, so that ShowMainForm and a repeated close find the exit
    // under way. It is not cleared again here.
    exiting_ = true;
    if (s.OffOnExit) {
        // The wait below blocks the main thread: nothing of ours is to look
        // usable meanwhile, nor still running, and no late result is presented.
        hide();
        refreshTimer_->stop();
        trayMenu_->setEnabled(false);
        tray_->OnMouseDown = nullptr;
        tray_->OnDoubleClick = nullptr;
        tray_->Hide();
        // The display hears of both now, not after the wait.
        QGuiApplication::sync();
        // Waits ExitSwitchWaitMs, 5000 ms, at the longest. The exit goes on whether or not an
        // answer came, and a sender still running works on its own copy of the address.
        if (SwitchOffBeforeExit(s.Login, s.Password))
            tray_->SetIconIndex(IconInetOff);
    }
    event->accept();
    // Accepting the event closes just this window, which may be hidden already; quit() is what
    // ends the event loop.
    QCoreApplication::quit();
}

void TfmMain::onTrayAvailability(bool available)
{
    // changeEvent and closeEvent read this to choose between hiding and minimising. If the tray
    // goes while the window is hidden, the window is brought back as the remaining way to reach
    // the program; during an exit ShowMainForm declines.
    trayMissing_ = !available;
    if (!available && !isVisible())
        ShowMainForm();
}
