/*
 * Turns a password request into a signal whose slot must fill two locals before the emit returns.
 */
#include "core/appevents.h"

bool TAppEvents::AskPassword(const QString &profileCaption, QString &password)
{
    bool given = false;
    QString typed;
    emit passwordNeeded(profileCaption, &typed, &given);
    if (given)
        password = typed;
    return given;
}

TAppEvents &AppEvents()
{
    static TAppEvents events;
    return events;
}
