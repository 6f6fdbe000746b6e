// One shortcut mapping of a key-mapping profile: a key pressed with a set of held modifiers is sent
// as another key with other modifiers (Ctrl+c becomes Cmd+c). Read and edited on the GUI thread.
#pragma once

#include <cstdint>

#include "foundation/core/NObject.h"

class NString;

// Modifier bits of shortcut mappings (the left or the right key of each kind).
constexpr uint16_t kQDModifierShift = 0x01;
constexpr uint16_t kQDModifierAlt = 0x02;
constexpr uint16_t kQDModifierCtrl = 0x04;
constexpr uint16_t kQDModifierCmd = 0x08;
constexpr uint16_t kQDModifierWin = 0x10;

class QDShortcutMapping : public NObject {
    N_OBJECT(QDShortcutMapping)
public:
    QDShortcutMapping(uint16_t fromModifiers, uint16_t fromXKeysym, uint16_t toModifiers, uint16_t toXKeysym,
                      bool isEnabled);
    void* cast(const char* token) override;

    // True when the mapping is enabled and both values equal its "from" side.
    bool matches(uint16_t modifiers, uint16_t keysym) const;

    // "<QDShortcutKeyMapping: [Shift Ctrl ] + [0079] {Y} -> [Cmd ]+ [007a] {Z}>": the modifier words
    // in the order Shift, Ctrl, Alt, Cmd, Win, the keysyms in hexadecimal and their key names.
    NRef<NString> description() override;
    // A new mapping with the same five values.
    NRef<NObject> copy() override;

    uint16_t fromModifiers() const { return fromModifiers_; }
    uint16_t fromXKeysym() const { return fromXKeysym_; }
    uint16_t toModifiers() const { return toModifiers_; }
    uint16_t toXKeysym() const { return toXKeysym_; }
    bool isEnabled() const { return isEnabled_; }

    // For the key-mapping editor.
    void setFromModifiers(uint16_t value) { fromModifiers_ = value; }
    void setFromXKeysym(uint16_t value) { fromXKeysym_ = value; }
    void setToModifiers(uint16_t value) { toModifiers_ = value; }
    void setToXKeysym(uint16_t value) { toXKeysym_ = value; }
    void setEnabled(bool value) { isEnabled_ = value; }

protected:
    ~QDShortcutMapping() override = default;

private:
    uint16_t fromModifiers_;
    uint16_t fromXKeysym_;
    uint16_t toModifiers_;
    uint16_t toXKeysym_;
    bool isEnabled_;
};
