/*
 * Lists process executables in two passes. The first collects and sorts the numeric entries of
 * procRoot; the second reads each one's exe link, or its command line where the link gives
 * nothing. Both work from one open directory descriptor.
 */
#include "platform/processlist.h"

#include "base/seam.h"

#include <QFile>

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {
class TProcProcessList : public IProcessList {
public:
    QStringList ExecutablePaths() override { return ReadProcExecutables(); }
};

// A directory entry that is a process id: digits only.
bool ParsePid(const char *name, unsigned long &pid)
{
    if (!*name)
        return false;
    unsigned long v = 0;
    for (const char *p = name; *p; ++p) {
        // Stopping at (ULONG_MAX - 9) / 10 keeps the next step from overflowing. "12" goes 0, 1,
        // 12; "12a" is refused at the letter.
        if (*p < '0' || *p > '9' || v > (ULONG_MAX - 9) / 10)
            return false;
        v = v * 10 + unsigned(*p - '0');
    }
    pid = v;
    return true;
}
using TSwap = TSeam<IProcessList, TProcProcessList>;
} // namespace

IProcessList &ProcessList()
{
    return TSwap::Current();
}

void SetProcessList(IProcessList *list)
{
    TSwap::Set(list);
}

QStringList ReadProcExecutables(const QString &procRoot)
{
    const int root = open(QFile::encodeName(procRoot).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (root < 0)
        return {};
    // closedir closes the descriptor it was given, so it gets a duplicate; root is still needed
    // for the reads below.
    DIR *dir = fdopendir(dup(root));
    if (!dir) {
        close(root);
        return {};
    }
    std::vector<unsigned long> pids;
    while (const dirent *e = readdir(dir)) {
        unsigned long pid = 0;
        if (ParsePid(e->d_name, pid))
            pids.push_back(pid);
    }
    closedir(dir);
    std::sort(pids.begin(), pids.end());

    QStringList paths;
    paths.reserve(qsizetype(pids.size()));
    char link[PATH_MAX];
    char name[48];
    for (const unsigned long pid : pids) {
        std::snprintf(name, sizeof name, "%lu/exe", pid);
        ssize_t n = readlinkat(root, name, link, sizeof link);
        // A link that fills the whole buffer may have been cut short, so it is not used either.
        if (n <= 0 || size_t(n) >= sizeof link) {
            // Another user's process hides its executable link but not its
            // command line; kernel threads and zombies have neither.
            std::snprintf(name, sizeof name, "%lu/cmdline", pid);
            const int fd = openat(root, name, O_RDONLY | O_CLOEXEC);
            // The process may also have ended since it was listed; it is simply left out.
            if (fd < 0)
                continue;
            n = read(fd, link, sizeof link - 1);
            close(fd);
            if (n <= 0)
                continue;
            // Arguments in cmdline are separated by zero bytes, so the first zero ends the program
            // name: "/bin/sh", zero, "-c" gives 7 characters.
            n = ssize_t(strnlen(link, size_t(n)));
            if (n == 0)
                continue;
        }
        paths.append(QFile::decodeName(QByteArray(link, int(n))));
    }
    close(root);
    return paths;
}
