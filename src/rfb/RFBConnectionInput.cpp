// Keys, pointer and scroll events of the owner, written through the session's writer under the
// session lock. While no connection is up (between attempts of a reconnect) they fail with
// NResultRFBReconnectingInput. Keysyms follow the server's kind: the grave and currency keys are
// exchanged on ISO keyboards, Apple servers take Help for Insert and Begin for Home, UltraVNC servers
// the unshifted character of the key, and Unicode-mode servers the keysym of the typed character.
// Pointer positions are clipped to the desktop; Apple servers have the middle and right buttons
// exchanged. Precise (trackpad) scrolling gathers deltas into wheel steps of kPreciseStep.
#include "connection/MQDPRenderer.h"
#include "foundation/core/NClock.h"
#include "foundation/core/NLog.h"
#include "foundation/text/NString.h"
#include "keyboard/QDKeymap.h"
#include "rfb/RFBConnection.h"
#include "rfb/RFBConnectionPrivate.h"
#include "rfb/RFBNetworkDest.h"
#include "settings/RFBSettings.h"

namespace {

constexpr int32_t kMaxCoordinate = 0xFFFF;
constexpr uint8_t kWheelUp = 0x08;
constexpr uint8_t kWheelDown = 0x10;
constexpr uint8_t kButtonMiddle = 0x02;
constexpr uint8_t kButtonRight = 0x04;
constexpr float kPreciseStep = 10.0f;
constexpr uint32_t kFirstNonASCII = 128;
enum : uint32_t {
    kKeysymGrave = 0x60,
    kKeysymCurrency = 0xA4,
    kKeysymInsert = 0xFF63,
    kKeysymHelp = 0xFF6A,
    kKeysymHome = 0xFF50,
    kKeysymBegin = 0xFF58,
};

int32_t clampTo(int32_t value, int64_t limit) {
    if (limit <= 0) limit = kMaxCoordinate + 1;
    if (value < 0) return 0;
    return value >= limit ? int32_t(limit - 1) : value;
}

}  // namespace

NResult RFBConnection::sendInput(bool pointer, uint32_t value, bool down, int32_t x, int32_t y) {
    NLockGuard guard(lock());
    if (cancelled()) return NResultCancelled;
    if (reconnecting_ || threadState_ != kRFBThreadRunning || !dest_) return NResultRFBReconnectingInput;
    lastInputTime_ = NClock::monotonicMicroseconds();
    if (!pointer) {
        nlog(kRFBConnTag, this, kNLogLevelDebug, "Sending plain key <REDACTED>, %s.", down ? "down" : "up");
        return dest_->sendKeyEvent(down, value);
    }
    ignoreZeroCursor_ = false;
    NRef<MQDPRenderer> shown = renderer();
    NIntSize desktop = shown ? shown->frameBufferRect().size : frameBufferRect().size;
    x = clampTo(x, desktop.width);
    y = clampTo(y, desktop.height);
    lastButtonMask_ = uint8_t(value);
    pointer_ = NPoint{double(x), double(y)};
    uint8_t mask = uint8_t(value);
    if (rfbSettings_->isAppleServer()) {
        const uint8_t middle = mask & kButtonMiddle, right = mask & kButtonRight;
        mask = uint8_t((mask & ~(kButtonMiddle | kButtonRight)) | (middle ? kButtonRight : 0) |
                       (right ? kButtonMiddle : 0));
    }
    return dest_->sendPointerEvent(mask, uint16_t(x), uint16_t(y));
}

NResult RFBConnection::sendKeyCode(uint32_t keyCode, bool down, uint16_t, uint16_t) {
    return sendInput(false, keyCode, down, 0, 0);
}

// With Shift held, an ASCII character becomes the unshifted character of its key on a US keyboard.
uint32_t RFBConnection::unshiftedKeysym(uint32_t keysym) {
    if (keysym >= kFirstNonASCII) return keysym;
    if (!isModifierPressed(NSTR("modifier_shift")) && !isModifierPressed(NSTR("modifier_shift_right")))
        return keysym;
    uint16_t unshifted = 0;
    if (QDKeymap::unshiftedCharacterUS(uint16_t(keysym), &unshifted).failed()) return keysym;
    return unshifted;
}

bool RFBConnection::isUnicodeKeyboardMode() {
    NRef<NString> type = rfbSettings_->serverType();
    if (type && (type->isEqual(kRFBServerTypeX11vnc) || type->isEqual(kRFBServerTypeRealVNC))) return true;
    NRef<NObject> mode = rfbSettings_->objectForKey(kRFBKeyVNCKeyboardMode);
    NString* text = mode ? ncast<NString>(mode.get()) : nullptr;
    return text && text->isEqual(kRFBVNCKeyboardModeUnicode);
}

NResult RFBConnection::sendXKeysym(uint32_t keysym, int32_t character, bool down, bool deadKey) {
    NRef<NString> type;
    bool apple, unicode;
    {
        NLockGuard guard(lock());
        if (reconnecting_) return NResultRFBReconnectingInput;
        if (!rfbSettings_) return NResultRFBReconnectingInput;
        apple = rfbSettings_->isAppleServer();
        unicode = isUnicodeKeyboardMode();
        type = rfbSettings_->serverType();
    }
    if (!isANSIKeyboard()) {
        if (keysym == kKeysymGrave) {
            keysym = kKeysymCurrency;
        } else if (keysym == kKeysymCurrency) {
            keysym = kKeysymGrave;
        }
    }
    if (apple) {
        if (keysym == kKeysymInsert) keysym = kKeysymHelp;
        if (keysym == kKeysymHome) keysym = kKeysymBegin;
        return sendKeyCode(keysym, down, 0, 0);
    }
    if (type && type->isEqual(kRFBServerTypeUltra)) {
        NLockGuard guard(lock());
        return sendKeyCode(unshiftedKeysym(keysym), down, 0, 0);
    }
    if (unicode && character > 0) {
        if (deadKey) return NResultOK;
        uint16_t fromCharacter = 0;
        if (!QDKeymap::keysymForUnicode(uint16_t(character), &fromCharacter).failed()) keysym = fromCharacter;
    }
    return sendKeyCode(keysym, down, 0, 0);
}

NResult RFBConnection::sendPointerEvent(int32_t buttons, int32_t x, int32_t y, bool) {
    return sendInput(true, uint32_t(buttons), false, x, y);
}

// One wheel click: the wheel button pressed and released with the buttons held.
NResult RFBConnection::sendWheelClick(uint8_t held, uint8_t wheel, int32_t x, int32_t y) {
    NResult r = sendInput(true, uint32_t(held | wheel), false, x, y);
    if (r.failed()) return r;
    return sendInput(true, held, false, x, y);
}

NResult RFBConnection::sendScrollEvent(int32_t x, int32_t y, float, float deltaY, bool precise) {
    uint8_t held;
    int64_t steps;
    {
        NLockGuard guard(lock());
        if (reconnecting_) return NResultRFBReconnectingInput;
        lastInputTime_ = NClock::monotonicMicroseconds();
        held = lastButtonMask_;
        if (!precise) {
            uint8_t wheel = deltaY > 0 ? kWheelUp : (deltaY < 0 ? kWheelDown : 0);
            return sendWheelClick(held, wheel, x, y);
        }
        float gathered = deltaY + wheelResidual_;
        steps = int64_t(gathered / kPreciseStep);
        wheelResidual_ = gathered - float(steps) * kPreciseStep;
    }
    const uint8_t wheel = steps > 0 ? kWheelUp : kWheelDown;
    for (int64_t i = 0; i < (steps < 0 ? -steps : steps); ++i) {
        NResult r = sendWheelClick(held, wheel, x, y);
        if (r.failed()) return r;
    }
    return NResultOK;
}

// Text typed as keysyms: each character with a keysym is pressed and released; characters without
// one are skipped. Apple servers type through their own key codes, which this session does not have.
NResult RFBConnection::sendString(NString* text, NString* layout, uint32_t) {
    bool unicode;
    {
        NLockGuard guard(lock());
        if (reconnecting_ || !rfbSettings_) return NResultRFBReconnectingInput;
        lastInputTime_ = NClock::monotonicMicroseconds();
        nlog(kRFBConnTag, this, kNLogLevelDebug, "sendString (len %d) [%N]", text ? int(text->length()) : 0,
             layout);
        if (rfbSettings_->isAppleServer()) return NResultNotImplemented;
        unicode = isUnicodeKeyboardMode();
    }
    uint64_t length = text ? text->length() : 0;
    for (uint64_t i = 0; i < length; ++i) {
        uint32_t character = text->characterAtIndex(i);
        if (!unicode) {
            NLockGuard guard(lock());
            character = unshiftedKeysym(character);
        }
        uint16_t keysym = 0;
        if (QDKeymap::keysymForUnicode(uint16_t(character), &keysym).failed()) continue;
        NResult r = sendKeyCode(keysym, true, 0, 0);
        if (!r.failed()) r = sendKeyCode(keysym, false, 0, 0);
        if (r.failed()) return r;
    }
    return NResultOK;
}
