// Keys and pointer events of the owner, written through the session's writer under the session lock.
// While no connection is up (between attempts of a reconnect) they fail with
// NResultRFBReconnectingInput; the Apple encrypted forms and text typing belong to the input layer.
#include "foundation/core/NClock.h"
#include "rfb/RFBConnection.h"
#include "rfb/RFBConnectionPrivate.h"
#include "rfb/RFBNetworkDest.h"

namespace {

constexpr int32_t kMaxCoordinate = 0xFFFF;
// Wheel buttons (4 up, 5 down, 6 left, 7 right) are pressed and released once per step.
constexpr uint8_t kWheelUp = 0x08;
constexpr uint8_t kWheelDown = 0x10;
constexpr uint8_t kWheelLeft = 0x20;
constexpr uint8_t kWheelRight = 0x40;

uint16_t clampCoordinate(int32_t value) {
    return uint16_t(value < 0 ? 0 : (value > kMaxCoordinate ? kMaxCoordinate : value));
}

}  // namespace

NResult RFBConnection::sendInput(bool pointer, uint32_t value, bool down, int32_t x, int32_t y) {
    NLockGuard guard(lock());
    if (cancelled()) return NResultCancelled;
    if (reconnecting_ || threadState_ != kRFBThreadRunning || !dest_) return NResultRFBReconnectingInput;
    lastInputTime_ = NClock::monotonicMicroseconds();
    if (!pointer) return dest_->sendKeyEvent(down, value);
    ignoreZeroCursor_ = false;
    lastButtonMask_ = uint8_t(value);
    return dest_->sendPointerEvent(uint8_t(value), clampCoordinate(x), clampCoordinate(y));
}

NResult RFBConnection::sendKeyCode(uint32_t keyCode, bool down, uint16_t, uint16_t) {
    return sendInput(false, keyCode, down, 0, 0);
}

NResult RFBConnection::sendXKeysym(uint32_t keysym, int32_t, bool down, bool) {
    return sendInput(false, keysym, down, 0, 0);
}

NResult RFBConnection::sendPointerEvent(int32_t buttons, int32_t x, int32_t y, bool) {
    return sendInput(true, uint32_t(buttons), false, x, y);
}

NResult RFBConnection::sendScrollEvent(int32_t x, int32_t y, float deltaX, float deltaY, bool) {
    uint8_t wheel = 0;
    if (deltaY > 0) wheel = kWheelUp;
    if (deltaY < 0) wheel = kWheelDown;
    if (deltaX > 0) wheel = kWheelLeft;
    if (deltaX < 0) wheel = kWheelRight;
    if (!wheel) return NResultOK;
    uint8_t held;
    {
        NLockGuard guard(lock());
        held = lastButtonMask_;
    }
    NResult r = sendInput(true, uint32_t(held | wheel), false, x, y);
    if (r.failed()) return r;
    return sendInput(true, held, false, x, y);
}

// Typing text needs the keyboard layout tables of the input layer.
NResult RFBConnection::sendString(NString*, NString*, uint32_t) {
    return NResultNotImplemented;
}
