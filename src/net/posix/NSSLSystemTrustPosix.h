// This OS's trust: OpenSSL's default places (SSL_CTX_set_default_verify_paths /
// X509_STORE_set_default_paths: the file and folder of the system's authorities, /etc/ssl/certs on
// Debian), plus the certificates added to the object. Chains are judged by X509_verify_cert with the
// purpose "TLS server" and the host set through X509_VERIFY_PARAM_set1_host or set1_ip.
// Log tag "NSSLSystemTrust".
#pragma once

#include <vector>

#include "foundation/NLock.h"
#include "net/NSSLSystemTrust.h"

class NOpenSSLHelper;
struct x509_st;
struct x509_store_st;

class NSSLSystemTrustPosix final : public NSSLSystemTrust {
    N_OBJECT(NSSLSystemTrustPosix)
public:
    NSSLSystemTrustPosix();
    void* cast(const char* token) override;

    NResult addTrustedCertificatesFile(NString* path) override;
    NResult addTrustedCertificates(NArray* certificates) override;
    void setUsesSystemStore(bool uses) override;
    NResult evaluateChain(NArray* certificates, NString* host) override;
    NResult configureContext(ssl_ctx_st* context) override;

protected:
    ~NSSLSystemTrustPosix() override;

private:
    // Adds the trusted certificates to a store (the system's places too when used): false when the
    // library refuses.
    bool fillStore(x509_store_st* store);
    // Adds the certificates given to this object (lock held); clears the library's error queue.
    bool addCertificatesLocked(x509_store_st* store);

    NRecursiveLock lock_;
    NRef<NOpenSSLHelper> helper_;
    bool usesSystemStore_ = true;
    std::vector<x509_st*> added_;  // each holds a reference of its own
};
