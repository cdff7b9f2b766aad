// The version a Debian package carries in its own control data, read by the
// program itself: the ar archive, its control.tar (plain, gz, xz or zst) and
// the control file, each with a size cap, so a hostile file costs at most a
// few megabytes and never runs a tool.
#pragma once

#include <QByteArray>
#include <QString>

// Caps on what is read or unpacked.
inline constexpr qint64 MaxDebControlMemberBytes = 8 * 1024 * 1024;
inline constexpr qint64 MaxDebControlTarBytes = 32 * 1024 * 1024;
inline constexpr qint64 MaxDebControlFileBytes = 1024 * 1024;

// The "Version:" field of the package open at fd (read with pread, the
// offset is left alone). Empty, with the reason in error, when it is not a
// Debian package or holds no version.
QString DebPackageVersion(int fd, QString *error = nullptr);

// The same for bytes in memory.
QString DebPackageVersion(const QByteArray &package, QString *error = nullptr);

// The "Version:" field of a control file's first paragraph; empty when none.
QString DebControlVersion(const QByteArray &control);

// The program's version in a package version: without an epoch, a Debian
// revision and anything after "+" or "~" ("1:1.1.2.0+demo-1" is "1.1.2.0").
QString ProgramVersionOfPackage(const QString &packageVersion);
