#include "net/posix/NSSLSystemTrustPosix.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <cstdlib>
#include <string>

#include "foundation/NClassFactory.h"
#include "foundation/NLogger.h"
#include "foundation/containers/NArray.h"
#include "foundation/containers/NData.h"
#include "foundation/text/NString.h"
#include "net/openssl/NOpenSSLCertificate.h"
#include "net/openssl/NOpenSSLHandles.h"
#include "net/openssl/NOpenSSLHelper.h"

namespace {

constexpr const char* kNSSLSystemTrustPosixTag = "NSSLSystemTrust";

}  // namespace

// ---- the interface ----

void* NSSLSystemTrust::cast(const char* token) {
    N_CAST_AS(NSSLSystemTrust)
    return NObject::cast(token);
}

NRef<NSSLSystemTrust> NSSLSystemTrust::create() {
    return NClassFactory::shared()->createObjectAs<NSSLSystemTrust>(NSSLSystemTrust::kClass, 0);
}

// ---- this OS's trust ----

NSSLSystemTrustPosix::NSSLSystemTrustPosix() : helper_(nnew<NOpenSSLHelper>()) {
    nlog(kNSSLSystemTrustPosixTag, this, kNLogLevelDebug, "ctor.");
}

NSSLSystemTrustPosix::~NSSLSystemTrustPosix() {
    dropStoreLocked();
    for (X509* certificate : added_) X509_free(certificate);
    nlog(kNSSLSystemTrustPosixTag, this, kNLogLevelDebug, "dtor.");
}

void* NSSLSystemTrustPosix::cast(const char* token) {
    N_CAST_AS(NSSLSystemTrustPosix)
    return NSSLSystemTrust::cast(token);
}

NResult NSSLSystemTrustPosix::addTrustedCertificatesFile(NString* path) {
    NRef<NData> text = path ? NData::dataWithContentsOfFile(path) : nullptr;
    if (!text) {
        nlog(kNSSLSystemTrustPosixTag, this, kNLogLevelWarn, "cannot read trusted certificates [%N].", path);
        return NResultFileNotFound;
    }
    NRef<NArray> certificates = NSSLCertificate::certificatesWithPEMData(text.get());
    if (!certificates) {
        nlog(kNSSLSystemTrustPosixTag, this, kNLogLevelWarn, "no certificates in [%N].", path);
        return NResultInvalidArguments;
    }
    return addTrustedCertificates(certificates.get());
}

NResult NSSLSystemTrustPosix::addTrustedCertificates(NArray* certificates) {
    uint64_t count = certificates ? certificates->count() : 0;
    if (count == 0) return NResultInvalidArguments;
    std::vector<X509*> found;
    for (uint64_t i = 0; i < count; i++) {
        NOpenSSLCertificate* certificate = ncast<NOpenSSLCertificate>(certificates->objectAtIndexNoRetain(i));
        if (!certificate) return NResultInvalidArguments;
        found.push_back(certificate->x509());
    }
    NLockGuard guard(lock_);
    for (X509* certificate : found) {
        X509_up_ref(certificate);
        added_.push_back(certificate);
    }
    dropStoreLocked();
    nlog(kNSSLSystemTrustPosixTag, this, kNLogLevelDebug, "trusting [%llu] more certificates.",
         static_cast<unsigned long long>(count));
    return NResultOK;
}

void NSSLSystemTrustPosix::setUsesSystemStore(bool uses) {
    NLockGuard guard(lock_);
    if (usesSystemStore_ == uses) return;
    usesSystemStore_ = uses;
    dropStoreLocked();
}

void NSSLSystemTrustPosix::dropStoreLocked() {
    if (store_) X509_STORE_free(store_);
    store_ = nullptr;
}

X509_STORE* NSSLSystemTrustPosix::systemStore() {
    // What SSL_CTX_set_default_verify_paths gives a context: the system's file of authorities (read
    // at once, some 20 ms for Debian's bundle) and its folder (read as certificates are looked for),
    // both overridable through SSL_CERT_FILE and SSL_CERT_DIR. Read once per process and shared.
    static X509_STORE* store = [] {
        X509_STORE* made = X509_STORE_new();
        // A missing file or folder only means fewer authorities.
        if (made) X509_STORE_set_default_paths(made);
        ERR_clear_error();
        return made;
    }();
    return store;
}

X509_STORE* NSSLSystemTrustPosix::storeLocked() {
    if (store_) return store_;
    X509_STORE* system = usesSystemStore_ ? systemStore() : nullptr;
    if (system && added_.empty()) {
        // Nothing of our own: the shared store as it is.
        if (X509_STORE_up_ref(system) == 1) store_ = system;
        return store_;
    }
    NX509StorePtr store(X509_STORE_new());
    if (!store) return nullptr;
    bool filled = true;
    if (system) {
        // The system's authorities without reading the file again, and its folder.
        NX509StackOwningPtr all(X509_STORE_get1_all_certs(system));
        for (int i = 0; all && i < sk_X509_num(all.get()); i++)
            X509_STORE_add_cert(store.get(), sk_X509_value(all.get(), i));
        const char* folder = getenv(X509_get_default_cert_dir_env());
        X509_STORE_load_path(store.get(), folder && *folder ? folder : X509_get_default_cert_dir());
    }
    for (X509* certificate : added_) {
        // The same certificate twice is no failure.
        if (X509_STORE_add_cert(store.get(), certificate) != 1 &&
            ERR_GET_REASON(ERR_peek_last_error()) != X509_R_CERT_ALREADY_IN_HASH_TABLE)
            filled = false;
    }
    ERR_clear_error();
    if (!filled) return nullptr;
    store_ = store.release();
    return store_;
}

NResult NSSLSystemTrustPosix::evaluateChain(NArray* certificates, NString* host) {
    uint64_t count = certificates ? certificates->count() : 0;
    if (count == 0) return NResultInvalidArguments;
    NOpenSSLCertificate* leaf = ncast<NOpenSSLCertificate>(certificates->objectAtIndexNoRetain(0));
    if (!leaf) return NResultInvalidArguments;

    NX509StorePtr store;
    {
        NLockGuard guard(lock_);
        X509_STORE* shared = storeLocked();
        if (shared) {
            X509_STORE_up_ref(shared);
            store.reset(shared);
        }
    }
    NX509StackPtr untrusted(sk_X509_new_null());  // the certificates belong to their objects
    NX509StoreCtxPtr context(X509_STORE_CTX_new());
    NResult result = NResultSSLInvalidCertificateChain;
    bool ready = store && untrusted && context;
    for (uint64_t i = 1; ready && i < count; i++) {
        NOpenSSLCertificate* next = ncast<NOpenSSLCertificate>(certificates->objectAtIndexNoRetain(i));
        ready = next && sk_X509_push(untrusted.get(), next->x509()) > 0;
    }
    ready = ready && X509_STORE_CTX_init(context.get(), store.get(), leaf->x509(), untrusted.get()) == 1 &&
            X509_STORE_CTX_set_default(context.get(), "ssl_server") == 1;
    std::string name;
    if (ready && host && host->length() > 0) {
        ready = NOpenSSLHelper::utf8Text(host, &name) &&
                NOpenSSLHelper::setExpectedHost(X509_STORE_CTX_get0_param(context.get()), name.c_str()) ==
                    NResultOK;
        if (!ready) result = NResultSSLInvalidCommonName;
    }
    if (ready) {
        int verified = X509_verify_cert(context.get());
        int error = X509_STORE_CTX_get_error(context.get());
        result = verified == 1 ? NResultOK : NOpenSSLHelper::resultForVerifyError(error);
        if (verified != 1) {
            nlog(kNSSLSystemTrustPosixTag, this, kNLogLevelInfo, "certificate [%N] not trusted [%d: %s].",
                 leaf, error, X509_verify_cert_error_string(error));
        }
    }
    ERR_clear_error();
    return result;
}

NResult NSSLSystemTrustPosix::configureContext(SSL_CTX* context) {
    if (!context) return NResultInvalidArguments;
    NLockGuard guard(lock_);
    X509_STORE* store = storeLocked();
    // The context shares the store (counted), in place of the empty one it was made with.
    if (!store) {
        nlog(kNSSLSystemTrustPosixTag, this, kNLogLevelWarn,
             "failed to hand the trusted certificates to a context.");
        return NResultSSLNegotiationFailed;
    }
    SSL_CTX_set1_cert_store(context, store);
    return NResultOK;
}
