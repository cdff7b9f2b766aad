// Program start: single instance, the state's paths and folders, page resources.
#pragma once

#include <QString>

inline const QString ApplicationTitle = QStringLiteral("KVT.Mivora Quelt Edition");

QString SafeMutexName(const QString &title);

// True when no other copy runs; the lock is then held until the process ends.
bool IsFirstInstance(const QString &title);

// Lays out TAppState and the data folders, creates main.ini when missing and
// probes the system. Returns false when the program must not run here (the
// refusal has been shown by then).
bool InitAppState();

// Writes the blank page and the logo into the temporary folder, byte for byte.
void WritePageResources();

// The program's folder for settings and profiles, and its private temporary
// folder; both end with "/".
QString DataFolder();
QString PrivateTempFolder();
