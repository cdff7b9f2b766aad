// File replaces that fail at a chosen step, the way a full or broken disk
// makes them fail. While a TFailingWrites lives, every ReplaceFile uses it.
#pragma once

#include "platform/safefile.h"

#include <QString>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

enum class TWriteFault {
    None,
    Write,
    ShortWrite,
    ZeroWrite,
    Fsync,
    Size,
    Close,
    Rename,
    // No new file can be made beside the target: a read-only folder or file system.
    CreateFile,
    // Files open for writing but not for reading: mode 000, which root would ignore.
    ReadOpen
};

class TFailingWrites {
public:
    explicit TFailingWrites(TWriteFault fault, int code = ENOSPC)
    {
        Fault() = fault;
        Code() = code;
        Renames() = 0;
        Writes() = 0;
        OverrideFileWriteOps(&kOps);
    }
    ~TFailingWrites() { OverrideFileWriteOps(nullptr); }
    TFailingWrites(const TFailingWrites &) = delete;
    TFailingWrites &operator=(const TFailingWrites &) = delete;

    // Replaces that reached the rename, failed or not.
    static int &Renames()
    {
        static int n = 0;
        return n;
    }

    static const char *Name(TWriteFault f)
    {
        switch (f) {
        case TWriteFault::None:
            return "none";
        case TWriteFault::Write:
            return "write";
        case TWriteFault::ShortWrite:
            return "short write, then full";
        case TWriteFault::ZeroWrite:
            return "write makes no progress";
        case TWriteFault::Fsync:
            return "fsync";
        case TWriteFault::Size:
            return "size";
        case TWriteFault::Close:
            return "flush at close";
        case TWriteFault::Rename:
            return "rename";
        case TWriteFault::CreateFile:
            return "read-only folder";
        case TWriteFault::ReadOpen:
            return "not readable";
        }
        return "?";
    }

private:
    static TWriteFault &Fault()
    {
        static TWriteFault f = TWriteFault::None;
        return f;
    }
    static int &Writes()
    {
        static int n = 0;
        return n;
    }
    static int &Code()
    {
        static int c = 0;
        return c;
    }
    static ssize_t Write(int fd, const void *buf, size_t count)
    {
        switch (Fault()) {
        case TWriteFault::Write:
            errno = Code();
            return -1;
        case TWriteFault::ShortWrite:
            // Part of the bytes fit, the rest does not.
            if (count > 1 && Writes()++ == 0)
                return SystemFileWriteOps().Write(fd, buf, count / 2);
            errno = Code();
            return -1;
        case TWriteFault::ZeroWrite:
            return 0;
        default:
            return SystemFileWriteOps().Write(fd, buf, count);
        }
    }
    static int Fsync(int fd)
    {
        if (Fault() == TWriteFault::Fsync) {
            errno = Code();
            return -1;
        }
        return SystemFileWriteOps().Fsync(fd);
    }
    static qint64 Size(int fd)
    {
        // The file system kept fewer bytes than were written (a 0-byte file was seen).
        const qint64 n = SystemFileWriteOps().Size(fd);
        return Fault() == TWriteFault::Size ? n - 1 : n;
    }
    static int Close(int fd)
    {
        const int r = SystemFileWriteOps().Close(fd);
        if (Fault() == TWriteFault::Close) {
            errno = Code();
            return -1;
        }
        return r;
    }
    static int Rename(const char *from, const char *to)
    {
        ++Renames();
        if (Fault() == TWriteFault::Rename) {
            errno = Code();
            return -1;
        }
        return SystemFileWriteOps().Rename(from, to);
    }
    static int Open(const char *path, int flags, mode_t mode)
    {
        const bool creates = (flags & O_CREAT) != 0;
        if ((Fault() == TWriteFault::CreateFile && creates) ||
            (Fault() == TWriteFault::ReadOpen && (flags & O_ACCMODE) == O_RDONLY)) {
            errno = Fault() == TWriteFault::ReadOpen ? EACCES : Code();
            return -1;
        }
        return SystemFileWriteOps().Open(path, flags, mode);
    }
    static inline const TFileWriteOps kOps{Write, Fsync, Size, Close, Rename, Open};
};
