#include "mainwindow/tfmmain.h"

#include "core/appinit.h"
#include "app/applysettings.h"
#include "core/appstate.h"
#include "core/notices.h"
#include "core/settings.h"
#include "core/skins.h"
#include "base/trace.h"
#include "diagnostics/supportpage.h"
#include "diagnostics/tfmsupportpage.h"
#include "platform/safefile.h"
#include "platform/systemfacts.h"
#include "platform/tray_gui.h"
#include "profiles/profilefile.h"
#include "profiles/tfmprofilemaster.h"
#include "server/endpoints.h"
#include "server/presentation.h"
#include "server/refresh.h"
#include "server/statusexchange.h"
#include "server/tfmlogin.h"
#include "server/transport.h"
#include "statistics/tfmdetailpage.h"
#include "statistics/tfmstatpage.h"
#include "widgets/browserview_gui.h"
#include "widgets/dialogs_gui.h"
#include "info/infopage_gui.h"
#include "widgets/lazyicon_gui.h"
#include "options/tfmoptions.h"
#include "widgets/weblabel_gui.h"
#include "update/updatecontroller_gui.h"
#include "update/versioncheck.h"
#include "update/versionthread.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QPointer>
#include <QScreen>

#include <memory>

namespace {
TQtMessageDialog gMessageDialog;

QIcon Icon(const char *name)
{
    return LazyIcon(QStringLiteral(":/icons/%1.svg").arg(QLatin1String(name)));
}
} // namespace

TfmMain::TfmMain(ITrayIcon *tray, QWidget *parent) : QWidget(parent)
{
    // The pictures live in a static library; make sure they are registered.
    Q_INIT_RESOURCE(ui);
    setupUi(this);
    sSpeedButton1->setIcon(Icon("page_news"));
    sSpeedButton2->setIcon(Icon("page_messages"));
    sSpeedButton3->setIcon(Icon("page_stat"));
    sSpeedButton4->setIcon(Icon("page_detail"));
    sSpeedButton5->setIcon(Icon("page_support"));
    sSpeedButton6->setIcon(Icon("page_info"));
    setWindowFlags(Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setFixedSize(736, 454);
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    ilIcons = {Icon("tray_inet_on"), Icon("tray_inet_off"), Icon("tray_error"), Icon("tray_spare")};
    ilPopupIcons = {Icon("menu_exit"),
                    Icon("menu_mainform"),
                    Icon("menu_options"),
                    Icon("menu_refresh"),
                    Icon("menu_inet_on"),
                    Icon("menu_inet_off"),
                    QIcon(),
                    QIcon(),
                    Icon("menu_profiles")};

    if (tray) {
        tiMain = tray;
    } else {
        ownTray_ = new TQtTrayIcon(this);
        ownTray_->SetIcons(ilIcons);
        // Opening a balloon that has no handler of its own shows the window.
        ownTray_->OnBalloonOpen = [this] { acMainFormExecute(); };
        connect(ownTray_, &TQtTrayIcon::trayAvailabilityChanged, this, &TfmMain::onTrayAvailability);
        tiMain = ownTray_;
    }
    SetNoticeTargets(tiMain, &gMessageDialog);

    CreateCommands();
    CreatePages();

    SkinEngine().disconnect(this);
    // The sheet reaches the widgets from the event loop: at start-up that is
    // after the tray icon, which a sheet does not style, is on show.
    connect(
        &SkinEngine(), &TSkinEngine::styleSheetChanged, this,
        [](const QString &sheet) { qApp->setStyleSheet(sheet); }, Qt::QueuedConnection);
    SetAccountPresenter([this] { SwitchInet(); });
    SetPasswordPrompt(
        [this](const QString &caption, QString &password) { return TfmLogin::Ask(caption, password, this); });

    tiMain->OnMouseDown = [this](TTrayButton b) { tiMainMouseDown(int(b)); };
    tiMain->OnDoubleClick = [this] { acMainFormExecute(); };

    // The tray's start-up event comes while the window is being made, before
    // FormCreate.
    tiMainStartup(showMainForm_);
    if (!startupAccepted_)
        return;
    FormCreate();
}

TfmMain::~TfmMain()
{
    FormDestroy();
}

void TfmMain::CreateCommands()
{
    const auto action = [this](const char *name, const QString &caption, const QString &hint, int picture) {
        auto *a = new QAction(caption, this);
        a->setObjectName(QLatin1String(name));
        a->setToolTip(hint);
        a->setStatusTip(hint);
        if (picture >= 0)
            a->setIcon(ilPopupIcons.value(picture));
        return a;
    };
    acMainForm = action("acMainForm", QStringLiteral("Основная форма"), QStringLiteral("Показать основную форму"), 1);
    acOptions = action("acOptions", QStringLiteral("Настройки"), QStringLiteral("Настройки программы"), 2);
    acRefresh = action("acRefresh", QStringLiteral("Обновить"), QStringLiteral("Обновить информацию"), 3);
    acSwitchInet = action("acSwitchInet", SwitchOnCaption, QStringLiteral("Вкл/Выкл интернет"), 4);
    acExit = action("acExit", QStringLiteral("Выход"), QStringLiteral("Выйти из программы"), 0);
    connect(acMainForm, &QAction::triggered, this, &TfmMain::acMainFormExecute);
    connect(acOptions, &QAction::triggered, this, &TfmMain::acOptionsExecute);
    connect(acRefresh, &QAction::triggered, this, &TfmMain::acRefreshExecute);
    connect(acSwitchInet, &QAction::triggered, this, &TfmMain::acSwitchInetExecute);
    connect(acExit, &QAction::triggered, this, &TfmMain::acExitExecute);

    pmMain = new QMenu(this);
    pmMain->setObjectName(QStringLiteral("pmMain"));
    N9 = pmMain->addMenu(ilPopupIcons.value(8), QStringLiteral("Профили"));
    N9->setObjectName(QStringLiteral("N9"));
    connect(N9, &QMenu::triggered, this, &TfmMain::N9Click);
    pmMain->addSeparator();
    pmMain->addAction(acMainForm);
    N2 = acMainForm;
    pmMain->setDefaultAction(N2);
    pmMain->addAction(acOptions);
    N3 = acOptions;
    pmMain->addSeparator();
    pmMain->addAction(acRefresh);
    N4 = acRefresh;
    pmMain->addAction(acSwitchInet);
    N5 = acSwitchInet;
    pmMain->addSeparator();
    pmMain->addAction(acExit);
    N1 = acExit;
    if (ownTray_)
        ownTray_->SetPopupMenu(pmMain);

    const auto timer = [this](const char *name, int interval) {
        auto *t = new QTimer(this);
        t->setObjectName(QLatin1String(name));
        t->setInterval(interval);
        return t;
    };
    tmRefreshBalance = timer("tmRefreshBalance", 15 * 60000);
    tmDownload = timer("tmDownload", 300);
    tmMessage = timer("tmMessage", 10000);
    connect(tmRefreshBalance, &QTimer::timeout, this, &TfmMain::tmRefreshBalanceTimer);
    SetRefreshTimer(tmRefreshBalance);
    Update = new TUpdateController(this, tmDownload);
}

void TfmMain::CreatePages()
{
    for (QToolButton *b : {sSpeedButton1, sSpeedButton2, sSpeedButton3, sSpeedButton4, sSpeedButton5, sSpeedButton6})
        connect(b, &QToolButton::clicked, this, &TfmMain::sSpeedButton1Click);

    CreateNewsPages();
    // Facts that services report late show up as soon as they arrive.
    connect(&TSystemFactsCache::Instance(), &TSystemFactsCache::changed, this, &TfmMain::FillSupportPage);
}

void TfmMain::EnsurePages()
{
    if (pagesBuilt_ || buildingPages_)
        return;
    buildingPages_ = true;
    const auto view = [](QFrame *panel, const char *name) {
        auto *v = new TBrowserView(panel);
        v->setObjectName(QLatin1String(name));
        v->setGeometry(4, 38, panel->width() - 8, panel->height() - 42);
        return v;
    };
    wbNews.Set(view(pn1, "wbNews"));
    wbFeedback.Set(view(pn2, "wbFeedback"));
    wbStat.Set(view(pn3, "wbStat"));

    // The statistics pages take the area under their title bars.
    StatPage.Set(new TStatPage(wbStat.IfBuilt(), pn3));
    StatPage.IfBuilt()->setGeometry(4, 38, 728, 315);
    DetailPage.Set(new TDetailStatPage(pn4));
    DetailPage.IfBuilt()->setGeometry(4, 38, 728, 315);

    InfoPage.Set(new TInfoPage(pn6));
    InfoPage.IfBuilt()->setGeometry(0, 34, pn6->width(), pn6->height() - 34);
    auto *update = new TWebLabel(QStringLiteral("Проверить обновления"), QUrl(), pnTitle6);
    update->setObjectName(QStringLiteral("lbUpdate"));
    update->adjustSize();
    update->move(pnTitle6->width() - update->width() - 12, (pnTitle6->height() - update->height()) / 2);
    connect(update, &TWebLabel::clicked, this, [this, update] { lbUpdateClick(update); });
    lbUpdate.Set(update);
    SupportPage.Set(new TSupportPage(acRefresh, pn5));
    SupportPage.IfBuilt()->setGeometry(4, 38, 728, 315);
    for (QWidget *w : std::initializer_list<QWidget *>{wbNews.IfBuilt(), wbFeedback.IfBuilt(), StatPage.IfBuilt(),
                                                      DetailPage.IfBuilt(), InfoPage.IfBuilt(), update,
                                                      SupportPage.IfBuilt()})
        w->show();
    pagesBuilt_ = true;
    buildingPages_ = false;

    // What was meant for the pages before they were there.
    if (statParametresDay_)
        DetailPage->FillStatParametres(*statParametresDay_);
    if (providerInfoFilled_)
        FillProviderInfo();
    if (supportContent_) {
        SupportPage->Fill(*supportContent_);
        supportContent_.reset();
    }
    wbNews.Replay();
    wbFeedback.Replay();
    wbStat.Replay();
}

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

void TfmMain::tiMainStartup(bool &showMainForm)
{
    const QString connecting = ApplicationTitle + QStringLiteral(" Подключение...");
    setWindowTitle(connecting);
    tiMain->SetHint(connecting);
    ClearLastError();
    if (!InitAppState()) {
        startupAccepted_ = false;
        return;
    }
    TAppState &s = AppState();
    ApplySettings(s.IniFileName);
    if (s.LastErrorFlag) {
        if (s.LastErrorText.contains(QStringLiteral("Профили не найдены"))) {
            ClearLastError();
            RunWizard();
        } else {
            Dialogs().Message(this, TDialogType::Warning, s.LastErrorText, TDialogButtons::Ok);
            ClearLastError();
        }
    } else {
        RequestAccountStatus(s.StartOnInet ? QStringLiteral("1") : QString());
    }
    showMainForm = !s.StartInTray;
    if (RegularFileExists(s.BlankPageFile)) {
        wbStat.Navigate(s.BlankPageFile);
        wbNews.Navigate(s.BlankPageFile);
    }
}

void TfmMain::RunWizard()
{
    if (Dialogs().Message(this, TDialogType::Confirmation,
                          QStringLiteral("Профили не найдены. Запустить мастера создания нового профиля сейчас?"),
                          TDialogButtons::YesNo) != TDialogResult::Yes)
        return;
    TfmProfileMaster wizard(this);
    if (wizard.exec() != QDialog::Accepted)
        return;
    TAppState &s = AppState();
    const QString name = wizard.edName->text();
    SaveProfile(name, wizard.edLogin->text(), wizard.edPass->text(), true);
    if (s.LastErrorFlag) {
        // Not announced as saved when it was not.
        Dialogs().Message(this, TDialogType::Error, QStringLiteral("Не удалось сохранить файл профиля"),
                          TDialogButtons::Ok);
        ClearLastError();
        return;
    }
    Dialogs().Message(this, TDialogType::Information, QStringLiteral("Профиль \"%1\" сохранен.").arg(name),
                      TDialogButtons::Ok);
    s.ProfileName = name;
    s.ProfileDefault = s.ProfileName;
    SaveSettings(s.IniFileName);
    ShowSettingsSaveFailure();
    ApplySettings(s.IniFileName);
    ShowSettingsSaveFailure();
    RequestAccountStatus(s.StartOnInet ? QStringLiteral("1") : QString());
}

void TfmMain::ShowSettingsSaveFailure()
{
    // Left pending, the flag would also stop the next ApplySettings unseen.
    TAppState &s = AppState();
    if (!s.LastErrorFlag)
        return;
    Dialogs().Message(this, TDialogType::Warning, s.LastErrorText, TDialogButtons::Ok);
    ClearLastError();
}

void TfmMain::FormCreate()
{
    // The browser views refuse context menus themselves; no global hook needed.
    statParametresDay_ = QDate::currentDate();
    if (DetailPage.IfBuilt())
        DetailPage->FillStatParametres(*statParametresDay_);
    FillSupportPage();
    tiMain->SetIconIndex(IconError);
    // The icon shows as soon as it has its picture.
    if (ownTray_)
        ownTray_->Show();
    BuildTrayProfileMenu();
    BuildFeedMenu(AppState().FeedListFileName);
    FillProviderInfo();
    if (UpdateCheckAtStart())
        lbUpdateClick(this);
}

void TfmMain::FillProviderInfo()
{
    providerInfoFilled_ = true;
    if (InfoPage.IfBuilt())
        InfoPage->FillProviderInfo(AppState().AppTitle, OwnVersion());
}

void TfmMain::lbUpdateClick(QObject *sender)
{
    Update->Check(qobject_cast<TfmMain *>(sender) != nullptr);
}

void TfmMain::FormDestroy()
{
    SetAccountPresenter(nullptr);
    SetPasswordPrompt(nullptr);
    SetRefreshTimer(nullptr);
    SetNoticeTargets(nullptr, nullptr);
}

void TfmMain::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!event->spontaneous())
        FormShow();
}

void TfmMain::FormShow()
{
    const TAppState &s = AppState();
    if (s.ServerReady && !NoAccountData(s)) {
        if (s.DefaultPage.isEmpty()) {
            PressPage(sSpeedButton1);
            return;
        }
        for (int i = 1; i <= 6; ++i) {
            auto *b = findChild<QToolButton *>(QStringLiteral("sSpeedButton%1").arg(i));
            if (b && PageCaption(b) == s.DefaultPage) {
                PressPage(b);
                return;
            }
        }
        return;
    }
    PressPage(sSpeedButton5);
}

QString TfmMain::PageCaption(const QToolButton *button)
{
    QString caption = button->text();
    caption.replace(u'\n', u' ');
    return caption;
}

void TfmMain::PressPage(QToolButton *button)
{
    button->setChecked(true);
    const QString name = button->objectName();
    for (int i = 1; i <= 6; ++i)
        findChild<QFrame *>(QStringLiteral("pn%1").arg(i))->setVisible(name == QStringLiteral("sSpeedButton%1").arg(i));
    Trace("page", name);
    if (pn2->isVisible()) {
        sSpeedButton2->setChecked(true);
        // Starting a running timer would restart its count on every visit.
        if (AppState().UnreadMessages) {
            if (!tmMessage->isActive())
                tmMessage->start();
        } else {
            tmMessage->stop();
        }
    }
    if (!pn1->isHidden())
        btRefreshNewsClick(this);
}

void TfmMain::sSpeedButton1Click()
{
    if (auto *b = qobject_cast<QToolButton *>(sender()))
        PressPage(b);
}

void TfmMain::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // Minimising hides the window into the tray, where there is one.
    if (event->type() == QEvent::WindowStateChange && isMinimized() && !trayMissing_)
        QTimer::singleShot(0, this, [this] {
            if (isMinimized()) {
                hide();
                setWindowState(windowState() & ~Qt::WindowMinimized);
            }
        });
}

void TfmMain::acMainFormExecute()
{
    Trace("mainform");
    if (isMinimized())
        setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

void TfmMain::acOptionsExecute()
{
    // The tray menu stays usable while the dialog is open; a second dialog
    // would interleave its settings with the first one's.
    static QPointer<TfmOptions> open;
    if (open) {
        open->raise();
        open->activateWindow();
        return;
    }
    TAppState &s = AppState();
    auto options = std::make_unique<TfmOptions>(this);
    open = options.get();
    options->setWindowTitle(s.AppTitle + QStringLiteral(" - Настройки"));
    if (options->exec() == QDialog::Accepted) {
        s.ProfileName = options->cbProfiles->currentText();
        s.RefreshTime = options->cbTimeRefresh->currentText();
        s.MinBalance = QString::number(options->edMinBalance->value());
        s.StartWithWindows = options->cbStartWithWindows->isChecked();
        s.StartInTray = options->cbStartInTray->isChecked();
        s.StartOnInet = options->cbStartOnInet->isChecked();
        s.OffOnExit = options->cbOffOnExit->isChecked();
        s.ProfileDefault = options->cbDefaultProfile->currentText();
        s.SkinName = options->cbSkinName->currentText();
        s.DefaultPage = options->cbDefaultPage->currentText();
    }
    // Freeing it rebuilds the tray menu (its FormClose).
    options.reset();
    SaveSettings(s.IniFileName);
    ShowSettingsSaveFailure();
    ApplySettings(s.IniFileName);
}

void TfmMain::acRefreshExecute()
{
    RequestAccountStatus(QString());
}

void TfmMain::acSwitchInetExecute()
{
    RequestAccountStatus(acSwitchInet->text() == SwitchOnCaption ? QStringLiteral("1") : QStringLiteral("0"));
}

void TfmMain::tmRefreshBalanceTimer()
{
    RequestAccountStatus(QString());
}

void TfmMain::tiMainMouseDown(int button)
{
    if (TTrayButton(button) != TTrayButton::Right)
        SwitchInet();
}

void TfmMain::SetSwitchLook(bool switchOff)
{
    acSwitchInet->setText(switchOff ? SwitchOffCaption : SwitchOnCaption);
    acSwitchInet->setIcon(ilPopupIcons.value(switchOff ? 5 : 4));
}

void TfmMain::SwitchInet()
{
    FillSupportPage();
    TAppState &s = AppState();
    setWindowTitle(s.AppTitle);
    acRefresh->setEnabled(true);
    acSwitchInet->setEnabled(true);
    const TPresentation p = PresentAccount(s);
    sSpeedButton1->setEnabled(p.NewsEnabled);
    sSpeedButton2->setEnabled(p.AccountPagesEnabled);
    sSpeedButton3->setEnabled(p.AccountPagesEnabled);
    sSpeedButton4->setEnabled(p.AccountPagesEnabled);
    setWindowTitle(p.Caption);
    if (p.SwitchOffLook)
        SetSwitchLook(*p.SwitchOffLook);
    tiMain->SetIconIndex(p.Icon);
    if (p.BlockedNotice)
        ShowNotice(*p.BlockedNotice, nkWarning);
    if (p.Notice) {
        switch (p.Notice->first) {
        case TNoticeForm::Warning:
            ShowNotice(p.Notice->second, nkWarning);
            break;
        case TNoticeForm::StatusBalloon:
            ShowTrayStatus(p.Notice->second, true);
            break;
        case TNoticeForm::StatusHintOnly:
            ShowTrayStatus(p.Notice->second, false);
            break;
        }
    }
    if (p.ClearError)
        ClearLastError();
    if (p.LoadServiceMessages)
        LoadServiceMessages();
}

void TfmMain::FillSupportPage()
{
    auto content = std::make_unique<TSupportPageContent>(BuildSupportPage(AppState()));
    if (TSupportPage *page = SupportPage.IfBuilt())
        page->Fill(*content);
    else
        supportContent_ = std::move(content);
}

void TfmMain::BuildTrayProfileMenu()
{
    N9->clear();
    QStringList names;
    ListProfiles(names);
    ClearLastError();
    for (const QString &name : names) {
        // Qt would take a single "&" as a mnemonic mark and hide it.
        QAction *item = N9->addAction(QString(name).replace(u'&', QStringLiteral("&&")));
        item->setData(name);
        item->setCheckable(true);
        item->setChecked(name == AppState().ProfileName);
    }
    if (names.isEmpty()) {
        QAction *none = N9->addAction(QStringLiteral("< нет профилей >"));
        none->setEnabled(false);
    }
}

void TfmMain::N9Click(QAction *item)
{
    // The name itself rides with the item; its caption carries menu marks.
    QString name = item->data().toString();
    if (name.isEmpty())
        name = item->text().remove(u'&');
    if (!ProfileFileExists(name)) {
        Dialogs().Message(this, TDialogType::Error, QStringLiteral("Файл профиля \"%1\" не найден!").arg(name),
                          TDialogButtons::Ok);
        return;
    }
    QString login;
    QString password;
    bool save = false;
    ReadProfile(name, login, password, save);
    if (AppState().LastErrorFlag) {
        Dialogs().Message(this, TDialogType::Error,
                          QStringLiteral("Не удалось прочитать файл профиля \"%1\"!").arg(name), TDialogButtons::Ok);
        ClearLastError();
        return;
    }
    TAppState &s = AppState();
    s.Login = login;
    s.Password = password;
    s.ProfileName = name;
    BuildTrayProfileMenu();
    RequestAccountStatus(QStringLiteral("1"));
    wbStat.Navigate(s.BlankPageFile);
}

void TfmMain::acExitExecute()
{
    AppState().ExitRequested = true;
    close();
}

void TfmMain::closeEvent(QCloseEvent *event)
{
    TAppState &s = AppState();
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
        s.ExitRequested = false;
        return;
    }
    if (s.OffOnExit) {
        QStringList lines;
        const QString url = FillTemplate(s.ServerUrls().SwitchUrlTemplate, {s.Login, s.Password, QStringLiteral("0")});
        if (HttpGetLines(url, lines))
            tiMain->SetIconIndex(IconInetOff);
    }
    event->accept();
    QCoreApplication::quit();
}

void TfmMain::onTrayAvailability(bool available)
{
    trayMissing_ = !available;
    if (!available && startupAccepted_ && !isVisible())
        acMainFormExecute();
}
