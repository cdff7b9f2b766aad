// The detailed statistics records: the type table, one record line split into
// its fields, the day filter, the host-name rule and the month list.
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
