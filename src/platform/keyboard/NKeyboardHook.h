// Stand-in for the platform's low-level keyboard hook: it shows the keyboard manager every key event
// of the program's display before the toolkit turns it into a key event, lets the manager swallow it,
// answers which window is in the foreground and which keys are held, and holds an active keyboard
// grab on the focused window while the manager wants the keys that the window manager would act on.
//
// Key events carry the key as the platform's virtual-key code and set-1 scan code (the Windows
// values), so that the manager decides on the same codes on every system.
//
// The implementation is registered at start-up under "NKeyboardHook" (NKeyboardHookX11 in qt/, a
// native event filter on Qt's xcb connection); `create` answers null in a program without it.
//
// Threads: the GUI thread only. The procedure is called on it, from the event loop.
#pragma once

#include <cstdint>

#include "foundation/core/NObject.h"

// Windows virtual-key codes the hook and its users name.
constexpr uint16_t kNVKReturn = 0x0D;
constexpr uint16_t kNVKShift = 0x10;
constexpr uint16_t kNVKControl = 0x11;
constexpr uint16_t kNVKMenu = 0x12;
constexpr uint16_t kNVKCapital = 0x14;
constexpr uint16_t kNVKLWin = 0x5B;
constexpr uint16_t kNVKRWin = 0x5C;
constexpr uint16_t kNVKLShift = 0xA0;
constexpr uint16_t kNVKRShift = 0xA1;
constexpr uint16_t kNVKLControl = 0xA2;
constexpr uint16_t kNVKRControl = 0xA3;
constexpr uint16_t kNVKLMenu = 0xA4;
constexpr uint16_t kNVKRMenu = 0xA5;
constexpr uint16_t kNVKPacket = 0xE7;

// One key event as the hook sees it.
struct NKeyboardHookEvent {
    uint16_t virtualKey = 0;
    uint16_t scancode = 0;  // set-1 scan code without the extended prefix; 0 when the key has none
    bool extended = false;  // the key sends the 0xE0 prefix
    bool down = false;
    bool dead = false;        // the key is a dead key in the current layout
    bool capsLockOn = false;  // the Caps Lock toggle before this event
};

class NKeyboardHook : public NObject {
    N_OBJECT(NKeyboardHook)
public:
    // Answers true to swallow the event (the toolkit never sees it), false to pass it on.
    using Procedure = bool (*)(void* context, const NKeyboardHookEvent& event);
    // Told when the program's keyboard focus changes (gained or lost).
    using FocusProcedure = void (*)(void* context, bool focused);

    // A new hook object through the class factory, or null without one.
    static NRef<NKeyboardHook> create();

    void* cast(const char* token) override;

    // Starts calling the procedures for every key event and focus change; false when the platform
    // cannot (no display). A second install replaces the procedures.
    virtual bool install(Procedure procedure, FocusProcedure focus, void* context) = 0;
    // Stops the calls and releases the grab.
    virtual void remove() = 0;
    // The window the keyboard goes to now (the platform's window id; 0 when none).
    virtual uint64_t foregroundWindow() = 0;
    // Whether one of the program's own windows has the keyboard focus now.
    virtual bool hasKeyboardFocus() = 0;
    // Whether the key of that virtual-key code is held now (left and right keys of Ctrl, Alt, Win).
    virtual bool isKeyDown(uint16_t virtualKey) = 0;
    // The Caps Lock toggle now.
    virtual bool isCapsLockOn() = 0;
    // Takes (true) or releases (false) the active keyboard grab on the program's focused window;
    // answers whether a grab is held afterwards.
    virtual bool setGrabbed(bool grabbed) = 0;
    virtual bool isGrabbed() = 0;
};
