// The keys of a PC keyboard by their Linux input code (evdev; X key codes are these plus 8): the
// set-1 scan code the key sends, whether it carries the extended (0xE0) prefix, and the virtual-key
// code of the keys whose meaning does not depend on the layout (modifiers, navigation, function keys).
// Keys that type characters get their virtual key from the layout instead (NKeyboardHookX11).
//
// A constant table, read from any thread.
#pragma once

#include <cstdint>

struct NKeyboardScancode {
    uint16_t scancode = 0;  // 0: the key has no set-1 scan code
    bool extended = false;
    uint16_t virtualKey = 0;  // 0: the layout decides
};

// The entry of an evdev code; a zero entry for codes the table does not know.
NKeyboardScancode nkeyboardScancodeForEvdev(uint32_t evdevCode);

// Evdev codes of the modifiers whose state the hook reads at installation.
constexpr uint32_t kNEvdevLeftCtrl = 29;
constexpr uint32_t kNEvdevLeftShift = 42;
constexpr uint32_t kNEvdevRightShift = 54;
constexpr uint32_t kNEvdevLeftAlt = 56;
constexpr uint32_t kNEvdevRightCtrl = 97;
constexpr uint32_t kNEvdevRightAlt = 100;
constexpr uint32_t kNEvdevLeftMeta = 125;
constexpr uint32_t kNEvdevRightMeta = 126;

// The evdev code of a modifier's virtual key (left and right Ctrl, Alt, Shift and Win), or 0.
uint32_t nkeyboardEvdevForModifierKey(uint16_t virtualKey);
