#include "update/NCSVerifier.h"

#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <sys/stat.h>

#include "foundation/core/NLog.h"
#include "foundation/text/NString.h"
#include "net/openssl/NOpenSSLHandles.h"

namespace {

constexpr char kNCSVerifierTag[] = "NCSVerifier";

// The text of one name field of the subject (UTF-8), or empty when the field is missing or repeated:
// a subject with two organisations names no single signer.
std::string ncsVerifierSubjectField(X509* certificate, int nid) {
    X509_NAME* subject = X509_get_subject_name(certificate);
    if (!subject) return std::string();
    const int index = X509_NAME_get_index_by_NID(subject, nid, -1);
    if (index < 0 || X509_NAME_get_index_by_NID(subject, nid, index) >= 0) return std::string();
    ASN1_STRING* data = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, index));
    unsigned char* utf8 = nullptr;
    const int length = ASN1_STRING_to_UTF8(&utf8, data);
    if (length < 0 || !utf8) return std::string();
    std::string text(reinterpret_cast<const char*>(utf8), size_t(length));
    OPENSSL_free(utf8);
    // An embedded NUL would let "Corvend\0evil" read as "Corvend" to a C string compare.
    if (text.find('\0') != std::string::npos) return std::string();
    return text;
}

// A CMS structure from DER or PEM bytes.
NCMSContentInfoPtr ncsVerifierReadSignature(const std::string& path) {
    NBIOPtr in(BIO_new_file(path.c_str(), "rb"));
    if (!in) return nullptr;
    NCMSContentInfoPtr cms(d2i_CMS_bio(in.get(), nullptr));
    if (cms) return cms;
    in.reset(BIO_new_file(path.c_str(), "rb"));
    if (!in) return nullptr;
    char* name = nullptr;
    char* header = nullptr;
    unsigned char* der = nullptr;
    long length = 0;
    if (PEM_read_bio(in.get(), &name, &header, &der, &length) == 1) {
        const unsigned char* cursor = der;
        cms.reset(d2i_CMS_ContentInfo(nullptr, &cursor, length));
    }
    OPENSSL_free(name);
    OPENSSL_free(header);
    OPENSSL_free(der);
    return cms;
}

NX509CRLPtr ncsVerifierReadCRL(const std::string& path) {
    NBIOPtr in(BIO_new_file(path.c_str(), "rb"));
    if (!in) return nullptr;
    NX509CRLPtr crl(PEM_read_bio_X509_CRL(in.get(), nullptr, nullptr, nullptr));
    if (crl) return crl;
    in.reset(BIO_new_file(path.c_str(), "rb"));
    if (!in) return nullptr;
    return NX509CRLPtr(d2i_X509_CRL_bio(in.get(), nullptr));
}

bool ncsVerifierIsRegularFile(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

NObject* NCSVerifierPosix::create() {
    return new NCSVerifierPosix();
}

void* NCSVerifierPosix::cast(const char* token) {
    N_CAST_AS(NCSVerifierPosix)
    N_CAST_AS(NCSVerifier)
    return NObject::cast(token);
}

void NCSVerifierPosix::setTrustAnchors(NString* caFile, NString* crlFile) {
    caFile_ = NRef<NString>(caFile);
    crlFile_ = NRef<NString>(crlFile);
}

NRef<NString> NCSVerifierPosix::signaturePathFor(NString* path) {
    if (!path) return nullptr;
    return NString::stringWithFormat(NSTR("%N.p7s"), path);
}

NRef<NString> NCSVerifierPosix::verifyFile(NString* path, bool archive, NString* requiredSigner) {
    if (!path || !requiredSigner || path->length() == 0 || requiredSigner->length() == 0) {
        nlog(kNCSVerifierTag, this, kNLogLevelWarn, "No data for verification specified.");
        return nullptr;
    }
    if (archive) {
        nlog(kNCSVerifierTag, this, kNLogLevelWarn, "Unzipping is not supported.");
        return nullptr;
    }
    std::string organisation;
    std::string commonName;
    if (!verifyTrust(path, &organisation, &commonName)) {
        nlog(kNCSVerifierTag, this, kNLogLevelWarn, "Untrusted or malformed signature.");
        return nullptr;
    }
    // The whole field must be the maker's name: "Corvend Tools Ltd" or "corvend" is someone else.
    const std::string required = requiredSigner->stdString(NStringEncodingUTF8);
    if (organisation != required && commonName != required) {
        nlog(kNCSVerifierTag, this, kNLogLevelWarn, "Authority name does not match the required one.");
        return nullptr;
    }
    return NRef<NString>(path);
}

bool NCSVerifierPosix::verifyTrust(NString* path, std::string* organisation, std::string* commonName) {
    const std::string file = path->stdString(NStringEncodingUTF8);
    const std::string signatureFile = file + ".p7s";
    ERR_clear_error();
    if (!ncsVerifierIsRegularFile(file) || !ncsVerifierIsRegularFile(signatureFile)) {
        nlog(kNCSVerifierTag, this, kNLogLevelWarn, "Verification failed: File is not signed.");
        return false;
    }
    NCMSContentInfoPtr cms = ncsVerifierReadSignature(signatureFile);
    if (!cms || OBJ_obj2nid(CMS_get0_type(cms.get())) != NID_pkcs7_signed) {
        nlog(kNCSVerifierTag, this, kNLogLevelWarn, "Verification failed: File is not signed.");
        return false;
    }
    NX509StorePtr store(X509_STORE_new());
    if (!store) return false;
    const std::string anchor = caFile_ ? caFile_->stdString(NStringEncodingUTF8) : std::string();
    if (anchor.empty() || X509_STORE_load_file(store.get(), anchor.c_str()) != 1) {
        nlog(kNCSVerifierTag, this, kNLogLevelWarn,
             "Verification failed: The signature is present, but not trusted.");
        return false;
    }
    // The signer is a code-signing certificate, not a mail one: the key usage is checked below instead
    // of the S/MIME purpose that CMS verification assumes.
    (void)X509_STORE_set_purpose(store.get(), X509_PURPOSE_ANY);  // always 1 for a known purpose
    if (crlFile_ && crlFile_->length() > 0) {
        // A configured CRL that cannot be read fails the test: revocation must not be skipped silently.
        NX509CRLPtr crl = ncsVerifierReadCRL(crlFile_->stdString(NStringEncodingUTF8));
        if (!crl || X509_STORE_add_crl(store.get(), crl.get()) != 1) {
            nlog(kNCSVerifierTag, this, kNLogLevelWarn, "Verification failed: Unknown status (%d).", -1);
            return false;
        }
        (void)X509_STORE_set_flags(store.get(), X509_V_FLAG_CRL_CHECK);  // always 1
    }
    NBIOPtr content(BIO_new_file(file.c_str(), "rb"));
    if (!content) {
        nlog(kNCSVerifierTag, this, kNLogLevelWarn, "Verification failed: File is not signed.");
        return false;
    }
    // CMS_BINARY: the installer's bytes are hashed as they are, without line-ending translation.
    if (CMS_verify(cms.get(), nullptr, store.get(), content.get(), nullptr, CMS_BINARY) != 1) {
        const unsigned long error = ERR_peek_last_error();
        const int reason = ERR_GET_REASON(error);
        ERR_clear_error();
        if (reason == CMS_R_CERTIFICATE_VERIFY_ERROR) {
            // The chain's own verdict is not kept by CMS_verify; repeat the chain check to tell a
            // revoked signer from an unknown one.
            STACK_OF(X509)* signers = CMS_get0_signers(cms.get());
            X509* signer = signers && sk_X509_num(signers) > 0 ? sk_X509_value(signers, 0) : nullptr;
            NX509StackPtr signerList(signers);
            int chainError = X509_V_ERR_UNSPECIFIED;
            if (signer) {
                NX509StoreCtxPtr context(X509_STORE_CTX_new());
                NX509StackOwningPtr certificates(CMS_get1_certs(cms.get()));
                if (context &&
                    X509_STORE_CTX_init(context.get(), store.get(), signer, certificates.get()) == 1) {
                    (void)X509_verify_cert(context.get());  // the error code below is what counts
                    chainError = X509_STORE_CTX_get_error(context.get());
                }
            }
            if (chainError == X509_V_ERR_CERT_REVOKED) {
                nlog(kNCSVerifierTag, this, kNLogLevelWarn,
                     "Verification failed: The signature is present, but specifically disallowed.");
            } else {
                nlog(kNCSVerifierTag, this, kNLogLevelWarn,
                     "Verification failed: The signature is present, but not trusted.");
            }
        } else {
            nlog(kNCSVerifierTag, this, kNLogLevelWarn, "Verification failed: Unknown status (%d).", reason);
        }
        return false;
    }
    NX509StackPtr signers(CMS_get0_signers(cms.get()));
    X509* signer = signers && sk_X509_num(signers.get()) > 0 ? sk_X509_value(signers.get(), 0) : nullptr;
    // Only a certificate made for signing code may vouch for an installer.
    if (!signer || !(X509_get_extension_flags(signer) & EXFLAG_XKUSAGE) ||
        !(X509_get_extended_key_usage(signer) & XKU_CODE_SIGN)) {
        nlog(kNCSVerifierTag, this, kNLogLevelWarn,
             "Verification failed: The signature is present, but not trusted.");
        return false;
    }
    *organisation = ncsVerifierSubjectField(signer, NID_organizationName);
    *commonName = ncsVerifierSubjectField(signer, NID_commonName);
    nlog(kNCSVerifierTag, this, kNLogLevelDebug, "Verification successful.");
    return true;
}
