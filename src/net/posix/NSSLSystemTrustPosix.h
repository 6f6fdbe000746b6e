// This OS's trust: OpenSSL's default places (what SSL_CTX_set_default_verify_paths gives a context:
// the file and folder of the system's authorities, /etc/ssl/certs on Debian), plus the certificates
// added to the object. The system's file is read once per process into a shared store; an object with
// certificates of its own makes one store of both (the folder stays looked up as needed), and hands it
// to each context it configures. The stores of the few sets of certificates used last are kept for
// the process, and so are the certificates of the PEM files read last (read again when the file
// changed): an object made per connection with the same file finds both ready. Chains are judged by
// X509_verify_cert with the purpose "TLS server" and the host set through X509_VERIFY_PARAM_set1_host or
// set1_ip. Log tag "NSSLSystemTrust".
#pragma once

#include <vector>

#include "foundation/core/NLock.h"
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
    // The store configureContext hands out.
    const void* contextKey() override;

protected:
    ~NSSLSystemTrustPosix() override;

private:
    // The store of the system's places, made on first use and kept for the process.
    static x509_store_st* systemStore();
    // This object's store (lock held), made on first use; null when the library refuses.
    x509_store_st* storeLocked();
    void dropStoreLocked();

    NRecursiveLock lock_;
    NRef<NOpenSSLHelper> helper_;
    bool usesSystemStore_ = true;
    std::vector<x509_st*> added_;     // each holds a reference of its own
    x509_store_st* store_ = nullptr;  // counted
};
