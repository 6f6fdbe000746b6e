// This OS's certificate object: one OpenSSL X509 (counted by OpenSSL as well, so a certificate taken
// from a connection outlives it).
#pragma once

#include "net/NSSLCertificate.h"

struct x509_st;

class NOpenSSLCertificate final : public NSSLCertificate {
    N_OBJECT(NOpenSSLCertificate)
public:
    // A new certificate holding its own reference to `certificate`; null for null.
    static NRef<NOpenSSLCertificate> certificateWithX509(x509_st* certificate);

    void* cast(const char* token) override;
    bool isEqual(MObject* other) override;
    uint64_t hash() override;
    // "<NOpenSSLCertificate subject [CN] issuer [CN] fingerprint [..]>"
    NRef<NString> description() override;

    NRef<NString> subjectCommonName() override;
    NRef<NString> issuerCommonName() override;
    NRef<NData> publicKeyData() override;
    NRef<NString> fingerprint() override;
    NRef<NData> derData() override;
    NRef<NData> pemData() override;
    bool isSelfSigned() override;

    // The certificate (borrowed; OpenSSL's count belongs to this object).
    x509_st* x509() const { return certificate_; }

protected:
    explicit NOpenSSLCertificate(x509_st* certificate);
    ~NOpenSSLCertificate() override;

private:
    x509_st* certificate_;
};
