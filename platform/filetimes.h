// File times, attributes and identity, in the terms the file workers use.
#pragma once

#include <QString>
#include <QtGlobal>

// A moment as nanoseconds since 1970-01-01 00:00:00 UTC. Zero means "none".
using TFileTime = qint64;

// Attribute bits as the program stores them. On Linux they map onto the file
// mode: ReadOnly means the owner has no write permission; Directory and
// Archive (every non-folder) are reported but only ReadOnly can be changed.
namespace FileAttr {
constexpr quint32 ReadOnly = 0x01;
constexpr quint32 Hidden = 0x02;
constexpr quint32 System = 0x04;
constexpr quint32 Directory = 0x10;
constexpr quint32 Archive = 0x20;
constexpr quint32 Invalid = 0xFFFFFFFFu;
} // namespace FileAttr

// True when the name exists, file or folder.
bool FileFound(const QString &name);

// Last-write time; zero when the name is not found or is a folder.
TFileTime GetFileModTime(const QString &name);

// Opens the existing file for writing and sets its last-write time only.
// Returns 0 or the system error code (also when the open fails).
int SetFileModTime(const QString &name, TFileTime time);

// FileAttr bits of the name, FileAttr::Invalid when it cannot be examined.
quint32 GetFileAttr(const QString &name);

// Applies the ReadOnly bit of attr: set removes every write permission,
// clear gives the owner write permission back. Returns 0 or the system error code
// (EINVAL for FileAttr::Invalid).
int SetFileAttr(const QString &name, quint32 attr);

// True when both names lead to the same existing file (hard and soft links included).
bool IsSameFile(const QString &a, const QString &b);

// A date-time counted in days since 1899-12-30 00:00 (fraction = time of day),
// taken as UTC without any zone conversion, to the millisecond. Values outside
// what TFileTime can hold give zero.
TFileTime DateTimeToFileTime(double dateTime);
