#include "keyboard/QDKeyboardManagerPosix.h"

#include <algorithm>

#include "foundation/core/NLog.h"
#include "foundation/text/NString.h"
#include "keyboard/QDKeymap.h"
#include "keyboard/QDKeysyms.h"

namespace {

constexpr char kQDKeyboardManagerPosixTag[] = "KeyboardManager";

constexpr uint16_t kQDKeyboardManagerPosixAltGrScancode = 0x21D;
constexpr uint16_t kQDKeyboardManagerPosixExtended = 0x100;

bool qdkeyboardManagerPosixIsHighSurrogate(uint16_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool qdkeyboardManagerPosixIsLowSurrogate(uint16_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

const char* qdkeyboardManagerPosixDownText(bool down) {
    return down ? "down" : "up";
}

}  // namespace

NObject* QDKeyboardManagerPosix::create() {
    return new QDKeyboardManagerPosix();
}

QDKeyboardManagerPosix::QDKeyboardManagerPosix() : pressedModifiers_(NMutableArray::array()) {
    nlog(kQDKeyboardManagerPosixTag, this, kNLogLevelDebug, "ctor.");
}

QDKeyboardManagerPosix::~QDKeyboardManagerPosix() {
    nlog(kQDKeyboardManagerPosixTag, this, kNLogLevelDebug, "dtor.");
    removeHook();
}

void* QDKeyboardManagerPosix::cast(const char* token) {
    N_CAST_AS(QDKeyboardManagerPosix)
    return QDKeyboardManager::cast(token);
}

NString* QDKeyboardManagerPosix::modifierNameForVirtualKey(uint16_t virtualKey) {
    switch (virtualKey) {
        case kNVKShift:
        case kNVKLShift:
            return NSTR("modifier_shift");
        case kNVKRShift:
            return NSTR("modifier_shift_right");
        case kNVKControl:
        case kNVKLControl:
            return NSTR("modifier_ctrl");
        case kNVKRControl:
            return NSTR("modifier_ctrl_right");
        case kNVKMenu:
        case kNVKLMenu:
            return NSTR("modifier_alt");
        case kNVKRMenu:
            return NSTR("modifier_alt_right");
        case kNVKLWin:
            return NSTR("modifier_win");
        case kNVKRWin:
            return NSTR("modifier_win_right");
        default:
            return nullptr;
    }
}

// Space is not among them here: its key event reaches the window as typed text, on the same road as
// the letters around it.
bool QDKeyboardManagerPosix::isSpecialKeysym(uint16_t keysym) {
    switch (keysym) {
        case kXK_BackSpace:
        case kXK_Tab:
        case kXK_Clear:
        case kXK_Return:
        case kXK_Pause:
        case kXK_Scroll_Lock:
        case kXK_Escape:
        case kXK_Print:
        case kXK_Insert:
        case kXK_Help:
        case kXK_Num_Lock:
        case kXK_KP_Enter:
        case kXK_KP_Insert:
        case kXK_KP_Delete:
        case kXK_Delete:
            return true;
        default:
            break;
    }
    // Home to Begin, the keypad's Home to End (not KP_Begin), F1 to F24.
    return (keysym >= kXK_Home && keysym <= kXK_Begin) || (keysym >= kXK_KP_Home && keysym <= kXK_KP_End) ||
           (keysym >= kXK_F1 && keysym <= kXK_F24);
}

void QDKeyboardManagerPosix::setHook(NKeyboardHook* hook) {
    removeHook();
    hook_ = NRef<NKeyboardHook>(hook);
}

void QDKeyboardManagerPosix::setRelay(MQDKeyboardRelay* relay) {
    relay_ = NRef<MQDKeyboardRelay>(relay);
}

bool QDKeyboardManagerPosix::isModifierPressed(const char* name) {
    return pressedModifiers_->containsObject(NString::stringWithUTF8String(name).get());
}

// ---- lock ----

bool QDKeyboardManagerPosix::isLocked() {
    if (!locked_) return false;
    if (!windowToCheck_) return true;
    uint64_t foreground = hook_ ? hook_->foregroundWindow() : 0;
    nlog(kQDKeyboardManagerPosixTag, this, kNLogLevelDebug, "foreground window [%p].",
         reinterpret_cast<void*>(static_cast<uintptr_t>(foreground)));
    if (foreground != windowToCheck_) return false;
    nlog(kQDKeyboardManagerPosixTag, this, kNLogLevelDebug, "disable foreground window checking.");
    windowToCheck_ = 0;
    return true;
}

void QDKeyboardManagerPosix::setLocked(bool lock) {
    if (lock != locked_) {
        nlog(kQDKeyboardManagerPosixTag, this, kNLogLevelDebug, "lock requested [%d].", lock ? 1 : 0);
        locked_ = lock;
        if (!lock) {
            localKeys_.clear();
            windowToCheck_ = 0;
        }
    } else if (!lock) {
        windowToCheck_ = 0;
    }
    updateGrab();
}

void QDKeyboardManagerPosix::setActiveWindowToCheck(uint64_t window) {
    nlog(kQDKeyboardManagerPosixTag, this, kNLogLevelDebug, "setting active window to check to [%p].",
         reinterpret_cast<void*>(static_cast<uintptr_t>(window)));
    windowToCheck_ = window;
    updateGrab();
}

void QDKeyboardManagerPosix::focusChanged(bool focused) {
    focused_ = focused;
    updateGrab();
}

void QDKeyboardManagerPosix::updateGrab() {
    if (!hook_ || !hookInstalled_) return;
    bool wanted = focused_ && isLocked() && !isLocalModifierHeld();
    if (wanted != hook_->isGrabbed()) (void)hook_->setGrabbed(wanted);  // a refused grab is retried later
}

// ---- hook ----

bool QDKeyboardManagerPosix::hookTrampoline(void* context, const NKeyboardHookEvent& event) {
    return static_cast<QDKeyboardManagerPosix*>(context)->keyboardHookProc(event);
}

void QDKeyboardManagerPosix::focusTrampoline(void* context, bool focused) {
    static_cast<QDKeyboardManagerPosix*>(context)->focusChanged(focused);
}

void QDKeyboardManagerPosix::installHook() {
    nlog(kQDKeyboardManagerPosixTag, this, kNLogLevelDebug, "installing hook.");
    if (hookInstalled_) return;
    if (!hook_) hook_ = NKeyboardHook::create();
    if (hook_ && hook_->install(&hookTrampoline, &focusTrampoline, this)) hookInstalled_ = true;
    pressedModifiers_->removeAllObjects();
    localKeys_.clear();
    if (!hook_) return;
    focused_ = hook_->hasKeyboardFocus();
    bool leftCtrl = hook_->isKeyDown(kNVKLControl);
    bool rightCtrl = hook_->isKeyDown(kNVKRControl);
    bool leftAlt = hook_->isKeyDown(kNVKLMenu);
    bool rightAlt = hook_->isKeyDown(kNVKRMenu);
    bool leftWin = hook_->isKeyDown(kNVKLWin);
    bool rightWin = hook_->isKeyDown(kNVKRWin);
    if (leftCtrl) modifierChangedState(kNVKLControl, true);
    if (rightCtrl) modifierChangedState(kNVKRControl, true);
    if (leftAlt) modifierChangedState(kNVKLMenu, true);
    if (rightAlt) {
        if (!leftCtrl && !rightCtrl) modifierChangedState(kNVKLControl, true);  // the AltGr pairing
        modifierChangedState(kNVKRMenu, true);
    }
    if (leftWin) modifierChangedState(kNVKLWin, true);
    if (rightWin) modifierChangedState(kNVKRWin, true);
    capsLockActive_ = hook_->isCapsLockOn();
    nlog(kQDKeyboardManagerPosixTag, this, kNLogLevelDebug, "caps lock init state: [%d].",
         capsLockActive_ ? 1 : 0);
    updateGrab();
}

void QDKeyboardManagerPosix::removeHook() {
    if (!hookInstalled_) return;
    nlog(kQDKeyboardManagerPosixTag, this, kNLogLevelDebug, "removing hook.");
    hook_->remove();  // also releases the grab
    hookInstalled_ = false;
    lastModifierDown_ = false;
}

bool QDKeyboardManagerPosix::isRaw() {
    return relay_ && relay_->isRawKeyboardMode();
}

bool QDKeyboardManagerPosix::isLocalModifier(NString* name) {
    return name && relay_ && relay_->isLocalModifier(name);
}

bool QDKeyboardManagerPosix::containsLocalKey(uint16_t virtualKey) const {
    return std::find(localKeys_.begin(), localKeys_.end(), virtualKey) != localKeys_.end();
}

void QDKeyboardManagerPosix::addLocalKey(uint16_t virtualKey) {
    if (!containsLocalKey(virtualKey)) localKeys_.push_back(virtualKey);
}

bool QDKeyboardManagerPosix::removeLocalKey(uint16_t virtualKey) {
    auto found = std::find(localKeys_.begin(), localKeys_.end(), virtualKey);
    if (found == localKeys_.end()) return false;
    localKeys_.erase(found);
    return true;
}

bool QDKeyboardManagerPosix::isLocalModifierHeld() {
    for (uint32_t key : localKeys_) {
        NString* name = modifierNameForVirtualKey(static_cast<uint16_t>(key));
        if (name && isLocalModifier(name)) return true;
    }
    return false;
}

// While a local modifier is held the grab is released, so its release may go to another program
// (one whose passive grab fired on a shortcut made with it): a modifier the platform no longer
// reports as held is forgotten, so that the grab is taken again.
void QDKeyboardManagerPosix::forgetReleasedLocalKeys(uint16_t except) {
    if (!hook_ || localKeys_.empty()) return;
    localKeys_.erase(std::remove_if(localKeys_.begin(), localKeys_.end(),
                                    [&](uint32_t key) {
                                        uint16_t vk = static_cast<uint16_t>(key);
                                        return vk != except && modifierNameForVirtualKey(vk) &&
                                               vk != kNVKShift && vk != kNVKControl && vk != kNVKMenu &&
                                               !hook_->isKeyDown(vk);
                                    }),
                     localKeys_.end());
}

bool QDKeyboardManagerPosix::keyboardHookProc(const NKeyboardHookEvent& event) {
    bool swallow = false;
    const uint16_t vk = event.virtualKey;
    const bool down = event.down;
    forgetReleasedLocalKeys(vk);
    const uint16_t extendedScancode = event.scancode | (event.extended ? kQDKeyboardManagerPosixExtended : 0);
    const bool locked = isLocked();
    const bool raw = isRaw();
    NString* modifierName = modifierNameForVirtualKey(vk);
    const bool isModifier = modifierName != nullptr;

    [&] {
        if (vk == kNVKPacket) {
            nlog(kQDKeyboardManagerPosixTag, nullptr, kNLogLevelDebug,
                 "[%s] received VK_PACKET, translating to system.", qdkeyboardManagerPosixDownText(down));
            return;
        }
        nlog(
            kQDKeyboardManagerPosixTag, nullptr, kNLogLevelDebug,
            "[%s][%s] vk <REDACTED>, scan <REDACTED>, extscan <REDACTED>, flags 0x%x (extended %d), dead %d, "
            "modifier %d.",
            locked ? "locked" : "unlocked", qdkeyboardManagerPosixDownText(down), event.extended ? 1u : 0u,
            event.extended ? 1 : 0, event.dead ? 1 : 0, isModifier ? 1 : 0);
        if (vk == kNVKLControl && extendedScancode == kQDKeyboardManagerPosixAltGrScancode && !raw) {
            nlog(kQDKeyboardManagerPosixTag, nullptr, kNLogLevelDebug, "skipping [altgr] ctrl event.");
            return;
        }
        if (isLocalModifierHeld()) {
            nlog(kQDKeyboardManagerPosixTag, nullptr, kNLogLevelDebug, "local modifier is pressed.");
            if (down) {
                addLocalKey(vk);
                nlog(kQDKeyboardManagerPosixTag, nullptr, kNLogLevelDebug, "passing key event.");
                return;
            }
            if (removeLocalKey(vk)) {
                nlog(kQDKeyboardManagerPosixTag, nullptr, kNLogLevelDebug, "passing key event.");
                return;
            }
        } else {
            if (!down && removeLocalKey(vk)) {
                nlog(kQDKeyboardManagerPosixTag, nullptr, kNLogLevelDebug, "passing key event.");
                return;
            }
            if (isModifier && isLocalModifier(modifierName)) {
                nlog(kQDKeyboardManagerPosixTag, nullptr, kNLogLevelDebug, "[%s] is local modifier, %s.",
                     modifierName->UTF8String(), qdkeyboardManagerPosixDownText(down));
                if (down) addLocalKey(vk);
                nlog(kQDKeyboardManagerPosixTag, nullptr, kNLogLevelDebug, "passing key event.");
                return;
            }
        }

        uint16_t keysym = 0;
        if (!QDKeymap::keysymForScancode(extendedScancode, vk, &keysym).isOK()) {
            keysym = vk == kNVKReturn ? kXK_Return : 0;
        }
        const bool ctrl = isModifierPressed("modifier_ctrl") || isModifierPressed("modifier_ctrl_right");
        const bool alt = isModifierPressed("modifier_alt") || isModifierPressed("modifier_alt_right");
        const bool win = isModifierPressed("modifier_win") || isModifierPressed("modifier_win_right");

        if (locked && !isModifier && down) {
            const bool shift =
                isModifierPressed("modifier_shift") || isModifierPressed("modifier_shift_right");
            if ((ctrl || alt || win || shift) && relay_ && relay_->relayKeyEvent(keysym)) {
                nlog(kQDKeyboardManagerPosixTag, nullptr, kNLogLevelDebug, "keysym is mapped, skipping.");
                swallow = true;
                return;
            }
        }
        if (event.dead && !raw) {
            nlog(kQDKeyboardManagerPosixTag, nullptr, kNLogLevelDebug, "sending dead char to system.");
            return;
        }
        if (vk == kNVKCapital) {
            capsLockChanged(down, event.capsLockOn);
            return;
        }
        if (isModifier) {
            modifierChangedState(vk, down);
            swallow = locked && down && vk != kNVKShift && vk != kNVKLShift && vk != kNVKRShift;
            return;
        }
        if (!locked) return;
        if (raw || ctrl || alt || win || isSpecialKeysym(keysym)) {
            sendKeysym(keysym, down);
            swallow = true;
        }
    }();
    updateGrab();
    return swallow;
}

void QDKeyboardManagerPosix::sendKeysym(uint16_t keysym, bool down) {
    nlog(kQDKeyboardManagerPosixTag, this, kNLogLevelDebug, "key %s: xkeysym <REDACTED>, dead %d.",
         qdkeyboardManagerPosixDownText(down), 0);
    if (relay_) relay_->relayXKeysym(keysym, down);
}

void QDKeyboardManagerPosix::modifierChangedState(uint16_t virtualKey, bool down) {
    nlog(kQDKeyboardManagerPosixTag, this, kNLogLevelDebug, "modifier [%lu] changed state to [%d].",
         static_cast<unsigned long>(virtualKey), down ? 1 : 0);
    if (virtualKey == lastModifierKey_ && down == lastModifierDown_) return;
    lastModifierKey_ = virtualKey;
    lastModifierDown_ = down;
    NString* name = modifierNameForVirtualKey(virtualKey);
    if (!name) return;
    nlog(kQDKeyboardManagerPosixTag, this, kNLogLevelDebug, "modifier [%lu] is [%s].",
         static_cast<unsigned long>(virtualKey), name->UTF8String());
    if (down) {
        if (!pressedModifiers_->containsObject(name)) pressedModifiers_->addObject(name);
    } else {
        pressedModifiers_->removeObject(name);
    }
    if (relay_) relay_->modifierStateChanged(name, down);
}

// The platform reports the toggle before the event (like the Windows hook), so a press flips it.
void QDKeyboardManagerPosix::capsLockChanged(bool pressed, bool toggleBefore) {
    if (pressed) capsLockActive_ = !toggleBefore;
    nlog(kQDKeyboardManagerPosixTag, this, kNLogLevelDebug,
         "caps lock state changed to: pressed [%d], active [%d].", pressed ? 1 : 0, capsLockActive_ ? 1 : 0);
    if (relay_) relay_->releaseCapsLockOnAllConnections(QDCapsLockChange::key(pressed, capsLockActive_));
}

// ---- typed characters ----

bool QDKeyboardManagerPosix::handleCharMessage(uint32_t message, uint64_t wParam, int64_t lParam) {
    (void)lParam;
    if (!locked_) return false;
    if (isRaw()) {
        nlog(kQDKeyboardManagerPosixTag, this, kNLogLevelDebug, "raw mode, skipping char messages.");
        return false;
    }
    if (message != kQDKeyboardCharMessage) return false;
    nlog(kQDKeyboardManagerPosixTag, this, kNLogLevelDebug, "WM_CHAR [<REDACTED>].");
    const uint16_t unit = static_cast<uint16_t>(wParam & 0xFFFF);
    if (!qdkeyboardManagerPosixIsHighSurrogate(unit) && !qdkeyboardManagerPosixIsLowSurrogate(unit)) {
        nlog(kQDKeyboardManagerPosixTag, this, kNLogLevelDebug, "simple char.");
        pendingHighSurrogate_ = 0;
        const char16_t one[] = {static_cast<char16_t>(unit)};
        sendUnits(one, 1);
        return true;
    }
    if (pendingHighSurrogate_) {
        nlog(kQDKeyboardManagerPosixTag, this, kNLogLevelDebug, "have stored high ch.");
        if (qdkeyboardManagerPosixIsLowSurrogate(unit)) {
            nlog(kQDKeyboardManagerPosixTag, this, kNLogLevelDebug, "low surrogate.");
            const char16_t pair[] = {static_cast<char16_t>(pendingHighSurrogate_),
                                     static_cast<char16_t>(unit)};
            pendingHighSurrogate_ = 0;  // a pair is sent once; a stray low half later is not joined to it
            sendUnits(pair, 2);
            return true;
        }
        nlog(kQDKeyboardManagerPosixTag, this, kNLogLevelDebug, "high surrogate.");
        pendingHighSurrogate_ = unit;
        return true;
    }
    if (qdkeyboardManagerPosixIsHighSurrogate(unit)) {
        nlog(kQDKeyboardManagerPosixTag, this, kNLogLevelDebug, "have no stored ch, high surrogate.");
        pendingHighSurrogate_ = unit;
        return true;
    }
    nlog(kQDKeyboardManagerPosixTag, this, kNLogLevelDebug, "bad case, high [%d], low [%d].", 0, 1);
    return false;
}

void QDKeyboardManagerPosix::sendUnits(const char16_t* units, uint64_t count) {
    NRef<NString> text = NString::stringWithCharacters(units, count);
    if (text && text->length() > 0 && relay_) relay_->relayUnicodeString(text.get());
}
