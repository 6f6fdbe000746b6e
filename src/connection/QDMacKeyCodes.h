// X keysyms to Mac virtual key codes (the key numbering of Apple keyboards), for key events sent to
// an Apple server in encrypted form, which carries Mac key codes.
//
// Only the low 16 bits of a keysym count. A few keysyms (the extra function keys and the keypad's
// navigation keys) have fixed codes; every other keysym takes the lowest Mac key code whose table
// entry equals it.
#pragma once

#include <cstdint>

#include "foundation/core/NResult.h"

// The table: the index is the Mac key code, the entry the low 16 bits of the keysym (0 marks a code
// without a key).
constexpr int kQDMacKeyCodeCount = 128;
extern const uint16_t kQDMacKeyTable[kQDMacKeyCodeCount];

// 0 with the key code written, or NResultFail when the keysym has no Mac key code (`keyCode` is left
// as it was).
NResult macVirtualKeyForXKeysym(uint32_t keysym, uint16_t* keyCode);
