/*
 * Logs one event per line, preparing the text only when the category's info level is on.
 */
#include "base/trace.h"

Q_LOGGING_CATEGORY(lcKvtTrace, "kvt.trace", QtWarningMsg)

void Trace(const char *what, const QString &text)
{
    if (!lcKvtTrace().isInfoEnabled())
        return;
    QString line = text;
    // Backslashes go first, or those added for line breaks would be doubled.
    line.replace(u'\\', QStringLiteral("\\\\"));
    line.replace(u'\n', QStringLiteral("\\n"));
    line.replace(u'\r', QStringLiteral("\\r"));
    if (line.isEmpty())
        qCInfo(lcKvtTrace, "%s", what);
    else
        qCInfo(lcKvtTrace, "%s %s", what, qUtf8Printable(line));
}
