// The keyboard hook on a real X display: the program starts an Xvfb of its own with openbox as the
// window manager and runs on a QApplication of the xcb platform; xdotool types through XTEST. The
// shared keyboard manager decides, a recording relay stands for the connections, and a second X
// connection of the test stands for other programs. Every wait is on a condition.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <qpa/qwindowsysteminterface.h>
#include <QApplication>
#include <QInputMethodEvent>
#include <QInputMethodQueryEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QWidget>
#include <QWindow>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "foundation/NStartup.h"
#include "keyboard/KeyboardTestSupport.h"
#include "keyboard/QDKeyboardManager.h"
#include "keyboard/QDKeyboardManagerPosix.h"
#include "keyboard/qt/KeyboardQtStartup.h"
#include "keyboard/qt/QDKeyboardCharFilter.h"
#include "peers/WindowManagerPeer.h"
#include "peers/XvfbDisplay.h"
#include "platform/keyboard/NKeyboardScancodes.h"
#include "platform/keyboard/qt/NKeyboardHookX11.h"
#include "support/QtTestSupport.h"
#include "support/RunTool.h"
#include "support/TestFiles.h"
#include "support/Waiting.h"

void ntestStartupOffer(NStartupCatalog& catalog) {
    catalog.include(nstartupOfferKeyboardQt);
}

namespace {

using keyboardtest::RecordingRelay;
using KeyLog = std::vector<std::string>;

// A second client of the display (another program): grabs and events of its own.
class OtherClient {
public:
    OtherClient() {
        connection_ = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(connection_)) return;
        root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
    }
    ~OtherClient() { xcb_disconnect(connection_); }
    OtherClient(const OtherClient&) = delete;
    OtherClient& operator=(const OtherClient&) = delete;

    bool ok() const { return root_ != 0; }
    // Takes and at once releases the keyboard: true when nobody else held it.
    bool canGrabKeyboard() {
        xcb_grab_keyboard_reply_t* reply =
            xcb_grab_keyboard_reply(connection_,
                                    xcb_grab_keyboard(connection_, 0, root_, XCB_CURRENT_TIME,
                                                      XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
                                    nullptr);
        bool granted = reply && reply->status == XCB_GRAB_STATUS_SUCCESS;
        free(reply);
        if (granted) xcb_ungrab_keyboard(connection_, XCB_CURRENT_TIME);
        xcb_flush(connection_);
        return granted;
    }
    // A passive grab of the key with the modifiers on the root window (a program's global shortcut).
    bool grabKey(uint8_t keycode, uint16_t modifiers) {
        xcb_generic_error_t* error =
            xcb_request_check(connection_, xcb_grab_key_checked(connection_, 1, root_, modifiers, keycode,
                                                                XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        free(error);
        return error == nullptr;
    }
    // Whether another client holds a passive grab of the key with exactly these modifiers on the root
    // window (a window manager's binding): the server refuses this client the same grab.
    bool keyGrabbedByAnother(uint8_t keycode, uint16_t modifiers) {
        xcb_generic_error_t* error =
            xcb_request_check(connection_, xcb_grab_key_checked(connection_, 1, root_, modifiers, keycode,
                                                                XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        const bool refused = error != nullptr;
        free(error);
        if (!refused) {
            xcb_ungrab_key(connection_, keycode, root_, modifiers);
            xcb_flush(connection_);
        }
        return refused;
    }
    // Whether a press of the key arrived (reads what is queued).
    bool receivedPress(uint8_t keycode) {
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
            if ((event->response_type & 0x7F) == XCB_KEY_PRESS &&
                reinterpret_cast<xcb_key_press_event_t*>(event)->detail == keycode)
                pressed_ = true;
            free(event);
        }
        return pressed_;
    }
    // Gives a key code one keysym (a key of the layout that types it).
    void mapKeysym(uint8_t keycode, uint32_t keysym) {
        xcb_change_keyboard_mapping(connection_, 1, keycode, 1, &keysym);
        xcb_flush(connection_);
    }
    // Whether openbox shows its window-switching list: it has read Alt+Tab and holds the keyboard
    // until Alt is let go.
    bool windowSwitcherShown() {
        xcb_query_tree_reply_t* tree =
            xcb_query_tree_reply(connection_, xcb_query_tree(connection_, root_), nullptr);
        if (!tree) return false;
        const xcb_window_t* children = xcb_query_tree_children(tree);
        bool shown = false;
        for (int i = 0; i < xcb_query_tree_children_length(tree) && !shown; ++i) {
            xcb_get_window_attributes_reply_t* attributes = xcb_get_window_attributes_reply(
                connection_, xcb_get_window_attributes(connection_, children[i]), nullptr);
            const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
            free(attributes);
            if (!viewable) continue;
            xcb_get_property_reply_t* property = xcb_get_property_reply(
                connection_,
                xcb_get_property(connection_, 0, children[i], XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 64),
                nullptr);
            if (property) {
                const std::string names(static_cast<const char*>(xcb_get_property_value(property)),
                                        xcb_get_property_value_length(property));
                shown = names.find("OPENBOX_FOCUS_CYCLE_POPUP") != std::string::npos;
            }
            free(property);
        }
        free(tree);
        return shown;
    }
    // A mapped top-level window of this client.
    uint32_t showWindow() {
        xcb_window_t window = xcb_generate_id(connection_);
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window, root_, 0, 300, 100, 100, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
        xcb_map_window(connection_, window);
        xcb_flush(connection_);
        return window;
    }

private:
    xcb_connection_t* connection_ = nullptr;
    xcb_window_t root_ = 0;
    bool pressed_ = false;
};

// One X display with openbox and one application for the whole program.
class KeyboardDisplay : public testing::Environment {
public:
    void SetUp() override {
        ASSERT_TRUE(xvfb_.start()) << "Xvfb did not start (package xvfb)";
        setenv("DISPLAY", xvfb_.display().c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        setenv("XDG_RUNTIME_DIR", runtime_.path().c_str(), 1);
        setenv("LANG", "C.UTF-8", 1);                // the compose table of dead keys
        setenv("HOME", runtime_.path().c_str(), 1);  // openbox reads no user configuration
        unsetenv("QT_IM_MODULE");
        // Ready once it has taken a window in: it names itself on the root window before its event
        // loop runs, and a window mapped or a key binding pressed before then can wait unhandled.
        // The tests change the layout (setxkbmap) before pressing Alt+Tab.
        openbox_.keepKeyBindingsOnMappingChanges();
        ASSERT_TRUE(openbox_.start(xvfb_.display(), runtime_.path())) << openbox_.log();
        static int argc = 1;
        static char name[] = "platform_keyboard_tests";
        static char* argv[] = {name, nullptr};
        application_ = std::make_unique<QApplication>(argc, argv);
    }
    void TearDown() override {
        application_.reset();
        openbox_.stop();
        xvfb_.stop();
    }

private:
    TempFolder runtime_{"kbhook-runtime"};
    peers::XvfbDisplay xvfb_;
    peers::WindowManagerPeer openbox_;
    std::unique_ptr<QApplication> application_;
};

testing::Environment* const kKeyboardDisplay = testing::AddGlobalTestEnvironment(new KeyboardDisplay);

// A viewer window: it writes down the key presses that reach it and hands typed characters to the
// keyboard manager through the filter.
class ViewerWidget : public QWidget {
public:
    ViewerWidget() {
        setAttribute(Qt::WA_InputMethodEnabled);
        setFocusPolicy(Qt::StrongFocus);
        installEventFilter(new QDKeyboardCharFilter(this));
        resize(200, 150);
    }
    std::string typed;
    int presses = 0;
    // Whether the window counted itself active when each input arrived, the latest last.
    std::vector<bool> activeAtInput;

protected:
    void keyPressEvent(QKeyEvent* event) override {
        ++presses;
        typed += event->text().toStdString();
        activeAtInput.push_back(isActiveWindow());
    }
    void mousePressEvent(QMouseEvent*) override { activeAtInput.push_back(isActiveWindow()); }
};

// X key codes of the US layout (Linux input code + 8).
constexpr uint8_t kKeycodeR = 19 + 8;
constexpr uint8_t kKeycodeTab = 15 + 8;
// A key code no layout of the tests uses.
constexpr uint8_t kKeycodeSpare = 250;

class KeyboardHookX11Test : public testing::Test {
protected:
    void SetUp() override {
        manager =
            NRef<QDKeyboardManagerPosix>(ncast<QDKeyboardManagerPosix>(QDKeyboardManager::shared().get()));
        ASSERT_TRUE(manager);
        manager->setRelay(relay.get());
        ASSERT_TRUE(qdkeyboardInstallHook());
        ASSERT_TRUE(runTool({"setxkbmap", "us"}) == 0);
        other.show();
        other.move(300, 0);
        viewer.show();
        ASSERT_TRUE(activate(&viewer));
    }
    void TearDown() override {
        manager->setLocked(false);
        manager->removeHook();
        manager->setRelay(nullptr);
        // Nothing held stays held for the next test.
        (void)runTool({"xdotool", "keyup", "alt", "super", "Tab", "r"});
    }
    bool activate(QWidget* window) {
        window->activateWindow();
        window->raise();
        return pumpUntil([&] { return QApplication::activeWindow() == window && window->hasFocus(); });
    }
    bool xdotool(const std::vector<std::string>& arguments) {
        std::vector<std::string> command{"xdotool"};
        command.insert(command.end(), arguments.begin(), arguments.end());
        return runTool(command) == 0;
    }
    bool logHas(const std::string& line) {
        for (const std::string& entry : relay->log)
            if (entry == line) return true;
        return false;
    }
    bool isGrabbed() { return hookGrabbed(); }
    // Whether openbox names the window active on the root window within a minute; openbox is woken
    // at each look, and the program's events are not read.
    bool managerNamesActive(WId window) {
        const std::string display = getenv("DISPLAY");
        return peers::pollUntil(peers::pollDeadlineAfter(60.0), [&] {
            peers::WindowManagerPeer::wake(display);
            return peers::WindowManagerPeer::activeWindow(display) == window;
        });
    }
    std::string logText() {
        std::string text;
        for (const std::string& entry : relay->log) text += entry + "; ";
        return text + "widget: " + viewer.typed;
    }
    bool hookGrabbed() {
        OtherClient probe;
        return probe.ok() && !probe.canGrabKeyboard();
    }

    NRef<RecordingRelay> relay = nnew<RecordingRelay>();
    NRef<QDKeyboardManagerPosix> manager;
    ViewerWidget viewer;
    QWidget other;
};

TEST_F(KeyboardHookX11Test, UnlockedKeysReachTheWidgetAndTheWindowManagerSwitches) {
    ASSERT_TRUE(xdotool({"key", "a"}));
    EXPECT_TRUE(pumpUntil([&] { return viewer.typed == "a"; })) << viewer.typed;
    EXPECT_FALSE(isGrabbed());
    // openbox acts on Alt+Tab: the other window becomes the active one. It switches when Alt is let
    // go, and it hears that only once it has read the Tab press and taken the keyboard; until then
    // the release goes to the window with the focus. A person lets go later than that, so the test
    // waits for the switcher before it does.
    OtherClient display;
    ASSERT_TRUE(display.ok());
    ASSERT_TRUE(display.keyGrabbedByAnother(kKeycodeTab, XCB_MOD_MASK_1))
        << "openbox holds no Alt+Tab binding";
    ASSERT_TRUE(xdotool({"keydown", "alt", "key", "Tab"}));
    ASSERT_TRUE(pumpUntil([&] { return display.windowSwitcherShown(); }));
    ASSERT_TRUE(xdotool({"keyup", "alt"}));
    EXPECT_TRUE(pumpUntil([&] { return QApplication::activeWindow() == &other; }));
}

TEST_F(KeyboardHookX11Test, LockedAltTabReachesTheRelayAndTheWindowStays) {
    manager->setLocked(true);
    ASSERT_TRUE(pumpUntil([&] { return isGrabbed(); }));
    ASSERT_TRUE(xdotool({"keydown", "alt", "key", "Tab", "keyup", "alt"}));
    ASSERT_TRUE(pumpUntil([&] { return logHas("modifier_alt up"); })) << relay->log.size();
    EXPECT_EQ(relay->log, (KeyLog{"modifier_alt down", "shortcut? ff09", "keysym ff09 down", "keysym ff09 up",
                                  "modifier_alt up"}));
    EXPECT_EQ(QApplication::activeWindow(), &viewer);
    EXPECT_EQ(viewer.presses, 0);
}

// While one of the program's popups is open its keys are its own, pressed and released: a locked
// keyboard sends none of them on (Escape closes a menu instead of reaching the remote computer); once
// the popup is gone the lock takes the special keys again.
TEST_F(KeyboardHookX11Test, WhileAPopupIsOpenItsKeysPassToIt) {
    manager->setLocked(true);
    ASSERT_TRUE(pumpUntil([&] { return isGrabbed(); }));
    QMenu menu;
    QAction* first = menu.addAction(QStringLiteral("first"));
    QAction* second = menu.addAction(QStringLiteral("second"));
    menu.popup(viewer.mapToGlobal(QPoint(10, 10)));
    ASSERT_TRUE(pumpUntil([&] { return menu.isVisible() && QApplication::activePopupWidget() == &menu; }));
    ASSERT_TRUE(xdotool({"key", "Down"}));
    ASSERT_TRUE(pumpUntil([&] { return menu.activeAction() == first; }));
    ASSERT_TRUE(xdotool({"key", "Down", "Escape"}));
    EXPECT_TRUE(pumpUntil([&] { return !menu.isVisible(); }));
    EXPECT_NE(menu.activeAction(), first) << "the second Down did not reach the menu";
    (void)second;
    EXPECT_EQ(relay->log, KeyLog{}) << logText();
    // The popup's own grab of the keyboard went with it; the lock's grab is held again.
    EXPECT_TRUE(pumpUntil([&] { return isGrabbed(); }));
    ASSERT_TRUE(xdotool({"key", "Tab"}));
    ASSERT_TRUE(pumpUntil([&] { return logHas("keysym ff09 up"); })) << logText();
    EXPECT_EQ(relay->log, (KeyLog{"keysym ff09 down", "keysym ff09 up"}));
}

TEST_F(KeyboardHookX11Test, LocalWinModifierLetsAnotherProgramsShortcutFire) {
    OtherClient grabber;
    ASSERT_TRUE(grabber.ok());
    ASSERT_TRUE(grabber.grabKey(kKeycodeR, XCB_MOD_MASK_4));
    relay->localModifiers = {"modifier_win"};
    manager->setLocked(true);
    ASSERT_TRUE(pumpUntil([&] { return isGrabbed(); }));
    // The hook lets the grab go when it sees the modifier; a person's next key comes later than that.
    ASSERT_TRUE(xdotool({"keydown", "super"}));
    ASSERT_TRUE(pumpUntil([&] { return !isGrabbed(); }));
    ASSERT_TRUE(xdotool({"key", "r", "keyup", "super"}));
    EXPECT_TRUE(pumpUntil([&] { return grabber.receivedPress(kKeycodeR); }));
    EXPECT_TRUE(relay->log.empty()) << relay->log.front();
    // The grab is taken again once the modifier is up.
    ASSERT_TRUE(xdotool({"key", "Escape"}));
    EXPECT_TRUE(pumpUntil([&] { return logHas("keysym ff1b up"); }));
    EXPECT_TRUE(isGrabbed());
}

TEST_F(KeyboardHookX11Test, DeadKeyAndNonBMPCharactersArriveOnceAsText) {
    ASSERT_TRUE(runTool({"setxkbmap", "de"}) == 0);
    manager->setLocked(true);
    ASSERT_TRUE(xdotool({"key", "dead_circumflex", "e"}));
    ASSERT_TRUE(pumpUntil([&] { return !relay->log.empty(); }));
    // A key of its own types U+1D11E (xdotool's own remapping is undone before Qt reads the key).
    OtherClient layout;
    ASSERT_TRUE(layout.ok());
    layout.mapKeysym(kKeycodeSpare, 0x0101D11E);
    ASSERT_TRUE(xdotool({"key", "U1D11E"}));
    ASSERT_TRUE(pumpUntil([&] { return relay->log.size() >= 2; })) << logText();
    EXPECT_EQ(relay->log, (KeyLog{"text 00ea", "text d834 dd1e"}));
    EXPECT_EQ(viewer.typed, "");
}

// The filter on a window of its own (as the render surface is): the input method may talk to it, and
// its commits reach the relay while the keyboard is locked, control characters left out; unlocked,
// they go on to the window.
TEST_F(KeyboardHookX11Test, AWatchedWindowTakesInputMethodCommitsWhileLocked) {
    QWindow surface;
    QDKeyboardCharFilter filter;
    filter.watch(&surface);
    QInputMethodQueryEvent query(Qt::ImEnabled);
    QCoreApplication::sendEvent(&surface, &query);
    EXPECT_TRUE(query.value(Qt::ImEnabled).toBool());

    struct Case {
        bool locked;
        bool consumed;
        KeyLog sent;
    };
    const Case cases[] = {{false, false, {}}, {true, true, {"text 00ea", "text 20ac"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locked);
        relay->log.clear();
        manager->setLocked(c.locked);
        QInputMethodEvent commit;
        commit.setCommitString(QString::fromUtf8("\xC3\xAA\t\xE2\x82\xAC\r"));  // "ê", Tab, "€", Return
        commit.setAccepted(false);
        const bool consumed = QCoreApplication::sendEvent(&surface, &commit);
        EXPECT_EQ(consumed, c.consumed);
        EXPECT_EQ(relay->log, c.sent);
    }
}

TEST_F(KeyboardHookX11Test, RawModeSendsEveryKey) {
    relay->raw = true;
    manager->setLocked(true);
    ASSERT_TRUE(xdotool({"key", "a", "1"}));
    ASSERT_TRUE(pumpUntil([&] { return logHas("keysym 0031 up"); }));
    EXPECT_EQ(relay->log,
              (KeyLog{"keysym 0061 down", "keysym 0061 up", "keysym 0031 down", "keysym 0031 up"}));
    EXPECT_EQ(viewer.presses, 0);
}

TEST_F(KeyboardHookX11Test, UnlockFocusOutAndRemovalLeaveNoGrab) {
    manager->setLocked(true);
    ASSERT_TRUE(pumpUntil([&] { return isGrabbed(); }));
    manager->setLocked(false);
    EXPECT_FALSE(isGrabbed());

    manager->setLocked(true);
    ASSERT_TRUE(pumpUntil([&] { return isGrabbed(); }));
    // Another program's window takes the focus.
    OtherClient program;
    ASSERT_TRUE(program.ok());
    uint32_t window = program.showWindow();
    ASSERT_TRUE(runTool({"xdotool", "windowactivate", "--sync", std::to_string(window)}) == 0);
    EXPECT_TRUE(pumpUntil([&] { return !isGrabbed(); }));

    ASSERT_TRUE(activate(&viewer));
    ASSERT_TRUE(pumpUntil([&] { return isGrabbed(); }));
    manager->removeHook();
    EXPECT_FALSE(isGrabbed());
}

// Writes down the text of the key presses that reach a widget.
class KeyRecorder : public QObject {
public:
    KeyRecorder(QWidget* widget, std::string* typed) : widget_(widget), typed_(typed) {
        widget_->installEventFilter(this);
    }
    ~KeyRecorder() override { widget_->removeEventFilter(this); }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::KeyPress)
            *typed_ += static_cast<QKeyEvent*>(event)->text().toStdString();
        return false;
    }

private:
    QWidget* widget_;
    std::string* typed_;
};

// Taking the grab, or giving it back, makes the server report the focus going to the grab's window
// and back although no window gained or lost it. Read as real changes, they kept the focus on the
// viewer that took the grab while the server had given it to another of the program's windows (and
// in the program, two windows passed it back and forth without end).
TEST_F(KeyboardHookX11Test, TheGrabMovesNoFocusBetweenTheProgramsWindows) {
    int changes = 0;
    QObject counter;
    QObject::connect(qApp, &QGuiApplication::focusWindowChanged, &counter, [&] { ++changes; });
    // The server's focus goes to the other window, and the viewer, still the program's focus window
    // (the program has not read the change yet), takes the grab.
    ASSERT_TRUE(xdotool({"windowfocus", "--sync", std::to_string(other.winId())}));
    // openbox follows the focus change too (it names the other window active); read late, from its own
    // queue, the change once made it focus the viewer again between two keys. It is waited for, and
    // woken, without the program's events being read.
    ASSERT_TRUE(managerNamesActive(other.winId()));
    manager->setLocked(true);
    ASSERT_TRUE(pumpUntil([&] { return QApplication::activeWindow() == &other; })) << changes;
    // Settled: a key typed now arrives, and the focus has stopped moving by then and after another one.
    std::string typed;
    KeyRecorder recorder(&other, &typed);
    const auto settle = [&](const char* key) {
        return xdotool({"key", key}) && pumpUntil([&] { return typed.find(key) != std::string::npos; });
    };
    ASSERT_TRUE(settle("a")) << logText() << " changes " << changes << " grabbed " << isGrabbed();
    const int settled = changes;
    ASSERT_TRUE(settle("b")) << logText() << " changes " << changes << " grabbed " << isGrabbed();
    EXPECT_EQ(changes, settled);
    EXPECT_LE(settled, 3);
    EXPECT_EQ(QApplication::activeWindow(), &other);
}

// Qt can lose a focus change on the way (it has been seen to count a progress window it had just
// closed as focused, with the server's focus on the session's window all along): the program then
// counts its focused window inactive, and a session behind it drops what is typed and clicked. Here
// Qt is told its window went inactive while the server's focus stays on it; the next key press or
// click follows the server's focus and arrives in an active window.
TEST_F(KeyboardHookX11Test, AKeyOrClickWhileTheProgramCountsItsFocusedWindowInactiveActivatesIt) {
    struct Case {
        const char* input;
        std::vector<std::string> xdotool;
    };
    const std::string viewerId = std::to_string(viewer.winId());
    const Case cases[] = {
        {"key", {"key", "r"}},
        {"click", {"mousemove", "--window", viewerId, "40", "40", "click", "1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        ASSERT_TRUE(xdotool({"windowfocus", "--sync", viewerId}));
        ASSERT_TRUE(pumpUntil([&] { return QApplication::activeWindow() == &viewer; }));
        QWindowSystemInterface::handleWindowActivated(nullptr, Qt::OtherFocusReason);
        QWindowSystemInterface::flushWindowSystemEvents();
        ASSERT_EQ(QApplication::activeWindow(), nullptr);

        viewer.activeAtInput.clear();
        ASSERT_TRUE(xdotool(c.xdotool));
        ASSERT_TRUE(pumpUntil([&] { return !viewer.activeAtInput.empty(); })) << logText();
        EXPECT_EQ(viewer.activeAtInput, std::vector<bool>{true});
        EXPECT_EQ(QApplication::activeWindow(), &viewer);
        EXPECT_TRUE(viewer.hasFocus());
    }
}

// Qt has taken a window the program had closed (a connection's progress window, closed at the first
// picture) for its focus window while the server's focus stayed on the session's window, and sent
// keys there. The report of the next ungrab (here another program's short grab) says where the focus
// is: it reaches Qt when Qt's focus is elsewhere, and puts it right.
TEST_F(KeyboardHookX11Test, AnUngrabPutsQtsFocusBackWhereTheServersFocusIs) {
    ASSERT_TRUE(xdotool({"windowfocus", "--sync", std::to_string(viewer.winId())}));
    ASSERT_TRUE(pumpUntil([&] { return QApplication::activeWindow() == &viewer; }));
    QWindowSystemInterface::handleWindowActivated(other.windowHandle(), Qt::OtherFocusReason);
    QWindowSystemInterface::flushWindowSystemEvents();
    ASSERT_EQ(QApplication::activeWindow(), &other);

    OtherClient program;
    ASSERT_TRUE(program.ok());
    ASSERT_TRUE(program.canGrabKeyboard());
    EXPECT_TRUE(pumpUntil([&] { return QApplication::activeWindow() == &viewer; }));
}

TEST(KeyboardHookX11Keys, LayoutAndNumLockDecideTheVirtualKey) {
    NRef<NKeyboardHook> created = NKeyboardHook::create();
    NRef<NKeyboardHookX11> hook(ncast<NKeyboardHookX11>(created.get()));
    ASSERT_TRUE(hook);
    // Installed, the hook sees the server announce a new keyboard description.
    ASSERT_TRUE(
        hook->install([](void*, const NKeyboardHookEvent&) { return false; }, [](void*, bool) {}, nullptr));
    constexpr uint16_t kShift = XCB_MOD_MASK_SHIFT, kLock = XCB_MOD_MASK_LOCK, kNumLock = XCB_MOD_MASK_2;
    struct Case {
        const char* layout;
        uint8_t keycode;
        uint16_t state;
        uint16_t virtualKey;
        uint16_t scancode;
        bool extended;
        bool dead;
    };
    const Case cases[] = {
        {"us", 30 + 8, 0, 0x41, 0x1E, false, false},  // a
        {"us", 30 + 8, kShift | kLock, 0x41, 0x1E, false, false},
        {"us", 79 + 8, 0, 0x23, 0x4F, false, false},         // keypad 1 without Num Lock: End
        {"us", 79 + 8, kNumLock, 0x61, 0x4F, false, false},  // with it: VK_NUMPAD1
        {"us", 107 + 8, kNumLock, 0x23, 0x4F, true, false},  // the End key stays End
        {"us", 125 + 8, 0, 0x5B, 0x5B, true, false},         // left Win
        {"de", 21 + 8, 0, 0x5A, 0x15, false, false},         // the German z sits where the US y does
        {"de", 13 + 8, 0, 0xBB, 0x0D, false, true},  // dead acute: the virtual key of the US key at its place
        {"de", 41 + 8, 0, 0xC0, 0x29, false, true},  // dead circumflex
    };
    std::string layout = "us";
    for (const Case& c : cases) {
        if (layout != c.layout) {
            layout = c.layout;
            ASSERT_EQ(runTool({"setxkbmap", c.layout}), 0);
            // The German layout has a dead key where the US one has "=".
            ASSERT_TRUE(pumpUntil([&] {
                NKeyboardHookEvent probe;
                return hook->describeKey(13 + 8, 0, true, &probe) && probe.dead == (layout == "de");
            })) << layout;
        }
        NKeyboardHookEvent event;
        ASSERT_TRUE(hook->describeKey(c.keycode, c.state, true, &event));
        EXPECT_EQ(event.virtualKey, c.virtualKey) << c.layout << " " << int(c.keycode);
        EXPECT_EQ(event.scancode, c.scancode) << c.layout << " " << int(c.keycode);
        EXPECT_EQ(event.extended, c.extended) << c.layout << " " << int(c.keycode);
        EXPECT_EQ(event.capsLockOn, (c.state & kLock) != 0);
        EXPECT_TRUE(event.down);
    }
    ASSERT_EQ(runTool({"setxkbmap", "us"}), 0);
    hook->remove();
}

TEST(KeyboardScancodes, LinuxInputCodesGiveSetOneScanCodes) {
    struct Case {
        uint32_t evdev;
        uint16_t scancode;
        bool extended;
        uint16_t virtualKey;
    };
    const Case cases[] = {
        {30, 0x1E, false, 0},    {15, 0x0F, false, 0x09}, {29, 0x1D, false, 0xA2},  {97, 0x1D, true, 0xA3},
        {56, 0x38, false, 0xA4}, {100, 0x38, true, 0xA5}, {125, 0x5B, true, 0x5B},  {126, 0x5C, true, 0x5C},
        {99, 0x37, true, 0x2C},  {69, 0x45, true, 0x90},  {119, 0x45, false, 0x13}, {96, 0x1C, true, 0x0D},
        {79, 0x4F, false, 0},    {107, 0x4F, true, 0x23}, {183, 0x64, false, 0x7C}, {240, 0, false, 0},
    };
    for (const Case& c : cases) {
        NKeyboardScancode key = nkeyboardScancodeForEvdev(c.evdev);
        EXPECT_EQ(key.scancode, c.scancode) << c.evdev;
        EXPECT_EQ(key.extended, c.extended) << c.evdev;
        EXPECT_EQ(key.virtualKey, c.virtualKey) << c.evdev;
    }
}

}  // namespace
