#include "update/signature.h"

#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <QFile>

#include <memory>

namespace {
template <typename T, void (*Free)(T *)> struct TDeleter {
    void operator()(T *p) const { Free(p); }
};
using TBio = std::unique_ptr<BIO, TDeleter<BIO, BIO_free_all>>;
using TCms = std::unique_ptr<CMS_ContentInfo, TDeleter<CMS_ContentInfo, CMS_ContentInfo_free>>;
using TStore = std::unique_ptr<X509_STORE, TDeleter<X509_STORE, X509_STORE_free>>;

void FreeCerts(STACK_OF(X509) * certs)
{
    sk_X509_free(certs);
}

bool IsChainError(unsigned long e)
{
    return ERR_GET_LIB(e) == ERR_LIB_CMS && ERR_GET_REASON(e) == CMS_R_CERTIFICATE_VERIFY_ERROR;
}

// Empties the error queue into a text; chainError tells whether the signer's
// certificate was what failed.
QString OpenSslErrors(bool &chainError)
{
    QString text;
    chainError = false;
    while (const unsigned long e = ERR_get_error()) {
        chainError = chainError || IsChainError(e);
        char buf[256];
        ERR_error_string_n(e, buf, sizeof buf);
        if (!text.isEmpty())
            text += QStringLiteral("; ");
        text += QString::fromLatin1(buf);
    }
    return text;
}

TCms ReadSignature(const QByteArray &signature)
{
    TBio bio(BIO_new_mem_buf(signature.constData(), int(signature.size())));
    if (!bio)
        return nullptr;
    return TCms(d2i_CMS_bio(bio.get(), nullptr));
}

// Only the given CA certificates; nothing from the system's store.
TStore TrustStore(const QByteArray &caPem)
{
    TStore store(X509_STORE_new());
    TBio bio(BIO_new_mem_buf(caPem.constData(), int(caPem.size())));
    if (!store || !bio)
        return nullptr;
    int added = 0;
    while (X509 *cert = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)) {
        if (X509_STORE_add_cert(store.get(), cert) == 1)
            ++added;
        X509_free(cert);
    }
    ERR_clear_error();
    if (added == 0)
        return nullptr;
    // CMS would ask for the S/MIME signing purpose, which a code-signing
    // certificate need not have; its usage is checked below instead.
    X509_STORE_set_purpose(store.get(), X509_PURPOSE_ANY);
    return store;
}

bool CanSignCode(X509 *cert)
{
    const uint32_t flags = X509_get_extension_flags(cert);
    // Without the extension a certificate would count as fit for every use.
    if (!(flags & EXFLAG_XKUSAGE) || !(X509_get_extended_key_usage(cert) & XKU_CODE_SIGN))
        return false;
    if ((flags & EXFLAG_KUSAGE) && !(X509_get_key_usage(cert) & KU_DIGITAL_SIGNATURE))
        return false;
    return true;
}
} // namespace

TSignatureVerdict VerifyInstallerSignature(const QString &file, const QByteArray &signature, const QByteArray &caPem,
                                           QString *detail)
{
    ERR_clear_error();
    const auto fail = [detail](TSignatureVerdict v, const QString &why) {
        if (detail)
            *detail = why;
        ERR_clear_error();
        return v;
    };
    if (signature.isEmpty())
        return fail(TSignatureVerdict::NoSignature, QStringLiteral("no signature"));
    TCms cms = ReadSignature(signature);
    if (!cms || OBJ_obj2nid(CMS_get0_type(cms.get())) != NID_pkcs7_signed || !CMS_is_detached(cms.get()))
        return fail(TSignatureVerdict::NoSignature, QStringLiteral("not a detached CMS signature"));
    TStore store = TrustStore(caPem);
    if (!store)
        return fail(TSignatureVerdict::UntrustedSigner, QStringLiteral("no update CA"));
    TBio content(BIO_new_file(QFile::encodeName(file).constData(), "rb"));
    if (!content)
        return fail(TSignatureVerdict::Mismatch, QStringLiteral("cannot read the file"));

    if (CMS_verify(cms.get(), nullptr, store.get(), content.get(), nullptr, CMS_BINARY) != 1) {
        bool chainError = false;
        const QString why = OpenSslErrors(chainError);
        return fail(chainError ? TSignatureVerdict::UntrustedSigner : TSignatureVerdict::Mismatch, why);
    }
    std::unique_ptr<STACK_OF(X509), decltype(&FreeCerts)> signers(CMS_get0_signers(cms.get()), FreeCerts);
    if (!signers || sk_X509_num(signers.get()) == 0)
        return fail(TSignatureVerdict::NoSignature, QStringLiteral("no signer"));
    for (int i = 0; i < sk_X509_num(signers.get()); ++i)
        if (!CanSignCode(sk_X509_value(signers.get(), i)))
            return fail(TSignatureVerdict::NotForCodeSigning, QStringLiteral("signer without code-signing usage"));
    if (detail)
        detail->clear();
    return TSignatureVerdict::Valid;
}
