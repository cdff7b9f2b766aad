#include "platform/processlist.h"

#include <QFile>

#include <dirent.h>
#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

namespace {
class TProcProcessList : public IProcessList {
public:
    QStringList ExecutablePaths() override { return ReadProcExecutables(); }
};

IProcessList *SystemList()
{
    static TProcProcessList system;
    return &system;
}

IProcessList *&Current()
{
    static IProcessList *current = SystemList();
    return current;
}

// A directory entry that is a process id: digits only.
bool ParsePid(const char *name, unsigned long &pid)
{
    if (!*name)
        return false;
    unsigned long v = 0;
    for (const char *p = name; *p; ++p) {
        if (*p < '0' || *p > '9' || v > (ULONG_MAX - 9) / 10)
            return false;
        v = v * 10 + unsigned(*p - '0');
    }
    pid = v;
    return true;
}
} // namespace

IProcessList &ProcessList()
{
    return *Current();
}

void SetProcessList(IProcessList *list)
{
    Current() = list ? list : SystemList();
}

QStringList ReadProcExecutables(const QString &procRoot)
{
    const QByteArray root = QFile::encodeName(procRoot);
    DIR *dir = opendir(root.constData());
    if (!dir)
        return {};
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
    QByteArray name;
    for (const unsigned long pid : pids) {
        name = root + '/' + QByteArray::number(qulonglong(pid)) + "/exe";
        const ssize_t n = readlink(name.constData(), link, sizeof link);
        // Kernel threads have no executable; other users' processes refuse.
        if (n <= 0 || size_t(n) >= sizeof link)
            continue;
        paths.append(QFile::decodeName(QByteArray(link, int(n))));
    }
    return paths;
}
