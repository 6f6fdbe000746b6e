// What the keyboard manager needs of the connection side: the focused connection's keyboard mode and
// local modifiers, and the roads by which swallowed keys, modifier and Caps Lock changes and typed
// characters reach it. The application's dispatcher implements it and hands itself to
// QDKeyboardManager::setRelay; without a relay nothing is sent and no modifier counts as local.
//
// Called on the GUI thread.
#pragma once

#include <cstdint>

#include "foundation/core/NObject.h"
#include "keyboard/QDKeyTransition.h"

class NString;

class MQDKeyboardRelay : public virtual MObject {
    N_INTERFACE(MQDKeyboardRelay)
public:
    // The focused connection's profile has a raw keyboard mode (every key is sent as a keysym).
    virtual bool isRawKeyboardMode() = 0;
    // The modifier (a name such as "modifier_win") is mapped to "modifier_null" for the focused
    // connection: it and the keys pressed with it stay with the local system.
    virtual bool isLocalModifier(NString* modifierName) = 0;
    // The focused connection looked for a shortcut mapping of the key with the pressed modifiers and
    // sent it: true; false when there is none.
    virtual bool relayKeyEvent(uint16_t keysym) = 0;
    // The focused connection sends the keysym's press or release.
    virtual void relayXKeysym(uint16_t keysym, bool down) = 0;
    // The focused connection sends typed text.
    virtual void relayUnicodeString(NString* text) = 0;
    // On a press the focused connection presses the modifier; on a release every connection releases it.
    virtual void modifierStateChanged(NString* modifierName, bool down) = 0;
    // With the change's `active` the focused connection gets the Caps Lock state; otherwise every
    // connection releases Caps Lock.
    virtual void releaseCapsLockOnAllConnections(QDCapsLockChange change) = 0;
};
