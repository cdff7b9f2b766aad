// Starts a worker thread that frees itself when its body has ended.
#pragma once

#include <QThread>

template <typename Thread> Thread *StartSelfFreeing(Thread *thread)
{
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
    return thread;
}
