// The keyboard manager: the one process-wide owner of the low-level keyboard hook. While a viewer
// holds the lock and its window has the keyboard, key combinations that the local system would act
// on itself (the Windows keys, Alt+Tab, Ctrl+Esc, function and navigation keys) are swallowed and
// relayed to the focused connection as keysyms; plain typing reaches the viewer window, which hands
// the typed characters back through `handleCharMessage`.
//
// `QDKeyboardManager` is the abstract face everyone uses through `shared` (the class factory's
// singleton "QDKeyboardManager"); `QDKeyboardManagerPosix` is this system's implementation.
//
// Threads: the GUI thread only; no locks. The lock is a flag: locking twice and unlocking once
// leaves it unlocked.
#pragma once

#include <cstdint>

#include "foundation/core/NObject.h"

class MQDKeyboardRelay;

// The message identifier of a typed character handed to `handleCharMessage`.
constexpr uint32_t kQDKeyboardCharMessage = 0x102;

class QDKeyboardManager : public NObject {
    N_OBJECT(QDKeyboardManager)
public:
    // The class factory's singleton, retained; null when none is registered.
    static NRef<QDKeyboardManager> shared();

    void* cast(const char* token) override;

    virtual void installHook() = 0;
    virtual void setLocked(bool lock) = 0;
    virtual bool isCapsLockActive() = 0;

    virtual void removeHook() = 0;
    virtual bool isLocked() = 0;
    virtual void setActiveWindowToCheck(uint64_t window) = 0;
    // A typed character (message kQDKeyboardCharMessage, wParam the UTF-16 unit): true when consumed.
    virtual bool handleCharMessage(uint32_t message, uint64_t wParam, int64_t lParam) = 0;
    // The connection side (retained); null disconnects it.
    virtual void setRelay(MQDKeyboardRelay* relay) = 0;

    // The names other parts of the system use for the lock and the Caps Lock state.
    void setInputLocked(bool lock) { setLocked(lock); }
    void requestLock(bool lock) { setLocked(lock); }
    void setLockRequested(bool lock) { setLocked(lock); }
    bool capsLockState() { return isCapsLockActive(); }

protected:
    ~QDKeyboardManager() override = default;
};
