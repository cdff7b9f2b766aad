// Stands in for one of the desktop's installers (the software centre or the
// file's handler), records the files it was given and answers as told.
#pragma once

#include "platform/packageinstaller.h"

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <utility>

class TRecordingInstaller : public IPackageInstaller {
public:
    enum class TRole { Session, FileHandler };
    explicit TRecordingInstaller(TRole role, TInstallerAnswer answer = TInstallerAnswer::Accepted)
        : Answer(answer), role_(role)
    {
        Swap(this);
    }
    ~TRecordingInstaller() override { Swap(nullptr); }
    TRecordingInstaller(const TRecordingInstaller &) = delete;
    TRecordingInstaller &operator=(const TRecordingInstaller &) = delete;

    TInstallerAnswer Answer;
    // While set, the answer waits for Release(), as a user in the installer.
    bool Hold = false;
    QStringList Given;

    void Install(const QString &file, QObject *context, TInstallerDone done) override
    {
        Given.append(file);
        held_.append({context, std::move(done)});
        if (!Hold)
            Release();
    }
    // Answers every call held so far.
    void Release()
    {
        for (THeld &h : std::exchange(held_, {}))
            if (h.Context)
                QMetaObject::invokeMethod(
                    h.Context, [done = h.Done, a = Answer] { done(a, QStringLiteral("fake")); }, Qt::QueuedConnection);
    }

private:
    struct THeld {
        QPointer<QObject> Context;
        TInstallerDone Done;
    };
    void Swap(IPackageInstaller *installer)
    {
        if (role_ == TRole::Session)
            SetSessionInstaller(installer);
        else
            SetFileHandler(installer);
    }
    const TRole role_;
    QList<THeld> held_;
};
