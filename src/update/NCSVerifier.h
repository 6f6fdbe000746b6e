// The code-signature test that decides whether a downloaded installer may be handed on. Callers make
// one through the class factory by the interface name "NCSVerifier" (this OS: NCSVerifierPosix) and
// keep no state in it; any thread may use its own instance.
//
// NCSVerifierPosix checks, with OpenSSL, the signature embedded in a PE image (the PKCS#7 signed data
// of its certificate table, whose image digest must match the file without its checksum and
// certificate-table entry) or else a detached CMS/PKCS#7 signature kept beside the file
// ("<file>.p7s", DER or PEM) over the file's bytes: the signer's certificate must
// chain to the configured trust anchor, carry the code-signing key usage, not be revoked by the
// configured CRL (when one is set), and its subject organisation or common name must equal the
// required name exactly, and when a signer key is pinned, the signer's public key must be that one.
// Every failure is one log line (tag "NCSVerifier") and a null answer.
#pragma once

#include <string>

#include "foundation/core/NObject.h"
#include "net/openssl/NOpenSSLHandles.h"

class NCSVerifierFile;
class NString;
struct NPEImageLayout;

class NCSVerifier : public virtual MObject {
    N_INTERFACE(NCSVerifier)
public:
    // The trust anchor (a PEM file of CA certificates) and, optionally, a CRL (PEM or DER) whose
    // revocations apply to the signer. Without an anchor nothing verifies.
    virtual void setTrustAnchors(NString* caFile, NString* crlFile) = 0;
    // The SHA-256 of the signer's public key (its DER SubjectPublicKeyInfo) as 64 hex digits, or
    // null/empty for none. When set, a signer with another key is refused like a wrong signer.
    virtual void setPinnedSignerKey(NString* sha256) = 0;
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
    void setPinnedSignerKey(NString* sha256) override;
    NRef<NString> verifyFile(NString* path, bool archive, NString* requiredSigner) override;

    // The signature file looked for beside `path`.
    static NRef<NString> signaturePathFor(NString* path);
    // The SHA-256 of a certificate's public key (DER SubjectPublicKeyInfo), lower-case hex.
    static std::string signerKeyDigest(X509* certificate);

protected:
    ~NCSVerifierPosix() override = default;

private:
    // The signer's certificate when the signature verifies, chains to the anchor and the signer may
    // sign code; else null (logged).
    NX509Ptr verifyTrust(NString* path);
    NX509Ptr verifyEmbedded(const NCSVerifierFile& file, const NPEImageLayout& layout);
    NX509Ptr verifyDetached(const std::string& file);
    NX509StorePtr trustStore();
    NX509Ptr codeSigner(X509* signer);
    void logVerifyFailure(int reason, bool chainError, X509_STORE* store, X509* signer,
                          STACK_OF(X509) * certificates);

    NRef<NString> caFile_;
    NRef<NString> crlFile_;
    NRef<NString> pinnedKey_;
};
