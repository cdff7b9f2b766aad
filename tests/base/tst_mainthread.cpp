/*
 * Checks that RunOnMainThread runs a step directly when called on the main thread, and otherwise
 * holds the calling worker until the step has run there or was thrown away.
 */
#include "base/mainthread.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <QtTest>

#include <atomic>

class TestMainThread : public QObject {
    Q_OBJECT

private slots:
    void onTheMainThreadRunsAtOnce()
    {
        bool ran = false;
        RunOnMainThread([&] { ran = true; });
        QVERIFY(ran);
    }

    void workerWaitsForTheStep()
    {
        // Plain variables suffice for the results: they are read here after the worker has ended,
        // and the flag polled meanwhile is atomic.
        QThread *stepThread = nullptr;
        int value = 0;
        std::atomic<bool> returned{false};
        int seenAfterReturn = -1;
        QThread *worker = QThread::create([&] {
            RunOnMainThread([&] {
                // The worker must still be inside the call.
                QVERIFY(!returned.load());
                stepThread = QThread::currentThread();
                value = 42;
            });
            // Reads 42 only if the call came back after the step; an early return could still see
            // 0.
            seenAfterReturn = value;
            returned = true;
        });
        worker->start();
        // Handles events while it waits, which lets the queued step run. Calling wait() first
        // would block this thread and the worker with it.
        QTRY_VERIFY_WITH_TIMEOUT(returned.load(), 10000);
        QVERIFY(worker->wait(10000));
        delete worker;
        QCOMPARE(stepThread, QThread::currentThread());
        QCOMPARE(seenAfterReturn, 42);
    }

    void droppedCallReleasesTheWorker()
    {
        // The application throws the queued call away unrun (as when it goes
        // away): the worker must not wait for ever.
        std::atomic<bool> ran{false};
        std::atomic<bool> returned{false};
        QThread *worker = QThread::create([&] {
            RunOnMainThread([&] { ran = true; });
            returned = true;
        });
        worker->start();
        QDeadlineTimer deadline(10000);
        while (!returned.load() && !deadline.hasExpired()) {
            // Repeated because the worker may not have queued its call yet on the first pass. The
            // loop removes queued calls without handling events, so the step has no chance to run.
            QCoreApplication::removePostedEvents(QCoreApplication::instance(), QEvent::MetaCall);
            QThread::msleep(5);
        }
        QVERIFY(returned.load());
        QVERIFY(worker->wait(10000));
        delete worker;
        QVERIFY(!ran.load());
    }
};

QTEST_GUILESS_MAIN(TestMainThread)
#include "tst_mainthread.moc"
