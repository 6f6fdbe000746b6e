// The events helper: how logic outside the Qt layer asks whether Alt or Control is held now, reads the
// tracked Caps Lock state, and switches the global input lock of the keyboard manager.
//
// `shared` answers the class factory's singleton "QDEventsHelper" (QDEventsHelperQt, in qt/, answers
// the modifier questions from Qt). Without a keyboard manager the lock calls do nothing and Caps
// Lock reads as off. GUI thread only.
#pragma once

#include "foundation/core/NObject.h"

class QDEventsHelper : public NObject {
    N_OBJECT(QDEventsHelper)
public:
    // The singleton, retained; null when none is registered.
    static NRef<QDEventsHelper> shared();

    void* cast(const char* token) override;

    // Locks (unlocks) input through the keyboard manager; a flag, not a count.
    virtual void lockGlobalInput();
    virtual void unlockGlobalInput();
    virtual bool isAltKeyPressed() = 0;
    virtual bool isControlKeyPressed() = 0;
    // The keyboard manager's tracked Caps Lock state.
    virtual bool capsLockState();

    // The names other parts of the system use for the lock.
    void enableGlobalInputLock() { lockGlobalInput(); }
    void disableGlobalInputLock() { unlockGlobalInput(); }

protected:
    ~QDEventsHelper() override = default;
};
