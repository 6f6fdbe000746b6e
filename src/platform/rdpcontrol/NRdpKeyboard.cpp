#include "platform/rdpcontrol/NRdpKeyboard.h"
#include "platform/rdpcontrol/NRdpLibraries.h"

#include <freerdp/locale/keyboard.h>

#include <cstdlib>
#include <mutex>

namespace {

std::once_flag gKeyboardOnce;
uint32_t gKeyboardLayout = 0x409;

void nrdpKeyboardInit() {
    std::call_once(gKeyboardOnce, [] {
        // Without an X display there is no layout to read: US English, with the key codes of evdev.
        DWORD layout = NRDP(freerdp_keyboard_init)(std::getenv("DISPLAY") ? 0 : 0x409);
        if (layout != 0) gKeyboardLayout = layout;
    });
}

}  // namespace

uint32_t nrdpKeyboardLayout() {
    nrdpKeyboardInit();
    return gKeyboardLayout;
}

uint32_t nrdpScancodeForX11Keycode(uint32_t keycode) {
    nrdpKeyboardInit();
    return NRDP(freerdp_keyboard_get_rdp_scancode_from_x11_keycode)(keycode);
}
