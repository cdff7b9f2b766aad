// The detailed statistics records: the type table, one record line split into
// its fields, the day filter, the host-name rule, the month list and the sort
// key of the date column.
#pragma once

#include <QByteArrayView>
#include <QDate>
#include <QString>
#include <QStringList>

// Code, one space, name; at most 20 characters each.
extern const QStringList TrafficTypes;

// The entry of TrafficTypes whose code (the part before its first space)
// equals the field with blanks and control characters trimmed; the trimmed
// field itself when no code matches.
QString TrafficTypeName(const QString &field);
// The same for a field as the file holds it (Windows-1251 bytes, trimmed):
// the index into TrafficTypes, -1 when no code matches.
int TrafficTypeIndex(QByteArrayView code);

// One record line split into the fields the list shows. The views point into
// the line.
struct TDetailRecord {
    QByteArrayView Date;  // field 1, whole
    QByteArrayView Host;  // field 2
    QByteArrayView Port;  // field 3
    QByteArrayView Bytes; // field 7
    QByteArrayView Type;  // everything after the seventh tab, trimmed
    int Day = 0;          // the first two characters of field 1
};

// Splits a line without its line end. False for a line that is no record:
// fewer than seven tabs, or a date field that does not start with a day number
// (one or two decimal digits).
bool ParseDetailRecord(QByteArrayView line, TDetailRecord &record);

// Bytes up to 0x20 (blanks and control characters) removed at both ends.
QByteArrayView TrimBlanks(QByteArrayView text);

inline bool DayInRange(int day, int firstDay, int lastDay)
{
    return firstDay <= day && day <= lastDay;
}

// True when a host of this text is to be replaced by its name: its first
// three characters are none of "10.", "192", "176", "127", "169".
bool HostNeedsLookup(QByteArrayView host);

// The month list for today: seven entries, oldest first, each the locale's
// long month name, one space and the four-digit year; the last is today's.
struct TMonthList {
    QStringList Entries;
    int Selected = -1;
};
TMonthList DetailMonthList(const QDate &today);

// The query values of a month entry: the year is its last four characters,
// the month the number of the name before its first space ("0" when that is
// no month name, and when the text has no space).
struct TMonthQuery {
    QString Year;
    QString Month;
};
TMonthQuery MonthQueryOf(const QString &monthText);

// Date texts of one shape (the same length, the same non-digit characters at
// the same places, digits everywhere else) compare, in any locale's
// collation, as the digit string they hold. The shape is taken from the
// first text; Key() gives NoKey for a text of another shape.
//
// The key keeps that order: up to 16 digits it is their string of 4-bit
// nibbles, beyond that the decimal number they form.
class TDateKeyShape {
public:
    static constexpr quint64 NoKey = ~quint64(0);

    bool IsSet() const { return length_ > 0; }
    // Takes the shape of date; false when date has no digit, more than 19
    // digits, more than 64 characters or a NUL byte.
    bool Set(QByteArrayView date);
    quint64 Key(QByteArrayView date) const;
    // The text a key was made from.
    QByteArray Text(quint64 key) const;

private:
    quint64 ScalarKey(const char *text) const;
    quint64 VectorKey(const char *text) const;

    qsizetype length_ = 0;
    char pattern_[64] = {}; // 0 where a digit stands, else the character
    // The same, split by kind, for the short loops of the general case.
    quint8 digitAt_[19] = {};
    quint8 digits_ = 0;
    quint8 otherAt_[64] = {};
    quint8 others_ = 0;
    bool nibbles_ = false;
    // Shapes of 16 to 32 characters are read as two overlapping 16-byte
    // blocks, the first at 0 and the second at length_ - 16: per block the
    // masks of digit and other places (bit i: character i of the block), the
    // other characters, and where each block's digits go in the 16 places of
    // the key (right-aligned; 0x80: none).
    bool vector_ = false;
    quint32 digitMask_[2] = {};
    quint32 otherMask_[2] = {};
    alignas(16) char otherBytes_[2][16] = {};
    alignas(16) char gather_[2][16] = {};
};
