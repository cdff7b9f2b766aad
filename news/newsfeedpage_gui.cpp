/*
 * Runs the news page: fills the feed menu, starts loads and shows their outcome. A menu choice or
 * a button click ends in LoadFeed, which starts a worker through StartLoad or remembers the
 * request. The worker calls Loaded back on the main thread, which writes the rendered page to a
 * file and points the view at it, or shows a notice and a blank page, and then starts the
 * remembered request.
 */
#include "news/newsfeedpage_gui.h"

#include "core/appstate.h"
#include "core/notices.h"
#include "news/feedlist.h"
#include "news/feedthread.h"
#include "news/newspage.h"
#include "news/tfmrssedit.h"
#include "widgets/browserview_gui.h"
#include "widgets/lazyicon_gui.h"

#include <QFile>
#include <QFrame>
#include <QMenu>
#include <QToolButton>

#include <memory>

namespace {
const QString NewsHostDown = QStringLiteral("Ошибка загрузки новостей. Хост недоступен.");
const QString NewsFailed = QStringLiteral("Ошибка загрузки новостей. Не удалось получить информацию.");
const QString NewsSaveFailed =
    QStringLiteral("Не удалось сохранить страницу новостей: нет места на диске или нет доступа к папке кэша.");
} // namespace

TNewsFeedPage::TNewsFeedPage(TPageBuilder *builder, QFrame *panel, QFrame *titleBar)
    : QObject(panel), panel_(panel), view_(builder)
{
    feedMenu_ = new QMenu(panel->window());
    feedMenu_->setObjectName(QStringLiteral("pmRSSNews"));
    feedMenu_->setToolTipsVisible(true);
    // Two separators in a row are the list's own lines ("-" lines, the empty
    // list): each one shows.
    feedMenu_->setSeparatorsCollapsible(false);

    feedButton_ = new QToolButton(titleBar);
    feedButton_->setObjectName(QStringLiteral("btRefreshNews"));
    feedButton_->setText(QStringLiteral("RSS-каналы"));
    feedButton_->setIcon(LazyIcon(QStringLiteral(":/icons/btn_refresh.svg")));
    feedButton_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    feedButton_->setPopupMode(QToolButton::MenuButtonPopup);
    feedButton_->setMenu(feedMenu_);
    // Placed once from the bar's width at this moment: a 600 pixel bar puts the button at x 460,
    // ending 8 pixels short of the right edge.
    feedButton_->setGeometry(titleBar->width() - 140, 4, 132, 26);
    feedButton_->raise();
    connect(feedButton_, &QToolButton::clicked, this, [this] { LoadFirstFeed(TCache::Reload); });
}

void TNewsFeedPage::Build()
{
    view_.BuildIn(panel_, "wbNews")->show();
}

void TNewsFeedPage::BuildFeedMenu(const QString &fileName)
{
    // A program folder without write rights still gets the defaults in the menu.
    QStringList lines;
    if (!QFile::exists(fileName) && !EnsureFeedList(fileName))
        lines = DefaultFeedLines();
    else
        lines = ReadFeedListLines(fileName);

    feedMenu_->clear();
    const QList<TFeedEntry> entries = FeedMenuEntries(lines);
    for (const TFeedEntry &entry : entries) {
        if (entry.IsSeparator()) {
            feedMenu_->addSeparator();
            continue;
        }
        // Qt would take a single "&" as a mnemonic mark.
        QAction *item = feedMenu_->addAction(QString(entry.Title).replace(u'&', QStringLiteral("&&")));
        item->setData(entry.Url);
        item->setStatusTip(entry.Url);
        item->setToolTip(entry.Url);
        // The captured item is the signal's own sender, so the connection cannot outlive it; the
        // next clear() deletes both.
        connect(item, &QAction::triggered, this, [this, item] { LoadFeed(item->data().toString()); });
    }
    // Set before the edit entry is added: with an empty feed list value(0) is null, and the editor
    // does not become the default.
    feedMenu_->setDefaultAction(feedMenu_->actions().value(0));
    feedMenu_->addSeparator();
    QAction *edit = feedMenu_->addAction(QStringLiteral("Изменить ленты"));
    edit->setObjectName(QStringLiteral("miEditFeeds"));
    connect(edit, &QAction::triggered, this, &TNewsFeedPage::EditFeeds);
}

void TNewsFeedPage::SaveFeedList(const QString &fileName, const QStringList &lines)
{
    if (!WriteFeedListLines(fileName, lines))
        ShowNotice(QStringLiteral("Не удалось сохранить список RSS лент."), nkWarning);
    // Rebuilt even after a failed write, so the menu follows what the file now holds, not the
    // lines passed in.
    BuildFeedMenu(fileName);
}

void TNewsFeedPage::EditFeeds()
{
    QWidget *window = panel_->window();
    auto editor = std::make_unique<TfmRssEdit>(window);
    editor->OnSave = [this](const QString &fileName, const QStringList &lines) { SaveFeedList(fileName, lines); };
    editor->move(window->geometry().center() - editor->rect().center());
    // Blocks until the editor closes; only then does the unique_ptr free it.
    editor->exec();
}

void TNewsFeedPage::LoadFirstFeed(TCache cache)
{
    const TAppState &s = AppState();
    if (cache == TCache::UseFresh && NewsCacheFresh(s.NewsPageFile, NewsNow())) {
        view_.Navigate(s.NewsPageFile);
        return;
    }
    // Empty only until BuildFeedMenu has run, as that call adds at least the edit entry.
    const QList<QAction *> items = feedMenu_->actions();
    LoadFeed(items.isEmpty() ? ProviderFeedEntry().Url : items.first()->data().toString());
}

void TNewsFeedPage::LoadFeed(const QString &url)
{
    // Only one request is remembered: with A running, asking for B and then C loads C after A, and
    // B is dropped.
    if (load_) {
        pendingUrl_ = url;
        pending_ = true;
        return;
    }
    StartLoad(url);
}

void TNewsFeedPage::StartLoad(const QString &url)
{
    // The page may be destroyed while the worker runs; the guarded pointer is then null and the
    // result is discarded.
    const QPointer<TNewsFeedPage> self(this);
    load_ = TFeedThread::Start(url, NewsFeedHost(url), true, [self](TFeedLoadResult result, const TFeed &feed) {
        if (self)
            self->Loaded(int(result), feed);
    });
}

void TNewsFeedPage::Loaded(int result, const TFeed &feed)
{
    // The worker still exists here, waiting in its hand-off, so the QPointer would not be null by
    // itself and LoadRunning would stay true.
    load_ = nullptr;
    const TAppState &s = AppState();
    if (TFeedLoadResult(result) == TFeedLoadResult::HostDown) {
        ShowNotice(NewsHostDown, nkWarning);
        ShowBlankPage(view_);
    } else if (TFeedLoadResult(result) == TFeedLoadResult::Failed) {
        ShowNotice(NewsFailed, nkWarning);
        ShowBlankPage(view_);
    } else if (WritePageFile(s.NewsPageFile, RenderNewsPage(feed, NewsNow())) && QFile::exists(s.NewsPageFile)) {
        view_.Navigate(s.NewsPageFile);
    } else {
        // A full or closed cache folder would otherwise leave a blank page unexplained.
        ShowNotice(NewsSaveFailed, nkWarning);
        ShowBlankPage(view_);
    }
    // The finished feed is shown first even when another waits. The flag is separate from the URL,
    // so an empty URL can wait too.
    if (pending_) {
        pending_ = false;
        StartLoad(pendingUrl_);
    }
}
