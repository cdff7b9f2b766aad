// The feed list file link.txt: one "title=url" line per feed, Windows-1251,
// CR LF; a "-" title is a separator.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

struct TFeedEntry {
    QString Title;
    QString Url;
    bool IsSeparator() const { return Title == QLatin1String("-"); }
};

inline const QString FeedSeparatorLine = QStringLiteral("-=-");

// Split at the first "="; a line without one is all title and no URL.
TFeedEntry SplitFeedLine(const QString &line);

// The provider's own feed, never stored in the file.
TFeedEntry ProviderFeedEntry();
// The two lines a new file starts with.
QStringList DefaultFeedLines();

// A larger file is not read.
inline constexpr qint64 MaxFeedListBytes = 4 * 1024 * 1024;

// Why the file was not read.
enum class TFeedListRead { Ok, Missing, NotRegular, Unreadable, TooLarge };

// The file's lines (CR, LF or CR LF ends); empty when it cannot be read, is
// not a plain file or is over MaxFeedListBytes.
QStringList ReadFeedListLines(const QString &fileName);
// The same, and whether it was read: an empty list of a file that was not
// read must never be written over it.
QStringList ReadFeedListLines(const QString &fileName, TFeedListRead &status);
// Replaces the file with lines, each ended by CR LF.
bool WriteFeedListLines(const QString &fileName, const QStringList &lines);
// Creates the file with the default lines when it does not exist.
bool EnsureFeedList(const QString &fileName);
// Provider feed, separator, then the file's entries.
QList<TFeedEntry> FeedMenuEntries(const QStringList &lines);
