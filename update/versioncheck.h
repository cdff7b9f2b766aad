// The published version against our own, and where the provider publishes
// updates on its web host.
#pragma once

#include "server/transport.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

// The fetched version file as one text: each line followed by CR LF.
QString VersionFileText(const QStringList &lines);

// Whether the text's first seven characters (cut at a NUL) name a newer
// version than local. Only positions 1, 3, 5 and 7 are compared, one digit
// each; anything else there means "not newer".
bool IsNewerVersion(const QString &remoteText, const QString &local);

// Our own version, d.d.d.d.
QString OwnVersion();

QString VersionFileUrl();
QString InstallerUrl();
// The detached CMS signature published beside the installer.
QString InstallerSignatureUrl();
// The PEM of the only CA whose signatures this edition accepts for updates.
QByteArray UpdateCaPem();

// Every update request (version file, installer, signature) as a browser
// would make it: agent "Mozilla", the system's proxy, up to five redirects
// (the signature, not the address, vouches for the package).
THttpOptions UpdateHttpOptions();
inline constexpr int UpdateMaxRedirects = 5;

// Fetches the version file (blocking) and compares. False when it cannot be
// had. announced receives the version the file names when it is newer.
bool NewVersionAvailable(QString *announced = nullptr);
