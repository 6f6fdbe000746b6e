// The keyboard operations every session shares: modifier synchronisation, key strokes, Android
// keys, caps lock, and the dock bounce.
#include "connection/QDRemoteConnection.h"
#include "foundation/NLogger.h"
#include "foundation/containers/NArray.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/containers/NNumber.h"
#include "foundation/text/NString.h"
#include "keyboard/QDKeymap.h"
#include "keyboard/QDKeysyms.h"
#include "renderer_api/MQDPRenderer.h"

namespace {

constexpr const char* kQDRemoteConnectionKeyboardTag = "QDRemoteConn";

// The modifiers that make a key a shortcut, in the order they are tested.
NString* const kShortcutModifiers[] = {
    NSTR("modifier_alt"), NSTR("modifier_alt_right"), NSTR("modifier_ctrl"), NSTR("modifier_ctrl_right"),
    NSTR("modifier_win"), NSTR("modifier_win_right"), NSTR("modifier_cmd"),  NSTR("modifier_cmd_right"),
};

struct KeysymRange {
    uint16_t first;
    uint16_t last;
};

// Keys sent as keys, never as text.
constexpr KeysymRange kSpecialKeysyms[] = {
    {kXK_BackSpace, kXK_Tab},     {kXK_Return, kXK_Return},     {kXK_Pause, kXK_Scroll_Lock},
    {kXK_Escape, kXK_Escape},     {kXK_space, kXK_space},       {kXK_Home, kXK_Begin},
    {kXK_Print, kXK_Print},       {kXK_Insert, kXK_Insert},     {kXK_Help, kXK_Help},
    {kXK_Num_Lock, kXK_Num_Lock}, {kXK_KP_Enter, kXK_KP_Enter}, {kXK_F1, kXK_F24},
    {kXK_Delete, kXK_Delete},
};

uint32_t keyCodeOf(NObject* object) {
    NNumber* number = ncast<NNumber>(object);
    return number ? number->unsignedIntValue() : 0;
}

}  // namespace

int32_t QDRemoteConnection::platformKind() {
    return isNonMacRemote() ? 1 : 0;
}

NResult QDRemoteConnection::collectModifierCodes(NMutableArray* codes) {
    const int32_t platform = platformKind();
    const uint64_t count = requestedModifiers_->count();
    for (uint64_t i = 0; i < count; ++i) {
        NRef<NString> name(ncast<NString>(requestedModifiers_->objectAtIndex(i).get()));
        if (!name) return NResultFail;
        if (modifierMap_) {
            NRef<NString> mapped = modifierMap_->stringForKey(name.get());
            if (mapped) {
                nlog(kQDRemoteConnectionKeyboardTag, this, kNLogLevelDebug, "mapped [%N] -> [%N].",
                     name.get(), mapped.get());
                name = mapped;
            }
        }
        NRef<QDKeymap> keys = keymap();
        NRef<NArray> keyCodes = keys ? keys->keyCodesForName(name.get(), platform) : nullptr;
        if (!keyCodes || keyCodes->count() == 0) return NResultFail;
        NRef<NObject> first = keyCodes->objectAtIndex(0);
        if (!ncast<NNumber>(first.get())) return NResultFail;
        if (!codes->containsObject(first.get())) codes->addObject(first.get());
    }
    return NResultOK;
}

NResult QDRemoteConnection::syncPressedModifiers() {
    NRef<NMutableArray> codes = NMutableArray::array();
    NResult result = collectModifierCodes(codes.get());
    if (result.failed()) return result;
    for (uint64_t i = 0; i < codes->count(); ++i) {
        NRef<NObject> code = codes->objectAtIndex(i);
        if (remoteModifiers_->containsObject(code.get())) continue;
        result = sendKeyCode(keyCodeOf(code.get()), true, 0, 0);
        if (result.failed()) return result;
    }
    for (uint64_t i = 0; i < remoteModifiers_->count(); ++i) {
        NRef<NObject> code = remoteModifiers_->objectAtIndex(i);
        if (codes->containsObject(code.get())) continue;
        result = sendKeyCode(keyCodeOf(code.get()), false, 0, 0);
        if (result.failed()) return result;
    }
    remoteModifiers_ = codes;
    return NResultOK;
}

NResult QDRemoteConnection::changeKeyModifierState(NString* name, bool down) {
    NLockGuard guard(lock_);
    nlog(kQDRemoteConnectionKeyboardTag, this, kNLogLevelDebug, "changeKeyModifierState [%N] down %d", name,
         down ? 1 : 0);
    if (!name) return NResultInvalidArguments;
    const bool held = requestedModifiers_->containsObject(name);
    if (down && !held) requestedModifiers_->addObject(name);
    if (!down && held) requestedModifiers_->removeObject(name);
    return syncPressedModifiers();
}

NResult QDRemoteConnection::setPressedKeyModifiers(NArray* names) {
    NLockGuard guard(lock_);
    nlog(kQDRemoteConnectionKeyboardTag, this, kNLogLevelDebug, "setPressedKeyModifiers: %N.", names);
    requestedModifiers_ = names ? NMutableArray::arrayWithArray(names) : NMutableArray::array();
    return syncPressedModifiers();
}

NRef<NArray> QDRemoteConnection::pressedKeyModifiers() {
    NLockGuard guard(lock_);
    return NRef<NArray>(NMutableArray::arrayWithArray(requestedModifiers_.get()).get());
}

void QDRemoteConnection::releaseAllModifiers() {
    NLockGuard guard(lock_);
    nlog(kQDRemoteConnectionKeyboardTag, this, kNLogLevelDebug, "releasing all modifiers.");
    for (uint64_t i = 0; i < remoteModifiers_->count(); ++i) {
        NRef<NObject> code = remoteModifiers_->objectAtIndex(i);
        nlog(kQDRemoteConnectionKeyboardTag, this, kNLogLevelDebug, "releasing modifier %d",
             static_cast<int32_t>(keyCodeOf(code.get())));
        (void)sendKeyCode(keyCodeOf(code.get()), false, 0, 0);  // both sets are emptied whatever happens
    }
    requestedModifiers_ = NMutableArray::array();
    remoteModifiers_ = NMutableArray::array();
}

NResult QDRemoteConnection::sendKeystrokes(NArray* stroke) {
    if (!stroke || stroke->count() == 0) return NResultFail;
    NResult result = NResultOK;
    const uint64_t count = stroke->count();
    for (uint64_t i = 0; i < count; ++i) {
        NRef<NObject> element = stroke->objectAtIndex(i);
        if (NArray* nested = ncast<NArray>(element.get())) {
            result = sendKeystrokes(nested);
        } else if (ncast<NNumber>(element.get()) && !remoteModifiers_->containsObject(element.get())) {
            result = sendKeyCode(keyCodeOf(element.get()), true, 0, 0);
            if (result.failed()) return result;
        }
    }
    for (uint64_t i = count; i-- > 0;) {
        NRef<NObject> element = stroke->objectAtIndex(i);
        if (ncast<NNumber>(element.get()) && !remoteModifiers_->containsObject(element.get())) {
            result = sendKeyCode(keyCodeOf(element.get()), false, 0, 0);
            if (result.failed()) return result;
        }
    }
    return result;
}

NResult QDRemoteConnection::sendShortcut(NString* character, NString* layout) {
    NLockGuard guard(lock_);
    nlog(kQDRemoteConnectionKeyboardTag, this, kNLogLevelDebug, "sendShortcut %s layout %N", kNLogRedacted,
         layout);
    NRef<QDKeymap> keys = keymap();
    NRef<NArray> stroke = keys ? keys->keystrokesForCharacter(character, layout, platformKind()) : nullptr;
    if (!stroke) return NResultFail;
    NRef<NMutableArray> outer = NMutableArray::arrayWithObject(stroke.get());
    return sendKeystrokes(outer.get());
}

NResult QDRemoteConnection::sendDroidKey(uint16_t keyCode, uint16_t scanCode, int32_t value, bool down) {
    NLockGuard guard(lock_);
    // what the user types stays out of the log
    nlog(kQDRemoteConnectionKeyboardTag, this, kNLogLevelDebug, "sendDroidKey keycode %s scancode %s %d",
         kNLogRedacted, kNLogRedacted, value);
    uint16_t keysym = 0;
    if (QDKeymap::keysymForAndroidKey(keyCode, scanCode, &keysym).failed()) return NResultFail;
    return sendXKeysym(keysym, value, QDKeysymAction::key(down));
}

NResult QDRemoteConnection::changeCapsLockState(QDCapsLockChange change) {
    nlog(kQDRemoteConnectionKeyboardTag, this, kNLogLevelDebug,
         "changeCapsLockState down %d active %d willsendup %d", change.down ? 1 : 0, change.active ? 1 : 0,
         change.willSendUp ? 1 : 0);
    if (change.willSendUp) return sendKeyCode(kQDKeysymCapsLock, change.down, 0, 0);
    {
        NLockGuard guard(lock_);
        if (change.active == capsLock_) return NResultOK;
        capsLock_ = change.active;
    }
    const NResult pressed = sendKeyCode(kQDKeysymCapsLock, true, 0, 0);
    if (pressed.failed()) return pressed;
    return sendKeyCode(kQDKeysymCapsLock, false, 0, 0);
}

NRef<QDKeymap> QDRemoteConnection::keymap() {
    // Made once, under no lock of the connection's: callers come with and without its lock.
    std::call_once(keymapMade_, [this] { keymap_ = QDKeymap::shared(); });
    return keymap_;
}

bool QDRemoteConnection::isModifierPressed(NString* name) {
    NRef<QDKeymap> keys = keymap();
    NRef<NArray> keyCodes = keys ? keys->keyCodesForName(name, platformKind()) : nullptr;
    if (!keyCodes || keyCodes->count() == 0) return false;
    NRef<NObject> first = keyCodes->objectAtIndex(0);
    return remoteModifiers_->containsObject(first.get());
}

bool QDRemoteConnection::hasShortcutModifier() {
    if (isModifierPressed(NSTR("modifier_alt_right")) &&
        (isModifierPressed(NSTR("modifier_ctrl")) || isModifierPressed(NSTR("modifier_ctrl_right")))) {
        return false;  // AltGr typing a character
    }
    for (NString* name : kShortcutModifiers) {
        if (isModifierPressed(name)) return true;
    }
    return false;
}

bool QDRemoteConnection::isSpecialKeysym(uint16_t keysym) {
    for (const KeysymRange& range : kSpecialKeysyms) {
        if (keysym >= range.first && keysym <= range.last) return true;
    }
    return false;
}

void QDRemoteConnection::setModifierMap(NDictionary* map) {
    modifierMap_ = NRef<NDictionary>(map);
}

NRef<NDictionary> QDRemoteConnection::modifierMap() {
    return modifierMap_;
}

NResult QDRemoteConnection::bounceDockAtEdge(int32_t edge) {
    NLockGuard guard(lock_);
    NSize size{0, 0};
    if (renderer_) size = renderer_->desktopRect().size;
    const int32_t width = static_cast<int32_t>(size.width);
    const int32_t height = static_cast<int32_t>(size.height);
    switch (edge) {
        case kQDDockEdgeTop:
            nlog(kQDRemoteConnectionKeyboardTag, this, kNLogLevelDebug, "dock bounce top");
            return sendPointerMove(0, width / 2, 0);
        case kQDDockEdgeLeft:
            nlog(kQDRemoteConnectionKeyboardTag, this, kNLogLevelDebug, "dock bounce left");
            return sendPointerMove(0, 0, height / 2);
        case kQDDockEdgeBottom: {
            nlog(kQDRemoteConnectionKeyboardTag, this, kNLogLevelDebug, "dock bounce bottom");
            const int32_t rows[] = {height - 1, height - 2, height - 1};
            for (int32_t y : rows) {
                const NResult moved = sendPointerMove(0, width / 2, y);
                if (moved.failed()) return moved;
            }
            return NResultOK;
        }
        default:
            nlog(kQDRemoteConnectionKeyboardTag, this, kNLogLevelDebug, "dock bounce right");
            return sendPointerMove(0, width - 1, height / 2);
    }
}
