// Stands in for the desktop's default handler and records what was opened.
#pragma once

#include "platform/opener.h"

#include <QList>
#include <QUrl>

class TRecordingOpener : public IOpener {
public:
    TRecordingOpener() { SetOpener(this); }
    ~TRecordingOpener() override { SetOpener(nullptr); }
    QList<QUrl> Opened;
    bool Open(const QUrl &target) override
    {
        Opened.append(target);
        return true;
    }
};
