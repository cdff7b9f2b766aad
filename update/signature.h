// The check that a downloaded installer was signed for this edition: a
// detached CMS (PKCS#7) signature over the file's bytes, by a certificate
// that chains to the edition's update CA alone (the system's web roots are
// not trusted here), that is valid now and carries the code-signing usage.
#pragma once

#include <QByteArray>
#include <QString>

enum class TSignatureVerdict {
    Valid,
    NoSignature,      // nothing published, or not a CMS signature
    Mismatch,         // the file is not what was signed
    UntrustedSigner,  // no chain to the update CA, or outside its validity
    NotForCodeSigning // the signer lacks the code-signing extended key usage
};

// signature: DER CMS (.p7s); caPem: the trusted CA certificates.
TSignatureVerdict VerifyInstallerSignature(const QString &file, const QByteArray &signature, const QByteArray &caPem,
                                           QString *detail = nullptr);
