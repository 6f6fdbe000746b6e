#include "http/NHTTPConnectionManager.h"

#include "foundation/NClassFactory.h"
#include "foundation/NStream.h"
#include "foundation/core/NClock.h"
#include "foundation/text/NString.h"
#include "net/NProxyInfo.h"
#include "net/NSocket.h"
#include "net/NSocketEndpoint.h"

namespace {

bool sameObject(MObject* a, MObject* b) {
    if (!a || !b) return a == b;
    return a->isEqual(b);
}

}  // namespace

NHTTPConnectionEntry::NHTTPConnectionEntry(NHostEndpoint* endpoint, NString* scheme, NProxyInfo* proxy,
                                           bool verifiesCertificate, NString* trustedCertificatesFile,
                                           NInputStream* input, NOutputStream* output, bool viaHTTPProxy)
    : endpoint_(endpoint),
      scheme_(scheme),
      proxy_(proxy),
      verifiesCertificate_(verifiesCertificate),
      trustedCertificatesFile_(trustedCertificatesFile),
      input_(input),
      output_(output),
      viaHTTPProxy_(viaHTTPProxy) {}

void* NHTTPConnectionEntry::cast(const char* token) {
    N_CAST_AS(NHTTPConnectionEntry)
    return NObject::cast(token);
}

NRef<NSocket> NHTTPConnectionEntry::socket() {
    // A wrapping stream (TLS, the message stream of a tunnel) names the socket of the stream it wraps.
    NRef<NStream> stream(input_.get());
    for (int depth = 0; stream && depth < 8; ++depth) {
        if (MStreamSocketInfo* info = ncast<MStreamSocketInfo>(stream.get())) return info->socket();
        MSubstreamInfo* wrapper = ncast<MSubstreamInfo>(stream.get());
        if (!wrapper) break;
        stream = wrapper->substream();
    }
    return nullptr;
}

bool NHTTPConnectionEntry::matches(NHostEndpoint* endpoint, NString* scheme, NProxyInfo* proxy,
                                   bool verifiesCertificate, NString* trustedCertificatesFile) {
    return sameObject(endpoint_.get(), endpoint) && sameObject(scheme_.get(), scheme) &&
           sameObject(proxy_.get(), proxy) && verifiesCertificate_ == verifiesCertificate &&
           sameObject(trustedCertificatesFile_.get(), trustedCertificatesFile);
}

NHTTPConnectionManager::NHTTPConnectionManager() = default;
NHTTPConnectionManager::~NHTTPConnectionManager() = default;

NRef<NHTTPConnectionManager> NHTTPConnectionManager::sharedManager() {
    NRef<NClassFactory> factory = NClassFactory::shared();
    return factory ? factory->singletonAs<NHTTPConnectionManager>(kClass) : nullptr;
}

void* NHTTPConnectionManager::cast(const char* token) {
    N_CAST_AS(NHTTPConnectionManager)
    return NObject::cast(token);
}

NRef<NHTTPConnectionEntry> NHTTPConnectionManager::takeConnection(NHostEndpoint* endpoint, NString* scheme,
                                                                  NProxyInfo* proxy, bool verifiesCertificate,
                                                                  NString* trustedCertificatesFile) {
    std::vector<NRef<NHTTPConnectionEntry>> stale;  // closed after the lock is left
    NRef<NHTTPConnectionEntry> found;
    {
        std::lock_guard<std::recursive_mutex> guard(lock_);
        const double current = now();
        for (size_t i = 0; i < entries_.size();) {
            if (!entries_[i]->matches(endpoint, scheme, proxy, verifiesCertificate,
                                      trustedCertificatesFile)) {
                ++i;
                continue;
            }
            NRef<NHTTPConnectionEntry> entry = entries_[i];
            entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(i));
            if (current - entry->lastUsed() < kNHTTPConnectionIdleLimit) {
                found = entry;
                break;
            }
            stale.push_back(entry);
        }
    }
    return found;
}

void NHTTPConnectionManager::returnConnection(NHTTPConnectionEntry* entry) {
    if (!entry) return;
    NRef<NHTTPConnectionEntry> dropped;
    std::lock_guard<std::recursive_mutex> guard(lock_);
    entry->setLastUsed(now());
    entries_.push_back(NRef<NHTTPConnectionEntry>(entry));
    if (entries_.size() > kNHTTPConnectionPoolCapacity) {
        dropped = entries_.front();
        entries_.erase(entries_.begin());
    }
}

void NHTTPConnectionManager::removeAllConnections() {
    std::vector<NRef<NHTTPConnectionEntry>> dropped;
    std::lock_guard<std::recursive_mutex> guard(lock_);
    dropped.swap(entries_);
}

uint64_t NHTTPConnectionManager::idleCount() {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return entries_.size();
}

void NHTTPConnectionManager::setClock(Clock clock) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    clock_ = std::move(clock);
}

double NHTTPConnectionManager::now() {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (clock_) return clock_();
    return static_cast<double>(NClock::monotonicMicroseconds()) / 1e6;
}
