#include "net/openssl/NOpenSSLCertificate.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <climits>
#include <cstring>

#include "foundation/NLogger.h"
#include "foundation/containers/NArray.h"
#include "foundation/containers/NData.h"
#include "foundation/text/NString.h"
#include "net/openssl/NOpenSSLHandles.h"

namespace {

constexpr const char* kNOpenSSLCertificateTag = "NOpenSSLCertificate";

NRef<NString> commonNameOf(X509_NAME* name) {
    if (!name) return nullptr;
    int index = X509_NAME_get_index_by_NID(name, NID_commonName, -1);
    if (index < 0) return nullptr;
    ASN1_STRING* value = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, index));
    unsigned char* text = nullptr;
    int length = value ? ASN1_STRING_to_UTF8(&text, value) : -1;
    if (length < 0) return nullptr;
    NRef<NString> result = NString::stringWithBytes(text, static_cast<uint64_t>(length), NStringEncodingUTF8);
    OPENSSL_free(text);
    return result;
}

// The bytes of a DER encoding made by OpenSSL (length as its i2d function answered), which it frees;
// null when the encoding failed.
NRef<NData> takeDer(unsigned char* der, int length) {
    if (length <= 0) {
        ERR_clear_error();
        return nullptr;
    }
    NRef<NData> result = NData::dataWithBytes(der, static_cast<uint64_t>(length));
    OPENSSL_free(der);
    return result;
}

// A memory BIO reading the data's bytes in place; null when there are none.
NBIOPtr readerOf(NData* data) {
    if (!data || data->length() == 0 || data->length() > INT_MAX) return nullptr;
    return NBIOPtr(BIO_new_mem_buf(data->bytes(), static_cast<int>(data->length())));
}

}  // namespace

// ---- the interface ----

void* NSSLCertificate::cast(const char* token) {
    N_CAST_AS(NSSLCertificate)
    return NObject::cast(token);
}

NRef<NSSLCertificate> NSSLCertificate::certificateWithPEMData(NData* pem) {
    NBIOPtr reader = readerOf(pem);
    if (!reader) return nullptr;
    NX509Ptr certificate(PEM_read_bio_X509(reader.get(), nullptr, nullptr, nullptr));
    ERR_clear_error();
    NRef<NSSLCertificate> result = NOpenSSLCertificate::certificateWithX509(certificate.get());
    return result;
}

NRef<NArray> NSSLCertificate::certificatesWithPEMData(NData* pem) {
    NBIOPtr reader = readerOf(pem);
    if (!reader) return nullptr;
    NRef<NMutableArray> certificates = NMutableArray::array();
    bool broken = false;
    for (;;) {
        NX509Ptr certificate(PEM_read_bio_X509(reader.get(), nullptr, nullptr, nullptr));
        if (!certificate) {
            // The end of the text shows as "no start line"; anything else is a broken block.
            unsigned long error = ERR_peek_last_error();
            broken = !(ERR_GET_LIB(error) == ERR_LIB_PEM && ERR_GET_REASON(error) == PEM_R_NO_START_LINE);
            break;
        }
        certificates->addObject(NOpenSSLCertificate::certificateWithX509(certificate.get()).get());
    }
    ERR_clear_error();
    if (broken || certificates->count() == 0) return nullptr;
    return NRef<NArray>(certificates.get());
}

NRef<NSSLCertificate> NSSLCertificate::certificateWithDERData(NData* der) {
    if (!der || der->length() == 0 || der->length() > INT_MAX) return nullptr;
    const unsigned char* at = der->bytes();
    NX509Ptr certificate(d2i_X509(nullptr, &at, static_cast<long>(der->length())));
    ERR_clear_error();
    if (!certificate) return nullptr;
    NRef<NSSLCertificate> result;
    // Bytes after the certificate mean the data is not one certificate.
    if (at == der->bytes() + der->length())
        result = NOpenSSLCertificate::certificateWithX509(certificate.get());
    return result;
}

// ---- the OpenSSL certificate ----

NOpenSSLCertificate::NOpenSSLCertificate(X509* certificate) : certificate_(certificate) {
    X509_up_ref(certificate_);
    nlog(kNOpenSSLCertificateTag, this, kNLogLevelDebug, "ctor.");
}

NOpenSSLCertificate::~NOpenSSLCertificate() {
    X509_free(certificate_);
    nlog(kNOpenSSLCertificateTag, this, kNLogLevelDebug, "dtor.");
}

NRef<NOpenSSLCertificate> NOpenSSLCertificate::certificateWithX509(X509* certificate) {
    if (!certificate) return nullptr;
    return NRef<NOpenSSLCertificate>::adoptNew(new NOpenSSLCertificate(certificate));
}

void* NOpenSSLCertificate::cast(const char* token) {
    N_CAST_AS(NOpenSSLCertificate)
    return NSSLCertificate::cast(token);
}

bool NOpenSSLCertificate::isEqual(MObject* other) {
    NOpenSSLCertificate* certificate = ncast<NOpenSSLCertificate>(other);
    return certificate && X509_cmp(certificate_, certificate->certificate_) == 0;
}

uint64_t NOpenSSLCertificate::hash() {
    // Equal certificates have equal digests; the first bytes of the SHA-1 digest make the hash.
    unsigned char bytes[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (X509_digest(certificate_, EVP_sha1(), bytes, &length) != 1 || length < 8) return 0;
    uint64_t value = 0;
    for (int i = 0; i < 8; i++) value = (value << 8) | bytes[i];
    return value;
}

NRef<NString> NOpenSSLCertificate::description() {
    NRef<NString> subject = subjectCommonName();
    NRef<NString> issuer = issuerCommonName();
    NRef<NString> print = fingerprint();
    return NString::stringWithCFormat("<NOpenSSLCertificate subject [%s] issuer [%s] fingerprint [%s]>",
                                      subject ? subject->UTF8String() : "",
                                      issuer ? issuer->UTF8String() : "", print ? print->UTF8String() : "");
}

NRef<NString> NOpenSSLCertificate::subjectCommonName() {
    return commonNameOf(X509_get_subject_name(certificate_));
}

NRef<NString> NOpenSSLCertificate::issuerCommonName() {
    return commonNameOf(X509_get_issuer_name(certificate_));
}

NRef<NData> NOpenSSLCertificate::publicKeyData() {
    X509_PUBKEY* key = X509_get_X509_PUBKEY(certificate_);
    unsigned char* der = nullptr;
    int length = key ? i2d_X509_PUBKEY(key, &der) : -1;
    return takeDer(der, length);
}

NRef<NString> NOpenSSLCertificate::fingerprint() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (X509_digest(certificate_, EVP_sha1(), digest, &length) != 1 || length == 0) {
        ERR_clear_error();
        return nullptr;
    }
    static const char kDigits[] = "0123456789abcdef";
    char text[EVP_MAX_MD_SIZE * 3];
    unsigned int at = 0;
    for (unsigned int i = 0; i < length; i++) {
        if (i > 0) text[at++] = ':';
        text[at++] = kDigits[digest[i] >> 4];
        text[at++] = kDigits[digest[i] & 15];
    }
    return NString::stringWithBytes(text, at, NStringEncodingUTF8);
}

NRef<NData> NOpenSSLCertificate::derData() {
    unsigned char* der = nullptr;
    int length = i2d_X509(certificate_, &der);
    return takeDer(der, length);
}

NRef<NData> NOpenSSLCertificate::pemData() {
    NBIOPtr writer(BIO_new(BIO_s_mem()));
    if (!writer) return nullptr;
    NRef<NData> result;
    if (PEM_write_bio_X509(writer.get(), certificate_) == 1) {
        char* bytes = nullptr;
        long length = BIO_get_mem_data(writer.get(), &bytes);
        if (length > 0 && bytes) result = NData::dataWithBytes(bytes, static_cast<uint64_t>(length));
    }
    ERR_clear_error();
    return result;
}

bool NOpenSSLCertificate::isSelfSigned() {
    // X509_self_signed with verification: the names match and the own key verifies the signature.
    int result = X509_self_signed(certificate_, 1);
    ERR_clear_error();
    return result == 1;
}
