// DNS-SD for the local-network scanners: one process-wide service object (`NBonjourServer`, the class
// factory's singleton for "NBonjourServer") from which browsers of a service type and resolvers of one
// service instance are made. Nothing is ever registered on the network.
//
// Threads: every reply arrives on the service object's DNS-SD thread "MDNS", and the handlers run
// there with the service object's lock held (`lockReplies`). The lock is recursive: a handler may make
// and start further browsers and resolvers. Handler lists are edited through `editHandlers`, under
// that lock, so once a removal has returned the removed handlers are not called any more; handlers
// that touch the user interface post their work to the main run loop.
//
// Lifetime: a started browser browses until it is cancelled or the service object stops; a started
// resolver reports its instance's host, TXT and IPv4 endpoint, and again whenever they change, until
// it is cancelled, fails or the service object stops. The service object keeps every running browser
// and resolver alive; a caller that lets one go without cancelling it leaves it running. After the
// service object's `stop` has returned no handler is called.
#pragma once

#include <cstdint>

#include "foundation/core/NObject.h"
#include "foundation/thread/NSelectorList.h"

class NData;
class NSocketEndpoint;
class NString;
class NBonjourServiceBrowser;
class NBonjourServiceResolver;

class NBonjourServer : public NObject {
    N_OBJECT(NBonjourServer)
public:
    void* cast(const char* token) override;

    // A new browser of the service type ("_rfb._tcp"); the domain is kept with it ("local.").
    virtual NRef<NBonjourServiceBrowser> createBrowser(NString* type, NString* domain) = 0;
    // A new resolver of one service instance.
    virtual NRef<NBonjourServiceResolver> createResolver(NString* name, NString* type, NString* domain) = 0;
    // Whether DNS-SD can be used now (the system's DNS-SD service is there).
    virtual bool isReady() = 0;
    // Starts the DNS-SD thread: 0, or -1 when DNS-SD cannot be used.
    virtual int32_t start() = 0;
    // Ends every browse and resolve and the thread; it cannot be started again.
    virtual void stop() = 0;

    // The lock the handlers run under.
    virtual void lockReplies() = 0;
    virtual void unlockReplies() = 0;

protected:
    NBonjourServer() = default;
    ~NBonjourServer() override = default;
};

class NBonjourServiceBrowser : public NObject {
    N_OBJECT(NBonjourServiceBrowser)
public:
    // (browser, instance name, service type, domain), the names as the DNS-SD service gives them.
    using InstanceList =
        NSelectorList<NRef<NBonjourServiceBrowser>, NRef<NString>, NRef<NString>, NRef<NString>>;
    using AllForNowList = NSelectorList<NRef<NBonjourServiceBrowser>>;
    struct Handlers {
        InstanceList foundHandlers;
        InstanceList lostHandlers;
        // Called when the first answers are in.
        AllForNowList allForNowHandlers;
    };

    void* cast(const char* token) override;

    virtual void start() = 0;
    virtual void cancel() = 0;

    NRef<NString> type();
    NRef<NString> domain();

    // Runs `edit` (taking a Handlers&) under the service object's lock.
    template <class Edit>
    void editHandlers(Edit&& edit) {
        server_->lockReplies();
        edit(handlers_);
        server_->unlockReplies();
    }
    void removeHandlersForTarget(MObject* target);

protected:
    NBonjourServiceBrowser(NBonjourServer* server, NString* type, NString* domain);
    ~NBonjourServiceBrowser() override;

    NRef<NBonjourServer> server_;
    NRef<NString> type_;
    NRef<NString> domain_;
    Handlers handlers_;  // under the service object's lock
};

class NBonjourServiceResolver : public NObject {
    N_OBJECT(NBonjourServiceResolver)
public:
    // (resolver, instance name, service type, domain, host, TXT wire bytes or null, IPv4 endpoint).
    using ResolvedList = NSelectorList<NRef<NBonjourServiceResolver>, NRef<NString>, NRef<NString>,
                                       NRef<NString>, NRef<NString>, NRef<NData>, NRef<NSocketEndpoint>>;
    struct Handlers {
        ResolvedList resolvedHandlers;
    };

    void* cast(const char* token) override;

    virtual void start() = 0;
    virtual void cancel() = 0;

    NRef<NString> name();
    NRef<NString> type();
    NRef<NString> domain();

    template <class Edit>
    void editHandlers(Edit&& edit) {
        server_->lockReplies();
        edit(handlers_);
        server_->unlockReplies();
    }
    void removeHandlersForTarget(MObject* target);

protected:
    NBonjourServiceResolver(NBonjourServer* server, NString* name, NString* type, NString* domain);
    ~NBonjourServiceResolver() override;

    NRef<NBonjourServer> server_;
    NRef<NString> name_;
    NRef<NString> type_;
    NRef<NString> domain_;
    Handlers handlers_;  // under the service object's lock
};
