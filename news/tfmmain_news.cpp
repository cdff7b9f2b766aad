// The main window's news and service-message pages: the feed menu, the news
// loads and the messages with their balloon and read timer.
#include "core/appstate.h"
#include "core/notices.h"
#include "core/settings.h"
#include "base/trace.h"
#include "news/feedlist.h"
#include "news/feedthread.h"
#include "news/newspage.h"
#include "news/tfmrssedit.h"
#include "server/endpoints.h"
#include "widgets/browserview_gui.h"
#include "widgets/lazyicon_gui.h"
#include "mainwindow/tfmmain.h"

#include <QFile>
#include <QFont>

#include <memory>

namespace {
const QString NewsHostDown = QStringLiteral("Ошибка загрузки новостей. Хост недоступен.");
const QString NewsFailed = QStringLiteral("Ошибка загрузки новостей. Не удалось получить информацию.");
const QString MessagesFailed = QStringLiteral("Ошибка загрузки служебных сообщений. Не удалось получить информацию.");
const QString NewMessagesBalloon =
    QStringLiteral("Есть новые служебные сообщения. Нажмите на это окно, чтобы их посмотреть.");
constexpr int MessagesBalloonSeconds = 60;

// Shows the blank page file, or clears the view when no path is set or the file is missing.
void ShowBlank(TPageView &view)
{
    const QString blank = AppState().BlankPageFile;
    if (!blank.isEmpty() && QFile::exists(blank))
        view.Navigate(blank);
    else
        view.Clear();
}
} // namespace

// Creates the menu that BuildFeedMenu fills, so it has to run before that. The title panels and
// tmMessage must already exist, since the buttons are placed on the panels and the timer is
// connected here.
void TfmMain::CreateNewsPages()
{
    pmRSSNews = new QMenu(this);
    pmRSSNews->setObjectName(QStringLiteral("pmRSSNews"));
    pmRSSNews->setToolTipsVisible(true);

    btRefreshNews = new QToolButton(pnTitle1);
    btRefreshNews->setObjectName(QStringLiteral("btRefreshNews"));
    btRefreshNews->setText(QStringLiteral("RSS-каналы"));
    btRefreshNews->setIcon(LazyIcon(QStringLiteral(":/icons/btn_refresh.svg")));
    btRefreshNews->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // Splits the button in two: the main part emits clicked and loads a feed, the arrow opens the
    // feed menu.
    btRefreshNews->setPopupMode(QToolButton::MenuButtonPopup);
    btRefreshNews->setMenu(pmRSSNews);
    btRefreshNews->setGeometry(pnTitle1->width() - 140, 4, 132, 26);
    btRefreshNews->raise();
    // The button passes itself as sender, by which mi1Click knows to take the first menu entry.
    connect(btRefreshNews, &QToolButton::clicked, this, [this] { btRefreshNewsClick(btRefreshNews); });

    btRefreshFeedBack = new QToolButton(pnTitle2);
    btRefreshFeedBack->setObjectName(QStringLiteral("btRefreshFeedBack"));
    btRefreshFeedBack->setText(QStringLiteral("Обновить"));
    btRefreshFeedBack->setToolTip(QStringLiteral("Обновить служебные сообщения"));
    btRefreshFeedBack->setIcon(LazyIcon(QStringLiteral(":/icons/btn_refresh.svg")));
    btRefreshFeedBack->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    btRefreshFeedBack->setGeometry(pnTitle2->width() - 120, 4, 112, 26);
    btRefreshFeedBack->raise();
    connect(btRefreshFeedBack, &QToolButton::clicked, this, &TfmMain::btRefreshFeedBackClick);

    connect(tmMessage, &QTimer::timeout, this, &TfmMain::tmMessageTimer);
}

void TfmMain::BuildFeedMenu(const QString &fileName)
{
    // A program folder without write rights still gets the defaults in the menu.
    QStringList lines;
    // The defaults are used only when the file is missing and cannot be created; a file that
    // exists is read even if the user has emptied it.
    if (!QFile::exists(fileName) && !EnsureFeedList(fileName))
        lines = DefaultFeedLines();
    else
        lines = ReadFeedListLines(fileName);

    // Clearing also deletes the actions the menu owns, and their connections go with them, so the
    // item pointers captured below are not used after a rebuild.
    pmRSSNews->clear();
    const QList<TFeedEntry> entries = FeedMenuEntries(lines);
    for (const TFeedEntry &entry : entries) {
        if (entry.IsSeparator()) {
            pmRSSNews->addSeparator();
            continue;
        }
        // Qt would take a single "&" as a mnemonic mark.
        QAction *item = pmRSSNews->addAction(QString(entry.Title).replace(u'&', QStringLiteral("&&")));
        // mi1Click takes the URL from here; the title is for display only.
        item->setData(entry.Url);
        item->setStatusTip(entry.Url);
        item->setToolTip(entry.Url);
        connect(item, &QAction::triggered, this, [this, item] { mi1Click(item); });
    }
    // Set before the edit entry is added, so that entry cannot become the default. With no feeds,
    // value(0) is a null pointer and the menu has no default action.
    pmRSSNews->setDefaultAction(pmRSSNews->actions().value(0));
    pmRSSNews->addSeparator();
    QAction *edit = pmRSSNews->addAction(QStringLiteral("Изменить ленты"));
    edit->setObjectName(QStringLiteral("miAdd"));
    connect(edit, &QAction::triggered, this, &TfmMain::miAddClick);
}

void TfmMain::SaveFeedList(const QString &fileName, const QStringList &lines)
{
    if (!WriteFeedListLines(fileName, lines))
        ShowNotice(QStringLiteral("Не удалось сохранить список RSS лент."), nkWarning);
    // The menu is rebuilt from the file and not from the lines passed in, so after a failed write
    // it shows what the disk holds.
    BuildFeedMenu(fileName);
}

void TfmMain::miAddClick()
{
    // exec returns only when the dialog is closed, so the editor lives through its OnSave call and
    // is deleted at the end of this method.
    auto editor = std::make_unique<TfmRssEdit>(this);
    editor->OnSave = [this](const QString &fileName, const QStringList &lines) { SaveFeedList(fileName, lines); };
    // Centres the editor over the window. With the window's centre at 500, 400 and an editor of
    // 420 by 440, whose own centre is 209, 219, the top left corner goes to 291, 181.
    editor->move(geometry().center() - editor->rect().center());
    editor->exec();
}

void TfmMain::btRefreshNewsClick(QObject *sender)
{
    mi1Click(sender);
}

// The sender decides the feed: the window itself or the refresh button means the first menu entry,
// a menu action means the URL stored in it.
void TfmMain::mi1Click(QObject *sender)
{
    QString url;
    if (sender == this || sender == btRefreshNews) {
        const QList<QAction *> items = pmRSSNews->actions();
        // The menu has no actions until BuildFeedMenu has run; the provider's feed stands in until
        // then.
        url = items.isEmpty() ? ProviderFeedEntry().Url : items.first()->data().toString();
    } else if (auto *item = qobject_cast<QAction *>(sender)) {
        url = item->data().toString();
    }
    LoadNewsFeed(url, sender);
}

void TfmMain::LoadNewsFeed(const QString &url, QObject *sender)
{
    const TAppState &s = AppState();
    // Only the window's own call may be answered from the cache; a click on the button or in the
    // menu goes on to a download. With the limit of 1728 seconds, a page 20 minutes old is shown
    // again and one 30 minutes old is not.
    if (sender == this && NewsCacheFresh(s.NewsPageFile, NewsNow())) {
        wbNews.Navigate(s.NewsPageFile);
        return;
    }
    if (newsLoad_) {
        // Only the latest choice is kept: if B and then C are chosen while A loads, C follows A
        // and B is dropped.
        pendingNewsUrl_ = url;
        newsPending_ = true;
        return;
    }
    StartNewsLoad(url);
}

void TfmMain::StartNewsLoad(const QString &url)
{
    // The window may be gone when the thread finishes; the callback then does nothing.
    const QPointer<TfmMain> self(this);
    newsLoad_ = TFeedThread::Start(url, NewsFeedHost(url), true, [self](TFeedLoadResult result, const TFeed &feed) {
        if (self)
            self->NewsLoaded(int(result), feed);
    });
}

void TfmMain::NewsLoaded(int result, const TFeed &feed)
{
    // While this is set, LoadNewsFeed queues requests instead of starting them.
    newsLoad_ = nullptr;
    const TAppState &s = AppState();
    if (TFeedLoadResult(result) == TFeedLoadResult::HostDown) {
        ShowNotice(NewsHostDown, nkWarning);
        ShowBlank(wbNews);
    } else if (TFeedLoadResult(result) == TFeedLoadResult::Failed) {
        ShowNotice(NewsFailed, nkWarning);
        // The page file is written only after a successful load, so a failed one leaves the
        // earlier page on disk for the cache.
        ShowBlank(wbNews);
    } else if (WritePageFile(s.NewsPageFile, RenderNewsPage(feed, NewsNow())) && QFile::exists(s.NewsPageFile)) {
        wbNews.Navigate(s.NewsPageFile);
    } else {
        ShowBlank(wbNews);
    }
    if (newsPending_) {
        newsPending_ = false;
        // Starts the load directly, past the cache test: the page just written is fresh but
        // belongs to the previous URL.
        StartNewsLoad(pendingNewsUrl_);
    }
}

void TfmMain::btRefreshFeedBackClick()
{
    LoadServiceMessages();
}

// Requests made during a load are merged into one that follows it. Nothing is loaded while the
// messages button is disabled.
void TfmMain::LoadServiceMessages()
{
    if (!sSpeedButton2->isEnabled())
        return;
    if (messagesLoad_) {
        messagesPending_ = true;
        return;
    }
    const TAppState &s = AppState();
    const QString url = FillTemplate(s.ServerUrls().MessagesUrlTemplate, {s.Login, s.Password});
    const QPointer<TfmMain> self(this);
    messagesLoad_ = TFeedThread::Start(url, QString(), false, [self](TFeedLoadResult result, const TFeed &feed) {
        if (self)
            self->MessagesLoaded(int(result), feed);
    });
}

void TfmMain::MessagesLoaded(int result, const TFeed &feed)
{
    // Has to be cleared before the repeat at the end, which would otherwise only queue itself
    // again.
    messagesLoad_ = nullptr;
    TAppState &s = AppState();
    if (TFeedLoadResult(result) != TFeedLoadResult::Loaded) {
        ShowNotice(MessagesFailed, nkWarning);
        ShowBlank(wbFeedback);
    } else {
        // Stays false until the rendered page gives the new answer. The last seen ID comes from
        // the ini file, where tmMessageTimer stores it: with 40 stored, an item with ID 41 makes
        // the page unread.
        s.UnreadMessages = false;
        s.LastSeenMessageId = ReadLastMessage(s.IniFileName);
        const TMessagesPage page = RenderMessagesPage(feed, s.LastSeenMessageId, NewsNow());
        s.UnreadMessages = page.Unread;
        // Without a usable ID in the feed, the newest ID from an earlier load is kept.
        if (page.HasNewest)
            s.NewestMessageId = page.NewestId;
        // A page that could not be written is not announced.
        if (WritePageFile(s.MessagesPageFile, page.Html) && QFile::exists(s.MessagesPageFile)) {
            wbFeedback.Navigate(s.MessagesPageFile);
            if (s.UnreadMessages) {
                tiMain->HideBalloon();
                tiMain->ShowBalloon(s.AppTitle, NewMessagesBalloon, TBalloonKind::Info, MessagesBalloonSeconds);
                // Set anew with each messages balloon, because the handler removes itself on the
                // first click.
                tiMain->OnBalloonClick = [this] { OnBaloonHintClick_Message(); };
            }
        } else {
            ShowBlank(wbFeedback);
        }
    }
    if (messagesPending_) {
        messagesPending_ = false;
        // Goes through the full method, so a button disabled in the meantime stops the repeated
        // load.
        LoadServiceMessages();
    }
}

void TfmMain::OnBaloonHintClick_Message()
{
    // Runs inside the handler it removes; nothing of it is touched afterwards.
    tiMain->OnBalloonClick = nullptr;
    acMainFormExecute();
    PressPage(sSpeedButton2);
}

void TfmMain::tmMessageTimer()
{
    // The timer would fire again after each interval if it were not stopped here.
    tmMessage->stop();
    TAppState &s = AppState();
    // Becomes the last seen ID of the next load, so the messages now on the page are no longer
    // unread then.
    WriteLastMessage(s.IniFileName, s.NewestMessageId);
    Trace("messages-read", QString::number(s.NewestMessageId));
    s.UnreadMessages = false;
    RecolourMessagesPage(s.MessagesPageFile);
    // The file has changed on disk; navigating again brings the read colour into the view.
    if (QFile::exists(s.MessagesPageFile))
        wbFeedback.Navigate(s.MessagesPageFile);
}
