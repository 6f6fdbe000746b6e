#include "update/NCSVerifier.h"

#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "foundation/core/NLog.h"
#include "foundation/text/NString.h"
#include "net/openssl/NOpenSSLHandles.h"
#include "update/NPEImage.h"

namespace {

constexpr char kNCSVerifierTag[] = "NCSVerifier";
// The status logged for an image whose bytes no longer match its signature (the platform's own code
// for a bad digest).
constexpr int32_t kNCSVerifierBadDigest = int32_t(0x80096010u);
// A certificate table larger than this is not read.
constexpr uint64_t kNCSVerifierMaxTable = 16u << 20;
// The headers of an image must lie in its first bytes.
constexpr uint64_t kNCSVerifierHeadBytes = 64u << 10;
// The content type of an embedded signature: the indirect data that carries the image digest.
constexpr char kNCSVerifierIndirectData[] = "1.3.6.1.4.1.311.2.1.4";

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

// A pinned key as 64 lower-case hex digits (upper case and ":" between bytes accepted), or empty when
// the text is no SHA-256.
std::string ncsVerifierPinText(const std::string& text) {
    std::string digits;
    for (char c : text) {
        if (c == ':') continue;
        if (c >= 'A' && c <= 'F') c = char(c - 'A' + 'a');
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::string();
        digits += c;
    }
    return digits.size() == 64 ? digits : std::string();
}

// The tag and length in front of a DER element: *content and *length give its content within
// [cursor, end); false when the element does not fit or has an indefinite length.
bool ncsVerifierElement(const unsigned char* cursor, const unsigned char* end, int expectedTag,
                        const unsigned char** content, long* length) {
    const unsigned char* p = cursor;
    int tag = 0;
    int objectClass = 0;
    const int flags = ASN1_get_object(&p, length, &tag, &objectClass, end - cursor);
    if ((flags & 0x80) || !(flags & V_ASN1_CONSTRUCTED) || flags == (V_ASN1_CONSTRUCTED | 1)) return false;
    if (tag != expectedTag || objectClass != V_ASN1_UNIVERSAL || *length < 0 || *length > end - p)
        return false;
    *content = p;
    return true;
}

}  // namespace

// An open file read by offset; closed when it goes.
class NCSVerifierFile {
public:
    explicit NCSVerifierFile(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
        struct stat info {};
        if (fd_ >= 0 && ::fstat(fd_, &info) == 0 && S_ISREG(info.st_mode)) size_ = uint64_t(info.st_size);
    }
    ~NCSVerifierFile() {
        if (fd_ >= 0) ::close(fd_);
    }
    NCSVerifierFile(const NCSVerifierFile&) = delete;
    NCSVerifierFile& operator=(const NCSVerifierFile&) = delete;

    bool valid() const { return fd_ >= 0 && size_ >= 0; }
    uint64_t size() const { return uint64_t(size_); }
    // Exactly `length` bytes from `offset`, or false.
    bool read(uint64_t offset, void* into, size_t length) const {
        auto* cursor = static_cast<uint8_t*>(into);
        while (length > 0) {
            const ssize_t got = ::pread(fd_, cursor, length, off_t(offset));
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return false;
            cursor += got;
            offset += uint64_t(got);
            length -= size_t(got);
        }
        return true;
    }
    // Feeds bytes [from, to) to the digest.
    bool digest(EVP_MD_CTX* context, uint64_t from, uint64_t to) const {
        std::vector<uint8_t> block(size_t(1) << 20);
        while (from < to) {
            const size_t length = size_t(std::min<uint64_t>(to - from, block.size()));
            if (!read(from, block.data(), length) || EVP_DigestUpdate(context, block.data(), length) != 1)
                return false;
            from += length;
        }
        return true;
    }

private:
    int fd_;
    int64_t size_ = -1;
};

namespace {

// The image digest an embedded signature covers: the whole file before the certificate table, less
// the header checksum and the certificate-table entry.
bool ncsVerifierImageDigest(const NCSVerifierFile& file, const NPEImageLayout& layout, const EVP_MD* md,
                            std::string* digest) {
    NEVPMDCtxPtr context(EVP_MD_CTX_new());
    if (!context || EVP_DigestInit_ex(context.get(), md, nullptr) != 1) return false;
    if (!file.digest(context.get(), 0, layout.checksumOffset) ||
        !file.digest(context.get(), layout.checksumOffset + 4, layout.certificateEntryOffset) ||
        !file.digest(context.get(), layout.certificateEntryOffset + 8, layout.tableOffset))
        return false;
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context.get(), out, &length) != 1) return false;
    digest->assign(reinterpret_cast<const char*>(out), length);
    return true;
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

void NCSVerifierPosix::setPinnedSignerKey(NString* sha256) {
    pinnedKey_ = NRef<NString>(sha256);
}

std::string NCSVerifierPosix::signerKeyDigest(X509* certificate) {
    X509_PUBKEY* key = certificate ? X509_get_X509_PUBKEY(certificate) : nullptr;
    unsigned char* der = nullptr;
    const int length = key ? i2d_X509_PUBKEY(key, &der) : -1;
    if (length <= 0 || !der) return std::string();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    const bool hashed = EVP_Digest(der, size_t(length), digest, &digestLength, EVP_sha256(), nullptr) == 1;
    OPENSSL_free(der);
    if (!hashed) return std::string();
    static const char kHex[] = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < digestLength; ++i) {
        text += kHex[digest[i] >> 4];
        text += kHex[digest[i] & 15];
    }
    return text;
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
    NX509Ptr signer = verifyTrust(path);
    if (!signer) {
        nlog(kNCSVerifierTag, this, kNLogLevelWarn, "Untrusted or malformed signature.");
        return nullptr;
    }
    // The whole field must be the maker's name: "Corvend Tools Ltd" or "corvend" is someone else.
    const std::string required = requiredSigner->stdString(NStringEncodingUTF8);
    bool accepted = ncsVerifierSubjectField(signer.get(), NID_organizationName) == required ||
                    ncsVerifierSubjectField(signer.get(), NID_commonName) == required;
    // With a pinned key only that key may sign, whatever the certificate's name; a pin that is no
    // SHA-256 lets nothing through.
    if (accepted && pinnedKey_ && pinnedKey_->length() > 0) {
        const std::string pin = ncsVerifierPinText(pinnedKey_->stdString(NStringEncodingUTF8));
        accepted = !pin.empty() && pin == signerKeyDigest(signer.get());
    }
    if (!accepted) {
        nlog(kNCSVerifierTag, this, kNLogLevelWarn, "Authority name does not match the required one.");
        return nullptr;
    }
    return NRef<NString>(path);
}

NX509StorePtr NCSVerifierPosix::trustStore() {
    NX509StorePtr store(X509_STORE_new());
    if (!store) return nullptr;
    const std::string anchor = caFile_ ? caFile_->stdString(NStringEncodingUTF8) : std::string();
    if (anchor.empty() || X509_STORE_load_file(store.get(), anchor.c_str()) != 1) {
        nlog(kNCSVerifierTag, this, kNLogLevelWarn,
             "Verification failed: The signature is present, but not trusted.");
        return nullptr;
    }
    // The signer is a code-signing certificate, not a mail one: the key usage is checked below instead
    // of the S/MIME purpose that signature verification assumes.
    (void)X509_STORE_set_purpose(store.get(), X509_PURPOSE_ANY);  // always 1 for a known purpose
    if (crlFile_ && crlFile_->length() > 0) {
        // A configured CRL that cannot be read fails the test: revocation must not be skipped silently.
        NX509CRLPtr crl = ncsVerifierReadCRL(crlFile_->stdString(NStringEncodingUTF8));
        if (!crl || X509_STORE_add_crl(store.get(), crl.get()) != 1) {
            nlog(kNCSVerifierTag, this, kNLogLevelWarn, "Verification failed: Unknown status (%d).", -1);
            return nullptr;
        }
        (void)X509_STORE_set_flags(store.get(), X509_V_FLAG_CRL_CHECK);  // always 1
    }
    return store;
}

void NCSVerifierPosix::logVerifyFailure(int reason, bool chainError, X509_STORE* store, X509* signer,
                                        STACK_OF(X509) * certificates) {
    if (!chainError) {
        nlog(kNCSVerifierTag, this, kNLogLevelWarn, "Verification failed: Unknown status (%d).", reason);
        return;
    }
    // The chain's own verdict is not kept by the signature check; repeat the chain check to tell a
    // revoked signer from an unknown one.
    int error = X509_V_ERR_UNSPECIFIED;
    NX509StoreCtxPtr context(X509_STORE_CTX_new());
    if (signer && context && X509_STORE_CTX_init(context.get(), store, signer, certificates) == 1) {
        (void)X509_verify_cert(context.get());  // the error code below is what counts
        error = X509_STORE_CTX_get_error(context.get());
    }
    if (error == X509_V_ERR_CERT_REVOKED) {
        nlog(kNCSVerifierTag, this, kNLogLevelWarn,
             "Verification failed: The signature is present, but specifically disallowed.");
    } else {
        nlog(kNCSVerifierTag, this, kNLogLevelWarn,
             "Verification failed: The signature is present, but not trusted.");
    }
}

NX509Ptr NCSVerifierPosix::verifyTrust(NString* path) {
    const std::string name = path->stdString(NStringEncodingUTF8);
    ERR_clear_error();
    // A PE image that carries a certificate table is judged by its embedded signature alone.
    NCSVerifierFile file(name);
    std::vector<uint8_t> head(file.valid() ? size_t(std::min<uint64_t>(file.size(), kNCSVerifierHeadBytes))
                                           : 0);
    NPEImageLayout layout;
    if (file.valid() && file.read(0, head.data(), head.size()) &&
        npeImageReadLayout(head.data(), head.size(), file.size(), &layout) == 0 && layout.tableSize > 0)
        return verifyEmbedded(file, layout);
    return verifyDetached(name);
}

NX509Ptr NCSVerifierPosix::verifyEmbedded(const NCSVerifierFile& file, const NPEImageLayout& layout) {
    // The table is read whole (it holds the signature and little else); an outsized one is refused.
    std::vector<uint8_t> table(layout.tableSize <= kNCSVerifierMaxTable ? size_t(layout.tableSize) : 0);
    size_t signatureOffset = 0;
    size_t signatureSize = 0;
    if (table.empty() || !file.read(layout.tableOffset, table.data(), table.size()) ||
        npeImageSignatureInTable(table.data(), table.size(), &signatureOffset, &signatureSize) != 0) {
        nlog(kNCSVerifierTag, this, kNLogLevelWarn, "Verification failed: File is not signed.");
        return nullptr;
    }
    const unsigned char* cursor = table.data() + signatureOffset;
    NPKCS7Ptr p7(d2i_PKCS7(nullptr, &cursor, long(signatureSize)));
    NASN1ObjectPtr indirect(OBJ_txt2obj(kNCSVerifierIndirectData, 1));
    PKCS7* inner = p7 && PKCS7_type_is_signed(p7.get()) && p7->d.sign ? p7->d.sign->contents : nullptr;
    if (!inner || !indirect || OBJ_cmp(inner->type, indirect.get()) != 0 || !inner->d.other ||
        inner->d.other->type != V_ASN1_SEQUENCE || !inner->d.other->value.sequence) {
        nlog(kNCSVerifierTag, this, kNLogLevelWarn, "Verification failed: File is not signed.");
        return nullptr;
    }
    // The signed content: SEQUENCE { SpcAttributeTypeAndOptionalValue, DigestInfo }. The signature
    // covers the content octets of that SEQUENCE, without its own tag and length.
    ASN1_STRING* sequence = inner->d.other->value.sequence;
    const unsigned char* sequenceStart = ASN1_STRING_get0_data(sequence);
    const unsigned char* sequenceEnd = sequenceStart + ASN1_STRING_length(sequence);
    const unsigned char* content = nullptr;
    long contentLength = 0;
    const unsigned char* attribute = nullptr;
    long attributeLength = 0;
    NX509SigPtr digestInfo;
    if (ncsVerifierElement(sequenceStart, sequenceEnd, V_ASN1_SEQUENCE, &content, &contentLength) &&
        content + contentLength == sequenceEnd &&
        ncsVerifierElement(content, sequenceEnd, V_ASN1_SEQUENCE, &attribute, &attributeLength)) {
        const unsigned char* rest = attribute + attributeLength;
        digestInfo.reset(d2i_X509_SIG(nullptr, &rest, long(sequenceEnd - rest)));
        if (rest != sequenceEnd) digestInfo.reset();
    }
    const X509_ALGOR* algorithm = nullptr;
    const ASN1_OCTET_STRING* signedDigest = nullptr;
    if (digestInfo) X509_SIG_get0(digestInfo.get(), &algorithm, &signedDigest);
    const ASN1_OBJECT* algorithmObject = nullptr;
    if (algorithm) X509_ALGOR_get0(&algorithmObject, nullptr, nullptr, algorithm);
    const int digestNid = algorithmObject ? OBJ_obj2nid(algorithmObject) : NID_undef;
    // SHA-2 only: an image digest of MD5 or SHA-1 could be matched by another image.
    const EVP_MD* md = digestNid == NID_sha256   ? EVP_sha256()
                       : digestNid == NID_sha384 ? EVP_sha384()
                       : digestNid == NID_sha512 ? EVP_sha512()
                                                 : nullptr;
    if (!md || !signedDigest || ASN1_STRING_length(signedDigest) != EVP_MD_get_size(md)) {
        nlog(kNCSVerifierTag, this, kNLogLevelWarn, "Verification failed: Unknown status (%d).",
             kNCSVerifierBadDigest);
        return nullptr;
    }
    NX509StorePtr store = trustStore();
    if (!store) return nullptr;
    // The signature check reads the content from a stream of its own when the structure holds none.
    NASN1TypePtr detachedContent(inner->d.other);
    inner->d.other = nullptr;
    NBIOPtr contentStream(BIO_new_mem_buf(content, int(contentLength)));
    const bool verified = contentStream && PKCS7_verify(p7.get(), nullptr, store.get(), contentStream.get(),
                                                        nullptr, PKCS7_BINARY) == 1;
    NX509StackPtr signers(PKCS7_get0_signers(p7.get(), nullptr, 0));
    X509* first = signers && sk_X509_num(signers.get()) > 0 ? sk_X509_value(signers.get(), 0) : nullptr;
    if (!verified) {
        const int reason = ERR_GET_REASON(ERR_peek_last_error());
        ERR_clear_error();
        logVerifyFailure(reason, reason == PKCS7_R_CERTIFICATE_VERIFY_ERROR, store.get(), first,
                         p7->d.sign->cert);
        return nullptr;
    }
    // The signature holds; now the image must be the one it names.
    std::string digest;
    if (!ncsVerifierImageDigest(file, layout, md, &digest) ||
        layout.tableOffset + layout.tableSize != file.size() ||
        digest.size() != size_t(ASN1_STRING_length(signedDigest)) ||
        CRYPTO_memcmp(digest.data(), ASN1_STRING_get0_data(signedDigest), digest.size()) != 0) {
        // Bytes behind the certificate table are covered by no signature either.
        nlog(kNCSVerifierTag, this, kNLogLevelWarn, "Verification failed: Unknown status (%d).",
             kNCSVerifierBadDigest);
        return nullptr;
    }
    return codeSigner(first);
}

NX509Ptr NCSVerifierPosix::codeSigner(X509* signer) {
    // Only a certificate made for signing code may vouch for an installer.
    if (!signer || !(X509_get_extension_flags(signer) & EXFLAG_XKUSAGE) ||
        !(X509_get_extended_key_usage(signer) & XKU_CODE_SIGN) || X509_up_ref(signer) != 1) {
        nlog(kNCSVerifierTag, this, kNLogLevelWarn,
             "Verification failed: The signature is present, but not trusted.");
        return nullptr;
    }
    nlog(kNCSVerifierTag, this, kNLogLevelDebug, "Verification successful.");
    return NX509Ptr(signer);
}

NX509Ptr NCSVerifierPosix::verifyDetached(const std::string& file) {
    const std::string signatureFile = file + ".p7s";
    if (!ncsVerifierIsRegularFile(file) || !ncsVerifierIsRegularFile(signatureFile)) {
        nlog(kNCSVerifierTag, this, kNLogLevelWarn, "Verification failed: File is not signed.");
        return nullptr;
    }
    NCMSContentInfoPtr cms = ncsVerifierReadSignature(signatureFile);
    if (!cms || OBJ_obj2nid(CMS_get0_type(cms.get())) != NID_pkcs7_signed) {
        nlog(kNCSVerifierTag, this, kNLogLevelWarn, "Verification failed: File is not signed.");
        return nullptr;
    }
    NX509StorePtr store = trustStore();
    if (!store) return nullptr;
    NBIOPtr content(BIO_new_file(file.c_str(), "rb"));
    if (!content) {
        nlog(kNCSVerifierTag, this, kNLogLevelWarn, "Verification failed: File is not signed.");
        return nullptr;
    }
    // CMS_BINARY: the installer's bytes are hashed as they are, without line-ending translation.
    const bool verified =
        CMS_verify(cms.get(), nullptr, store.get(), content.get(), nullptr, CMS_BINARY) == 1;
    NX509StackPtr signers(CMS_get0_signers(cms.get()));
    X509* signer = signers && sk_X509_num(signers.get()) > 0 ? sk_X509_value(signers.get(), 0) : nullptr;
    if (!verified) {
        const int reason = ERR_GET_REASON(ERR_peek_last_error());
        ERR_clear_error();
        NX509StackOwningPtr certificates(CMS_get1_certs(cms.get()));
        logVerifyFailure(reason, reason == CMS_R_CERTIFICATE_VERIFY_ERROR, store.get(), signer,
                         certificates.get());
        return nullptr;
    }
    return codeSigner(signer);
}
