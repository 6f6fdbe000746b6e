// The program's trust rules for server certificates: which certificate authorities are trusted and
// how a chain is judged. `create` asks the class factory for "NSSLSystemTrust" (on this OS
// NSSLSystemTrustPosix: the system's store as OpenSSL finds it, /etc/ssl/certs on Debian, package
// ca-certificates), to which a caller may add certificates of its own.
//
// A chain is judged as the TLS streams judge it: it must lead to a trusted certificate and be valid
// now and for a TLS server; with a host, the certificate must name it (subject alternative names;
// a numeric host must appear as an IP address entry). Results:
//   0                                           trusted
//   NResultSSLInvalidCertificateChain (-12001)  the chain does not lead to a trusted certificate, or is
//                                               otherwise invalid
//   NResultSSLInvalidCommonName (-12002)        the certificate does not name the host
//   NResultSSLSelfSignedCertificate (-12003)    the certificate is self-signed and not trusted
#pragma once

#include <cstdint>

#include "foundation/core/NObject.h"
#include "foundation/core/NResult.h"

class NArray;
class NData;
class NString;
struct ssl_ctx_st;

class NSSLSystemTrust : public NObject {
    N_OBJECT(NSSLSystemTrust)
public:
    void* cast(const char* token) override;

    // A new trust of the class factory's implementation; null when none is registered.
    static NRef<NSSLSystemTrust> create();

    // Trusts the certificates of a PEM file as well: 0, NResultFileNotFound when the file cannot be read,
    // NResultInvalidArguments when it holds no certificate (nothing is added then).
    virtual NResult addTrustedCertificatesFile(NString* path) = 0;
    // Trusts the certificates (NSSLCertificate) as well: 0, or NResultInvalidArguments for an empty list or
    // an object that is not a certificate (nothing is added then).
    virtual NResult addTrustedCertificates(NArray* certificates) = 0;
    // Whether the system's store takes part (true at first). Tests switch it off to judge against
    // their own certificates alone.
    virtual void setUsesSystemStore(bool uses) = 0;

    // Judges a chain: `certificates` holds the peer's certificate first, then the intermediates it
    // sent (NSSLCertificate); `host` may be null to judge the chain alone. NResultInvalidArguments for an
    // empty chain.
    virtual NResult evaluateChain(NArray* certificates, NString* host) = 0;

    // Gives an OpenSSL context the same trusted certificates, so that its handshakes judge chains by
    // them: 0, or NResultSSLNegotiationFailed when the library refuses.
    virtual NResult configureContext(ssl_ctx_st* context) = 0;
    // Names the trusted set as configureContext would hand it to a context now: two trusts answering
    // the same value configure contexts alike, so a context one configured may serve the other (it
    // keeps what the value names alive while it lives). Null when the set cannot be made.
    virtual const void* contextKey() = 0;

protected:
    NSSLSystemTrust() = default;
    ~NSSLSystemTrust() override = default;
};
