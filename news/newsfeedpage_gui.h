// The news page: the feed menu with its editor, and the feed shown in the
// page's view. One load runs at a time; the latest asked for meanwhile runs
// after it.
#pragma once

#include "widgets/lazypage_gui.h"

#include <QObject>
#include <QPointer>
#include <QStringList>

class QFrame;
class QMenu;
class QThread;
class QToolButton;
struct TFeed;

class TNewsFeedPage : public QObject {
    Q_OBJECT

public:
    // panel: the page's place in the window; titleBar: its title bar, which
    // gets the feed button. builder builds the window's pages on first use.
    TNewsFeedPage(TPageBuilder *builder, QFrame *panel, QFrame *titleBar);

    // Makes the view; called once, when the window's pages are built.
    void Build();

    // Fills the feed menu from the feed list file; the defaults stand in
    // when the file cannot be made.
    void BuildFeedMenu(const QString &fileName);
    void SaveFeedList(const QString &fileName, const QStringList &lines);

    enum class TCache { UseFresh, Reload };
    // The menu's first feed; a fresh cached page stands in for it when asked.
    void LoadFirstFeed(TCache cache);
    void LoadFeed(const QString &url);
    // Opens the feed editor.
    void EditFeeds();

    bool LoadRunning() const { return load_ != nullptr; }
    QMenu *FeedMenu() const { return feedMenu_; }
    QToolButton *FeedButton() const { return feedButton_; }
    TPageView &View() { return view_; }

private:
    void StartLoad(const QString &url);
    void Loaded(int result, const TFeed &feed);

    QFrame *panel_;
    TPageView view_;
    QMenu *feedMenu_ = nullptr;
    QToolButton *feedButton_ = nullptr;
    QPointer<QThread> load_;
    QString pendingUrl_;
    bool pending_ = false;
};
