// The remote screen lock a session may offer: the owner asks for the remote screen to be locked (with
// a message shown on it) or unlocked, and hears of the state the server reports.
#pragma once

#include "foundation/core/NObject.h"
#include "foundation/core/NResult.h"
#include "foundation/thread/NSelectorList.h"

class QDRemoteConnection;

class MQDScreenLocking : public virtual MObject {
    N_INTERFACE(MQDScreenLocking)
public:
    using Session = NRef<QDRemoteConnection>;

    virtual bool lockScreenSupported() = 0;
    virtual bool isLockStateKnown() = 0;
    // `message` is shown on the locked screen (a string, or null).
    virtual NResult setScreenLocked(bool locked, NObject* message) = 0;
    virtual bool isScreenLocked() = 0;
    // The reported state (true: locked), the first time and at every change.
    NCallbackList<Session, bool>& lockStateCallbacks() { return lockState_; }

private:
    NCallbackList<Session, bool> lockState_;
};
