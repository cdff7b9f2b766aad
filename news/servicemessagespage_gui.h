// The service messages page: the provider's messages for this account, a
// balloon when unread ones arrive, and the read mark once the page has been
// on show for a while.
#pragma once

#include "widgets/lazypage_gui.h"

#include <QObject>
#include <QPointer>

class ITrayIcon;
class QFrame;
class QThread;
class QTimer;
class QToolButton;
struct TFeed;

class TServiceMessagesPage : public QObject {
    Q_OBJECT

public:
    // tray: where the new-messages balloon goes.
    TServiceMessagesPage(TPageBuilder *builder, QFrame *panel, QFrame *titleBar, ITrayIcon *tray);

    // Makes the view; called once, when the window's pages are built.
    void Build();

    // Whether the account lets the page be opened; loads only then.
    void SetAvailable(bool available) { available_ = available; }
    // Fetches the messages; a fetch asked for while one runs follows it.
    void Load();
    // The page came to the front: unread messages count as read after a while.
    void Shown();

    bool LoadRunning() const { return load_ != nullptr; }
    QTimer *ReadTimer() const { return readTimer_; }
    TPageView &View() { return view_; }

signals:
    // The new-messages balloon was clicked: show this page.
    void openRequested();

private:
    void Loaded(int result, const TFeed &feed);
    void MarkRead();
    void BalloonClicked();

    QFrame *panel_;
    ITrayIcon *tray_;
    TPageView view_;
    QTimer *readTimer_ = nullptr;
    QPointer<QThread> load_;
    bool pending_ = false;
    bool available_ = true;
};
