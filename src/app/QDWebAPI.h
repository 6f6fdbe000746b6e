// The local HTTP API as the Dispatcher sees it: `WDispatcher` listens on an endpoint the Dispatcher
// gives it and serves other programs of this computer on a thread of its own ("WDispatcher"). The
// Dispatcher creates it through the class factory under "WDispatcher" (the service itself lives in
// the webapi library, above this one), hands it its owner, the credentials and the endpoint on the
// GUI thread, and starts, restarts and stops it there.
//
// Basic authentication is asked while both credentials are set. A listener that cannot be opened, or
// an HTTP server that fails, is reported through `failureCallbacks` (the service and a status);
// records naming no run loop post to the main one.
//
// `start` and `stop` are called on the GUI thread. A `start` while the service runs does nothing.
// `stop` ends the serving thread and waits for it, except when called from that thread itself: it
// then stops the loop and lets go of the thread without waiting for it.
#pragma once

#include <cstdint>

#include "foundation/core/NLock.h"
#include "foundation/core/NObject.h"
#include "foundation/core/NResult.h"
#include "foundation/text/NString.h"
#include "foundation/thread/NSelectorList.h"
#include "net/NSocketEndpoint.h"

class QDDispatcher;

class WDispatcher : public NObject {
    N_OBJECT(WDispatcher)
public:
    using FailureCallbacks = NSelectorList<NRef<WDispatcher>, int32_t>;

    void* cast(const char* token) override;

    // Called once, right after creation, with the Dispatcher that owns the service (not retained).
    virtual void initWithOwner(QDDispatcher* owner) { owner_ = owner; }
    // Replaces both credentials (null clears one).
    void setBasicAuthCredentials(NString* user, NString* password);
    void setBasicAuth(NString* user, NString* password) { setBasicAuthCredentials(user, password); }
    bool hasBasicAuthCredentials();
    void setEndpoint(NSocketEndpoint* endpoint);
    NRef<NSocketEndpoint> endpoint();
    // Opens the listeners and starts serving: 0, or the failure, which the failure callbacks are also
    // told.
    virtual NResult start() = 0;
    virtual void stop() = 0;
    FailureCallbacks& failureCallbacks() { return failureCallbacks_; }

protected:
    WDispatcher();
    ~WDispatcher() override = default;
    // The credentials (both null while authentication is off).
    void basicAuthCredentials(NRef<NString>* user, NRef<NString>* password);
    void reportFailure(NResult code);
    QDDispatcher* owner() const { return owner_; }

    // Guards the service's fields.
    NRecursiveLock lock_;

private:
    NRef<NString> user_;
    NRef<NString> password_;
    NRef<NSocketEndpoint> endpoint_;
    QDDispatcher* owner_ = nullptr;
    FailureCallbacks failureCallbacks_;
};
