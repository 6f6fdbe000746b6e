#include "net/posix/NSSLSystemTrustPosix.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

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
constexpr size_t kKeptStores = 4;
constexpr size_t kKeptFiles = 4;

// Stores made of the system's authorities and certificates of a caller's, kept for the process (the
// few made last): a client that trusts a certificate of its own makes a trust object per connection,
// and building the store again (every authority copied in, then sorted at the first lookup) cost
// more than the handshake. A kept store is never changed again; OpenSSL's stores are safe to share
// between contexts and threads.
class KeptStores {
public:
    // The store of exactly these certificates (equal, in this order), retained; null when none is kept.
    X509_STORE* find(bool system, const std::vector<X509*>& added) {
        std::lock_guard<std::mutex> guard(mutex_);
        for (size_t i = 0; i < entries_.size(); ++i) {
            if (!sameCertificates(entries_[i], system, added)) continue;
            std::rotate(entries_.begin(), entries_.begin() + long(i), entries_.begin() + long(i) + 1);
            X509_STORE* store = entries_.front().store.get();
            return X509_STORE_up_ref(store) == 1 ? store : nullptr;
        }
        return nullptr;
    }
    void keep(bool system, const std::vector<X509*>& added, X509_STORE* store) {
        if (X509_STORE_up_ref(store) != 1) return;
        Entry entry;
        entry.store.reset(store);
        entry.system = system;
        for (X509* certificate : added) {
            X509_up_ref(certificate);
            entry.certificates.emplace_back(certificate);
        }
        std::lock_guard<std::mutex> guard(mutex_);
        entries_.insert(entries_.begin(), std::move(entry));
        if (entries_.size() > kKeptStores) entries_.pop_back();
    }

private:
    struct Entry {
        bool system = false;
        std::vector<NX509Ptr> certificates;
        NX509StorePtr store;
    };
    static bool sameCertificates(const Entry& entry, bool system, const std::vector<X509*>& added) {
        if (entry.system != system || entry.certificates.size() != added.size()) return false;
        for (size_t i = 0; i < added.size(); ++i)
            if (X509_cmp(entry.certificates[i].get(), added[i]) != 0) return false;
        return true;
    }

    std::mutex mutex_;
    std::vector<Entry> entries_;  // the one used last first
};

KeptStores& keptStores() {
    static KeptStores* stores = new KeptStores;  // for the whole process, exit included
    return *stores;
}

// What tells a file's versions apart: the same path naming the same inode with the same size and
// times (the change time cannot be set back by anyone) holds the same bytes, provided the file was
// not changed just before it was read: file times advance in ticks of the system clock, so two
// writes in one tick can leave the same times. A file changed in the last kSettledSeconds is read
// again at every use.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{}, changed{};
    bool operator==(const FileIdentity& o) const {
        return device == o.device && inode == o.inode && size == o.size &&
               modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec &&
               changed.tv_sec == o.changed.tv_sec && changed.tv_nsec == o.changed.tv_nsec;
    }
};

constexpr time_t kSettledSeconds = 2;

bool settled(const FileIdentity& identity) {
    timespec now{};
    return clock_gettime(CLOCK_REALTIME, &now) == 0 &&
           now.tv_sec - identity.changed.tv_sec >= kSettledSeconds &&
           now.tv_sec - identity.modified.tv_sec >= kSettledSeconds;
}

bool identityOf(const std::string& name, FileIdentity* identity) {
    struct stat info;
    if (::stat(name.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    identity->device = info.st_dev;
    identity->inode = info.st_ino;
    identity->size = info.st_size;
    identity->modified = info.st_mtim;
    identity->changed = info.st_ctim;
    return true;
}

// The certificates of the PEM files read last: a file named for every connection is read and parsed
// again only when it changed (one stat instead of opening, reading and parsing it).
class KeptFiles {
public:
    NRef<NArray> find(const std::string& name, const FileIdentity& identity) {
        std::lock_guard<std::mutex> guard(mutex_);
        for (const Entry& entry : entries_)
            if (entry.name == name && entry.identity == identity) return entry.certificates;
        return nullptr;
    }
    void keep(const std::string& name, const FileIdentity& identity, NArray* certificates) {
        std::lock_guard<std::mutex> guard(mutex_);
        entries_.erase(std::remove_if(entries_.begin(), entries_.end(),
                                      [&](const Entry& entry) { return entry.name == name; }),
                       entries_.end());
        entries_.insert(entries_.begin(), Entry{name, identity, NRef<NArray>(certificates)});
        if (entries_.size() > kKeptFiles) entries_.pop_back();
    }

private:
    struct Entry {
        std::string name;
        FileIdentity identity;
        NRef<NArray> certificates;
    };
    std::mutex mutex_;
    std::vector<Entry> entries_;  // the one read last first
};

KeptFiles& keptFiles() {
    static KeptFiles* files = new KeptFiles;  // for the whole process, exit included
    return *files;
}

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
    std::string name;
    FileIdentity identity;
    const bool identified = NOpenSSLHelper::utf8Text(path, &name) && identityOf(name, &identity);
    NRef<NArray> certificates = identified ? keptFiles().find(name, identity) : nullptr;
    if (!certificates) {
        NRef<NData> text = path ? NData::dataWithContentsOfFile(path) : nullptr;
        if (!text) {
            nlog(kNSSLSystemTrustPosixTag, this, kNLogLevelWarn, "cannot read trusted certificates [%N].",
                 path);
            return NResultFileNotFound;
        }
        certificates = NSSLCertificate::certificatesWithPEMData(text.get());
        if (!certificates) {
            nlog(kNSSLSystemTrustPosixTag, this, kNLogLevelWarn, "no certificates in [%N].", path);
            return NResultInvalidArguments;
        }
        // Kept only when the file stayed as it was while it was read, and had settled before.
        FileIdentity after;
        if (identified && settled(identity) && identityOf(name, &after) && after == identity)
            keptFiles().keep(name, identity, certificates.get());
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
    store_ = keptStores().find(system != nullptr, added_);
    if (store_) return store_;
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
    keptStores().keep(system != nullptr, added_, store_);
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

const void* NSSLSystemTrustPosix::contextKey() {
    NLockGuard guard(lock_);
    return storeLocked();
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
