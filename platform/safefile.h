// Files of ours replaced whole or not at all, and files read only when they
// are plain files.
#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <sys/types.h>

// The calls a replace goes through. Tests swap them to make each step fail
// the way a full disk or a broken device makes it fail.
struct TFileWriteOps {
    ssize_t (*Write)(int fd, const void *buf, size_t count);
    int (*Fsync)(int fd);
    // Size of the open file as the file system sees it, -1 on failure.
    qint64 (*Size)(int fd);
    // Closing reports errors some file systems keep until then (quota, NFS).
    int (*Close)(int fd);
    int (*Rename)(const char *from, const char *to);
    // Every open of ours, the reads of ReadRegularFile included, so that a
    // test can make a file unreadable or a folder read-only even for root.
    // Null: the system's open.
    int (*Open)(const char *path, int flags, mode_t mode) = nullptr;
};

// The real system calls.
const TFileWriteOps &SystemFileWriteOps();
// Every later ReplaceFile goes through ops; nullptr restores the system's.
void OverrideFileWriteOps(const TFileWriteOps *ops);
// The calls in use now: a test's while it has swapped them, else the system's.
const TFileWriteOps &CurrentFileWriteOps();

enum class TFileAccess { Default, OwnerOnly };

// Writes bytes to a new file beside path, checks every write, the size and
// the sync, and only then renames it over path (a symlink at path is
// replaced, not followed). On any failure the temporary file is removed,
// whatever was at path stays as it was, and false is returned. error, when
// given, receives the system error code.
// A cache file (one the program writes afresh at every start) skips the
// syncs: a crash can lose it, never tear it into a mix of old and new, and
// the next start writes it again. The syncs wait on the disk, for tens of
// milliseconds on a busy one.
enum class TFileSync { Durable, Cache };

bool ReplaceFile(const QString &path, const QByteArray &bytes, TFileAccess access = TFileAccess::Default,
                 int *error = nullptr, TFileSync sync = TFileSync::Durable);

// The same for a file the user may keep as a symlink (a dotfile manager's
// link to a file of its own): a symlink at path is followed to its final
// target, which is replaced whole while the link stays. That target must be
// a plain file owned by the user; a dangling link or any other target fails
// (EPERM, or ENOENT) and nothing changes. A path that is no symlink is
// replaced as ReplaceFile does.
bool ReplaceFileThroughLink(const QString &path, const QByteArray &bytes, TFileAccess access = TFileAccess::Default,
                            int *error = nullptr);

enum class TReadStatus {
    Ok,
    Missing,    // nothing at path, or a symlink that leads nowhere
    NotRegular, // a folder, a FIFO, a device or a socket: never opened
    Error,      // exists but cannot be opened or read
};

struct TReadResult {
    TReadStatus Status = TReadStatus::Error;
    QByteArray Bytes;
    // The file holds more than was read.
    bool Truncated = false;
};

// Reads at most maxBytes of a plain file. Anything else is refused before it
// is opened, and the open never blocks. Symlinks are followed unless
// noFollow, which refuses one as the last component (NotRegular).
TReadResult ReadRegularFile(const QString &path, qint64 maxBytes, bool noFollow = false);
// The whole file or nothing: false, with out empty, when it is not a plain
// file, cannot be read, or holds more than maxBytes.
bool ReadRegularFileCapped(const QString &path, qint64 maxBytes, QByteArray &out, bool noFollow = false);

// True when path leads to a plain file (symlinks followed).
bool RegularFileExists(const QString &path);
// True when anything at all is at path, a dangling symlink included.
bool PathEntryExists(const QString &path);
