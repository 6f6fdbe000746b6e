// The remote screen lock of Apple servers (ChangeSessionVisibility). A lock asked for while the
// session is not running waits, and is sent again whenever the server reports another state than the
// one asked for (after a reconnect the user's lock is asked for again this way).
#include "foundation/core/NLog.h"
#include "foundation/text/NString.h"
#include "rfb/RFBClient.h"
#include "rfb/RFBConnection.h"
#include "rfb/RFBConnectionPrivate.h"
#include "rfb/RFBNetworkDest.h"

namespace {

constexpr int32_t kCommandSessionVisibility = 12;
constexpr uint16_t kVisibilityHide = 0;
constexpr uint16_t kVisibilityShow = 1;

}  // namespace

bool RFBConnection::lockScreenSupported() {
    NLockGuard guard(lock());
    return client_ && client_->serverAllowsCommand(kCommandSessionVisibility);
}

bool RFBConnection::isLockStateKnown() {
    NLockGuard guard(lock());
    return lockStateKnown_;
}

bool RFBConnection::isScreenLocked() {
    NLockGuard guard(lock());
    return locked_;
}

NResult RFBConnection::sendLockRequest(bool locked) {
    NRef<RFBNetworkDest> dest = dest_;
    if (!dest) return NResultRFBReconnectingInput;
    NString* text = lockMessage_ ? ncast<NString>(lockMessage_.get()) : nullptr;
    return dest->sendAppleChangeSessionVisibility(locked ? kVisibilityHide : kVisibilityShow, text);
}

NResult RFBConnection::setScreenLocked(bool locked, NObject* message) {
    NLockGuard guard(lock());
    if (client_ && !client_->serverAllowsCommand(kCommandSessionVisibility)) return NResultFail;
    if (threadState_ != kRFBThreadIdle && locked == locked_ && !lockStatePending_) {
        nlog(kRFBConnTag, this, kNLogLevelDebug, "screen is already locked or unlocked");
        return NResultOK;
    }
    lockMessage_ = NRef<NObject>(message);
    if (threadState_ == kRFBThreadRunning) {
        nlog(kRFBConnTag, this, kNLogLevelDebug, "applying locked or unlocked state");
        locked_ = locked;
        lockStatePending_ = false;
        lockStateKnown_ = false;
        return sendLockRequest(locked);
    }
    nlog(kRFBConnTag, this, kNLogLevelDebug, "delaying locked or unlocked state");
    lockStatePending_ = true;
    requestedLock_ = locked;
    return NResultOK;
}

void RFBConnection::rfbClientLockStateChanged(RFBClient*, bool locked) {
    NLockGuard guard(lock());
    if (cancelled()) return;
    if (lockStatePending_ && locked != requestedLock_) {
        nlog(kRFBConnTag, this, kNLogLevelDebug, "lock state pending, reapplying %d", int(requestedLock_));
        lockStatePending_ = false;
        lockStateKnown_ = false;
        locked_ = requestedLock_;
        (void)sendLockRequest(requestedLock_);  // a failed send shows on the next read
        return;
    }
    lockStatePending_ = false;
    lockStateKnown_ = true;
    locked_ = locked;
    lockStateCallbacks().perform(connectionRef(), locked);
}

// A reconnect asks the server again for the lock the user had.
void RFBConnection::keepLockForReconnect() {
    if (!lockStateKnown_ && !lockStatePending_) return;
    requestedLock_ = locked_;
    lockStatePending_ = true;
}
