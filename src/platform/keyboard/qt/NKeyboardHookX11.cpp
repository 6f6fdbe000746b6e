#include "platform/keyboard/qt/NKeyboardHookX11.h"

#include <xcb/xcb.h>
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include <qpa/qwindowsysteminterface.h>
#include <QByteArray>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QWindow>
#include <QX11Info>
#include <cstdlib>
#include <cstring>

#include "foundation/containers/NArray.h"
#include "foundation/core/NLog.h"
#include "keyboard/QDKeymap.h"
#include "keyboard/QDKeysyms.h"
#include "platform/keyboard/NKeyboardScancodes.h"

namespace {

constexpr char kNKeyboardHookX11Tag[] = "KeyboardHook";

// X key codes are the Linux input codes plus 8.
constexpr uint32_t kNKeyboardHookX11KeycodeOffset = 8;
// The keysyms of dead keys (dead_grave to dead_currency and the rest of the block).
constexpr xkb_keysym_t kNKeyboardHookX11FirstDead = kXK_dead_grave;
constexpr xkb_keysym_t kNKeyboardHookX11LastDead = kXK_dead_longsolidusoverlay;
// The xkb events that replace the keyboard description (the protocol's xkbType values; the C++
// compiler cannot read xcb's xkb header, which names a member "explicit").
constexpr uint8_t kNKeyboardHookX11NewKeyboardNotify = 0;
constexpr uint8_t kNKeyboardHookX11MapNotify = 1;
// The input extension's ButtonPress (XI_ButtonPress).
constexpr uint16_t kNKeyboardHookX11InputButtonPress = 4;

// The keypad keys whose meaning Num Lock decides (KP_7 to KP_Decimal).
bool nkeyboardHookX11IsNumLockKeypadKey(uint32_t evdev) {
    return evdev >= 71 && evdev <= 83 && evdev != 74 && evdev != 78;
}

template <class Reply>
struct NKeyboardHookX11Reply {
    Reply* reply;
    explicit NKeyboardHookX11Reply(Reply* r) : reply(r) {}
    ~NKeyboardHookX11Reply() { free(reply); }
    NKeyboardHookX11Reply(const NKeyboardHookX11Reply&) = delete;
    NKeyboardHookX11Reply& operator=(const NKeyboardHookX11Reply&) = delete;
    Reply* operator->() const { return reply; }
    explicit operator bool() const { return reply != nullptr; }
};

}  // namespace

NKeyboardHookX11::NKeyboardHookX11() {
    if (QCoreApplication::instance() && QX11Info::isPlatformX11()) connection_ = QX11Info::connection();
}

NKeyboardHookX11::~NKeyboardHookX11() {
    remove();
    releaseKeymap();
}

void* NKeyboardHookX11::cast(const char* token) {
    N_CAST_AS(NKeyboardHookX11)
    return NKeyboardHook::cast(token);
}

void NKeyboardHookX11::releaseKeymap() {
    if (state_) xkb_state_unref(state_);
    if (keymap_) xkb_keymap_unref(keymap_);
    if (xkbContext_) xkb_context_unref(xkbContext_);
    state_ = nullptr;
    keymap_ = nullptr;
    xkbContext_ = nullptr;
}

bool NKeyboardHookX11::loadKeymap() {
    if (!connection_) return false;
    if (!xkbContext_) {
        uint16_t major = 0;
        uint16_t minor = 0;
        uint8_t firstEvent = 0;
        uint8_t firstError = 0;
        if (!xkb_x11_setup_xkb_extension(connection_, XKB_X11_MIN_MAJOR_XKB_VERSION,
                                         XKB_X11_MIN_MINOR_XKB_VERSION, XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS,
                                         &major, &minor, &firstEvent, &firstError)) {
            nlog(kNKeyboardHookX11Tag, this, kNLogLevelWarn, "the display has no keyboard extension.");
            return false;
        }
        xkbFirstEvent_ = firstEvent;
        keyboardDevice_ = xkb_x11_get_core_keyboard_device_id(connection_);
        xkbContext_ = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
        if (!xkbContext_ || keyboardDevice_ < 0) return false;
    }
    xkb_keymap* keymap = xkb_x11_keymap_new_from_device(xkbContext_, connection_, keyboardDevice_,
                                                        XKB_KEYMAP_COMPILE_NO_FLAGS);
    xkb_state* state = keymap ? xkb_x11_state_new_from_device(keymap, connection_, keyboardDevice_) : nullptr;
    if (!state) {
        if (keymap) xkb_keymap_unref(keymap);
        nlog(kNKeyboardHookX11Tag, this, kNLogLevelWarn, "could not read the keyboard description.");
        return false;
    }
    if (state_) xkb_state_unref(state_);
    if (keymap_) xkb_keymap_unref(keymap_);
    keymap_ = keymap;
    state_ = state;
    keymapStale_ = false;
    return true;
}

bool NKeyboardHookX11::install(Procedure procedure, FocusProcedure focus, void* context) {
    if (!QCoreApplication::instance()) return false;
    // Made before the application object: the connection exists only now.
    if (!connection_ && QX11Info::isPlatformX11()) connection_ = QX11Info::connection();
    if (!connection_) return false;
    procedure_ = procedure;
    focus_ = focus;
    context_ = context;
    if (installed_) return true;
    // The keyboard description (the server's keymap compiled by xkbcommon: several round trips and a
    // few milliseconds) is read at the first key that needs it, not while the first window is built.
    // Qt reads the pointer's buttons as the input extension's events where the server has it.
    static const char kInputExtension[] = "XInputExtension";
    NKeyboardHookX11Reply<xcb_query_extension_reply_t> input(xcb_query_extension_reply(
        connection_, xcb_query_extension(connection_, sizeof(kInputExtension) - 1, kInputExtension),
        nullptr));
    inputOpcode_ = input && input->present ? input->major_opcode
                                           : 0;  // retried on the first key event when it fails now
    QCoreApplication::instance()->installNativeEventFilter(this);
    if (auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        focusConnection_ =
            QObject::connect(application, &QGuiApplication::focusWindowChanged, [this](QWindow* w) {
                nlog(kNKeyboardHookX11Tag, this, kNLogLevelDebug, "focus window now 0x%x (%s \"%s\").",
                     w ? unsigned(w->winId()) : 0u, w ? w->metaObject()->className() : "none",
                     w ? w->objectName().toUtf8().constData() : "");
                if (focus_) focus_(context_, w != nullptr);
            });
    }
    installed_ = true;
    return true;
}

void NKeyboardHookX11::remove() {
    // Once the application object is gone, so is its connection, and with it the grab.
    if (!QCoreApplication::instance()) {
        grabbed_ = false;
        connection_ = nullptr;
    }
    (void)setGrabbed(false);  // releasing cannot fail
    if (!installed_) return;
    QObject::disconnect(focusConnection_);
    if (QCoreApplication::instance()) QCoreApplication::instance()->removeNativeEventFilter(this);
    installed_ = false;
    procedure_ = nullptr;
    focus_ = nullptr;
    context_ = nullptr;
}

uint64_t NKeyboardHookX11::foregroundWindow() {
    if (!connection_) return 0;
    NKeyboardHookX11Reply<xcb_get_input_focus_reply_t> reply(
        xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    return reply ? reply->focus : 0;
}

bool NKeyboardHookX11::hasKeyboardFocus() {
    return QGuiApplication::focusWindow() != nullptr;
}

bool NKeyboardHookX11::isKeyDown(uint16_t virtualKey) {
    uint32_t evdev = nkeyboardEvdevForModifierKey(virtualKey);
    if (!connection_ || !evdev) return false;
    NKeyboardHookX11Reply<xcb_query_keymap_reply_t> reply(
        xcb_query_keymap_reply(connection_, xcb_query_keymap(connection_), nullptr));
    if (!reply) return false;
    uint32_t keycode = evdev + kNKeyboardHookX11KeycodeOffset;
    return (reply->keys[keycode / 8] & (1u << (keycode % 8))) != 0;
}

bool NKeyboardHookX11::isCapsLockOn() {
    if (!connection_) return false;
    NKeyboardHookX11Reply<xcb_query_pointer_reply_t> reply(xcb_query_pointer_reply(
        connection_, xcb_query_pointer(connection_, QX11Info::appRootWindow()), nullptr));
    return reply && (reply->mask & XCB_MOD_MASK_LOCK) != 0;
}

bool NKeyboardHookX11::setGrabbed(bool grabbed) {
    if (!connection_) return false;
    if (!grabbed) {
        if (grabbed_) {
            xcb_ungrab_keyboard(connection_, XCB_CURRENT_TIME);
            xcb_flush(connection_);
            grabbed_ = false;
            grabWindow_ = 0;
            nlog(kNKeyboardHookX11Tag, this, kNLogLevelDebug, "keyboard released.");
        }
        return false;
    }
    QWindow* window = QGuiApplication::focusWindow();
    if (!window) return grabbed_;
    NKeyboardHookX11Reply<xcb_grab_keyboard_reply_t> reply(
        xcb_grab_keyboard_reply(connection_,
                                xcb_grab_keyboard(connection_, 1, static_cast<xcb_window_t>(window->winId()),
                                                  XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
                                nullptr));
    grabbed_ = reply && reply->status == XCB_GRAB_STATUS_SUCCESS;
    grabWindow_ = grabbed_ ? static_cast<uint32_t>(window->winId()) : 0;
    nlog(kNKeyboardHookX11Tag, this, kNLogLevelDebug, "keyboard grab [%d].", grabbed_ ? 1 : 0);
    return grabbed_;
}

namespace {

// The input extension's device events (a generic event of the extension's opcode) carry their type
// at byte 8 and their window at byte 24, as the protocol lays them out.
bool nkeyboardHookX11IsInputButtonPress(const xcb_generic_event_t* generic, uint8_t inputOpcode) {
    if (!inputOpcode || (generic->response_type & 0x7F) != XCB_GE_GENERIC) return false;
    const auto* bytes = reinterpret_cast<const uint8_t*>(generic);
    uint16_t eventType = 0;
    std::memcpy(&eventType, bytes + 8, sizeof eventType);
    return bytes[1] == inputOpcode && eventType == kNKeyboardHookX11InputButtonPress;
}

uint32_t nkeyboardHookX11InputEventWindow(const xcb_generic_event_t* generic) {
    uint32_t window = 0;
    std::memcpy(&window, reinterpret_cast<const uint8_t*>(generic) + 24, sizeof window);
    return window;
}

// The program's window with this X id (its own or a native child's), if any.
QWindow* nkeyboardHookX11WindowWithId(uint32_t id) {
    for (QWindow* window : QGuiApplication::allWindows())
        if (window->handle() && static_cast<uint32_t>(window->winId()) == id) return window;
    return nullptr;
}

QWindow* nkeyboardHookX11TopLevel(QWindow* window) {
    while (window && window->parent()) window = window->parent();
    return window;
}

}  // namespace

bool NKeyboardHookX11::popupShown() {
    for (QWindow* window : QGuiApplication::topLevelWindows())
        if (window->isVisible() && window->type() == Qt::Popup) return true;
    return false;
}

bool NKeyboardHookX11::followServerFocus(uint32_t eventWindow) {
    QWindow* current = QGuiApplication::focusWindow();
    QWindow* receiving = nkeyboardHookX11WindowWithId(eventWindow);
    if (current && nkeyboardHookX11TopLevel(current) == nkeyboardHookX11TopLevel(receiving)) return false;
    if (!connection_) return false;
    NKeyboardHookX11Reply<xcb_get_input_focus_reply_t> reply(
        xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    QWindow* focused = reply ? nkeyboardHookX11WindowWithId(reply->focus) : nullptr;
    if (!focused || (current && nkeyboardHookX11TopLevel(current) == nkeyboardHookX11TopLevel(focused)))
        return false;
    nlog(kNKeyboardHookX11Tag, this, kNLogLevelDebug,
         "input came while the server's focus is on 0x%x and the program's on 0x%x: following the server.",
         unsigned(reply->focus), current ? unsigned(current->winId()) : 0u);
    QWindowSystemInterface::handleWindowActivated(focused, Qt::ActiveWindowFocusReason);
    return true;
}

bool NKeyboardHookX11::describeKey(uint8_t keycode, uint16_t state, bool down, NKeyboardHookEvent* event) {
    if ((keymapStale_ || !state_) && !loadKeymap()) return false;
    const uint32_t evdev =
        keycode >= kNKeyboardHookX11KeycodeOffset ? keycode - kNKeyboardHookX11KeycodeOffset : 0;
    NKeyboardScancode key = nkeyboardScancodeForEvdev(evdev);
    // The core state holds the real modifiers in xkb's order and the group in bits 13 and 14.
    xkb_state_update_mask(state_, state & 0xFF, 0, 0, 0, 0, (state >> 13) & 3);
    const xkb_keysym_t typed = xkb_state_key_get_one_sym(state_, keycode);
    xkb_keysym_t identity = typed;
    if (!nkeyboardHookX11IsNumLockKeypadKey(evdev)) {
        const xkb_keysym_t* syms = nullptr;
        xkb_layout_index_t layout = xkb_state_key_get_layout(state_, keycode);
        if (layout != XKB_LAYOUT_INVALID &&
            xkb_keymap_key_get_syms_by_level(keymap_, keycode, layout, 0, &syms) > 0)
            identity = syms[0];
    }
    uint16_t virtualKey = key.virtualKey;
    if (!virtualKey && identity <= 0xFFFF &&
        !QDKeymap::virtualKeyForKeysym(static_cast<uint16_t>(identity), &virtualKey).isOK())
        virtualKey = 0;
    // A key whose keysym has no virtual key (a dead key, a letter of another script) takes the one of
    // the US key at its place.
    uint16_t usKeysym = 0;
    if (!virtualKey && key.scancode && !key.extended &&
        QDKeymap::keysymForScancode(key.scancode, 0, &usKeysym).isOK() &&
        !QDKeymap::virtualKeyForKeysym(usKeysym, &virtualKey).isOK())
        virtualKey = 0;
    event->virtualKey = virtualKey;
    event->scancode = key.scancode;
    event->extended = key.extended;
    event->down = down;
    event->dead = typed >= kNKeyboardHookX11FirstDead && typed <= kNKeyboardHookX11LastDead;
    event->capsLockOn = (state & XCB_MOD_MASK_LOCK) != 0;
    return true;
}

bool NKeyboardHookX11::nativeEventFilter(const QByteArray& eventType, void* message, long* result) {
    (void)result;
    if (!procedure_ || eventType != "xcb_generic_event_t") return false;
    auto* generic = static_cast<xcb_generic_event_t*>(message);
    const uint8_t type = generic->response_type & 0x7F;
    if (type == XCB_MAPPING_NOTIFY) {
        keymapStale_ = true;
        return false;
    }
    if (xkbFirstEvent_ && type == xkbFirstEvent_) {
        // The xkb events share one code; the second byte tells them apart.
        const uint8_t xkbType = reinterpret_cast<const uint8_t*>(generic)[1];
        if (xkbType == kNKeyboardHookX11NewKeyboardNotify || xkbType == kNKeyboardHookX11MapNotify)
            keymapStale_ = true;
        return false;
    }
    if (type == XCB_FOCUS_IN || type == XCB_FOCUS_OUT) {
        // Taking or giving back the grab makes the server report the focus moving to the grab window
        // and back (modes Grab and Ungrab) although no window gained or lost it. Qt would take them
        // for real focus changes: a window deactivated by the grab lets it go, its activation by the
        // ungrab takes it again, and two windows of the program pass the focus back and forth without
        // end when the grab's window was not the server's focus. Real changes while grabbed come with
        // the mode WhileGrabbed and pass.
        const auto* focus = reinterpret_cast<const xcb_focus_in_event_t*>(generic);
        bool swallowed = focus->mode == XCB_NOTIFY_MODE_GRAB || focus->mode == XCB_NOTIFY_MODE_UNGRAB;
        QWindow* current = QGuiApplication::focusWindow();
        // The ungrab's FocusIn names the window that has the focus once the grab is gone. When Qt holds
        // none of that window's top level (it took a window the program had just closed for focused
        // while the server's focus stayed here), the report passes: Qt's own record of the focus
        // window, which decides where keys go, is then right again.
        if (swallowed && type == XCB_FOCUS_IN && focus->mode == XCB_NOTIFY_MODE_UNGRAB &&
            focus->detail != XCB_NOTIFY_DETAIL_POINTER) {
            QWindow* target = nkeyboardHookX11WindowWithId(focus->event);
            if (target && (!current || nkeyboardHookX11TopLevel(current) != nkeyboardHookX11TopLevel(target)))
                swallowed = false;
        }
        nlog(kNKeyboardHookX11Tag, this, kNLogLevelDebug,
             "focus %s 0x%x, mode %d, detail %d%s; focus window 0x%x.", type == XCB_FOCUS_IN ? "in" : "out",
             unsigned(focus->event), int(focus->mode), int(focus->detail), swallowed ? ", swallowed" : "",
             current ? unsigned(current->winId()) : 0u);
        // A grab of the program's own that ended took the hook's with it (a popup grabs the keyboard
        // while it is open and lets it go when it closes: grabs are the client's): taken again.
        if (type == XCB_FOCUS_IN && focus->mode == XCB_NOTIFY_MODE_UNGRAB && grabbed_ && !popupShown()) {
            nlog(kNKeyboardHookX11Tag, this, kNLogLevelDebug, "keyboard grab lost, taking it again.");
            grabbed_ = false;
            (void)setGrabbed(true);
        }
        return swallowed;
    }
    if (type == XCB_BUTTON_PRESS || nkeyboardHookX11IsInputButtonPress(generic, inputOpcode_)) {
        // A click counts only in an active window too (a session drops the buttons of an inactive one).
        if (followServerFocus(type == XCB_BUTTON_PRESS
                                  ? reinterpret_cast<const xcb_button_press_event_t*>(generic)->event
                                  : nkeyboardHookX11InputEventWindow(generic))) {
            NRef<NKeyboardHookX11> held(this);
            QWindowSystemInterface::flushWindowSystemEvents();
        }
        return false;
    }
    if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE) return false;
    const uint8_t keycode = reinterpret_cast<const xcb_key_press_event_t*>(generic)->detail;
    if (type == XCB_KEY_PRESS && popupShown()) {
        popupKeys_.insert(keycode);
        return false;
    }
    if (type == XCB_KEY_RELEASE && popupKeys_.erase(keycode) > 0) return false;
    if (type == XCB_KEY_PRESS)
        (void)followServerFocus(reinterpret_cast<const xcb_key_press_event_t*>(generic)->event);
    // Qt has read this key's predecessors from the connection but may not have delivered them to the
    // window yet (it queues them and delivers once the batch is read). A key the procedure sends on
    // itself would overtake letters still in that queue, so they are delivered first. Delivering
    // them may end the hook's installation (the window closes), so the hook is held and asked again.
    if (QWindowSystemInterface::windowSystemEventsQueued() > 0) {
        NRef<NKeyboardHookX11> held(this);
        QWindowSystemInterface::flushWindowSystemEvents();
        if (!procedure_) return false;
    }
    auto* key = static_cast<xcb_key_press_event_t*>(message);
    NKeyboardHookEvent event;
    if (!describeKey(key->detail, key->state, type == XCB_KEY_PRESS, &event)) return false;
    return procedure_(context_, event);
}
