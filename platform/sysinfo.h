// Operating-system identity on Linux.
#pragma once

#include <QString>

struct TKernelVersion {
    unsigned Major = 0;
    unsigned Minor = 0;
    unsigned Patch = 0;
    bool Valid = false;
};

// Parses a kernel release such as "6.1.0-18-amd64" or "5.15".
TKernelVersion ParseKernelRelease(const QString &release);
TKernelVersion RunningKernelVersion();

// PRETTY_NAME of an os-release file, empty when missing.
QString OsReleasePrettyName(const QString &path = QStringLiteral("/etc/os-release"));
QString ParseOsReleasePrettyName(const QByteArray &content);

QString SystemHostName();
QString SystemLoginName();
