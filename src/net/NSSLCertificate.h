// X.509 certificates as the TLS streams and the trust checks hand them out (made by
// NOpenSSLCertificate). A certificate is immutable; two are equal when their DER encodings are.
#pragma once

#include <cstdint>

#include "foundation/core/NObject.h"

class NArray;
class NData;
class NString;

class NSSLCertificate : public NObject {
    N_OBJECT(NSSLCertificate)
public:
    void* cast(const char* token) override;

    // The first certificate of PEM text ("-----BEGIN CERTIFICATE-----"), null when there is none.
    static NRef<NSSLCertificate> certificateWithPEMData(NData* pem);
    // Every certificate of PEM text in order (NSSLCertificate); null when there is none or a block
    // is broken.
    static NRef<NArray> certificatesWithPEMData(NData* pem);
    // One DER-encoded certificate; null when the bytes are not exactly one certificate.
    static NRef<NSSLCertificate> certificateWithDERData(NData* der);

    // The common name of the subject, null when it has none.
    virtual NRef<NString> subjectCommonName() = 0;
    // The common name of the issuer, null when it has none.
    virtual NRef<NString> issuerCommonName() = 0;
    // The public key in DER form (the SubjectPublicKeyInfo structure), null when it cannot be had.
    virtual NRef<NData> publicKeyData() = 0;
    // The SHA-1 digest of the DER certificate as lower-case hexadecimal pairs separated by ":"
    // (59 characters).
    virtual NRef<NString> fingerprint() = 0;
    // The certificate in DER and in PEM form.
    virtual NRef<NData> derData() = 0;
    virtual NRef<NData> pemData() = 0;
    // True when subject and issuer are the same name and the certificate's own key verifies its
    // signature.
    virtual bool isSelfSigned() = 0;

protected:
    NSSLCertificate() = default;
    ~NSSLCertificate() override = default;
};
