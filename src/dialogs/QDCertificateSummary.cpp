#include "dialogs/QDCertificateSummary.h"

#include <openssl/asn1.h>
#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cstdio>

#include "foundation/text/NHTMLEscape.h"
#include "net/openssl/NOpenSSLHandles.h"

namespace {

// The number of public key bytes the page shows.
constexpr size_t kQDCertificateSummaryKeyDataBytes = 25;

std::string qdCertificateSummaryHexPairs(const unsigned char* bytes, size_t length) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(length * 3);
    for (size_t i = 0; i < length; ++i) {
        if (i) out += ':';
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

// Control characters (C0, DEL and the two-byte C1 forms) written as "\xNN"; other bytes kept.
std::string qdCertificateSummaryVisible(const unsigned char* bytes, size_t length) {
    std::string out;
    for (size_t i = 0; i < length; ++i) {
        unsigned char c = bytes[i];
        unsigned code = c;
        if (c == 0xC2 && i + 1 < length && bytes[i + 1] >= 0x80 && bytes[i + 1] <= 0x9F) {
            code = bytes[++i];
        } else if (c >= 0x20 && c != 0x7F) {
            out += static_cast<char>(c);
            continue;
        }
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\x%02x", code);
        out += escaped;
    }
    return out;
}

std::string qdCertificateSummaryString(const ASN1_STRING* value) {
    unsigned char* utf8 = nullptr;
    int length = ASN1_STRING_to_UTF8(&utf8, value);
    if (length < 0) return "?";
    NOpenSSLBytesPtr owned(utf8);
    return qdCertificateSummaryVisible(utf8, static_cast<size_t>(length));
}

std::string qdCertificateSummaryCommonName(const X509_NAME* name) {
    int index = X509_NAME_get_index_by_NID(name, NID_commonName, -1);
    if (index < 0) return std::string();
    const X509_NAME_ENTRY* entry = X509_NAME_get_entry(name, index);
    return entry ? qdCertificateSummaryString(X509_NAME_ENTRY_get_data(entry)) : std::string();
}

std::string qdCertificateSummaryWholeName(const X509_NAME* name) {
    NBIOPtr bio(BIO_new(BIO_s_mem()));
    if (!bio) return std::string();
    // UTF-8 output, control characters escaped by OpenSSL itself ("\0A" style).
    if (X509_NAME_print_ex(bio.get(), name, 0, XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB) < 0) return "?";
    char* data = nullptr;
    long length = BIO_get_mem_data(bio.get(), &data);
    if (length <= 0 || !data) return std::string();
    return qdCertificateSummaryVisible(reinterpret_cast<const unsigned char*>(data),
                                       static_cast<size_t>(length));
}

std::string qdCertificateSummaryTime(const ASN1_TIME* time) {
    struct tm parts = {};
    if (!time || ASN1_TIME_to_tm(time, &parts) != 1) return std::string();
    char text[40];
    if (std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &parts) == 0) return std::string();
    return text;
}

std::string qdCertificateSummaryDigest(X509* certificate, const EVP_MD* type) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!type || X509_digest(certificate, type, digest, &length) != 1) return std::string();
    return qdCertificateSummaryHexPairs(digest, length);
}

void qdCertificateSummaryKey(X509* certificate, QDCertificateSummary* summary) {
    X509_PUBKEY* publicKey = X509_get_X509_PUBKEY(certificate);
    ASN1_OBJECT* algorithm = nullptr;
    if (publicKey && X509_PUBKEY_get0_param(&algorithm, nullptr, nullptr, nullptr, publicKey) == 1 &&
        algorithm) {
        char name[80];
        if (OBJ_obj2txt(name, sizeof name, algorithm, 0) > 0) summary->keyType = name;
    }
    unsigned char* der = nullptr;
    int derLength = publicKey ? i2d_X509_PUBKEY(publicKey, &der) : -1;
    if (derLength > 0 && der) {
        NOpenSSLBytesPtr owned(der);
        size_t shown = std::min(static_cast<size_t>(derLength), kQDCertificateSummaryKeyDataBytes);
        summary->keyData = qdCertificateSummaryHexPairs(der, shown);
        if (static_cast<size_t>(derLength) > shown) summary->keyData += "...";
    }
    EVP_PKEY* key = X509_get0_pubkey(certificate);  // owned by the certificate
    if (!key) return;
    summary->keyBits = std::max(EVP_PKEY_get_bits(key), 0);
    if (const char* type = EVP_PKEY_get0_type_name(key)) summary->keyType = type;
    char group[64];
    size_t groupLength = 0;
    if (EVP_PKEY_get_utf8_string_param(key, OSSL_PKEY_PARAM_GROUP_NAME, group, sizeof group, &groupLength) ==
        1)
        summary->keyType += " (" + std::string(group, groupLength) + ")";
}

bool qdCertificateSummaryRead(const uint8_t* bytes, size_t length, time_t now,
                              QDCertificateSummary* summary) {
    if (!bytes || length == 0 || length > 1u << 20 || !summary) return false;
    const unsigned char* cursor = bytes;
    NX509Ptr certificate(d2i_X509(nullptr, &cursor, static_cast<long>(length)));
    if (!certificate || cursor != bytes + length) return false;

    QDCertificateSummary result;
    const X509_NAME* subject = X509_get_subject_name(certificate.get());
    const X509_NAME* issuer = X509_get_issuer_name(certificate.get());
    if (!subject || !issuer) return false;
    result.subjectCommonName = qdCertificateSummaryCommonName(subject);
    result.issuerCommonName = qdCertificateSummaryCommonName(issuer);
    result.subjectName = qdCertificateSummaryWholeName(subject);
    result.issuerName = qdCertificateSummaryWholeName(issuer);
    result.selfSigned = X509_NAME_cmp(subject, issuer) == 0;

    const ASN1_TIME* notBefore = X509_get0_notBefore(certificate.get());
    const ASN1_TIME* notAfter = X509_get0_notAfter(certificate.get());
    result.notBefore = qdCertificateSummaryTime(notBefore);
    result.notAfter = qdCertificateSummaryTime(notAfter);
    // ASN1_TIME_cmp_time_t: -1 when the time lies before `now`, -2 on an unreadable time.
    result.expired = notAfter && ASN1_TIME_cmp_time_t(notAfter, now) == -1;
    result.notYetValid = notBefore && ASN1_TIME_cmp_time_t(notBefore, now) == 1;

    qdCertificateSummaryKey(certificate.get(), &result);
    result.sha1Fingerprint = qdCertificateSummaryDigest(certificate.get(), EVP_sha1());
    result.sha256Fingerprint = qdCertificateSummaryDigest(certificate.get(), EVP_sha256());
    *summary = std::move(result);
    return true;
}

}  // namespace

bool qdCertificateSummaryFromDER(const uint8_t* bytes, size_t length, time_t now,
                                 QDCertificateSummary* summary) {
    const bool read = qdCertificateSummaryRead(bytes, length, now, summary);
    // What failed is answered by the result: the thread's error queue is left empty.
    ERR_clear_error();
    return read;
}

std::string qdCertificateSummaryHTML(const QDCertificateSummary& summary) {
    auto e = nescapeHTML;
    std::string html = "\n<center>\n";
    html += "<b>" + e(summary.subjectCommonName) + "</b><br>\n";
    if (summary.selfSigned) html += "<small>Self signed root certificate.</small><br>\n";
    html += "<hr/>\n";
    html += "<b >Subject Name</b><br>\n";
    html += "<b>Common Name: </b>" + e(summary.subjectCommonName) + "<br>\n";
    html += "<small>" + e(summary.subjectName) + "</small><br>\n";
    html += "<hr/>\n";
    html += "<b >Issuer Name</b><br>\n";
    html += "<b>Common Name: </b>" + e(summary.issuerCommonName) + "<br>\n";
    html += "<small>" + e(summary.issuerName) + "</small><br>\n";
    html += "<hr/>\n";
    html += "<b>Validity</b><br>\n";
    html += "<b>Not Before: </b>" + e(summary.notBefore) + "<br>\n";
    html += "<b>Not After: </b>" + e(summary.notAfter) + "<br>\n";
    if (summary.expired) html += "<b>This certificate has expired.</b><br>\n";
    if (summary.notYetValid) html += "<b>This certificate is not yet valid.</b><br>\n";
    html += "<hr/>\n";
    html += "<b>FingerPrints</b><br>SHA-1: " + e(summary.sha1Fingerprint) +
            "<br>SHA-256: " + e(summary.sha256Fingerprint) + "\n";
    html += "<hr/>\n";
    html += "<b>Public Key Info</b><br>\n";
    html += "<b>Key Type: </b>" + e(summary.keyType) + "<br>\n";
    html += "<b>Key Size (bits): </b>" + (summary.keyBits > 0 ? std::to_string(summary.keyBits) : "unknown") +
            "<br>\n";
    html += "<b>Key Data</b><br>" + e(summary.keyData) + "\n";
    return html;
}
