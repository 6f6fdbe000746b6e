#include "platform/keyboard/NKeyboardScancodes.h"

#include <iterator>

#include "platform/keyboard/NKeyboardHook.h"

namespace {

struct NKeyboardScancodesRow {
    uint32_t evdev;
    uint16_t scancode;
    bool extended;
    uint16_t virtualKey;
};

// Codes 1 to 88 of the main block send the set-1 code of the same number; only the keys below differ
// or have a fixed virtual key. Pause sends 0x45 without the prefix and Num Lock 0x45 with it, the way
// the Windows hook reports them.
const NKeyboardScancodesRow kNKeyboardScancodesRows[] = {
    {1, 0x01, false, 0x1B},   // Escape
    {14, 0x0E, false, 0x08},  // BackSpace
    {15, 0x0F, false, 0x09},  // Tab
    {28, 0x1C, false, 0x0D},  // Return
    {29, 0x1D, false, kNVKLControl},
    {42, 0x2A, false, kNVKLShift},
    {54, 0x36, false, kNVKRShift},
    {55, 0x37, false, 0x6A},  // KP_Multiply
    {56, 0x38, false, kNVKLMenu},
    {57, 0x39, false, 0x20},  // space
    {58, 0x3A, false, kNVKCapital},
    {59, 0x3B, false, 0x70},
    {60, 0x3C, false, 0x71},
    {61, 0x3D, false, 0x72},
    {62, 0x3E, false, 0x73},
    {63, 0x3F, false, 0x74},
    {64, 0x40, false, 0x75},
    {65, 0x41, false, 0x76},
    {66, 0x42, false, 0x77},
    {67, 0x43, false, 0x78},
    {68, 0x44, false, 0x79},  // F1 to F10
    {69, 0x45, true, 0x90},   // Num_Lock
    {70, 0x46, false, 0x91},  // Scroll_Lock
    {74, 0x4A, false, 0x6D},  // KP_Subtract
    {78, 0x4E, false, 0x6B},  // KP_Add
    {87, 0x57, false, 0x7A},
    {88, 0x58, false, 0x7B},       // F11, F12
    {89, 0x73, false, 0},          // RO
    {92, 0x79, false, 0},          // Henkan
    {94, 0x7B, false, 0},          // Muhenkan
    {96, 0x1C, true, kNVKReturn},  // KP_Enter
    {97, 0x1D, true, kNVKRControl},
    {98, 0x35, true, 0x6F},  // KP_Divide
    {99, 0x37, true, 0x2C},  // Print (SysRq)
    {100, 0x38, true, kNVKRMenu},
    {102, 0x47, true, 0x24},   // Home
    {103, 0x48, true, 0x26},   // Up
    {104, 0x49, true, 0x21},   // Prior
    {105, 0x4B, true, 0x25},   // Left
    {106, 0x4D, true, 0x27},   // Right
    {107, 0x4F, true, 0x23},   // End
    {108, 0x50, true, 0x28},   // Down
    {109, 0x51, true, 0x22},   // Next
    {110, 0x52, true, 0x2D},   // Insert
    {111, 0x53, true, 0x2E},   // Delete
    {113, 0x20, true, 0xAD},   // volume mute
    {114, 0x2E, true, 0xAE},   // volume down
    {115, 0x30, true, 0xAF},   // volume up
    {117, 0x59, false, 0},     // KP_Equal
    {119, 0x45, false, 0x13},  // Pause
    {124, 0x7D, false, 0},     // Yen
    {125, 0x5B, true, kNVKLWin},
    {126, 0x5C, true, kNVKRWin},
    {127, 0x5D, true, 0x5D},  // Menu
    {183, 0x64, false, 0x7C},
    {184, 0x65, false, 0x7D},
    {185, 0x66, false, 0x7E},
    {186, 0x67, false, 0x7F},
    {187, 0x68, false, 0x80},
    {188, 0x69, false, 0x81},
    {189, 0x6A, false, 0x82},  // F13 to F19
};

}  // namespace

NKeyboardScancode nkeyboardScancodeForEvdev(uint32_t evdevCode) {
    NKeyboardScancode answer;
    for (const NKeyboardScancodesRow& row : kNKeyboardScancodesRows) {
        if (row.evdev != evdevCode) continue;
        answer.scancode = row.scancode;
        answer.extended = row.extended;
        answer.virtualKey = row.virtualKey;
        return answer;
    }
    // The rest of the main block and the keypad digits: the code is the scan code.
    if (evdevCode >= 1 && evdevCode <= 88) answer.scancode = static_cast<uint16_t>(evdevCode);
    return answer;
}

uint32_t nkeyboardEvdevForModifierKey(uint16_t virtualKey) {
    switch (virtualKey) {
        case kNVKLControl:
            return kNEvdevLeftCtrl;
        case kNVKRControl:
            return kNEvdevRightCtrl;
        case kNVKLShift:
            return kNEvdevLeftShift;
        case kNVKRShift:
            return kNEvdevRightShift;
        case kNVKLMenu:
            return kNEvdevLeftAlt;
        case kNVKRMenu:
            return kNEvdevRightAlt;
        case kNVKLWin:
            return kNEvdevLeftMeta;
        case kNVKRWin:
            return kNEvdevRightMeta;
        default:
            return 0;
    }
}
