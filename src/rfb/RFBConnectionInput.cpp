// Keys, pointer and scroll events of the owner, written through the session's writer under the
// session lock. While no connection is up (between attempts of a reconnect) they fail with
// NResultRFBReconnectingInput. Keysyms follow the server's kind: the grave and currency keys are
// exchanged on ISO keyboards, Apple servers take Help for Insert and Begin for Home, UltraVNC servers
// the unshifted character of the key, and Unicode-mode servers the keysym of the typed character.
// After the Apple authentication keys travel encrypted, with Mac key codes where the keysym has one
// (and pointer events too after the types that encrypt them). Pointer positions are clipped to the
// desktop; Apple servers have the middle and right buttons exchanged. Precise (trackpad) scrolling
// gathers deltas into wheel steps of kPreciseStep. Typed text goes as keysyms, as key strokes of the
// layout for a character without one, or to an Apple server pasted through its clipboard.
#include "connection/QDMacKeyCodes.h"
#include "foundation/containers/NArray.h"
#include "foundation/core/NClock.h"
#include "foundation/core/NLog.h"
#include "foundation/text/NString.h"
#include "foundation/time/NDate.h"
#include "keyboard/QDKeymap.h"
#include "keyboard/QDKeysyms.h"
#include "renderer_api/MQDPRenderer.h"
#include "rfb/RFBClient.h"
#include "rfb/RFBClipboard.h"
#include "rfb/RFBConnection.h"
#include "rfb/RFBConnectionPrivate.h"
#include "rfb/RFBNetworkDest.h"
#include "security/NAESCryptor.h"
#include "settings/RFBSettings.h"

namespace {

constexpr int32_t kMaxCoordinate = 0xFFFF;
constexpr uint8_t kWheelUp = 0x08;
constexpr uint8_t kWheelDown = 0x10;
constexpr uint8_t kButtonMiddle = 0x02;
constexpr uint8_t kButtonRight = 0x04;
constexpr float kPreciseStep = 10.0f;
constexpr uint32_t kFirstNonASCII = 128;
// The keyboard type of Apple key events that carry a Mac key code.
constexpr uint16_t kMacKeyboardType = 44;
constexpr double kMicroseconds = 1e6;

int32_t clampTo(int32_t value, int64_t limit) {
    if (limit <= 0) limit = kMaxCoordinate + 1;
    if (value < 0) return 0;
    return value >= limit ? int32_t(limit - 1) : value;
}

}  // namespace

// Sending needs a running connection; the time of the user's last action is kept either way.
NResult RFBConnection::inputAllowed() {
    lastInputTime_ = NClock::monotonicMicroseconds();
    if (cancelled()) return NResultCancelled;
    if (reconnecting_ || threadState_ != kRFBThreadRunning || !dest_ || !client_)
        return NResultRFBReconnectingInput;
    return NResultOK;
}

// Microseconds since the previous encrypted input event (keys and pointer share the clock).
uint32_t RFBConnection::encryptedInputElapsed() {
    const double now = NDate::timeIntervalSinceReferenceDate();
    const uint32_t elapsed = uint32_t(uint64_t((now - lastEncryptedInputTime_) * kMicroseconds));
    lastEncryptedInputTime_ = now;
    return elapsed;
}

NResult RFBConnection::sendKeyCode(uint32_t keysym, bool down, uint16_t keyboardType, uint16_t keyCode) {
    NLockGuard guard(lock());
    NResult r = inputAllowed();
    if (r.failed()) return r;
    if (!sendsKeysEncrypted()) {
        nlog(kRFBConnTag, this, kNLogLevelDebug, "Sending plain key <REDACTED>, %s.", down ? "down" : "up");
        return dest_->sendKeyEvent(down, keysym);
    }
    const uint32_t elapsed = encryptedInputElapsed();
    if (keyboardType == 0) {
        uint16_t macKey = 0;
        if (macVirtualKeyForXKeysym(keysym, &macKey).failed()) {
            nlog(kRFBConnTag, this, kNLogLevelDebug,
                 "failed to convert xKeysym [<REDACTED>] to mac virtual key code");
        } else {
            keyCode = macKey;
            keyboardType = kMacKeyboardType;
        }
    }
    NRef<NAESCryptorECB> cryptor = client_->ecbCryptor();
    if (!cryptor) return NResultFail;
    nlog(kRFBConnTag, this, kNLogLevelDebug,
         "Sending encrypted key <REDACTED>, %s, td %d, kbd %d, keyCode <REDACTED>.", down ? "down" : "up",
         int32_t(elapsed), int(keyboardType));
    return dest_->sendAppleEncryptedKeyEvent(cryptor.get(), down, unshiftedKeysym(keysym), keyboardType,
                                             keyCode, elapsed);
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

NResult RFBConnection::sendXKeysym(uint32_t keysym, int32_t character, QDKeysymAction action) {
    const bool down = action.down;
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
        if (keysym == kXK_grave) {
            keysym = kXK_currency;
        } else if (keysym == kXK_currency) {
            keysym = kXK_grave;
        }
    }
    if (apple) {
        if (keysym == kXK_Insert) keysym = kXK_Help;
        if (keysym == kXK_Home) keysym = kXK_Begin;
        return sendKeyCode(keysym, down, 0, 0);
    }
    if (type && type->isEqual(kRFBServerTypeUltra)) {
        NLockGuard guard(lock());
        return sendKeyCode(unshiftedKeysym(keysym), down, 0, 0);
    }
    if (unicode && character > 0) {
        if (action.deadKey) return NResultOK;
        uint16_t fromCharacter = 0;
        if (!QDKeymap::keysymForUnicode(uint16_t(character), &fromCharacter).failed()) keysym = fromCharacter;
    }
    return sendKeyCode(keysym, down, 0, 0);
}

NResult RFBConnection::sendPointerEvent(int32_t buttons, int32_t x, int32_t y, bool) {
    NLockGuard guard(lock());
    NResult r = inputAllowed();
    if (r.failed()) return r;
    ignoreZeroCursor_ = false;
    NRef<MQDPRenderer> shown = renderer();
    NIntSize desktop = shown ? shown->frameBufferRect().size : frameBufferRect().size;
    x = clampTo(x, desktop.width);
    y = clampTo(y, desktop.height);
    lastButtonMask_ = uint8_t(buttons);
    pointer_ = NPoint{double(x), double(y)};
    uint8_t mask = uint8_t(buttons);
    if (rfbSettings_->isAppleServer()) {
        const uint8_t middle = mask & kButtonMiddle, right = mask & kButtonRight;
        mask = uint8_t((mask & ~(kButtonMiddle | kButtonRight)) | (middle ? kButtonRight : 0) |
                       (right ? kButtonMiddle : 0));
    }
    const int32_t type = rfbSettings_->securityType();
    if (type != kRFBSecurityAppleDH && type != kRFBSecurityApple32)
        return dest_->sendPointerEvent(mask, uint16_t(x), uint16_t(y));
    const uint32_t elapsed = encryptedInputElapsed();
    NRef<NAESCryptorECB> cryptor = client_->ecbCryptor();
    if (!cryptor) return NResultFail;
    return dest_->sendAppleEncryptedPointerEvent(cryptor.get(), mask, uint16_t(x), uint16_t(y), elapsed);
}

// One wheel click: the wheel button pressed and released with the buttons held.
NResult RFBConnection::sendWheelClick(uint8_t held, uint8_t wheel, int32_t x, int32_t y) {
    NResult r = sendPointerEvent(int32_t(held | wheel), x, y, false);
    if (r.failed()) return r;
    return sendPointerEvent(held, x, y, false);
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

// Caps Lock. An Apple server sees the lock as a held key: it is pressed while the lock is on and
// released when it goes off, and a repeated report changes nothing. Other servers get the key as it is.
NResult RFBConnection::changeCapsLockState(QDCapsLockChange change) {
    NLockGuard guard(lock());
    if (reconnecting_) return NResultRFBReconnectingInput;
    if (!rfbSettings_ || !rfbSettings_->isAppleServer()) {
        setCapsLockState(change.active);
        return sendKeyCode(kQDKeysymCapsLock, change.down, 0, 0);
    }
    if (change.active == capsLockState()) return NResultOK;
    setCapsLockState(change.active);
    return sendKeyCode(kQDKeysymCapsLock, change.active, 0, 0);
}

// One character pressed and released as its keysym; without one, typed as key strokes of the layout.
NResult RFBConnection::typeCharacter(uint32_t character, NString* layout) {
    uint16_t keysym = 0;
    if (!QDKeymap::keysymForUnicode(uint16_t(character), &keysym).failed()) {
        NResult r = sendKeyCode(keysym, true, 0, 0);
        return r.failed() ? r : sendKeyCode(keysym, false, 0, 0);
    }
    NRef<QDKeymap> map = keymap();
    const char16_t unit = char16_t(character);
    NRef<NString> text = NString::stringWithCharacters(&unit, 1);
    NRef<NArray> strokes =
        map ? map->keystrokesForCharacter(text.get(), layout, kQDRemotePlatformOther) : nullptr;
    if (!strokes) return NResultOK;  // nothing types it here
    NRef<NMutableArray> chord = NMutableArray::arrayWithObject(strokes.get());
    return sendKeystrokes(chord.get());
}

// An Apple server: pasted through its clipboard (when the computer asks for that and no modifier is
// held), else typed as key strokes of the layout.
NResult RFBConnection::sendAppleString(NString* text, NString* layout) {
    NRef<NArray> held = pressedKeyModifiers();
    if (rfbSettings_->boolForKey(kRFBKeyAppleKeyboardModeSendClipboard) && (!held || held->count() == 0)) {
        NRef<RFBClipboard> clipboard = nnew<RFBClipboard>();
        NResult r = clipboard->setString(text);
        if (!r.failed()) r = sendAppleClipboard(clipboard.get(), false);
        if (r.failed()) return r;
        return sendShortcut(NSTR("paste"), layout);
    }
    NRef<QDKeymap> map = keymap();
    const int platform = isNonMacRemote() ? kQDRemotePlatformOther : kQDRemotePlatformMac;
    NRef<NMutableArray> strokes = map ? map->keystrokesForString(text, layout, platform) : nullptr;
    return strokes ? sendKeystrokes(strokes.get()) : NResultOK;
}

NResult RFBConnection::sendString(NString* text, NString* layout, uint32_t) {
    NLockGuard guard(lock());
    lastInputTime_ = NClock::monotonicMicroseconds();
    if (reconnecting_ || !rfbSettings_) return NResultRFBReconnectingInput;
    NRef<NString> chosen(layout);
    if (!chosen) chosen = rfbSettings_->stringForKey(NSTR("serverKeyboardLayout"));
    nlog(kRFBConnTag, this, kNLogLevelDebug, "sendString (len %d) [%N]", text ? int(text->length()) : 0,
         chosen.get());
    if (!text) return NResultOK;
    if (rfbSettings_->isAppleServer()) return sendAppleString(text, chosen.get());
    // A keysym names the character itself ("H", "!"), and a server types it whatever Shift the user
    // holds, so typed text goes as it was typed: the unshifted character of the key would arrive as
    // itself ("h", "1"). Only servers of the kind "ultra" take the unshifted character with the Shift
    // the user holds.
    NRef<NString> type = rfbSettings_->serverType();
    const bool ultra = type && type->isEqual(kRFBServerTypeUltra);
    for (uint64_t i = 0; i < text->length(); ++i) {
        uint32_t character = text->characterAtIndex(i);
        if (ultra) character = unshiftedKeysym(character);
        NResult r = typeCharacter(character, chosen.get());
        if (r.failed()) return r;
    }
    return NResultOK;
}
