// The keyboard hook stand-in on X11 (platform/keyboard/NKeyboardHook.h): a native event filter on
// Qt's xcb connection that sees every key event before Qt turns it into a QKeyEvent, and swallows
// the events the procedure claims.
//
// Each event's key is described as the Windows hook would: the set-1 scan code and extended bit from
// the Linux input code (a static table), the virtual key from the layout (xkbcommon over the
// display's keyboard: the key's first-level keysym, the keypad by its current keysym, so Num Lock
// decides), a dead key when the keysym the event types is one, and the Caps Lock toggle from the
// event's state. The key states come from the server's key map (xcb_query_keymap), the grab is an
// active keyboard grab on the program's focused window.
//
// While one of the program's popups is open (a menu, a list of choices), its keys are the popup's:
// they pass to Qt without the procedure, which would send them to the remote computer (Escape
// would not close a viewer's toolbar menu), and so do their releases. The popup's own keyboard grab
// ends the hook's (grabs belong to the client): when it goes, the hook's grab is taken again.
//
// Made by the class factory; GUI thread only (Qt calls native event filters there).
#pragma once

#include <QAbstractNativeEventFilter>
#include <QMetaObject>
#include <cstdint>
#include <set>

#include "platform/keyboard/NKeyboardHook.h"

struct xcb_connection_t;
struct xkb_context;
struct xkb_keymap;
struct xkb_state;

class NKeyboardHookX11 : public NKeyboardHook, private QAbstractNativeEventFilter {
    N_OBJECT(NKeyboardHookX11)
public:
    NKeyboardHookX11();
    void* cast(const char* token) override;

    bool install(Procedure procedure, FocusProcedure focus, void* context) override;
    void remove() override;
    uint64_t foregroundWindow() override;
    bool hasKeyboardFocus() override;
    bool isKeyDown(uint16_t virtualKey) override;
    bool isCapsLockOn() override;
    bool setGrabbed(bool grabbed) override;
    bool isGrabbed() override { return grabbed_; }

    // How a key event of the display is described (for the tests): false when the key has no
    // description (no keyboard description could be read).
    bool describeKey(uint8_t keycode, uint16_t state, bool down, NKeyboardHookEvent* event);

protected:
    ~NKeyboardHookX11() override;

private:
    bool nativeEventFilter(const QByteArray& eventType, void* message, long* result) override;
    bool loadKeymap();
    // A key or a button press that reaches one of the program's windows while Qt holds no focus
    // window, or one in another top-level window, shows that Qt has lost a focus change on the way
    // (it has been seen to count a progress window it had just closed as focused, with the server's
    // focus on the session's window all along), and a window that counts itself inactive has its
    // session drop typed text and clicks. The server decides: when its focus is on one of the
    // program's windows of another top level than Qt's, that window is activated before the event
    // is handed on. True when an activation was queued.
    bool followServerFocus(uint32_t eventWindow);
    void releaseKeymap();
    // Whether a popup window of the program is shown.
    static bool popupShown();

    Procedure procedure_ = nullptr;
    FocusProcedure focus_ = nullptr;
    void* context_ = nullptr;
    QMetaObject::Connection focusConnection_;
    xcb_connection_t* connection_ = nullptr;
    xkb_context* xkbContext_ = nullptr;
    xkb_keymap* keymap_ = nullptr;
    xkb_state* state_ = nullptr;
    int32_t keyboardDevice_ = -1;
    uint8_t xkbFirstEvent_ = 0;
    uint8_t inputOpcode_ = 0;
    bool keymapStale_ = true;
    bool installed_ = false;
    bool grabbed_ = false;
    uint32_t grabWindow_ = 0;
    std::set<uint8_t> popupKeys_;  // keys pressed while a popup was open, their releases pass too
};
