// This system's keyboard manager (QDKeyboardManager.h) over the platform's keyboard hook
// (platform/keyboard/NKeyboardHook.h). Log tag "KeyboardManager"; key codes never reach the log.
//
// Besides deciding per key event what is swallowed and relayed, it keeps the hook's active keyboard
// grab exactly while the lock is in effect, the program has the keyboard focus and no local modifier
// (one mapped to "modifier_null") is held: the grab keeps the window manager's own key bindings
// (Alt+Tab) from firing, and dropping it while a local modifier is held lets the local system act on
// the shortcuts made with it.
//
// Made by the class factory (one per process, reached through QDKeyboardManager::shared); the hook
// is installed by the first viewer window and removed at shutdown or by the destructor. GUI thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/containers/NArray.h"
#include "keyboard/QDKeyboardManager.h"
#include "keyboard/QDKeyboardRelay.h"
#include "platform/keyboard/NKeyboardHook.h"

class NString;

class QDKeyboardManagerPosix : public QDKeyboardManager {
    N_OBJECT(QDKeyboardManagerPosix)
public:
    // The factory function of the class registration.
    static NObject* create();

    QDKeyboardManagerPosix();
    void* cast(const char* token) override;

    void installHook() override;
    void setLocked(bool lock) override;
    bool isCapsLockActive() override { return capsLockActive_; }
    void removeHook() override;
    bool isLocked() override;
    void setActiveWindowToCheck(uint64_t window) override;
    bool handleCharMessage(uint32_t message, uint64_t wParam, int64_t lParam) override;
    void setRelay(MQDKeyboardRelay* relay) override;

    // Installs this hook object instead of the one the class factory makes (tests use a scripted one).
    void setHook(NKeyboardHook* hook);
    // The procedure the hook calls for every key event: true swallows it.
    bool keyboardHookProc(const NKeyboardHookEvent& event);
    // The platform's focus report: the grab follows it.
    void focusChanged(bool focused);

    // The modifier name of a virtual key ("modifier_shift", ..., "modifier_win_right"), or null.
    static NString* modifierNameForVirtualKey(uint16_t virtualKey);
    // The keysyms a locked hook always sends itself (navigation, function and system keys).
    static bool isSpecialKeysym(uint16_t keysym);

    bool hasHook() const { return hookInstalled_; }
    // Whether the pressed-modifier list holds the name (for inspection).
    bool isModifierPressed(const char* name);

protected:
    ~QDKeyboardManagerPosix() override;

private:
    static bool hookTrampoline(void* context, const NKeyboardHookEvent& event);
    static void focusTrampoline(void* context, bool focused);

    bool isRaw();
    bool isLocalModifier(NString* name);
    bool isLocalModifierHeld();
    bool containsLocalKey(uint16_t virtualKey) const;
    void addLocalKey(uint16_t virtualKey);
    bool removeLocalKey(uint16_t virtualKey);
    void forgetReleasedLocalKeys(uint16_t except);
    void sendKeysym(uint16_t keysym, bool down);
    void modifierChangedState(uint16_t virtualKey, bool down);
    void capsLockChanged(bool pressed, bool toggleBefore);
    void sendUnits(const char16_t* units, uint64_t count);
    void updateGrab();

    NRef<NKeyboardHook> hook_;
    NRef<MQDKeyboardRelay> relay_;
    NRef<NMutableArray> pressedModifiers_;
    std::vector<uint32_t> localKeys_;
    uint16_t pendingHighSurrogate_ = 0;
    uint64_t windowToCheck_ = 0;
    uint16_t lastModifierKey_ = 0;
    bool lastModifierDown_ = false;
    bool locked_ = false;
    bool capsLockActive_ = false;
    bool hookInstalled_ = false;
    bool focused_ = false;
};
