// This OS's DNS-SD service object: the Avahi daemon through avahi-client on Avahi's threaded poll
// (platform/dnssd/NAvahiClient.h), registered under "NBonjourServer". Browses ask the daemon for IPv4
// answers in the domain given ("local."); resolving asks for the instance and its host's IPv4 address
// in one answer. When no IPv4 address comes in the daemon's time (a host with IPv6 addresses only),
// the instance is resolved again without one and each host it names gets an address look-up of its
// own, as does a host the instance moves to. The TXT record reaches the handlers as its wire bytes;
// types and domains come back as the daemon gives them, without a final dot. A host with IPv6
// addresses only is never reported.
//
// Without a daemon (or without a system bus) the object is not ready, and becomes ready when the
// daemon appears while the DNS-SD thread runs; when the daemon goes, it is not ready again and the
// running browses and resolves have ended without another report.
//
// Threads and lifetime as NBonjourServer.h says: the thread "MDNS" makes every reply, under the poll's
// lock, which is the lock of `lockReplies`. `stop` (also `cancel`, which the class factory calls at
// shutdown) frees the running operations on the DNS-SD thread, then stops the thread, then lets the
// client go; nothing is reported after it has returned. Log tag "BjrSrvAvahi".
#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "discovery/NBonjourServer.h"
#include "foundation/core/MCancellable.h"
#include "platform/dnssd/NAvahiClient.h"

class NBonjourServiceBrowserAvahi;
class NBonjourServiceResolverAvahi;

class NBonjourServerAvahi : public NBonjourServer, public MCancellable, public NAvahiClient::Events {
    N_OBJECT(NBonjourServerAvahi)
public:
    NBonjourServerAvahi();

    void* cast(const char* token) override;

    NRef<NBonjourServiceBrowser> createBrowser(NString* type, NString* domain) override;
    NRef<NBonjourServiceResolver> createResolver(NString* name, NString* type, NString* domain) override;
    bool isReady() override;
    // 0 when the thread runs and the daemon is there (also after `stop`, when nothing runs any more);
    // -1 otherwise. Without a daemon the thread still runs, so that the daemon is noticed when it comes.
    int32_t start() override;
    void stop() override;
    void cancel() override { stop(); }
    void lockReplies() override;
    void unlockReplies() override;

    // The browses, resolves and address look-ups running in the daemon's client.
    uint64_t runningOperationCount();
    // The resolves and address look-ups that ended without an IPv4 endpoint (never reported).
    uint64_t unreportedResolutionCount();
    // The address look-ups of their own started so far (a resolve whose answer brings the address
    // needs none).
    uint64_t addressLookupCount();

protected:
    ~NBonjourServerAvahi() override;

private:
    friend class NBonjourServiceBrowserAvahi;
    friend class NBonjourServiceResolverAvahi;

    // Under the lock: start an operation for the object and keep the object while it runs.
    void startBrowse(NBonjourServiceBrowserAvahi* browser);
    void startResolve(NBonjourServiceResolverAvahi* resolver, bool withIPv4);
    void endOperation(uint64_t operation);
    NRef<NObject> objectOfOperation(uint64_t operation);

    void avahiStateChanged(bool ready) override;
    void avahiBrowseReply(uint64_t operation, NAvahiBrowseEvent event, const char* name, const char* type,
                          const char* domain) override;
    void avahiResolveReply(uint64_t operation, int error, const char* name, const char* type,
                           const char* domain, const char* host, uint16_t port,
                           const std::vector<uint8_t>& txt, bool hasIPv4, uint32_t ipv4) override;
    void avahiAddressReply(uint64_t operation, int error, uint32_t ipv4) override;

    std::unique_ptr<NAvahiClient> client_;
    // The running operations and the browser or resolver each belongs to (under the lock).
    std::map<uint64_t, NRef<NObject>> operations_;
    uint64_t unreported_ = 0;      // under the lock
    uint64_t addressLookups_ = 0;  // under the lock
};
