// The local HTTP API object the Dispatcher owns: `WDispatcher` listens on an endpoint the Dispatcher
// gives it and serves on a thread of its own ("WDispatcher"). The Dispatcher creates it through the
// class factory under "WDispatcher"; until the API's own requests exist, the program registers
// `WDispatcherStandIn`, which answers every authorised request with 200 and an empty JSON object.
//
// Basic authentication is asked while both credentials are set. A listener that cannot be opened is
// reported through `failureCallbacks` (the code); records naming no run loop post to the main one.
//
// `start` and `stop` are called on the GUI thread. `stop` ends the serving thread and waits for it,
// except when called from that thread itself (a request handler that stops the API): it then stops
// the loop and lets go of the thread without waiting for it; the thread ends on its own once the
// handler returns, and lets its system thread go at its last release. The serving objects are taken
// under the lock, so of two overlapping `stop` calls exactly one does the work.
#pragma once

#include <atomic>
#include <cstdint>

#include "foundation/core/NLock.h"
#include "foundation/core/NObject.h"
#include "foundation/core/NResult.h"
#include "foundation/thread/NSelectorList.h"
#include "foundation/thread/NThread.h"
#include "http/NHTTPAsyncServer.h"
#include "net/NSocketEndpoint.h"

class QDDispatcher;
class NHTTPRequest;

class WDispatcher : public NObject {
    N_OBJECT(WDispatcher)
public:
    using FailureCallbacks = NSelectorList<NRef<WDispatcher>, int32_t>;

    void* cast(const char* token) override;

    // Called once, right after creation.
    virtual void initWithOwner(QDDispatcher* owner) {}
    // Replaces both credentials (null clears one).
    void setBasicAuthCredentials(NString* user, NString* password);
    bool hasBasicAuthCredentials();
    void setEndpoint(NSocketEndpoint* endpoint);
    NRef<NSocketEndpoint> endpoint();
    // Opens the listener and starts serving; a failure is also told to the failure callbacks.
    virtual NResult start() = 0;
    virtual void stop() = 0;
    FailureCallbacks& failureCallbacks() { return failureCallbacks_; }

protected:
    ~WDispatcher() override = default;
    // True when the request may be served under the current credentials.
    bool isAuthorized(NHTTPRequest* request);
    void reportFailure(NResult code);

    NRecursiveLock lock_;

private:
    NRef<NString> user_;
    NRef<NString> password_;
    NRef<NSocketEndpoint> endpoint_;
    FailureCallbacks failureCallbacks_;
};

class WDispatcherStandIn final : public WDispatcher {
    N_OBJECT(WDispatcherStandIn)
public:
    static NObject* create();
    void* cast(const char* token) override;

    NResult start() override;
    void stop() override;
    // The run loop requests are served on (null while stopped).
    NRef<NRunLoop> servingLoop();

private:
    WDispatcherStandIn() = default;
    ~WDispatcherStandIn() override;
    static void serve(WDispatcherStandIn* self);
    void onRequest(NRef<NHTTPAsyncServer> server, NRef<NHTTPAsyncServerConnection> connection,
                   NRef<NHTTPRequest> request);

    NRef<NHTTPAsyncServer> server_;
    NRef<NRunLoop> loop_;
    NRef<NThread> thread_;
    std::atomic<bool> serving_{false};
};
