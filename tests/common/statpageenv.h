// What the statistics pages run against: the fake provider, a temporary
// folder for the files they save, and a tray and dialog that catch notices.
#pragma once

#include "common/tricklingserver.h"

#include "common/fakeprovider.h"
#include "common/recordingtray.h"
#include "common/testenv.h"
#include "core/appstate.h"
#include "core/notices.h"

#include <QTemporaryDir>

#include <QTest>
#include <atomic>
#include <memory>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

struct TStatPageEnv {
    TFakeProvider fake;
    QTemporaryDir temp;
    TRecordingTray tray;
    TRecordingDialog dialog;

    // For initTestCase.
    void Start()
    {
        testenv::PrepareHome();
        QVERIFY(temp.isValid());
        QVERIFY2(fake.Start(), qPrintable(fake.ErrorText()));
        notices = std::make_unique<TNoticeTargets>(&tray, &dialog);
    }
    // Declared after the tray and dialog: notices stop reaching them first.
    std::unique_ptr<TNoticeTargets> notices;

    // Before each test: the fake reset, signed in as demo, files go to the
    // temporary folder, no notice shown yet. False when the fake did not reset.
    bool ResetForTest()
    {
        if (!fake.ResetForTest())
            return false;
        TAppState &s = AppState();
        s.Login = s.Password = QStringLiteral("demo");
        s.TempDir = temp.path() + u'/';
        dialog.shown.clear();
        tray.balloons.clear();
        return true;
    }

    // Every notice shown so far, in a dialog or a balloon.
    QStringList Notices() const
    {
        QStringList texts;
        for (const TDialogRecord &d : dialog.shown)
            texts << d.Text;
        for (const TBalloonRecord &b : tray.balloons)
            texts << b.Text;
        return texts;
    }

    // How many requests so far have part in their path and query.
    int RequestsWith(const QString &part) const
    {
        int n = 0;
        for (const TFakeRequest &r : fake.Requests())
            n += r.Path.contains(part) ? 1 : 0;
        return n;
    }
};
