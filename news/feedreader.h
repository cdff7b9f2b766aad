// The feed reader: RSS 0.9x/2.0, RSS 1.0 and Atom 1.0 documents read into one
// channel-and-items view.
#pragma once

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QString>
#include <QTime>

// The largest document read; anything bigger is refused unread.
inline constexpr qsizetype MaxFeedBytes = 8 * 1024 * 1024;
// Deeper nesting than this is refused.
inline constexpr int MaxFeedDepth = 64;
// Items past this many are checked for well-formedness but not kept: 8 MB of
// empty items would otherwise render into a page of gigabytes.
inline constexpr qsizetype MaxFeedItems = 5000;

// A date-time as the feed wrote it: the clock time of its own zone, with the
// zone read but not applied.
struct TFeedDate {
    QDate Date;
    QTime Time;
    bool IsValid() const { return Date.isValid() && Time.isValid(); }
};

struct TFeedItem {
    QString Title;
    QString Link;
    QString Description;
    TFeedDate Published; // invalid when missing or unreadable
};

enum class TFeedFormat { Rss, Rdf, Atom };

struct TFeed {
    TFeedFormat Format = TFeedFormat::Rss;
    QString Title;
    QString Link;
    QString Description;
    QList<TFeedItem> Items;
};

// Reads a whole document. False (feed left partly filled) when it is too
// large, not well formed, too deep, declares entities, or is no feed.
bool ReadFeed(const QByteArray &bytes, TFeed &feed, QString *why = nullptr);

// The document's text: a byte-order mark wins, then the XML declaration's
// encoding, then UTF-8. False when the declared encoding is unknown.
bool DecodeXmlBytes(const QByteArray &bytes, QString &text);
// The same choice, giving UTF-8 without the XML declaration.
bool XmlBytesToUtf8(const QByteArray &bytes, QByteArray &utf8);

// RFC 822 / 2822 dates ("Sun, 06 Nov 1994 08:49:37 GMT", two-digit years,
// named, military and numeric zones, optional weekday and seconds).
bool ParseRfc822Date(const QString &text, TFeedDate &out);
// W3C-DTF / ISO 8601 ("2004-05-01", "2004-05-01T10:20:30.5+04:00").
bool ParseIsoDate(const QString &text, TFeedDate &out);
// Either form.
bool ParseFeedDate(const QString &text, TFeedDate &out);
