// The check that a downloaded installer was signed for this edition: a
// detached CMS (PKCS#7) signature over the file's bytes, by a certificate
// that chains to the edition's update CA alone (the system's web roots are
// not trusted here), that is valid now and carries the code-signing usage,
// with no weak digest or key anywhere on the way.
#pragma once

#include <QByteArray>
#include <QString>

enum class TSignatureVerdict {
    Valid,
    NoSignature,       // nothing published, or not a CMS signature
    Mismatch,          // the file is not what was signed
    UntrustedSigner,   // no chain to the update CA, or outside its validity
    NotForCodeSigning, // the signer lacks the code-signing extended key usage
    WeakAlgorithm,     // a digest under SHA-256, RSA under 2048 bits or EC under 256 bits
    Unreadable         // no regular file to read
};

// Name of a verdict for the trace ("Valid", "Mismatch", ...).
const char *SignatureVerdictName(TSignatureVerdict verdict);

// signature: DER CMS (.p7s); caPem: the trusted CA certificates. The file is
// read from fd, from where it stands to its end; contentSha256 receives the
// SHA-256 of exactly the bytes that were checked.
TSignatureVerdict VerifyInstallerSignature(int fd, const QByteArray &signature, const QByteArray &caPem,
                                           QString *detail = nullptr, QByteArray *contentSha256 = nullptr);

// The same for a path, opened once without following a link and only when
// it is a regular file (a FIFO there cannot block).
TSignatureVerdict VerifyInstallerSignature(const QString &file, const QByteArray &signature, const QByteArray &caPem,
                                           QString *detail = nullptr);

// Opens path for reading without following a link and without blocking on a
// FIFO; -1 (and closes what it opened) unless it is a regular file.
int OpenRegularFileForReading(const QString &path);
