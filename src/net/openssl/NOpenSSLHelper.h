// NOpenSSLHelper: keeps OpenSSL set up while one exists, and the OpenSSL services the TLS classes
// share: the text of the library's error queue, host names for certificate checks, the meaning of
// a verification failure, and the self-signed certificates that tests and the HTTPS listener use.
//
// OpenSSL 3 locks and cleans up by itself, so the helper only counts its users (under a process-wide
// lock) and, when the count goes from 0 to 1, initialises the library with its error texts. The SSH
// layer creates one so that the library it shares with libssh2 is ready.
//
// Log tag "NOpenSSLHelper".
#pragma once

#include <cstdint>
#include <string>

#include "foundation/core/NObject.h"
#include "foundation/core/NResult.h"

class NArray;
class NData;
class NString;
struct X509_VERIFY_PARAM_st;

// Key kinds of generated certificates.
enum : int32_t {
    kNSSLKeyRSA2048 = 0,
    kNSSLKeyECP256 = 1,
};

class NOpenSSLHelper : public NObject {
    N_OBJECT(NOpenSSLHelper)
public:
    NOpenSSLHelper();
    void* cast(const char* token) override;

    // The number of helpers alive.
    static uint32_t useCount();

    // Takes every entry of this thread's OpenSSL error queue (the queue is empty afterwards) as one
    // line of texts separated by "; ", empty when there was none. The texts name failures only,
    // never key material.
    static std::string takeErrorText();

    // The text as UTF-8: false (and `out` empty) for null, empty text, or text holding a zero
    // character, which would cut it short where OpenSSL takes C strings.
    static bool utf8Text(NString* text, std::string* out);

    // Sets what a certificate must name: a numeric IPv4 or IPv6 address (also in brackets) as an IP
    // address entry, anything else as a DNS name (partial wildcards refused). 0, or NResultInvalidArguments
    // for an empty host or one the library refuses.
    static NResult setExpectedHost(X509_VERIFY_PARAM_st* parameters, const char* host);
    // True for a numeric IPv4 or IPv6 address text.
    static bool isNumericHost(const char* host);

    // The result code of an X.509 verification failure: self-signed certificates
    // NResultSSLSelfSignedCertificate, names that do not match NResultSSLInvalidCommonName, every other
    // failure NResultSSLInvalidCertificateChain (0 for success).
    static NResult resultForVerifyError(long error);

    // A new self-signed server certificate and its private key, both as PEM text: subject and issuer
    // CN = `commonName`, the subject alternative names `alternativeNames` (NString: numeric addresses
    // become IP entries, other texts DNS entries; null or empty: the common name as a DNS entry when
    // it is not a number, else as an IP entry), valid from an hour ago for `days` days, version 3 with
    // basic constraints CA:FALSE, key usage for a TLS server, extended key usage serverAuth, key
    // identifiers, signed with SHA-256. The key is `keyKind` (kNSSLKey*) in unencrypted PKCS #8 PEM.
    // 0; NResultInvalidArguments for a missing or empty common name, an empty or too long alternative name,
    // days outside 1..36500 or an unknown key kind; NResultFail when the library fails (logged).
    static NResult createSelfSignedCertificate(NString* commonName, NArray* alternativeNames, int32_t days,
                                               int32_t keyKind, NRef<NData>* certificatePEM,
                                               NRef<NData>* keyPEM);

protected:
    ~NOpenSSLHelper() override;
};
