// Apple trackpad gestures and drag and drop. Gestures go out unchanged to a server that allows the
// gesture message and are refused (NResultFail) by any other. Drag and drop acts only while the
// computer's "isDraggingAvailable" is set (the session sets it for Apple servers that allow the drag
// and drop messages).
#include "clipboard/QDClipboard.h"
#include "connection/QDAppleDrag.h"
#include "foundation/NLogger.h"
#include "foundation/containers/NData.h"
#include "rfb/RFBClient.h"
#include "rfb/RFBConnection.h"
#include "rfb/RFBConnectionPrivate.h"
#include "rfb/RFBNetworkDest.h"
#include "settings/RFBSettings.h"

namespace {

constexpr int32_t kAppleCommandGesture = 23;

}  // namespace

bool RFBConnection::gesturesSupported() {
    NLockGuard guard(lock());
    return client_ && client_->serverAllowsCommand(kAppleCommandGesture);
}

// The writer for a gesture: null with the reason in `status` when none may be sent.
NRef<RFBNetworkDest> RFBConnection::gestureDest(NResult* status) {
    *status = NResultOK;
    if (reconnecting_ || !dest_) {
        *status = NResultRFBReconnectingInput;
    } else if (!client_ || !client_->serverAllowsCommand(kAppleCommandGesture)) {
        *status = NResultFail;
    }
    return status->failed() ? nullptr : dest_;
}

#define RFB_GESTURE(call)                             \
    NLockGuard guard(lock());                         \
    NResult status;                                   \
    NRef<RFBNetworkDest> dest = gestureDest(&status); \
    return dest ? dest->call : status

NResult RFBConnection::sendGestureStart(uint32_t subtype, uint16_t x, uint16_t y) {
    RFB_GESTURE(sendAppleGestureStart(subtype, x, y));
}

NResult RFBConnection::sendGestureLookup(uint16_t x, uint16_t y) {
    RFB_GESTURE(sendAppleGestureLookup(x, y));
}

NResult RFBConnection::sendGestureMagnify(double zoom, uint16_t x, uint16_t y) {
    RFB_GESTURE(sendAppleGestureMagnify(zoom, x, y));
}

NResult RFBConnection::sendGesturePageSwipe(uint32_t a, uint32_t b, const std::array<float, 6>& values,
                                            uint32_t c, uint32_t d, uint16_t x, uint16_t y) {
    RFB_GESTURE(sendAppleGesturePageSwipe(a, b, values, c, d, x, y));
}

NResult RFBConnection::sendGestureRotation(double rotation, uint16_t x, uint16_t y) {
    RFB_GESTURE(sendAppleGestureRotation(rotation, x, y));
}

NResult RFBConnection::sendGestureScroll(float a, float b, const std::array<uint32_t, 4>& values, uint16_t c,
                                         uint16_t d) {
    RFB_GESTURE(sendAppleGestureScroll(a, b, values, c, d));
}

NResult RFBConnection::sendGestureEvent(uint16_t a, uint16_t b, uint16_t c,
                                        const std::array<uint32_t, 10>& values, uint16_t d, uint16_t e) {
    RFB_GESTURE(sendAppleGestureEvent(a, b, c, values, d, e));
}

NResult RFBConnection::sendGestureSmartMagnify(uint16_t x, uint16_t y) {
    RFB_GESTURE(sendAppleGestureSmartMagnify(x, y));
}

NResult RFBConnection::sendGestureEnd(uint32_t subtype, uint16_t x, uint16_t y) {
    RFB_GESTURE(sendAppleGestureEnd(subtype, x, y));
}

#undef RFB_GESTURE

// ---- drag and drop ----

bool RFBConnection::draggingAvailable() {
    return rfbSettings_ && rfbSettings_->isDraggingAvailable() && drag_ && dest_;
}

NResult RFBConnection::startDrag() {
    NLockGuard guard(lock());
    if (reconnecting_) return NResultRFBReconnectingInput;
    if (!draggingAvailable()) return NResultOK;
    const uint32_t id = drag_->startDragSession();
    NRef<RFBNetworkDest> dest = dest_;
    RFBUnlocked unlocked(lock());
    return dest->sendAppleDragEvent(id);
}

// The drag state's clipboard (the local content dropped onto the remote screen) as Apple scrap data.
NResult RFBConnection::dropClipboard() {
    NLockGuard guard(lock());
    if (reconnecting_) return NResultRFBReconnectingInput;
    if (!draggingAvailable()) return NResultFail;
    const uint32_t id = drag_->startDropSession();
    NRef<QDClipboard> content = drag_->clipboard();
    NRef<NMutableData> scrap = content ? content->appleScrapData() : nullptr;
    NRef<RFBNetworkDest> dest = dest_;
    RFBUnlocked unlocked(lock());
    return dest->sendAppleDropEvent(id, scrap.get());
}

NResult RFBConnection::endDrop() {
    NLockGuard guard(lock());
    if (reconnecting_) return NResultRFBReconnectingInput;
    if (!draggingAvailable()) return NResultOK;
    const uint32_t id = drag_->sessionID();
    NRef<RFBNetworkDest> dest = dest_;
    RFBUnlocked unlocked(lock());
    return dest->sendAppleDropEvent(id, nullptr);
}

// The server's reply to a drag: taken while the drag session is open, then the owner hears of it.
void RFBConnection::rfbClientDidReceiveDragEvent(RFBClient*, uint32_t sessionId, NData* data) {
    NLockGuard guard(lock());
    if (cancelled() || !drag_) return;
    if (drag_->processServerReply(sessionId, data).failed()) {
        nlog(kRFBConnTag, this, kNLogLevelDebug, "drag reply outside a drag session, dropped");
        return;
    }
    dragEventCallbacks().perform(connectionRef(), drag_);
}
