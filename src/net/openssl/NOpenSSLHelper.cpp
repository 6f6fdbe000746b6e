#include "net/openssl/NOpenSSLHelper.h"

#include <arpa/inet.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/NLogger.h"
#include "foundation/containers/NArray.h"
#include "foundation/containers/NData.h"
#include "foundation/text/NString.h"
#include "net/openssl/NOpenSSLHandles.h"

namespace {

constexpr const char* kNOpenSSLHelperTag = "NOpenSSLHelper";

std::mutex gUseLock;
uint32_t gUseCount = 0;

// A host text without the brackets of an IPv6 literal ("[::1]" -> "::1").
std::string bareHost(const char* host) {
    std::string text(host ? host : "");
    if (text.size() >= 2 && text.front() == '[' && text.back() == ']') text = text.substr(1, text.size() - 2);
    return text;
}

// Adds one extension made from its configuration text.
bool addExtension(X509* certificate, int nid, const char* value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
    NX509ExtensionPtr extension(X509V3_EXT_conf_nid(nullptr, &context, nid, value));
    if (!extension) return false;
    return X509_add_ext(certificate, extension.get(), -1) == 1;
}

// The subject alternative names: each text an IP entry when numeric, else a DNS entry.
bool addAlternativeNames(X509* certificate, const std::vector<std::string>& names) {
    NGeneralNamesPtr list(sk_GENERAL_NAME_new_null());
    if (!list) return false;
    for (const std::string& name : names) {
        NGeneralNamePtr entry;
        if (NOpenSSLHelper::isNumericHost(name.c_str())) {
            NASN1OctetStringPtr ip(a2i_IPADDRESS(bareHost(name.c_str()).c_str()));
            if (!ip) return false;
            entry.reset(GENERAL_NAME_new());
            if (!entry) return false;
            GENERAL_NAME_set0_value(entry.get(), GEN_IPADD, ip.release());
        } else {
            NASN1IA5StringPtr dns(ASN1_IA5STRING_new());
            if (!dns || !ASN1_STRING_set(dns.get(), name.data(), static_cast<int>(name.size()))) return false;
            entry.reset(GENERAL_NAME_new());
            if (!entry) return false;
            GENERAL_NAME_set0_value(entry.get(), GEN_DNS, dns.release());
        }
        if (!sk_GENERAL_NAME_push(list.get(), entry.get())) return false;
        entry.release();  // the list holds it now
    }
    return X509_add1_ext_i2d(certificate, NID_subject_alt_name, list.get(), 0, X509V3_ADD_DEFAULT) == 1;
}

NRef<NData> dataOfMemoryBIO(BIO* bio) {
    char* bytes = nullptr;
    long length = BIO_get_mem_data(bio, &bytes);
    if (length <= 0 || !bytes) return nullptr;
    return NData::dataWithBytes(bytes, static_cast<uint64_t>(length));
}

}  // namespace

// ---- use count ----

NOpenSSLHelper::NOpenSSLHelper() {
    std::lock_guard<std::mutex> guard(gUseLock);
    if (gUseCount++ == 0) {
        // Loads the error texts of both libraries; the system's configuration file comes with it.
        OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr);
    }
    nlog(kNOpenSSLHelperTag, this, kNLogLevelDebug, "ctor.");
}

NOpenSSLHelper::~NOpenSSLHelper() {
    std::lock_guard<std::mutex> guard(gUseLock);
    if (gUseCount > 0) --gUseCount;
    nlog(kNOpenSSLHelperTag, this, kNLogLevelDebug, "dtor.");
}

void* NOpenSSLHelper::cast(const char* token) {
    N_CAST_AS(NOpenSSLHelper)
    return NObject::cast(token);
}

uint32_t NOpenSSLHelper::useCount() {
    std::lock_guard<std::mutex> guard(gUseLock);
    return gUseCount;
}

// ---- shared services ----

std::string NOpenSSLHelper::takeErrorText() {
    std::string text;
    char line[256];
    while (unsigned long code = ERR_get_error()) {
        ERR_error_string_n(code, line, sizeof(line));
        if (!text.empty()) text += "; ";
        text += line;
    }
    return text;
}

bool NOpenSSLHelper::utf8Text(NString* text, std::string* out) {
    out->clear();
    if (!text || text->length() == 0 || !text->encodedBytes(NStringEncodingUTF8, out)) return false;
    if (out->empty() || out->find('\0') != std::string::npos) {
        out->clear();
        return false;
    }
    return true;
}

bool NOpenSSLHelper::isNumericHost(const char* host) {
    std::string text = bareHost(host);
    if (text.empty()) return false;
    unsigned char address[16];
    return inet_pton(AF_INET, text.c_str(), address) == 1 || inet_pton(AF_INET6, text.c_str(), address) == 1;
}

NResult NOpenSSLHelper::setExpectedHost(X509_VERIFY_PARAM* parameters, const char* host) {
    if (!parameters || !host || !*host) return NResultInvalidArguments;
    std::string text = bareHost(host);
    if (isNumericHost(host)) {
        return X509_VERIFY_PARAM_set1_ip_asc(parameters, text.c_str()) == 1 ? NResultOK
                                                                            : NResultInvalidArguments;
    }
    X509_VERIFY_PARAM_set_hostflags(parameters, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    return X509_VERIFY_PARAM_set1_host(parameters, text.c_str(), text.size()) == 1 ? NResultOK
                                                                                   : NResultInvalidArguments;
}

NResult NOpenSSLHelper::resultForVerifyError(long error) {
    switch (error) {
        case X509_V_OK:
            return NResultOK;
        case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
            return NResultSSLSelfSignedCertificate;
        case X509_V_ERR_HOSTNAME_MISMATCH:
        case X509_V_ERR_IP_ADDRESS_MISMATCH:
        case X509_V_ERR_EMAIL_MISMATCH:
            return NResultSSLInvalidCommonName;
        default:
            return NResultSSLInvalidCertificateChain;
    }
}

// ---- self-signed certificates ----

NResult NOpenSSLHelper::createSelfSignedCertificate(NString* commonName, NArray* alternativeNames,
                                                    int32_t days, int32_t keyKind,
                                                    NRef<NData>* certificatePEM, NRef<NData>* keyPEM) {
    if (certificatePEM) *certificatePEM = nullptr;
    if (keyPEM) *keyPEM = nullptr;
    std::string name;
    if (!NOpenSSLHelper::utf8Text(commonName, &name) || name.size() > 64 || days < 1 || days > 36500 ||
        (keyKind != kNSSLKeyRSA2048 && keyKind != kNSSLKeyECP256) || !certificatePEM || !keyPEM) {
        nlog(kNOpenSSLHelperTag, nullptr, kNLogLevelWarn,
             "refusing to make a certificate from these arguments.");
        return NResultInvalidArguments;
    }
    std::vector<std::string> names;
    uint64_t count = alternativeNames ? alternativeNames->count() : 0;
    for (uint64_t i = 0; i < count; i++) {
        std::string text;
        NString* entry = ncast<NString>(alternativeNames->objectAtIndexNoRetain(i));
        if (!NOpenSSLHelper::utf8Text(entry, &text) || text.size() > 253) {
            nlog(kNOpenSSLHelperTag, nullptr, kNLogLevelWarn, "refusing an alternative name at [%llu].",
                 static_cast<unsigned long long>(i));
            return NResultInvalidArguments;
        }
        names.push_back(text);
    }
    if (names.empty()) names.push_back(name);

    NRef<NOpenSSLHelper> keepLibrary = nnew<NOpenSSLHelper>();
    ERR_clear_error();

    NEVPPKeyPtr key(keyKind == kNSSLKeyRSA2048 ? EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", size_t{2048})
                                               : EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
    NX509Ptr certificate(X509_new());
    bool made = key && certificate;
    if (made) {
        // A random positive 127-bit serial number.
        NBIGNUMPtr serial(BN_new());
        made = serial && BN_rand(serial.get(), 127, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) == 1 &&
               BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(certificate.get())) != nullptr;
    }
    X509_NAME* subject = made ? X509_get_subject_name(certificate.get()) : nullptr;
    made = made && X509_set_version(certificate.get(), X509_VERSION_3) == 1 &&
           X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -3600) != nullptr &&
           X509_time_adj_ex(X509_getm_notAfter(certificate.get()), days, 0, nullptr) != nullptr &&
           X509_NAME_add_entry_by_NID(subject, NID_commonName, MBSTRING_UTF8,
                                      reinterpret_cast<const unsigned char*>(name.data()),
                                      static_cast<int>(name.size()), -1, 0) == 1 &&
           X509_set_issuer_name(certificate.get(), subject) == 1 &&
           X509_set_pubkey(certificate.get(), key.get()) == 1 &&
           addExtension(certificate.get(), NID_basic_constraints, "critical,CA:FALSE") &&
           addExtension(certificate.get(), NID_key_usage,
                        keyKind == kNSSLKeyRSA2048 ? "critical,digitalSignature,keyEncipherment"
                                                   : "critical,digitalSignature") &&
           addExtension(certificate.get(), NID_ext_key_usage, "serverAuth") &&
           addExtension(certificate.get(), NID_subject_key_identifier, "hash") &&
           addExtension(certificate.get(), NID_authority_key_identifier, "keyid:always") &&
           addAlternativeNames(certificate.get(), names) &&
           X509_sign(certificate.get(), key.get(), EVP_sha256()) > 0;

    NRef<NData> certificateText, keyText;
    if (made) {
        NBIOPtr certificateBIO(BIO_new(BIO_s_mem()));
        // The key's text lives in memory that is cleared when it is freed.
        NBIOPtr keyBIO(BIO_new(BIO_s_secmem()));
        made = certificateBIO && keyBIO && PEM_write_bio_X509(certificateBIO.get(), certificate.get()) == 1 &&
               PEM_write_bio_PrivateKey(keyBIO.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1;
        if (made) {
            certificateText = dataOfMemoryBIO(certificateBIO.get());
            keyText = dataOfMemoryBIO(keyBIO.get());
            made = certificateText && keyText;
        }
    }
    if (!made) {
        nlog(kNOpenSSLHelperTag, nullptr, kNLogLevelWarn, "failed to make a self-signed certificate [%s].",
             takeErrorText().c_str());
        return NResultFail;
    }
    *certificatePEM = certificateText;
    *keyPEM = keyText;
    nlog(kNOpenSSLHelperTag, nullptr, kNLogLevelInfo, "made a self-signed certificate for [%s], key [%s].",
         name.c_str(), kNLogRedacted);
    return NResultOK;
}
