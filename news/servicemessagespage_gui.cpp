/*
 * Loads the account's service messages as a feed, renders them into a page file and shows that
 * file in the view. Load starts a feed thread whose callback runs Loaded, and Loaded writes the
 * unread flag and the newest ID into AppState. Shown uses the flag to start or stop the read
 * timer, and the timer leads to MarkRead, which stores the newest ID in the ini file and recolours
 * the page. The next Loaded reads that stored ID back as the limit between read and unread.
 */
#include "news/servicemessagespage_gui.h"

#include "base/trace.h"
#include "core/appstate.h"
#include "core/notices.h"
#include "core/settings.h"
#include "news/feedthread.h"
#include "news/newspage.h"
#include "server/endpoints.h"
#include "widgets/browserview_gui.h"
#include "widgets/lazyicon_gui.h"

#include <QFile>
#include <QFrame>
#include <QTimer>
#include <QToolButton>

namespace {
const QString MessagesFailed = QStringLiteral("Ошибка загрузки служебных сообщений. Не удалось получить информацию.");
const QString MessagesSaveFailed = QStringLiteral(
    "Не удалось сохранить страницу служебных сообщений: нет места на диске или нет доступа к папке кэша.");
const QString IniWriteFailed = QStringLiteral("Ошибка записи ini файла!");
const QString NewMessagesBalloon =
    QStringLiteral("Есть новые служебные сообщения. Нажмите на это окно, чтобы их посмотреть.");
constexpr int MessagesBalloonSeconds = 60;
constexpr int ReadAfterMilliseconds = 10000;
} // namespace

TServiceMessagesPage::TServiceMessagesPage(TPageBuilder *builder, QFrame *panel, QFrame *titleBar, ITrayIcon *tray)
    : QObject(panel), panel_(panel), tray_(tray), view_(builder)
{
    auto *refresh = new QToolButton(titleBar);
    refresh->setObjectName(QStringLiteral("btRefreshFeedBack"));
    refresh->setText(QStringLiteral("Обновить"));
    refresh->setToolTip(QStringLiteral("Обновить служебные сообщения"));
    refresh->setIcon(LazyIcon(QStringLiteral(":/icons/btn_refresh.svg")));
    refresh->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // Placed from the right edge: a title bar 600 wide puts the button at x 480, and its width of
    // 112 leaves 8 free.
    refresh->setGeometry(titleBar->width() - 120, 4, 112, 26);
    refresh->raise();
    connect(refresh, &QToolButton::clicked, this, &TServiceMessagesPage::Load);

    readTimer_ = new QTimer(this);
    readTimer_->setObjectName(QStringLiteral("tmMessage"));
    readTimer_->setInterval(ReadAfterMilliseconds);
    connect(readTimer_, &QTimer::timeout, this, &TServiceMessagesPage::MarkRead);
}

void TServiceMessagesPage::Build()
{
    view_.BuildIn(panel_, "wbFeedback")->show();
}

void TServiceMessagesPage::Shown()
{
    // Starting a running timer would restart its count on every visit.
    if (AppState().UnreadMessages) {
        if (!readTimer_->isActive())
            readTimer_->start();
    } else {
        // A load may have cleared the flag since the timer was started, so a visit with nothing
        // unread cancels the count.
        readTimer_->stop();
    }
}

void TServiceMessagesPage::Load()
{
    if (!available_)
        return;
    if (load_) {
        // A single flag, not a queue: three requests during one load lead to one further load.
        pending_ = true;
        return;
    }
    const TAppState &s = AppState();
    const QString url = FillTemplate(s.ServerUrls().MessagesUrlTemplate, {s.Login, s.Password});
    // The page can be destroyed while the thread still runs; the callback then finds a null
    // pointer and drops the result.
    const QPointer<TServiceMessagesPage> self(this);
    load_ = TFeedThread::Start(url, QString(), false, [self](TFeedLoadResult result, const TFeed &feed) {
        if (self)
            self->Loaded(int(result), feed);
    });
}

void TServiceMessagesPage::Loaded(int result, const TFeed &feed)
{
    // Cleared first, because the Load call at the end would otherwise see a running load and only
    // set pending_ again.
    load_ = nullptr;
    TAppState &s = AppState();
    if (TFeedLoadResult(result) != TFeedLoadResult::Loaded) {
        ShowNotice(MessagesFailed, nkWarning);
        ShowBlankPage(view_);
    } else {
        s.UnreadMessages = false;
        // Read afresh on each successful load, so the comparison uses what MarkRead last managed
        // to store. With 40 stored and feed IDs 43, 41, 39 the page is unread and the newest ID
        // becomes 43.
        s.LastSeenMessageId = ReadLastMessage(s.IniFileName);
        const TMessagesPage page = RenderMessagesPage(feed, s.LastSeenMessageId, NewsNow());
        s.UnreadMessages = page.Unread;
        // A feed without a usable ID keeps the earlier newest ID; copying NewestId then would put
        // -1 in its place.
        if (page.HasNewest)
            s.NewestMessageId = page.NewestId;
        // A page that could not be written is not announced.
        if (WritePageFile(s.MessagesPageFile, page.Html) && QFile::exists(s.MessagesPageFile)) {
            view_.Navigate(s.MessagesPageFile);
            if (s.UnreadMessages && tray_) {
                tray_->ShowBalloon(s.AppTitle, NewMessagesBalloon, TBalloonKind::Info, MessagesBalloonSeconds,
                                   TBalloonSlot::Messages, TUrgency::Normal);
                tray_->OnBalloonClick = [this](TBalloonSlot slot) {
                    // Clicks on balloons of other slots are answered with false and leave this
                    // handler in place.
                    if (slot != TBalloonSlot::Messages)
                        return false;
                    BalloonClicked();
                    return true;
                };
            }
        } else {
            ShowNotice(MessagesSaveFailed, nkWarning);
            ShowBlankPage(view_);
        }
    }
    if (pending_) {
        // Reset before loading again, or every finished load would start another.
        pending_ = false;
        Load();
    }
}

void TServiceMessagesPage::BalloonClicked()
{
    // Runs inside the handler it removes; nothing of that handler is touched afterwards.
    tray_->OnBalloonClick = nullptr;
    emit openRequested();
}

void TServiceMessagesPage::MarkRead()
{
    readTimer_->stop();
    TAppState &s = AppState();
    // If this write fails the messages still count as read for now, but the next load compares
    // with the old stored ID and can report them as unread again.
    if (!WriteLastMessage(s.IniFileName, s.NewestMessageId))
        ShowNotice(IniWriteFailed, nkWarning);
    Trace("messages-read", QString::number(s.NewestMessageId));
    s.UnreadMessages = false;
    // A page that is not there was already reported when its write failed.
    if (!RecolourMessagesPage(s.MessagesPageFile) && QFile::exists(s.MessagesPageFile))
        ShowNotice(MessagesSaveFailed, nkWarning);
    // Navigating to the same file again makes the view show the recoloured page.
    if (QFile::exists(s.MessagesPageFile))
        view_.Navigate(s.MessagesPageFile);
}
