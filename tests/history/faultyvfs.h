// A file system under SQLite that fails on demand the way the real ones do,
// for root too: a full disk, a folder that takes no new files, and a disk
// that holds every write until released (to show who waits for it). Open a
// connection with the VFS named TFaultyVfs::Name; other connections are
// untouched.
#pragma once

#include <sqlite3.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>

// Wraps SQLite's default VFS and puts a fault check in front of the real file operations. Open()
// refuses new side files, Write() reports a full disk or waits, and the remaining file methods
// pass straight through. One fault setting is shared by every file opened through this VFS, so
// changing it also affects connections already open. Set() has to be called before the first such
// connection, because it also registers the VFS.
enum class TVfsFault {
    None,
    Full,           // every write: SQLITE_FULL, as the unix VFS reports ENOSPC
    ReadOnlyFolder, // no file beside the database can be made
    Hold,           // every write waits until Release()
};

class TFaultyVfs {
public:
    static constexpr const char *Name = "kvt-faulty";

    // Registers the VFS (once) and sets the fault for every file it opened.
    static void Set(TVfsFault fault)
    {
        Register();
        Fault() = fault;
    }
    static void Release()
    {
        {
            // The fault changes under the lock so that a writer cannot test it, find Hold, and
            // fall asleep just after the notification has gone out.
            std::lock_guard lock(HoldLock());
            Fault() = TVfsFault::None;
        }
        HoldDone().notify_all();
    }
    // Writes that have been held so far.
    static std::atomic<int> &Held()
    {
        // The count only grows and nothing here resets it, so a second test has to compare with
        // the value it read at its start.
        static std::atomic<int> n{0};
        return n;
    }

private:
    // Base must stay the first member: SQLite sees only a sqlite3_file pointer, and R() casts that
    // same pointer back to TFile.
    struct TFile {
        sqlite3_file Base;
        sqlite3_file *Real;
    };

    static std::atomic<TVfsFault> &Fault()
    {
        static std::atomic<TVfsFault> f{TVfsFault::None};
        return f;
    }
    static std::mutex &HoldLock()
    {
        static std::mutex m;
        return m;
    }
    static std::condition_variable &HoldDone()
    {
        static std::condition_variable c;
        return c;
    }
    static sqlite3_vfs *&Real()
    {
        static sqlite3_vfs *real = nullptr;
        return real;
    }
    static sqlite3_file *R(sqlite3_file *f) { return reinterpret_cast<TFile *>(f)->Real; }

    static void Register()
    {
        // Static because SQLite keeps the pointer it is given at registration and does not copy
        // the structure.
        static sqlite3_vfs vfs;
        static std::once_flag once;
        std::call_once(once, [] {
            Real() = sqlite3_vfs_find(nullptr);
            // Copying the real VFS keeps its functions for deleting files, checking access, time
            // and the like; only the fields set below differ.
            std::memcpy(&vfs, Real(), sizeof vfs);
            vfs.pNext = nullptr;
            vfs.zName = Name;
            // SQLite allocates this many bytes for each file it opens, so there must be room for
            // the wrapper and, behind it, the real VFS's own file structure.
            vfs.szOsFile = int(sizeof(TFile)) + Real()->szOsFile;
            vfs.xOpen = Open;
            sqlite3_vfs_register(&vfs, 0);
        });
    }

    static int Open(sqlite3_vfs *, const char *name, sqlite3_file *file, int flags, int *outFlags)
    {
        auto *f = reinterpret_cast<TFile *>(file);
        // A null method table tells SQLite that there is nothing to close, which is right for the
        // early return below.
        f->Base.pMethods = nullptr;
        // The real unix VFS answers so when the folder refuses the new file.
        if (Fault() == TVfsFault::ReadOnlyFolder && !(flags & SQLITE_OPEN_MAIN_DB))
            return SQLITE_READONLY_DIRECTORY;
        // The real file starts directly after the wrapper. With 8-byte pointers TFile takes 16
        // bytes, so it lies at offset 16 of the same allocation and needs no freeing of its own.
        f->Real = reinterpret_cast<sqlite3_file *>(f + 1);
        const int rc = Real()->xOpen(Real(), name, f->Real, flags, outFlags);
        // SQLite calls xClose whenever the method table is set, even after a failed open.
        // Following the real file's table makes Close() run exactly when the real file needs it.
        if (f->Real->pMethods)
            f->Base.pMethods = &kMethods;
        return rc;
    }

    static int Close(sqlite3_file *f) { return R(f)->pMethods->xClose(R(f)); }
    static int Read(sqlite3_file *f, void *buf, int n, sqlite3_int64 off)
    {
        return R(f)->pMethods->xRead(R(f), buf, n, off);
    }
    static int Write(sqlite3_file *f, const void *buf, int n, sqlite3_int64 off)
    {
        if (Fault() == TVfsFault::Full)
            return SQLITE_FULL;
        if (Fault() == TVfsFault::Hold) {
            // Counted before the wait, so a test that sees the number rise knows a writer has
            // arrived here.
            ++Held();
            std::unique_lock lock(HoldLock());
            // The condition is tested again after each wake-up, so a stray one does not let the
            // write through. Once released, the write goes on to the real file and its data is
            // kept.
            HoldDone().wait(lock, [] { return Fault() != TVfsFault::Hold; });
        }
        return R(f)->pMethods->xWrite(R(f), buf, n, off);
    }
    static int Truncate(sqlite3_file *f, sqlite3_int64 size) { return R(f)->pMethods->xTruncate(R(f), size); }
    static int Sync(sqlite3_file *f, int flags) { return R(f)->pMethods->xSync(R(f), flags); }
    static int FileSize(sqlite3_file *f, sqlite3_int64 *size) { return R(f)->pMethods->xFileSize(R(f), size); }
    static int Lock(sqlite3_file *f, int level) { return R(f)->pMethods->xLock(R(f), level); }
    static int Unlock(sqlite3_file *f, int level) { return R(f)->pMethods->xUnlock(R(f), level); }
    static int CheckReservedLock(sqlite3_file *f, int *out) { return R(f)->pMethods->xCheckReservedLock(R(f), out); }
    static int FileControl(sqlite3_file *f, int op, void *arg) { return R(f)->pMethods->xFileControl(R(f), op, arg); }
    static int SectorSize(sqlite3_file *f) { return R(f)->pMethods->xSectorSize(R(f)); }
    static int DeviceCharacteristics(sqlite3_file *f) { return R(f)->pMethods->xDeviceCharacteristics(R(f)); }
    static int ShmMap(sqlite3_file *f, int page, int size, int extend, void volatile **out)
    {
        return R(f)->pMethods->xShmMap(R(f), page, size, extend, out);
    }
    static int ShmLock(sqlite3_file *f, int offset, int n, int flags)
    {
        return R(f)->pMethods->xShmLock(R(f), offset, n, flags);
    }
    static void ShmBarrier(sqlite3_file *f) { R(f)->pMethods->xShmBarrier(R(f)); }
    static int ShmUnmap(sqlite3_file *f, int deleteFlag) { return R(f)->pMethods->xShmUnmap(R(f), deleteFlag); }
    static int Fetch(sqlite3_file *f, sqlite3_int64 off, int n, void **out)
    {
        return R(f)->pMethods->xFetch(R(f), off, n, out);
    }
    static int Unfetch(sqlite3_file *f, sqlite3_int64 off, void *p) { return R(f)->pMethods->xUnfetch(R(f), off, p); }

    // Version 3 promises the shared-memory and the fetch methods, so all of them must be filled
    // in, in the order SQLite declares them. The forwarders call the real table unchecked, so the
    // real VFS must offer version 3 as well.
    static inline const sqlite3_io_methods kMethods = {3,
                                                       Close,
                                                       Read,
                                                       Write,
                                                       Truncate,
                                                       Sync,
                                                       FileSize,
                                                       Lock,
                                                       Unlock,
                                                       CheckReservedLock,
                                                       FileControl,
                                                       SectorSize,
                                                       DeviceCharacteristics,
                                                       ShmMap,
                                                       ShmLock,
                                                       ShmBarrier,
                                                       ShmUnmap,
                                                       Fetch,
                                                       Unfetch};
};
