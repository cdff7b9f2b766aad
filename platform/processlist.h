// The executables of the running processes.
#pragma once

#include <QString>
#include <QStringList>

class IProcessList {
public:
    virtual ~IProcessList() = default;
    // Executable paths in ascending process id; processes that cannot be read
    // are left out. Empty when the list cannot be had at all.
    virtual QStringList ExecutablePaths() = 0;
};

IProcessList &ProcessList();
// Tests put a fake in; null restores the system's list.
void SetProcessList(IProcessList *list);

// The Linux reader: readlink of procRoot/PID/exe for every numeric entry;
// where that link is hidden (another user's process), the first word of
// procRoot/PID/cmdline.
QStringList ReadProcExecutables(const QString &procRoot = QStringLiteral("/proc"));
