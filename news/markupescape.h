#pragma once

#include <QString>
#include <QStringView>

// Text set into HTML or XML, as content or as a quoted attribute value: a
// quote must not end the attribute, nor a "<" start markup.
QString EscapeMarkup(QStringView text);
// Most texts hold nothing to escape: then the same string, with no copy.
QString EscapeMarkup(const QString &text);
