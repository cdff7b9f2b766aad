// Hands an address to the desktop's default handler (a web address to the
// browser, "mailto:" to the mail program). Tests install a recording opener.
#pragma once

#include <QString>
#include <QUrl>

class IOpener {
public:
    virtual ~IOpener() = default;
    // False when nothing could be started.
    virtual bool Open(const QUrl &target) = 0;
};

IOpener &Opener();
// Null restores the desktop's handler.
void SetOpener(IOpener *opener);

// Only http, https and mailto addresses are handed on.
bool OpenLink(const QUrl &url);
