/*
 * Decides whether a detached CMS signature covers a file's bytes and comes from a signer under the
 * given CA. The path overload opens the file with OpenRegularFileForReading and passes the
 * descriptor to the other overload, which parses the signature, builds a store from the PEM text,
 * streams the file through a hash into CMS_verify, and then puts the signers through CanSignCode
 * and Weakness. That order is needed: the signer list and the file's digest are available only
 * once CMS_verify has run. OpenSSL's per-thread error queue is shared state here, because part of
 * the verdict is read from it.
 */
#include "update/signature.h"

#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <QFile>

#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// The free function is a template argument, so the deleter holds no state and the type alone fixes
// how a pointer is released.
template <typename T, void (*Free)(T *)> struct TDeleter {
    void operator()(T *p) const { Free(p); }
};
using TBio = std::unique_ptr<BIO, TDeleter<BIO, BIO_free_all>>;
using TCms = std::unique_ptr<CMS_ContentInfo, TDeleter<CMS_ContentInfo, CMS_ContentInfo_free>>;
using TStore = std::unique_ptr<X509_STORE, TDeleter<X509_STORE, X509_STORE_free>>;
using TStoreCtx = std::unique_ptr<X509_STORE_CTX, TDeleter<X509_STORE_CTX, X509_STORE_CTX_free>>;

// Frees the list but not the certificates: those from CMS_get0_signers still belong to the CMS
// structure.
void FreeCerts(STACK_OF(X509) * certs)
{
    sk_X509_free(certs);
}

// CMS_get1_certs takes a reference to each certificate, so these have to be released together with
// the list.
void FreeCertsAndRefs(STACK_OF(X509) * certs)
{
    sk_X509_pop_free(certs, X509_free);
}
using TCerts = std::unique_ptr<STACK_OF(X509), decltype(&FreeCerts)>;

// Reason codes are numbered per library, so the library has to match as well as the reason.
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
        // The chain error may stand anywhere in the queue, so the flag stays set once it is found.
        chainError = chainError || IsChainError(e);
        char buf[256];
        ERR_error_string_n(e, buf, sizeof buf);
        if (!text.isEmpty())
            text += QStringLiteral("; ");
        text += QString::fromLatin1(buf);
    }
    return text;
}

// The BIO reads the caller's bytes in place, which is enough because the parsed structure keeps
// its own data. Returns null when the bytes are not DER CMS.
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
        // The store takes its own reference, so cert is freed below whether or not it was added.
        if (X509_STORE_add_cert(store.get(), cert) == 1)
            ++added;
        X509_free(cert);
    }
    // The loop ends by failing to find another certificate, which leaves an entry in the error
    // queue. It is removed so that it does not turn up in a later error text.
    ERR_clear_error();
    // An empty store could vouch for nobody, so null is returned and the caller reports the signer
    // as untrusted.
    if (added == 0)
        return nullptr;
    // CMS would ask for the S/MIME signing purpose, which a code-signing
    // certificate need not have; its usage is checked below instead.
    X509_STORE_set_purpose(store.get(), X509_PURPOSE_ANY);
    return store;
}

// SHA-256 and up; MD5, SHA-1 and SHA-224 are not enough.
bool StrongDigest(int nid)
{
    switch (nid) {
    case NID_sha256:
    case NID_sha384:
    case NID_sha512:
    case NID_sha512_256:
    case NID_sha3_256:
    case NID_sha3_384:
    case NID_sha3_512:
        return true;
    // Works as a list of accepted digests: one that is unknown or undefined is refused too.
    default:
        return false;
    }
}

// Empty when the key is strong enough, else why not.
QString KeyWeakness(X509 *cert)
{
    // The key still belongs to the certificate and is not freed here.
    EVP_PKEY *key = X509_get0_pubkey(cert);
    if (!key)
        return QStringLiteral("unreadable public key");
    const int bits = EVP_PKEY_get_bits(key);
    switch (EVP_PKEY_get_base_id(key)) {
    case EVP_PKEY_RSA:
    case EVP_PKEY_RSA_PSS:
        return bits >= 2048 ? QString() : QStringLiteral("RSA key of %1 bits").arg(bits);
    case EVP_PKEY_EC:
        return bits >= 256 ? QString() : QStringLiteral("EC key of %1 bits").arg(bits);
    // These two have fixed key sizes, so there is no length to test.
    case EVP_PKEY_ED25519:
    case EVP_PKEY_ED448:
        return {};
    // Types not listed, such as DSA, are refused whatever their size.
    default:
        return QStringLiteral("key type %1 not accepted").arg(EVP_PKEY_get_base_id(key));
    }
}

QString Subject(X509 *cert)
{
    char buf[256];
    X509_NAME_oneline(X509_get_subject_name(cert), buf, sizeof buf);
    return QString::fromUtf8(buf);
}

// The digests the signer used and the keys and certificate signatures of the
// chain from the signer up to the CA; empty when all are strong enough.
QString Weakness(CMS_ContentInfo *cms, X509_STORE *store)
{
    STACK_OF(CMS_SignerInfo) *infos = CMS_get0_SignerInfos(cms);
    for (int i = 0; i < sk_CMS_SignerInfo_num(infos); ++i) {
        X509_ALGOR *digest = nullptr;
        X509_ALGOR *sig = nullptr;
        CMS_SignerInfo_get0_algs(sk_CMS_SignerInfo_value(infos, i), nullptr, nullptr, &digest, &sig);
        const int digestNid = digest ? OBJ_obj2nid(digest->algorithm) : NID_undef;
        if (!StrongDigest(digestNid))
            return QStringLiteral("signer digest %1").arg(QString::fromLatin1(OBJ_nid2sn(digestNid)));
        // A signature algorithm that names its own digest must name a strong one.
        int sigDigest = NID_undef;
        // Splits a combined algorithm such as sha256WithRSAEncryption into digest and key type.
        // Plain rsaEncryption names no digest, so for it the digest test above decides alone.
        if (sig && OBJ_find_sigid_algs(OBJ_obj2nid(sig->algorithm), &sigDigest, nullptr) && sigDigest != NID_undef &&
            !StrongDigest(sigDigest))
            return QStringLiteral("signature digest %1").arg(QString::fromLatin1(OBJ_nid2sn(sigDigest)));
    }

    // Filled in by CMS_verify, so this function must run after a successful one.
    TCerts signers(CMS_get0_signers(cms), FreeCerts);
    // Certificates shipped inside the signature serve as possible links between signer and CA;
    // they gain no trust from being there.
    std::unique_ptr<STACK_OF(X509), decltype(&FreeCertsAndRefs)> extra(CMS_get1_certs(cms), FreeCertsAndRefs);
    for (int i = 0; signers && i < sk_X509_num(signers.get()); ++i) {
        TStoreCtx ctx(X509_STORE_CTX_new());
        // CMS_verify does not hand out the chain it built, so it is built again here against the
        // same store to look at its members.
        if (!ctx || X509_STORE_CTX_init(ctx.get(), store, sk_X509_value(signers.get(), i), extra.get()) != 1 ||
            X509_verify_cert(ctx.get()) != 1)
            return QStringLiteral("chain not rebuilt");
        // Owned by ctx, so chain and its certificates are used only within this round of the loop.
        STACK_OF(X509) *chain = X509_STORE_CTX_get0_chain(ctx.get());
        const int n = sk_X509_num(chain);
        // Runs from the signer at 0 to the CA at n - 1. In a chain of three the keys of 0, 1 and 2
        // are checked, but the certificate signatures of 0 and 1 only.
        for (int k = 0; k < n; ++k) {
            X509 *cert = sk_X509_value(chain, k);
            const QString key = KeyWeakness(cert);
            if (!key.isEmpty())
                return key + QStringLiteral(" in ") + Subject(cert);
            // The CA's signature on itself proves nothing; every other one counts.
            const bool anchor = k == n - 1;
            int secBits = 0;
            // 128 bits is what a SHA-256 signature reaches; SHA-1 and SHA-224 stay below it. A
            // signature whose strength cannot be determined is refused as well.
            if (!anchor && (!X509_get_signature_info(cert, nullptr, nullptr, &secBits, nullptr) || secBits < 128))
                return QStringLiteral("certificate signature of %1 security bits in %2")
                    .arg(secBits)
                    .arg(Subject(cert));
        }
    }
    return {};
}

bool CanSignCode(X509 *cert)
{
    const uint32_t flags = X509_get_extension_flags(cert);
    // Without the extension a certificate would count as fit for every use.
    if (!(flags & EXFLAG_XKUSAGE) || !(X509_get_extended_key_usage(cert) & XKU_CODE_SIGN))
        return false;
    // Key usage is optional: its absence is accepted, but when present it must allow digital
    // signatures.
    if ((flags & EXFLAG_KUSAGE) && !(X509_get_key_usage(cert) & KU_DIGITAL_SIGNATURE))
        return false;
    return true;
}
} // namespace

const char *SignatureVerdictName(TSignatureVerdict verdict)
{
    // There is no default case, so a compiler can warn when a new verdict has no name here.
    switch (verdict) {
    case TSignatureVerdict::Valid:
        return "Valid";
    case TSignatureVerdict::NoSignature:
        return "NoSignature";
    case TSignatureVerdict::Mismatch:
        return "Mismatch";
    case TSignatureVerdict::UntrustedSigner:
        return "UntrustedSigner";
    case TSignatureVerdict::NotForCodeSigning:
        return "NotForCodeSigning";
    case TSignatureVerdict::WeakAlgorithm:
        return "WeakAlgorithm";
    case TSignatureVerdict::Unreadable:
        return "Unreadable";
    }
    return "?";
}

int OpenRegularFileForReading(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    if (name.isEmpty())
        return -1;
    // O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link. O_NONBLOCK
    // lets the open of a FIFO without a writer return at once, so that the type check below can
    // turn it down.
    const int fd = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat st {};
    // Asked of the open descriptor and not of the path, so the answer holds for the very file that
    // will be read, even if the path is replaced meanwhile.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    // Reads of a regular file do not block anyway; clear it all the same.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    // The caller owns the descriptor and has to close it.
    return fd;
}

TSignatureVerdict VerifyInstallerSignature(int fd, const QByteArray &signature, const QByteArray &caPem,
                                           QString *detail, QByteArray *contentSha256)
{
    // Entries left by earlier OpenSSL calls on this thread would otherwise be taken for the reason
    // of a failure here.
    ERR_clear_error();
    // Cleared up front, so the hash is filled in for a Valid verdict and empty for the others.
    if (contentSha256)
        contentSha256->clear();
    const auto fail = [detail](TSignatureVerdict v, const QString &why) {
        if (detail)
            *detail = why;
        ERR_clear_error();
        return v;
    };
    if (signature.isEmpty())
        return fail(TSignatureVerdict::NoSignature, QStringLiteral("no signature"));
    TCms cms = ReadSignature(signature);
    // A CMS that carries its own content is refused: the signature has to be about the file, not
    // about bytes it brings along.
    if (!cms || OBJ_obj2nid(CMS_get0_type(cms.get())) != NID_pkcs7_signed || !CMS_is_detached(cms.get()))
        return fail(TSignatureVerdict::NoSignature, QStringLiteral("not a detached CMS signature"));
    TStore store = TrustStore(caPem);
    if (!store)
        return fail(TSignatureVerdict::UntrustedSigner, QStringLiteral("no update CA"));
    // The bytes go through a digest on their way to the check, so the caller
    // learns the hash of exactly what was verified.
    BIO *file = fd >= 0 ? BIO_new_fd(fd, BIO_NOCLOSE) : nullptr;
    BIO *hash = BIO_new(BIO_f_md());
    // The two BIOs are not linked yet, so each is freed by itself; BIO_free accepts null.
    if (!file || !hash || BIO_set_md(hash, EVP_sha256()) != 1) {
        BIO_free(file);
        BIO_free(hash);
        return fail(TSignatureVerdict::Unreadable, QStringLiteral("cannot read the file"));
    }
    // BIO_push returns hash as the head of the chain, and content now frees both. The raw hash
    // pointer stays usable as long as content lives, while fd stays open because of BIO_NOCLOSE.
    TBio content(BIO_push(hash, file));

    // CMS_BINARY takes the bytes as they are, without converting line ends as for text. The
    // signer's certificate is looked up in the signature itself.
    if (CMS_verify(cms.get(), nullptr, store.get(), content.get(), nullptr, CMS_BINARY) != 1) {
        bool chainError = false;
        // The queue has to be read before fail clears it.
        const QString why = OpenSslErrors(chainError);
        return fail(chainError ? TSignatureVerdict::UntrustedSigner : TSignatureVerdict::Mismatch, why);
    }
    TCerts signers(CMS_get0_signers(cms.get()), FreeCerts);
    if (!signers || sk_X509_num(signers.get()) == 0)
        return fail(TSignatureVerdict::NoSignature, QStringLiteral("no signer"));
    // One signer without the usage is enough to refuse the file.
    for (int i = 0; i < sk_X509_num(signers.get()); ++i)
        if (!CanSignCode(sk_X509_value(signers.get(), i)))
            return fail(TSignatureVerdict::NotForCodeSigning, QStringLiteral("signer without code-signing usage"));
    const QString weak = Weakness(cms.get(), store.get());
    if (!weak.isEmpty())
        return fail(TSignatureVerdict::WeakAlgorithm, weak);
    if (contentSha256) {
        unsigned char md[EVP_MAX_MD_SIZE];
        // Reading a digest from the hash BIO finishes it, so this can happen only after CMS_verify
        // has drawn the whole file through. SHA-256 gives 32 bytes.
        const int n = BIO_gets(hash, reinterpret_cast<char *>(md), sizeof md);
        if (n != 32)
            return fail(TSignatureVerdict::Unreadable, QStringLiteral("no digest of the file"));
        *contentSha256 = QByteArray(reinterpret_cast<const char *>(md), n);
    }
    if (detail)
        detail->clear();
    ERR_clear_error();
    return TSignatureVerdict::Valid;
}

TSignatureVerdict VerifyInstallerSignature(const QString &file, const QByteArray &signature, const QByteArray &caPem,
                                           QString *detail)
{
    const int fd = OpenRegularFileForReading(file);
    if (fd < 0) {
        if (detail)
            *detail = QStringLiteral("not a regular file that can be read");
        return TSignatureVerdict::Unreadable;
    }
    const TSignatureVerdict verdict = VerifyInstallerSignature(fd, signature, caPem, detail);
    ::close(fd);
    return verdict;
}
