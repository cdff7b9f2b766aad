/*
 * Runs step on the application's thread and waits for it; called from that thread, a blocking
 * queued call would deadlock, hence the direct call.
 */
#include "app/mainthread.h"

#include <QCoreApplication>
#include <QThread>

void RunOnMainThread(const std::function<void()> &step)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread()) {
        step();
        return;
    }
    QMetaObject::invokeMethod(app, step, Qt::BlockingQueuedConnection);
}
