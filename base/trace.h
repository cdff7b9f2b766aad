// What the user is shown, written to the program's output when asked for
// with Qt's logging rules (QT_LOGGING_RULES="kvt.trace.info=true"): the
// tray hint and icon, balloons, dialogs, page changes and report results.
// Off by default. The end-to-end tests read it: a tray hint or a dialog's
// text cannot be read back from the X server.
#pragma once

#include <QLoggingCategory>
#include <QString>

Q_DECLARE_LOGGING_CATEGORY(lcKvtTrace)

// One line per event ("kvt.trace: WHAT TEXT"), line breaks written as \n
// and \r so a reader can match whole lines.
void Trace(const char *what, const QString &text = QString());
