// What the page view reads and how it reads it. Pages come from the provider
// and from any news feed, so neither their text nor the names in them are
// trusted.
#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

// Largest page or page resource the view reads.
inline constexpr qint64 PageResourceLimit = 16 * 1024 * 1024;

// The character set a page is written in: a byte order mark, else a meta
// charset or http-equiv content type in its head, else Windows-1251.
QByteArray PageCharset(const QByteArray &page);
// The page decoded by that rule (an unknown declared set falls back to
// Windows-1251).
QString DecodePage(const QByteArray &page);

// The local file a resource name of a page in pageFolder refers to, or empty
// when the name may not be read: only files inside the page's own folder
// (no "..", no absolute path elsewhere, no symlink leading out).
QString PageResourceFile(const QString &pageFolder, const QUrl &name);
// True for the program's own resources (":/..." or "qrc:/...").
bool IsProgramResource(const QUrl &name);
// Reads a resource by the rules above (program resources included), at most
// PageResourceLimit bytes from a regular file. False when refused.
bool LoadPageResource(const QString &pageFolder, const QUrl &name, QByteArray &out);

// The link as handed to the system: a mailto link keeps its address only
// (no body, attachment or other header); an empty result is not opened.
QUrl ExternalLinkTarget(const QUrl &url);
