#include "platform/dnssd/NAvahiClient.h"

#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-common/error.h>
#include <avahi-common/thread-watch.h>
#include <avahi-common/timeval.h>
#include <pthread.h>

#include <cstring>

#include "foundation/core/NLog.h"
#include "platform/dnssd/NAvahiLibrary.h"
#include "platform/dnssd/NDNSSDText.h"

namespace {

const char kNAvahiClientTag[] = "AvahiClient";

enum NAvahiClientKind { kNAvahiClientBrowse = 1, kNAvahiClientResolve = 2, kNAvahiClientAddress = 3 };

std::string avahiClientInstanceKey(const char* name, const char* type, const char* domain) {
    std::string key(name ? name : "");
    key.push_back('\0');
    key.append(type ? type : "");
    key.push_back('\0');
    key.append(domain ? domain : "");
    return key;
}

}  // namespace

NLibraryOnDemand& navahiLibrary() {
    // In the order of their dependencies: the client library needs the common one.
    static NLibraryOnDemand library("Avahi", {"libavahi-common.so.3", "libavahi-client.so.3"});
    return library;
}

struct NAvahiClient::Operation {
    uint64_t id = 0;
    int kind = 0;
    NAvahiClient* owner = nullptr;
    AvahiServiceBrowser* browser = nullptr;
    AvahiServiceResolver* resolver = nullptr;
    AvahiHostNameResolver* hostResolver = nullptr;
    bool withIPv4 = false;  // a resolve that waits for the host's IPv4 address
    // Browse: how many interfaces each instance is seen on, so that an instance is found once and
    // lost only when it has gone from all of them.
    std::map<std::string, int> seen;
};

// A reply runs on the poll thread, which holds the poll's mutex: mark the lock as this thread's for
// the reply's length, so that calls made from it take it again without waiting.
struct NAvahiClient::ReplyScope {
    explicit ReplyScope(NAvahiClient* client)
        : client_(client),
          previousOwner_(client->owner_.load(std::memory_order_acquire)),
          previousDepth_(client->depth_) {
        const std::thread::id self = std::this_thread::get_id();
        if (previousOwner_ == self) {
            ++client_->depth_;
        } else {
            client_->owner_.store(self, std::memory_order_release);
            client_->depth_ = 1;
        }
    }
    ~ReplyScope() {
        client_->depth_ = previousDepth_;
        client_->owner_.store(previousOwner_, std::memory_order_release);
    }
    ReplyScope(const ReplyScope&) = delete;
    ReplyScope& operator=(const ReplyScope&) = delete;

    NAvahiClient* client_;
    std::thread::id previousOwner_;
    int previousDepth_;
};

struct NAvahiClientReplies {
    static void clientState(AvahiClient* client, AvahiClientState state, void* context) {
        auto* self = static_cast<NAvahiClient*>(context);
        NAvahiClient::ReplyScope scope(self);
        const bool ready = state == AVAHI_CLIENT_S_RUNNING || state == AVAHI_CLIENT_S_REGISTERING ||
                           state == AVAHI_CLIENT_S_COLLISION;
        if (state == AVAHI_CLIENT_FAILURE)
            nlog(kNAvahiClientTag, self, kNLogLevelInfo, "client failed: %s.",
                 NAVAHI(avahi_strerror)(NAVAHI(avahi_client_errno)(client)));
        if (self->ready_.exchange(ready, std::memory_order_acq_rel) != ready)
            self->events_->avahiStateChanged(ready);
        // The daemon went away: this client is finished. A new one (made outside this call) waits for
        // the daemon to come back.
        if (state == AVAHI_CLIENT_FAILURE && client == self->client_ && !self->isStopped()) {
            struct timeval now;
            NAVAHI(avahi_elapse_time)(&now, 0, 0);
            const AvahiPoll* api = NAVAHI(avahi_threaded_poll_get)(self->poll_);
            if (!api->timeout_new(api, &now, &NAvahiClientReplies::reconnect, self))
                nlog(kNAvahiClientTag, self, kNLogLevelWarn, "no reconnection.");
        }
    }

    static void reconnect(AvahiTimeout* timeout, void* context) {
        auto* self = static_cast<NAvahiClient*>(context);
        NAvahiClient::ReplyScope scope(self);
        const AvahiPoll* api = NAVAHI(avahi_threaded_poll_get)(self->poll_);
        api->timeout_free(timeout);
        if (self->isStopped() || !self->client_ ||
            NAVAHI(avahi_client_get_state)(self->client_) != AVAHI_CLIENT_FAILURE)
            return;
        const int error = NAVAHI(avahi_client_errno)(self->client_);
        self->lastError_ = error;
        // Every operation of the old client has ended: say so, then let the client go.
        while (!self->operations_.empty()) {
            NAvahiClient::Operation* operation = self->operations_.begin()->second.get();
            const uint64_t id = operation->id;
            const int kind = operation->kind;
            self->freeOperation(operation);
            if (kind == kNAvahiClientBrowse)
                self->events_->avahiBrowseReply(id, NAvahiBrowseEvent::failed, nullptr, nullptr, nullptr);
            else if (kind == kNAvahiClientResolve)
                self->events_->avahiResolveReply(id, error, nullptr, nullptr, nullptr, nullptr, 0, {}, false,
                                                 0);
            else
                self->events_->avahiAddressReply(id, error, 0);
        }
        NAVAHI(avahi_client_free)(self->client_);
        self->client_ = nullptr;
        nlog(kNAvahiClientTag, self, kNLogLevelInfo, "reconnecting: %s.", NAVAHI(avahi_strerror)(error));
        (void)self->connect();  // without a bus there is no client until the next `connect`
    }

    static void nameThread(AvahiTimeout* timeout, void* context) {
        auto* self = static_cast<NAvahiClient*>(context);
        NAvahiClient::ReplyScope scope(self);
        self->pollThread_.store(std::this_thread::get_id(), std::memory_order_release);
        (void)pthread_setname_np(pthread_self(), self->threadName_.c_str());  // a name is a courtesy
        const AvahiPoll* api = NAVAHI(avahi_threaded_poll_get)(self->poll_);
        api->timeout_free(timeout);
    }

    static void freeOnPollThread(AvahiTimeout* timeout, void* context) {
        auto* self = static_cast<NAvahiClient*>(context);
        {
            NAvahiClient::ReplyScope scope(self);
            self->freeOperations();
            const AvahiPoll* api = NAVAHI(avahi_threaded_poll_get)(self->poll_);
            api->timeout_free(timeout);
        }
        std::lock_guard<std::mutex> guard(self->stopMutex_);
        self->operationsFreed_ = true;
        self->stopDone_.notify_all();
    }

    static void browseReply(AvahiServiceBrowser*, AvahiIfIndex, AvahiProtocol, AvahiBrowserEvent event,
                            const char* name, const char* type, const char* domain, AvahiLookupResultFlags,
                            void* context) {
        auto* operation = static_cast<NAvahiClient::Operation*>(context);
        NAvahiClient* self = operation->owner;
        NAvahiClient::ReplyScope scope(self);
        const uint64_t id = operation->id;
        switch (event) {
            case AVAHI_BROWSER_NEW:
                if (++operation->seen[avahiClientInstanceKey(name, type, domain)] == 1)
                    self->events_->avahiBrowseReply(id, NAvahiBrowseEvent::found, name, type, domain);
                break;
            case AVAHI_BROWSER_REMOVE: {
                auto entry = operation->seen.find(avahiClientInstanceKey(name, type, domain));
                if (entry == operation->seen.end()) break;
                if (--entry->second > 0) break;
                operation->seen.erase(entry);
                self->events_->avahiBrowseReply(id, NAvahiBrowseEvent::lost, name, type, domain);
                break;
            }
            case AVAHI_BROWSER_ALL_FOR_NOW:
                self->events_->avahiBrowseReply(id, NAvahiBrowseEvent::allForNow, nullptr, nullptr, nullptr);
                break;
            case AVAHI_BROWSER_CACHE_EXHAUSTED:
                break;
            case AVAHI_BROWSER_FAILURE:
                self->lastError_ =
                    self->client_ ? NAVAHI(avahi_client_errno)(self->client_) : AVAHI_ERR_FAILURE;
                self->freeOperation(operation);  // the browse has ended: nothing of it is used below
                self->events_->avahiBrowseReply(id, NAvahiBrowseEvent::failed, nullptr, nullptr, nullptr);
                break;
        }
    }

    static void resolveReply(AvahiServiceResolver*, AvahiIfIndex, AvahiProtocol, AvahiResolverEvent event,
                             const char* name, const char* type, const char* domain, const char* host,
                             const AvahiAddress* address, uint16_t port, AvahiStringList* txt,
                             AvahiLookupResultFlags, void* context) {
        auto* operation = static_cast<NAvahiClient::Operation*>(context);
        NAvahiClient* self = operation->owner;
        NAvahiClient::ReplyScope scope(self);
        const uint64_t id = operation->id;
        if (event == AVAHI_RESOLVER_FOUND && name && type && domain && host) {
            const std::vector<uint8_t> wire = ndnssdSerializeTXT(ndnssdStringsOfList(txt));
            const bool hasIPv4 = operation->withIPv4 && address && address->proto == AVAHI_PROTO_INET;
            self->events_->avahiResolveReply(id, 0, name, type, domain, host, port, wire, hasIPv4,
                                             hasIPv4 ? address->data.ipv4.address : 0);
            return;
        }
        int error = self->client_ ? NAVAHI(avahi_client_errno)(self->client_) : AVAHI_ERR_FAILURE;
        if (error == AVAHI_OK) error = AVAHI_ERR_FAILURE;
        self->lastError_ = error;
        self->freeOperation(operation);
        self->events_->avahiResolveReply(id, error, nullptr, nullptr, nullptr, nullptr, 0, {}, false, 0);
    }

    static void addressReply(AvahiHostNameResolver*, AvahiIfIndex, AvahiProtocol, AvahiResolverEvent event,
                             const char*, const AvahiAddress* address, AvahiLookupResultFlags,
                             void* context) {
        auto* operation = static_cast<NAvahiClient::Operation*>(context);
        NAvahiClient* self = operation->owner;
        NAvahiClient::ReplyScope scope(self);
        const uint64_t id = operation->id;
        int error = 0;
        uint32_t ipv4 = 0;
        if (event == AVAHI_RESOLVER_FOUND && address && address->proto == AVAHI_PROTO_INET) {
            ipv4 = address->data.ipv4.address;
        } else {
            error = self->client_ ? NAVAHI(avahi_client_errno)(self->client_) : AVAHI_ERR_FAILURE;
            if (error == AVAHI_OK) error = AVAHI_ERR_FAILURE;
            self->lastError_ = error;
        }
        self->freeOperation(operation);  // one answer only
        self->events_->avahiAddressReply(id, error, ipv4);
    }
};

NAvahiClient::NAvahiClient(Events* events)
    : events_(events), poll_(navahiLibrary().load() ? NAVAHI(avahi_threaded_poll_new)() : nullptr) {
    // Without the libraries (the load logs why) the client stays without a poll: it never connects.
    if (!poll_) nlog(kNAvahiClientTag, this, kNLogLevelWarn, "no poll.");
    (void)connect();  // without a bus there is no client yet; `connect` is asked again later
}

NAvahiClient::~NAvahiClient() {
    stop();
    if (poll_) NAVAHI(avahi_threaded_poll_free)(poll_);
}

bool NAvahiClient::connect() {
    if (!poll_) return false;
    lock();
    if (!client_ && !isStopped()) {
        int error = 0;
        client_ = NAVAHI(avahi_client_new)(NAVAHI(avahi_threaded_poll_get)(poll_), AVAHI_CLIENT_NO_FAIL,
                                           &NAvahiClientReplies::clientState, this, &error);
        if (!client_) {
            lastError_ = error;
            nlog(kNAvahiClientTag, this, kNLogLevelInfo, "no client: %s.", NAVAHI(avahi_strerror)(error));
        }
    }
    const bool made = client_ != nullptr;
    unlock();
    return made;
}

bool NAvahiClient::start(const char* threadName) {
    if (!poll_ || isStopped() || !connect()) return false;
    if (threadStarted_.load(std::memory_order_acquire)) return true;
    lock();
    threadName_ = threadName ? threadName : "";
    if (threadName_.size() > 15) threadName_.resize(15);  // the kernel's limit
    unlock();
    if (NAVAHI(avahi_threaded_poll_start)(poll_) < 0) {
        nlog(kNAvahiClientTag, this, kNLogLevelWarn, "poll thread not started.");
        return false;
    }
    threadStarted_.store(true, std::memory_order_release);
    lock();
    struct timeval now;
    NAVAHI(avahi_elapse_time)(&now, 0, 0);
    const AvahiPoll* api = NAVAHI(avahi_threaded_poll_get)(poll_);
    if (!api->timeout_new(api, &now, &NAvahiClientReplies::nameThread, this))
        nlog(kNAvahiClientTag, this, kNLogLevelInfo, "poll thread left unnamed.");
    unlock();
    return true;
}

void NAvahiClient::stop() {
    if (!poll_ || stopped_.exchange(true, std::memory_order_acq_rel)) return;
    if (threadStarted_.load(std::memory_order_acquire) && onPollThread()) {
        // A reply stops the connection: end the loop from inside; the client goes with the object.
        freeOperations();
        NAVAHI(avahi_threaded_poll_quit)(poll_);
        ready_.store(false, std::memory_order_release);
        return;
    }
    if (threadStarted_.load(std::memory_order_acquire)) {
        lock();
        struct timeval now;
        NAVAHI(avahi_elapse_time)(&now, 0, 0);
        const AvahiPoll* api = NAVAHI(avahi_threaded_poll_get)(poll_);
        const bool posted =
            api->timeout_new(api, &now, &NAvahiClientReplies::freeOnPollThread, this) != nullptr;
        if (!posted) freeOperations();  // out of memory: free them here, under the lock
        unlock();
        if (posted) {
            std::unique_lock<std::mutex> guard(stopMutex_);
            stopDone_.wait(guard, [this] { return operationsFreed_; });
        }
        NAVAHI(avahi_threaded_poll_stop)(poll_);
    } else {
        lock();
        freeOperations();
        unlock();
    }
    // The thread has ended: nothing else uses the client.
    if (client_) NAVAHI(avahi_client_free)(client_);
    client_ = nullptr;
    ready_.store(false, std::memory_order_release);
}

void NAvahiClient::lock() {
    const std::thread::id self = std::this_thread::get_id();
    if (owner_.load(std::memory_order_acquire) == self) {
        ++depth_;
        return;
    }
    NAVAHI(avahi_threaded_poll_lock)(poll_);
    owner_.store(self, std::memory_order_release);
    depth_ = 1;
}

void NAvahiClient::unlock() {
    if (--depth_ > 0) return;
    owner_.store(std::thread::id(), std::memory_order_release);
    NAVAHI(avahi_threaded_poll_unlock)(poll_);
}

bool NAvahiClient::holdsLock() const {
    return owner_.load(std::memory_order_acquire) == std::this_thread::get_id();
}

bool NAvahiClient::onPollThread() const {
    return pollThread_.load(std::memory_order_acquire) == std::this_thread::get_id();
}

NAvahiClient::Operation* NAvahiClient::addOperation(int kind) {
    auto operation = std::make_unique<Operation>();
    operation->id = nextId_++;
    operation->kind = kind;
    operation->owner = this;
    Operation* added = operation.get();
    operations_.emplace(added->id, std::move(operation));
    return added;
}

NAvahiClient::Operation* NAvahiClient::findOperation(uint64_t id) {
    auto entry = operations_.find(id);
    return entry == operations_.end() ? nullptr : entry->second.get();
}

uint64_t NAvahiClient::browse(const char* type, const char* domain) {
    if (!poll_ || !type) return 0;
    lock();
    uint64_t id = 0;
    if (client_ && !isStopped()) {
        Operation* operation = addOperation(kNAvahiClientBrowse);
        // IPv4 only: the addresses reported are IPv4 ones.
        operation->browser = NAVAHI(avahi_service_browser_new)(client_, AVAHI_IF_UNSPEC, AVAHI_PROTO_INET,
                                                               type, domain, static_cast<AvahiLookupFlags>(0),
                                                               &NAvahiClientReplies::browseReply, operation);
        if (operation->browser) {
            id = operation->id;
        } else {
            lastError_ = NAVAHI(avahi_client_errno)(client_);
            operations_.erase(operation->id);
        }
    }
    unlock();
    return id;
}

uint64_t NAvahiClient::resolve(const char* name, const char* type, const char* domain, bool withIPv4) {
    if (!poll_ || !name || !type) return 0;
    lock();
    uint64_t id = 0;
    if (client_ && !isStopped()) {
        Operation* operation = addOperation(kNAvahiClientResolve);
        operation->withIPv4 = withIPv4;
        // Addresses of the IPv4 protocol only: the daemon then looks for A records alone.
        operation->resolver = NAVAHI(avahi_service_resolver_new)(
            client_, AVAHI_IF_UNSPEC, AVAHI_PROTO_INET, name, type, domain, AVAHI_PROTO_INET,
            withIPv4 ? static_cast<AvahiLookupFlags>(0) : AVAHI_LOOKUP_NO_ADDRESS,
            &NAvahiClientReplies::resolveReply, operation);
        if (operation->resolver) {
            id = operation->id;
        } else {
            lastError_ = NAVAHI(avahi_client_errno)(client_);
            operations_.erase(operation->id);
        }
    }
    unlock();
    return id;
}

uint64_t NAvahiClient::lookupAddress(const char* host) {
    if (!poll_ || !host) return 0;
    lock();
    uint64_t id = 0;
    if (client_ && !isStopped()) {
        Operation* operation = addOperation(kNAvahiClientAddress);
        operation->hostResolver = NAVAHI(avahi_host_name_resolver_new)(
            client_, AVAHI_IF_UNSPEC, AVAHI_PROTO_INET, host, AVAHI_PROTO_INET,
            static_cast<AvahiLookupFlags>(0), &NAvahiClientReplies::addressReply, operation);
        if (operation->hostResolver) {
            id = operation->id;
        } else {
            lastError_ = NAVAHI(avahi_client_errno)(client_);
            operations_.erase(operation->id);
        }
    }
    unlock();
    return id;
}

void NAvahiClient::cancel(uint64_t id) {
    if (!poll_) return;
    lock();
    if (Operation* operation = findOperation(id)) freeOperation(operation);
    unlock();
}

size_t NAvahiClient::operationCount() {
    if (!poll_) return 0;
    lock();
    const size_t count = operations_.size();
    unlock();
    return count;
}

int NAvahiClient::lastError() {
    if (!poll_) return AVAHI_ERR_NO_MEMORY;
    lock();
    const int error = lastError_;
    unlock();
    return error;
}

void NAvahiClient::freeOperation(Operation* operation) {
    if (operation->browser)
        (void)NAVAHI(avahi_service_browser_free)(operation->browser);  // frees in any case
    if (operation->resolver) (void)NAVAHI(avahi_service_resolver_free)(operation->resolver);
    if (operation->hostResolver) (void)NAVAHI(avahi_host_name_resolver_free)(operation->hostResolver);
    operations_.erase(operation->id);
}

void NAvahiClient::freeOperations() {
    while (!operations_.empty()) freeOperation(operations_.begin()->second.get());
}
