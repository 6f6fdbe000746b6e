// The keyboard manager's decisions, driven through a scripted platform hook: which key events are
// swallowed and what reaches the connection side, the lock and its foreground check, local
// modifiers, typed characters and surrogate pairs, and when the keyboard grab is held.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "foundation/text/NString.h"
#include "keyboard/KeyboardTestSupport.h"
#include "keyboard/QDKeyboardManager.h"
#include "keyboard/QDKeyboardManagerPosix.h"
#include "keyboard/QDKeyboardRelay.h"
#include "platform/keyboard/NKeyboardHook.h"

namespace {

// A platform hook whose answers the test sets.
class ScriptedKeyboardHook : public NKeyboardHook {
    N_OBJECT(ScriptedKeyboardHook)
public:
    bool install(Procedure procedure, FocusProcedure focusProcedure, void* context) override {
        procedure_ = procedure;
        focus_ = focusProcedure;
        context_ = context;
        installed = true;
        return true;
    }
    void remove() override {
        installed = false;
        grabbed = false;
    }
    uint64_t foregroundWindow() override { return foreground; }
    bool hasKeyboardFocus() override { return focused; }
    bool isKeyDown(uint16_t virtualKey) override { return held.count(virtualKey) != 0; }
    bool isCapsLockOn() override { return capsLock; }
    bool setGrabbed(bool value) override {
        grabbed = value && grabAllowed;
        return grabbed;
    }
    bool isGrabbed() override { return grabbed; }

    bool key(uint16_t virtualKey, uint16_t scancode, bool extended, bool down, bool dead = false) {
        NKeyboardHookEvent event;
        event.virtualKey = virtualKey;
        event.scancode = scancode;
        event.extended = extended;
        event.down = down;
        event.dead = dead;
        event.capsLockOn = capsLock;
        if (down)
            held.insert(virtualKey);
        else
            held.erase(virtualKey);
        return procedure_(context_, event);
    }
    void focus(bool value) {
        focused = value;
        focus_(context_, value);
    }

    bool installed = false;
    bool grabbed = false;
    bool grabAllowed = true;
    bool focused = true;
    bool capsLock = false;
    uint64_t foreground = 0x400001;
    std::set<uint16_t> held;

private:
    Procedure procedure_ = nullptr;
    FocusProcedure focus_ = nullptr;
    void* context_ = nullptr;
};

// Scan codes (set 1) and virtual keys of the keys the tests press.
constexpr uint16_t kScanTab = 0x0F, kVKTab = 0x09;
constexpr uint16_t kScanA = 0x1E, kVKA = 0x41;
constexpr uint16_t kScanR = 0x13, kVKR = 0x52;
constexpr uint16_t kScanEsc = 0x01, kVKEsc = 0x1B;
constexpr uint16_t kScanCtrl = 0x1D, kScanAlt = 0x38, kScanWin = 0x5B, kScanCaps = 0x3A;

using keyboardtest::RecordingRelay;

class KeyboardManagerTest : public testing::Test {
protected:
    void SetUp() override {
        manager->setHook(hook.get());
        manager->setRelay(relay.get());
        manager->installHook();
        ASSERT_TRUE(hook->installed);
    }
    std::vector<std::string> takeLog() {
        std::vector<std::string> log;
        log.swap(relay->log);
        return log;
    }

    NRef<ScriptedKeyboardHook> hook = nnew<ScriptedKeyboardHook>();
    NRef<RecordingRelay> relay = nnew<RecordingRelay>();
    NRef<QDKeyboardManagerPosix> manager = nnew<QDKeyboardManagerPosix>();
};

using KeyboardManagerLog = std::vector<std::string>;

TEST_F(KeyboardManagerTest, LockedAltTabAndCtrlEscGoToTheRemoteComputer) {
    manager->setLocked(true);
    EXPECT_TRUE(hook->key(kNVKLMenu, kScanAlt, false, true));  // swallowed
    EXPECT_TRUE(hook->key(kNVKLMenu, kScanAlt, false, true));  // auto-repeat: swallowed, reported once
    EXPECT_TRUE(hook->key(kVKTab, kScanTab, false, true));
    EXPECT_TRUE(hook->key(kVKTab, kScanTab, false, false));
    EXPECT_FALSE(hook->key(kNVKLMenu, kScanAlt, false, false));  // releases go to the local system
    EXPECT_EQ(takeLog(), (KeyboardManagerLog{"modifier_alt down", "shortcut? ff09", "keysym ff09 down",
                                             "keysym ff09 up", "modifier_alt up"}));

    EXPECT_TRUE(hook->key(kNVKLControl, kScanCtrl, false, true));
    EXPECT_TRUE(hook->key(kVKEsc, kScanEsc, false, true));
    EXPECT_TRUE(hook->key(kVKEsc, kScanEsc, false, false));
    EXPECT_FALSE(hook->key(kNVKLControl, kScanCtrl, false, false));
    EXPECT_EQ(takeLog(), (KeyboardManagerLog{"modifier_ctrl down", "shortcut? ff1b", "keysym ff1b down",
                                             "keysym ff1b up", "modifier_ctrl up"}));
}

TEST_F(KeyboardManagerTest, UnlockedEverythingPassesAndModifiersAreStillReported) {
    EXPECT_FALSE(hook->key(kNVKLMenu, kScanAlt, false, true));
    EXPECT_FALSE(hook->key(kVKTab, kScanTab, false, true));
    EXPECT_FALSE(hook->key(kVKTab, kScanTab, false, false));
    EXPECT_FALSE(hook->key(kNVKLMenu, kScanAlt, false, false));
    EXPECT_EQ(takeLog(), (KeyboardManagerLog{"modifier_alt down", "modifier_alt up"}));
    EXPECT_FALSE(manager->handleCharMessage(kQDKeyboardCharMessage, 'a', 0));
    EXPECT_TRUE(takeLog().empty());
}

TEST_F(KeyboardManagerTest, TypingPassesAndArrivesAsTextExceptInRawMode) {
    manager->setLocked(true);
    EXPECT_FALSE(hook->key(kVKA, kScanA, false, true));
    EXPECT_TRUE(manager->handleCharMessage(kQDKeyboardCharMessage, 'a', 0));
    EXPECT_FALSE(hook->key(kVKA, kScanA, false, false));
    EXPECT_FALSE(manager->handleCharMessage(kQDKeyboardCharMessage + 1, 'a', 0));  // not a character message
    EXPECT_EQ(takeLog(), (KeyboardManagerLog{"text 0061"}));

    relay->raw = true;
    EXPECT_TRUE(hook->key(kVKA, kScanA, false, true));
    EXPECT_FALSE(manager->handleCharMessage(kQDKeyboardCharMessage, 'a', 0));
    EXPECT_TRUE(hook->key(kVKA, kScanA, false, false));
    EXPECT_TRUE(hook->key(0x00, 0, false, true, true));  // even a dead key is the remote computer's
    EXPECT_EQ(takeLog(), (KeyboardManagerLog{"keysym 0061 down", "keysym 0061 up", "keysym 0000 down"}));
}

TEST_F(KeyboardManagerTest, DeadKeysAltGrAndShortcutMappings) {
    manager->setLocked(true);
    EXPECT_FALSE(hook->key(0xDC, 0x29, false, true, true));  // a dead key goes to the local system
    // AltGr: the fake left Ctrl (scan code 0x21D) passes unreported; right Alt is reported and swallowed.
    EXPECT_FALSE(hook->key(kNVKLControl, 0x21D, false, true));
    EXPECT_TRUE(hook->key(kNVKRMenu, kScanAlt, true, true));
    EXPECT_EQ(takeLog(), (KeyboardManagerLog{"modifier_alt_right down"}));
    EXPECT_FALSE(hook->key(kNVKRMenu, kScanAlt, true, false));
    takeLog();

    relay->mappedKeysyms = {'a'};
    EXPECT_FALSE(hook->key(kNVKLShift, 0x2A, false, true));  // Shift presses pass
    EXPECT_TRUE(hook->key(kVKA, kScanA, false, true));       // Shift+a is a mapped shortcut
    EXPECT_EQ(takeLog(), (KeyboardManagerLog{"modifier_shift down", "shortcut? 0061"}));
}

TEST_F(KeyboardManagerTest, KeysAreNamedByTheirScanCodes) {
    manager->setLocked(true);
    struct Case {
        uint16_t scancode;
        bool extended;
        uint16_t virtualKey;
        const char* sent;
    };
    const Case cases[] = {
        {0x37, true, 0x2C, "keysym ffca down"},   // Print Screen: F13
        {0x46, false, 0x91, "keysym ffcb down"},  // Scroll Lock: F14
        {0x45, false, 0x13, "keysym ffcc down"},  // Pause: F15
        {0x45, true, 0x90, "keysym ff0b down"},   // Num Lock: Clear
        {0x1C, false, 0x0D, "keysym ff0d down"},  // Return
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(hook->key(c.virtualKey, c.scancode, c.extended, true)) << c.sent;
        EXPECT_EQ(takeLog(), (KeyboardManagerLog{c.sent}));
    }
    // A key the table does not know is not special: it passes.
    EXPECT_FALSE(hook->key(0xE2, 0, false, true));
    EXPECT_TRUE(takeLog().empty());
    // Space passes too: it reaches the session as typed text, in order with the letters around it.
    EXPECT_FALSE(hook->key(0x20, 0x39, false, true));
    EXPECT_TRUE(takeLog().empty());
}

TEST_F(KeyboardManagerTest, LocalModifierKeepsItsShortcutsLocalAndDropsTheGrab) {
    relay->localModifiers = {"modifier_win"};
    manager->setLocked(true);
    EXPECT_TRUE(hook->grabbed);
    EXPECT_FALSE(hook->key(kNVKLWin, kScanWin, true, true));
    EXPECT_FALSE(hook->grabbed);  // the window manager may act on Win+R now
    EXPECT_FALSE(hook->key(kVKR, kScanR, false, true));
    EXPECT_FALSE(hook->key(kVKR, kScanR, false, false));
    EXPECT_FALSE(hook->key(kNVKLWin, kScanWin, true, false));
    EXPECT_TRUE(hook->grabbed);
    EXPECT_TRUE(takeLog().empty());

    // A release taken by another program's grab: the next event finds the key up and re-grabs.
    EXPECT_FALSE(hook->key(kNVKLWin, kScanWin, true, true));
    EXPECT_FALSE(hook->grabbed);
    hook->held.erase(kNVKLWin);
    EXPECT_TRUE(hook->key(kVKTab, kScanTab, false, true));
    EXPECT_TRUE(hook->grabbed);
}

TEST_F(KeyboardManagerTest, GrabFollowsLockFocusAndHook) {
    EXPECT_FALSE(hook->grabbed);
    manager->setLocked(true);
    EXPECT_TRUE(hook->grabbed);
    hook->focus(false);
    EXPECT_FALSE(hook->grabbed);
    hook->focus(true);
    EXPECT_TRUE(hook->grabbed);
    manager->setLocked(false);
    EXPECT_FALSE(hook->grabbed);
    manager->setLocked(true);
    manager->removeHook();
    EXPECT_FALSE(hook->grabbed);
    EXPECT_FALSE(hook->installed);
}

TEST_F(KeyboardManagerTest, LockWaitsForTheViewerWindowToBeInTheForeground) {
    manager->setLocked(true);
    manager->setActiveWindowToCheck(0x500001);
    EXPECT_FALSE(manager->isLocked());
    EXPECT_FALSE(hook->grabbed);
    EXPECT_FALSE(hook->key(kVKTab, kScanTab, false, true));
    hook->foreground = 0x500001;
    EXPECT_TRUE(manager->isLocked());
    hook->foreground = 0x400001;  // from now on the foreground is not consulted
    EXPECT_TRUE(manager->isLocked());
    EXPECT_TRUE(hook->key(kVKTab, kScanTab, false, true));
}

TEST_F(KeyboardManagerTest, LockIsAFlagUnderEveryName) {
    manager->setLocked(true);
    manager->requestLock(true);
    manager->setInputLocked(false);
    EXPECT_FALSE(manager->isLocked());
    manager->setLockRequested(true);
    EXPECT_TRUE(manager->isLocked());
}

TEST_F(KeyboardManagerTest, CapsLockIsTrackedAndNeverSwallowed) {
    manager->setLocked(true);
    EXPECT_FALSE(manager->isCapsLockActive());
    EXPECT_FALSE(hook->key(kNVKCapital, kScanCaps, false, true));
    EXPECT_TRUE(manager->capsLockState());
    EXPECT_FALSE(hook->key(kNVKCapital, kScanCaps, false, false));
    hook->capsLock = true;  // the platform toggled it
    EXPECT_FALSE(hook->key(kNVKCapital, kScanCaps, false, true));
    EXPECT_FALSE(manager->isCapsLockActive());
    EXPECT_EQ(takeLog(), (KeyboardManagerLog{"caps pressed 1 active 1", "caps pressed 0 active 1",
                                             "caps pressed 1 active 0"}));
}

TEST_F(KeyboardManagerTest, SurrogatePairsAreSentOnceAsOneString) {
    manager->setLocked(true);
    struct Step {
        uint16_t unit;
        bool consumed;
    };
    const Step steps[] = {
        {0xD834, true},  {0xDD1E, true},  // U+1D11E as one two-unit string
        {0xDC00, false},                  // a stray low half after the pair is not joined to it
        {0xD83D, true},  {0xD83D, true}, {0xDE00, true},  // a second high half replaces the first
        {0x00EA, true},
    };
    for (const Step& step : steps)
        EXPECT_EQ(manager->handleCharMessage(kQDKeyboardCharMessage, step.unit, 0), step.consumed)
            << step.unit;
    EXPECT_EQ(takeLog(), (KeyboardManagerLog{"text d834 dd1e", "text d83d de00", "text 00ea"}));
}

TEST(KeyboardManagerInstall, RightAltAloneReportsTheAltGrPairAndCapsLockState) {
    NRef<ScriptedKeyboardHook> hook = nnew<ScriptedKeyboardHook>();
    NRef<RecordingRelay> relay = nnew<RecordingRelay>();
    NRef<QDKeyboardManagerPosix> manager = nnew<QDKeyboardManagerPosix>();
    hook->held = {kNVKRMenu, kNVKRWin};
    hook->capsLock = true;
    manager->setHook(hook.get());
    manager->setRelay(relay.get());
    manager->installHook();
    EXPECT_EQ(relay->log, (KeyboardManagerLog{"modifier_ctrl down", "modifier_alt_right down",
                                              "modifier_win_right down"}));
    EXPECT_TRUE(manager->isCapsLockActive());
}

TEST(KeyboardManagerShared, TheSingletonAndTheEventsHelperShareTheLock) {
    NRef<QDKeyboardManager> manager = QDKeyboardManager::shared();
    ASSERT_TRUE(manager);
    EXPECT_EQ(manager.get(), QDKeyboardManager::shared().get());
    EXPECT_NE(ncast<QDKeyboardManagerPosix>(manager.get()), nullptr);
    manager->setLocked(false);
    EXPECT_FALSE(manager->isLocked());
}

}  // namespace
