// The code-signature test that decides whether a downloaded installer may be handed on. Callers make
// one through the class factory by the interface name "NCSVerifier" (this OS: NCSVerifierPosix) and
// keep no state in it; any thread may use its own instance.
//
// NCSVerifierPosix checks a detached CMS/PKCS#7 signature kept beside the file ("<file>.p7s", DER or
// PEM) with OpenSSL: the signature must verify over the file's bytes, the signer's certificate must
// chain to the configured trust anchor, carry the code-signing key usage, not be revoked by the
// configured CRL (when one is set), and its subject organisation or common name must equal the
// required name exactly. Every failure is one log line (tag "NCSVerifier") and a null answer.
#pragma once

#include <string>

#include "foundation/core/NObject.h"

class NString;

class NCSVerifier : public virtual MObject {
    N_INTERFACE(NCSVerifier)
public:
    // The trust anchor (a PEM file of CA certificates) and, optionally, a CRL (PEM or DER) whose
    // revocations apply to the signer. Without an anchor nothing verifies.
    virtual void setTrustAnchors(NString* caFile, NString* crlFile) = 0;
    // The path itself (retained) when the file passes, else null. `archive` asks to look inside an
    // archive, which is not supported.
    virtual NRef<NString> verifyFile(NString* path, bool archive, NString* requiredSigner) = 0;
};

class NCSVerifierPosix : public NObject, public NCSVerifier {
    N_OBJECT(NCSVerifierPosix)
public:
    static NObject* create();
    void* cast(const char* token) override;

    void setTrustAnchors(NString* caFile, NString* crlFile) override;
    NRef<NString> verifyFile(NString* path, bool archive, NString* requiredSigner) override;

    // The signature file looked for beside `path`.
    static NRef<NString> signaturePathFor(NString* path);

protected:
    ~NCSVerifierPosix() override = default;

private:
    // True when the signature verifies and chains to the anchor; *signer gets the signer's name
    // fields ("O" and "CN", joined by a line feed) for the name test.
    bool verifyTrust(NString* path, std::string* organisation, std::string* commonName);

    NRef<NString> caFile_;
    NRef<NString> crlFile_;
};
