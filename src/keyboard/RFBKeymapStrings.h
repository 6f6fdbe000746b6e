// Key names: the names by which keys are shown to the user and written into logs, by keysym. Where
// Mac and PC keyboards differ the names follow the Mac keyboard (0xFF58 is "Home", 0x0060 "~",
// 0x00A4 "§"); four special keys of Mac keyboards have codes of the system's own (0x1001 to 0x1004).
//
// The shared instance is the class factory's singleton; its table is filled by the constructor and
// only read afterwards, from any thread.
#pragma once

#include <cstdint>

#include "foundation/containers/NDictionary.h"
#include "foundation/core/NObject.h"

class NString;

// The system's own codes of the special keys of Mac keyboards (not X keysyms).
constexpr uint16_t kQDKeyBrightnessDown = 0x1001;
constexpr uint16_t kQDKeyBrightnessUp = 0x1002;
constexpr uint16_t kQDKeyMissionControl = 0x1003;
constexpr uint16_t kQDKeyLaunchpad = 0x1004;

class RFBKeymapStrings : public NObject {
    N_OBJECT(RFBKeymapStrings)
public:
    // The factory function of the class registration.
    static NObject* create();
    // The class factory's singleton, retained; null when the class is not registered.
    static NRef<RFBKeymapStrings> shared();

    RFBKeymapStrings();
    void* cast(const char* token) override;

    // The key's name, or "Unknown (%d)" with the keysym in decimal; never null.
    NRef<NString> nameForKeyCode(uint16_t keysym);
    // How many keys have names.
    uint64_t nameCount() { return keyNames_->count(); }

protected:
    ~RFBKeymapStrings() override = default;

private:
    NRef<NMutableDictionary> keyNames_;  // int NNumber keysym to NString
};

// The name other parts of the system use for the class.
using QDRFBKeymapStrings = RFBKeymapStrings;
