// What the connect-progress window shows of a server certificate nobody vouches for: the names, the
// validity, the public key and two fingerprints, read from the DER bytes with OpenSSL, and the HTML
// page built from them.
//
// The reader takes outside bytes (the certificate a server presents): anything that is not exactly
// one DER certificate is refused. Names are kept as UTF-8 with control characters written as "\xNN",
// and the page escapes every text it takes from the certificate, so a name never becomes markup.
// No Qt, no state; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>

struct QDCertificateSummary {
    std::string subjectCommonName;  // empty when the subject has no common name
    std::string issuerCommonName;
    std::string subjectName;  // the whole names, one line each (RFC 2253 order)
    std::string issuerName;
    // Subject and issuer are the same name. Says nothing about the signature: the page only uses it
    // to tell a self-issued certificate from one a CA issued.
    bool selfSigned = false;
    std::string notBefore;  // "YYYY-MM-DD HH:MM:SS UTC", empty when unreadable
    std::string notAfter;
    bool expired = false;         // notAfter lies before the time given to the reader
    bool notYetValid = false;     // notBefore lies after it
    std::string keyType;          // "RSA", "EC (prime256v1)", ...; the algorithm's name when unknown
    int keyBits = 0;              // the key's size in bits, 0 when the key cannot be read
    std::string keyData;          // the DER public key's first 25 bytes as "xx:xx:...", "..." when longer
    std::string sha1Fingerprint;  // lower-case hex pairs separated by ":"
    std::string sha256Fingerprint;
};

// Reads one DER certificate (all `length` bytes) into `summary`, judging the validity at `now`
// (seconds since 1970). False, with `summary` untouched, when the bytes are not one certificate.
// Either way the thread's OpenSSL error queue is left empty.
bool qdCertificateSummaryFromDER(const uint8_t* bytes, size_t length, time_t now,
                                 QDCertificateSummary* summary);

// The HTML page of the certificate view (not translated). `heading` is the subject's name as the
// page's title; every text is escaped.
std::string qdCertificateSummaryHTML(const QDCertificateSummary& summary);
