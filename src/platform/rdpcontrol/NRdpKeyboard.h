// The keyboard as the RDP connection needs it: the RDP keyboard layout of this computer and the RDP
// scan code of each key, through FreeRDP's keyboard helpers (which read the X server's key names).
// The tables are made once, on first use, from any thread; afterwards they are only read.
#pragma once

#include <cstdint>

// The RDP keyboard layout id of this computer's keyboard (0x409, US English, when none is detected).
uint32_t nrdpKeyboardLayout();
// The RDP scan code of an X11 key code (0x100 set for the extended keys); 0 for a key without one.
uint32_t nrdpScancodeForX11Keycode(uint32_t keycode);

// Scan codes the control sends itself.
enum : uint32_t {
    kNRdpScancodeExtended = 0x100,
    kNRdpScancodeLeftControl = 0x1D,
    kNRdpScancodeLeftAlt = 0x38,
    kNRdpScancodeRightControl = 0x11D,
    kNRdpScancodeRightAlt = 0x138,
    kNRdpScancodePause = 0x46 | kNRdpScancodeExtended,  // Break: Ctrl with Pause
};
