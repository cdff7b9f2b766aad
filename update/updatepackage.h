// The downloaded package from its check to the installer. The check runs on
// the download's worker: it copies the file once into a fresh private folder
// (read-only, hashed as written), verifies the signature over the copy (the
// bytes verified must hash the same) and reads the package's own version.
// Only that copy is ever handed over, so nothing written to the download's
// path after the check reaches the installer.
#pragma once

#include "update/signature.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

class QObject;

enum class TPackageVerdict {
    Ready,            // signed for this edition and the announced newer version
    SignatureMissing, // the signature could not be had; the download is kept
    Unchecked,        // the download could not be read or copied; it is kept
    Rejected,         // the signature does not hold; the download is deleted
    NotNewer,         // not newer than this program; deleted
    NotAnnounced      // not the version the web host announced; deleted
};

// Identifies the copy, so the hand-over can tell it is still the same file.
struct TFileIdentity {
    quint64 Device = 0;
    quint64 Inode = 0;
    qint64 Size = -1;
    qint64 MtimeNs = 0;
};

struct TPackageCheck {
    TPackageVerdict Verdict = TPackageVerdict::Unchecked;
    TSignatureVerdict Signature = TSignatureVerdict::NoSignature;
    QString Detail;       // why, for the trace
    QString Version;      // the package's own, when read
    QString HandOverFile; // Ready only: the private read-only copy
    TFileIdentity HandOverId;
};

// signature: nullopt when it could not be fetched. announced: the version
// the version file named; own: this program's.
TPackageCheck CheckDownloadedPackage(const QString &downloaded, const std::optional<QByteArray> &signature,
                                     const QByteArray &caPem, const QString &announced, const QString &own);

// "Ready" and the like, with the detail, for the trace.
QString PackageCheckText(const TPackageCheck &check);

// Whether the package's version is the announced one and newer than own.
TPackageVerdict CompareVersions(const QString &packageVersion, const QString &announced, const QString &own);

// Whether a Ready check's copy is still the file the check made (same
// device, inode, size, modification time, still read-only).
bool PackageCopyIntact(const TPackageCheck &check);

// The one way a package reaches the installer: only a Ready check's intact
// copy, first to the software centre through PackageKit's session
// interface, and where the desktop has none, to the file's handler. The
// copy is checked again before each. Called on the main thread; done runs
// there once, later, with whether an installer took the package, unless
// context is destroyed first.
void HandOverPackage(const TPackageCheck &check, QObject *context, std::function<void(bool accepted)> done);

// Deletes the private copy and its folder, if any.
void DiscardPackageCopy(const TPackageCheck &check);

// Removes the private folders earlier downloads left in folder.
void RemoveOldPackageCopies(const QString &folder);

// The version the version file names: its first word.
QString AnnouncedVersion(const QString &versionFileText);
