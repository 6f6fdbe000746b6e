#include "discovery/posix/NBonjourServerAvahi.h"

#include <avahi-common/error.h>

#include "foundation/containers/NData.h"
#include "foundation/core/NLog.h"
#include "foundation/text/NString.h"
#include "net/NSocketAddress.h"
#include "net/NSocketEndpoint.h"

namespace {

const char kNBonjourServerAvahiTag[] = "BjrSrvAvahi";
const char kNBonjourServerAvahiBrowserTag[] = "BjrSvcBrowser";
const char kNBonjourServerAvahiResolverTag[] = "BjrSvcRslvr";
// The name of the DNS-SD thread.
const char kNBonjourServerAvahiThreadName[] = "MDNS";

std::string bonjourAvahiUTF8(NString* text) {
    return text ? text->stdString(NStringEncodingUTF8) : std::string();
}

}  // namespace

// ---- the browser and the resolver ----

class NBonjourServiceBrowserAvahi : public NBonjourServiceBrowser {
    N_OBJECT(NBonjourServiceBrowserAvahi)
public:
    NBonjourServiceBrowserAvahi(NBonjourServerAvahi* server, NString* type, NString* domain)
        : NBonjourServiceBrowser(server, type, domain), avahi_(server) {}

    void* cast(const char* token) override {
        N_CAST_AS(NBonjourServiceBrowserAvahi)
        return NBonjourServiceBrowser::cast(token);
    }

    void start() override {
        avahi_->lockReplies();
        if (operation_ == 0) avahi_->startBrowse(this);
        avahi_->unlockReplies();
    }

    void cancel() override {
        avahi_->lockReplies();
        const uint64_t operation = operation_;
        operation_ = 0;
        if (operation) avahi_->endOperation(operation);
        avahi_->unlockReplies();
    }

    // Under the lock, on the DNS-SD thread.
    void reply(NAvahiBrowseEvent event, const char* name, const char* type, const char* domain) {
        NRef<NBonjourServiceBrowser> self(this);
        if (event == NAvahiBrowseEvent::failed) {
            nlog(kNBonjourServerAvahiBrowserTag, this, kNLogLevelDebug, "browse ended.");
            operation_ = 0;
            return;
        }
        if (event == NAvahiBrowseEvent::allForNow) {
            AllForNowList list = handlers_.allForNowHandlers;  // a handler may edit the lists
            list.perform(self);
            return;
        }
        NRef<NString> nameText = NString::stringWithUTF8String(name);
        NRef<NString> typeText = NString::stringWithUTF8String(type);
        NRef<NString> domainText = NString::stringWithUTF8String(domain);
        InstanceList list =
            event == NAvahiBrowseEvent::found ? handlers_.foundHandlers : handlers_.lostHandlers;
        list.perform(self, nameText, typeText, domainText);
    }

    uint64_t operation_ = 0;  // under the lock

private:
    ~NBonjourServiceBrowserAvahi() override = default;
    NBonjourServerAvahi* avahi_;  // the base holds it
};

class NBonjourServiceResolverAvahi : public NBonjourServiceResolver {
    N_OBJECT(NBonjourServiceResolverAvahi)
public:
    NBonjourServiceResolverAvahi(NBonjourServerAvahi* server, NString* name, NString* type, NString* domain)
        : NBonjourServiceResolver(server, name, type, domain), avahi_(server) {}

    void* cast(const char* token) override {
        N_CAST_AS(NBonjourServiceResolverAvahi)
        return NBonjourServiceResolver::cast(token);
    }

    void start() override {
        avahi_->lockReplies();
        if (resolveOperation_ == 0) avahi_->startResolve(this, true);
        avahi_->unlockReplies();
    }

    void cancel() override {
        avahi_->lockReplies();
        const uint64_t resolve = resolveOperation_;
        const uint64_t address = addressOperation_;
        resolveOperation_ = addressOperation_ = 0;
        if (resolve) avahi_->endOperation(resolve);
        if (address) avahi_->endOperation(address);
        avahi_->unlockReplies();
    }

    // Under the lock, on the DNS-SD thread.
    void resolved(NString* host, uint16_t port, const std::vector<uint8_t>& txt, bool hasIPv4,
                  uint32_t ipv4) {
        // The daemon keeps the address it found for the operation's first host when the host changes
        // (it is not replaced while it lasts): an address that comes with an answer counts only for
        // that first host; a new host gets a look-up of its own.
        if (!firstHost_) firstHost_ = NRef<NString>(host);
        const bool addressOfHost = hasIPv4 && firstHost_->isEqual(host);
        host_ = NRef<NString>(host);
        port_ = port;
        if (!txt.empty()) txt_ = NData::dataWithBytes(txt.data(), txt.size());
        if (addressOperation_) avahi_->endOperation(addressOperation_);  // only the newest host counts
        addressOperation_ = 0;
        if (addressOfHost) {
            addressFound(ipv4);
            return;
        }
        ++avahi_->addressLookups_;
        const uint64_t address = avahi_->client_->lookupAddress(bonjourAvahiUTF8(host).c_str());
        if (address == 0) {
            nlog(kNBonjourServerAvahiResolverTag, this, kNLogLevelDebug, "address look-up not started [%d].",
                 avahi_->client_->lastError());
            return;
        }
        addressOperation_ = address;
        avahi_->operations_[address] = NRef<NObject>(this);
    }

    void addressFound(uint32_t ipv4) {
        NRef<NBonjourServiceResolver> self(this);
        NRef<NSocketAddress> address = NSocketAddressPosix::addressWithIPv4(ipv4);
        NRef<NSocketEndpoint> endpoint = NSocketEndpoint::endpointWithAddress(address.get(), port_);
        ResolvedList list = handlers_.resolvedHandlers;  // a handler may edit the lists
        list.perform(self, name_, type_, domain_, host_, txt_, endpoint);
    }

    uint64_t resolveOperation_ = 0;  // the rest under the lock
    uint64_t addressOperation_ = 0;
    bool resolveWithIPv4_ = false;  // the running resolve answers with the address
    NRef<NString> firstHost_;       // the running resolve's first host

private:
    ~NBonjourServiceResolverAvahi() override = default;
    NBonjourServerAvahi* avahi_;  // the base holds it
    NRef<NString> host_;
    int32_t port_ = 0;
    NRef<NData> txt_;
};

// ---- the service object ----

NBonjourServerAvahi::NBonjourServerAvahi() {
    nlog(kNBonjourServerAvahiTag, this, kNLogLevelDebug, "ctor.");
    client_ = std::make_unique<NAvahiClient>(this);
    nlog(kNBonjourServerAvahiTag, this, kNLogLevelDebug, "init end.");
}

NBonjourServerAvahi::~NBonjourServerAvahi() {
    nlog(kNBonjourServerAvahiTag, this, kNLogLevelDebug, "dtor.");
    client_->stop();
    operations_.clear();
}

void* NBonjourServerAvahi::cast(const char* token) {
    N_CAST_AS(NBonjourServerAvahi)
    N_CAST_AS(MCancellable)
    return NBonjourServer::cast(token);
}

NRef<NBonjourServiceBrowser> NBonjourServerAvahi::createBrowser(NString* type, NString* domain) {
    return nnew<NBonjourServiceBrowserAvahi>(this, type, domain);
}

NRef<NBonjourServiceResolver> NBonjourServerAvahi::createResolver(NString* name, NString* type,
                                                                  NString* domain) {
    return nnew<NBonjourServiceResolverAvahi>(this, name, type, domain);
}

bool NBonjourServerAvahi::isReady() {
    return client_->isReady();
}

int32_t NBonjourServerAvahi::start() {
    if (client_->isStopped()) return 0;
    if (!client_->start(kNBonjourServerAvahiThreadName)) return -1;
    return client_->isReady() ? 0 : -1;
}

void NBonjourServerAvahi::stop() {
    nlog(kNBonjourServerAvahiTag, this, kNLogLevelDebug, "stopping.");
    client_->stop();
    // The operations have ended: let their objects go (outside the lock; nothing replies any more).
    std::map<uint64_t, NRef<NObject>> ended;
    client_->lock();
    ended.swap(operations_);
    for (auto& entry : ended) {
        if (auto* browser = ncast<NBonjourServiceBrowserAvahi>(entry.second.get())) browser->operation_ = 0;
        if (auto* resolver = ncast<NBonjourServiceResolverAvahi>(entry.second.get()))
            resolver->resolveOperation_ = resolver->addressOperation_ = 0;
    }
    client_->unlock();
}

void NBonjourServerAvahi::lockReplies() {
    client_->lock();
}

void NBonjourServerAvahi::unlockReplies() {
    client_->unlock();
}

uint64_t NBonjourServerAvahi::runningOperationCount() {
    return client_->operationCount();
}

uint64_t NBonjourServerAvahi::addressLookupCount() {
    client_->lock();
    const uint64_t count = addressLookups_;
    client_->unlock();
    return count;
}

uint64_t NBonjourServerAvahi::unreportedResolutionCount() {
    client_->lock();
    const uint64_t count = unreported_;
    client_->unlock();
    return count;
}

void NBonjourServerAvahi::startBrowse(NBonjourServiceBrowserAvahi* browser) {
    const std::string type = bonjourAvahiUTF8(browser->type().get());
    const std::string domain = bonjourAvahiUTF8(browser->domain().get());
    const uint64_t operation = client_->browse(type.c_str(), domain.empty() ? nullptr : domain.c_str());
    if (operation == 0) {
        nlog(kNBonjourServerAvahiBrowserTag, browser, kNLogLevelDebug, "failed to start browser.");
        return;
    }
    browser->operation_ = operation;
    operations_[operation] = NRef<NObject>(browser);
}

void NBonjourServerAvahi::startResolve(NBonjourServiceResolverAvahi* resolver, bool withIPv4) {
    const std::string name = bonjourAvahiUTF8(resolver->name().get());
    const std::string type = bonjourAvahiUTF8(resolver->type().get());
    const std::string domain = bonjourAvahiUTF8(resolver->domain().get());
    const uint64_t operation =
        client_->resolve(name.c_str(), type.c_str(), domain.empty() ? nullptr : domain.c_str(), withIPv4);
    if (operation == 0) {
        nlog(kNBonjourServerAvahiResolverTag, resolver, kNLogLevelDebug, "failed to start resolver.");
        return;
    }
    resolver->resolveOperation_ = operation;
    resolver->resolveWithIPv4_ = withIPv4;
    resolver->firstHost_ = nullptr;
    operations_[operation] = NRef<NObject>(resolver);
}

void NBonjourServerAvahi::endOperation(uint64_t operation) {
    client_->cancel(operation);
    NRef<NObject> object;  // let it go after the lock's owner is done with the table
    auto entry = operations_.find(operation);
    if (entry == operations_.end()) return;
    object = std::move(entry->second);
    operations_.erase(entry);
}

NRef<NObject> NBonjourServerAvahi::objectOfOperation(uint64_t operation) {
    auto entry = operations_.find(operation);
    return entry == operations_.end() ? NRef<NObject>() : entry->second;
}

void NBonjourServerAvahi::avahiStateChanged(bool ready) {
    nlog(kNBonjourServerAvahiTag, this, kNLogLevelDebug, ready ? "daemon ready." : "daemon not ready.");
}

void NBonjourServerAvahi::avahiBrowseReply(uint64_t operation, NAvahiBrowseEvent event, const char* name,
                                           const char* type, const char* domain) {
    NRef<NObject> object = objectOfOperation(operation);
    auto* browser = ncast<NBonjourServiceBrowserAvahi>(object.get());
    if (!browser) return;
    if (event == NAvahiBrowseEvent::failed) operations_.erase(operation);  // `object` keeps it for the reply
    browser->reply(event, name, type, domain);
}

void NBonjourServerAvahi::avahiResolveReply(uint64_t operation, int error, const char*, const char*,
                                            const char*, const char* host, uint16_t port,
                                            const std::vector<uint8_t>& txt, bool hasIPv4, uint32_t ipv4) {
    NRef<NObject> object = objectOfOperation(operation);
    auto* resolver = ncast<NBonjourServiceResolverAvahi>(object.get());
    if (!resolver) return;
    if (error != 0) {
        nlog(kNBonjourServerAvahiResolverTag, nullptr, kNLogLevelDebug,
             "resolver {%p} failed with error [%d].", static_cast<void*>(resolver), error);
        operations_.erase(operation);
        const bool withIPv4 = resolver->resolveWithIPv4_;
        resolver->resolveOperation_ = 0;
        ++unreported_;
        // No IPv4 address in time (a host with IPv6 addresses only, or one that lost its address):
        // follow the instance without waiting for one, each host's address looked up on its own, so
        // that its changes still arrive and a host that gains an address is reported.
        if (withIPv4 && error == AVAHI_ERR_TIMEOUT && !client_->isStopped()) startResolve(resolver, false);
        return;
    }
    NRef<NString> hostText = NString::stringWithUTF8String(host);
    if (!hostText) return;
    resolver->resolved(hostText.get(), port, txt, hasIPv4, ipv4);
}

void NBonjourServerAvahi::avahiAddressReply(uint64_t operation, int error, uint32_t ipv4) {
    NRef<NObject> object = objectOfOperation(operation);
    auto* resolver = ncast<NBonjourServiceResolverAvahi>(object.get());
    if (!resolver) return;
    operations_.erase(operation);
    resolver->addressOperation_ = 0;
    if (error != 0) {
        nlog(kNBonjourServerAvahiResolverTag, nullptr, kNLogLevelDebug,
             "address look-up of resolver {%p} failed with error [%d].", static_cast<void*>(resolver), error);
        ++unreported_;
        return;
    }
    resolver->addressFound(ipv4);
}
