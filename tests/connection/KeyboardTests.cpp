// The keyboard operations of the connection base: modifier synchronisation with and without a
// modifier map, key strokes around held modifiers, shortcuts, caps lock, Android keys, special
// keysyms and the dock bounce.
#include <gtest/gtest.h>

#include "FakeSession.h"
#include "foundation/containers/NArray.h"
#include "foundation/containers/NDictionary.h"
#include "support/LogCapture.h"

namespace {

// Control_L, Control_R, Alt_L, Alt_R, Shift_L, Meta_L
constexpr const char* kCtrl = "ffe3";
constexpr const char* kShift = "ffe1";

NRef<FakeSession> session(bool mac = false) {
    NRef<FakeSession> s = nnew<FakeSession>();
    s->mac = mac;
    return s;
}

NRef<NString> name(const char* text) {
    return NString::stringWithUTF8String(text);
}

TEST(RemoteKeyboard, ModifierChangesSendOnlyTheDifference) {
    struct Step {
        const char* modifier;
        bool down;
        const char* sent;
    };
    struct Case {
        const char* title;
        bool mac;
        std::vector<Step> steps;
    } cases[] = {
        {"pressed twice, pressed once",
         false,
         {{"modifier_ctrl", true, "+ffe3"}, {"modifier_ctrl", true, ""}}},
        {"release of an unrequested one", false, {{"modifier_alt", false, ""}}},
        {"press and release", false, {{"modifier_alt", true, "+ffe9"}, {"modifier_alt", false, "-ffe9"}}},
        // On a Mac both Ctrl names send Control_L: pressed once, held while either is requested.
        {"two names, one key",
         true,
         {{"modifier_ctrl", true, "+ffe3"},
          {"modifier_ctrl_right", true, ""},
          {"modifier_ctrl", false, ""},
          {"modifier_ctrl_right", false, "-ffe3"}}},
        // Command has no key on other computers: nothing is sent.
        {"unknown on this platform", false, {{"modifier_cmd", true, ""}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        NRef<FakeSession> s = session(c.mac);
        for (const Step& step : c.steps) {
            (void)s->changeKeyModifierState(name(step.modifier).get(), step.down);  // results checked below
            EXPECT_EQ(s->take(), step.sent) << step.modifier << (step.down ? " down" : " up");
        }
    }
}

TEST(RemoteKeyboard, UnknownModifierFailsTheWholeSync) {
    NRef<FakeSession> s = session();
    ASSERT_TRUE(s->changeKeyModifierState(NSTR("modifier_ctrl"), true).isOK());
    s->take();
    EXPECT_EQ(s->changeKeyModifierState(NSTR("modifier_cmd"), true).code(), NResultFail.code());
    EXPECT_EQ(s->take(), "");
    // The unknown name stays requested, so every sync fails until it goes.
    EXPECT_EQ(s->changeKeyModifierState(NSTR("modifier_ctrl"), false).code(), NResultFail.code());
    EXPECT_EQ(s->take(), "");
    EXPECT_TRUE(s->setPressedKeyModifiers(nullptr).isOK());
    EXPECT_EQ(s->take(), std::string("-") + kCtrl);
}

TEST(RemoteKeyboard, ModifierMapSendsTheMappedKey) {
    NRef<FakeSession> s = session();
    s->setModifierMap(
        NMutableDictionary::dictionaryWithObjectForKey(NSTR("modifier_ctrl"), NSTR("modifier_cmd")).get());
    ASSERT_TRUE(s->changeKeyModifierState(NSTR("modifier_cmd"), true).isOK());
    EXPECT_EQ(s->take(), std::string("+") + kCtrl);
    EXPECT_TRUE(s->isModifierPressed(NSTR("modifier_ctrl")));
    NRef<NArray> pressed = s->pressedKeyModifiers();
    ASSERT_EQ(pressed->count(), 1u);
    EXPECT_TRUE(pressed->objectAtIndex(0)->isEqual(NSTR("modifier_cmd")));
}

TEST(RemoteKeyboard, FailedSendLeavesTheRemoteSideForTheNextSync) {
    NRef<FakeSession> s = session();
    s->failAfter = 1;  // the Ctrl press goes out, the Alt press fails
    NRef<NMutableArray> names = NMutableArray::array();
    names->addObject(NSTR("modifier_ctrl"));
    names->addObject(NSTR("modifier_alt"));
    EXPECT_EQ(s->setPressedKeyModifiers(names.get()).code(), NResultFail.code());
    EXPECT_EQ(s->take(), "+ffe3");
    // Nothing counts as held remotely yet: the retry sends both.
    s->failAfter = -1;
    EXPECT_TRUE(s->setPressedKeyModifiers(names.get()).isOK());
    EXPECT_EQ(s->take(), "+ffe3 +ffe9");

    // Releasing all ignores failures and forgets both sets.
    s->failAfter = 0;
    s->releaseAllModifiers();
    EXPECT_EQ(s->pressedKeyModifiers()->count(), 0u);
    s->failAfter = -1;
    EXPECT_TRUE(s->changeKeyModifierState(NSTR("modifier_ctrl"), true).isOK());
    EXPECT_EQ(s->take(), "+ffe3");
}

TEST(RemoteKeyboard, StrokesGoDownInOrderAndUpInReverseAroundHeldModifiers) {
    NRef<FakeSession> s = session();
    ASSERT_TRUE(s->sendShortcut(NSTR("A"), nullptr).isOK());
    EXPECT_EQ(s->take(), "+ffe1 +0041 -0041 -ffe1");

    ASSERT_TRUE(s->changeKeyModifierState(NSTR("modifier_shift"), true).isOK());
    EXPECT_EQ(s->take(), std::string("+") + kShift);
    ASSERT_TRUE(s->sendShortcut(NSTR("A"), nullptr).isOK());
    EXPECT_EQ(s->take(), "+0041 -0041");  // Shift stays down

    EXPECT_EQ(s->sendKeystrokes(nullptr).code(), NResultFail.code());
    EXPECT_EQ(s->sendKeystrokes(NMutableArray::array().get()).code(), NResultFail.code());
    EXPECT_EQ(s->sendShortcut(nullptr, nullptr).code(), NResultFail.code());
    EXPECT_EQ(s->take(), "");
}

TEST(RemoteKeyboard, ShortcutModifiers) {
    struct Case {
        std::vector<const char*> held;
        bool expected;
    } cases[] = {
        {{}, false},
        {{"modifier_alt_right"}, true},
        {{"modifier_alt_right", "modifier_ctrl"}, false},  // AltGr
        {{"modifier_alt_right", "modifier_ctrl_right"}, false},
        {{"modifier_ctrl"}, true},
        {{"modifier_win_right"}, true},
        {{"modifier_shift"}, false},
    };
    for (const Case& c : cases) {
        NRef<FakeSession> s = session();
        NRef<NMutableArray> names = NMutableArray::array();
        std::string trace;
        for (const char* held : c.held) {
            names->addObject(name(held).get());
            trace += std::string(held) + " ";
        }
        SCOPED_TRACE(trace);
        ASSERT_TRUE(s->setPressedKeyModifiers(names.get()).isOK());
        EXPECT_EQ(s->hasShortcutModifier(), c.expected);
    }
}

TEST(RemoteKeyboard, CapsLock) {
    struct Step {
        bool down, active, willSendUp;
        const char* sent;
    } steps[] = {
        {true, true, false, "+ffe5 -ffe5"},  // reported active
        {true, true, false, ""},             // again: already so
        {true, false, false, "+ffe5 -ffe5"},
        {true, true, true, "+ffe5"},  // the caller sends the release itself
        {false, true, true, "-ffe5"},
        {true, false, false, ""},  // the delivered keys did not change the stored state
    };
    NRef<FakeSession> s = session();
    for (const Step& step : steps) {
        SCOPED_TRACE(testing::Message() << step.down << step.active << step.willSendUp);
        EXPECT_TRUE(s->changeCapsLockState(QDCapsLockChange{step.down, step.active, step.willSendUp}).isOK());
        EXPECT_EQ(s->take(), step.sent);
    }
    s->failAfter = 0;
    EXPECT_EQ(s->changeCapsLockState(QDCapsLockChange{true, true, false}).code(), NResultFail.code());
}

TEST(RemoteKeyboard, AndroidKeysAreSentAsKeysymsAndNeverLogged) {
    NRef<FakeSession> s = session();
    LogCapture log;
    // Android KEYCODE_A (29) is 'a'; an unknown key sends nothing.
    ASSERT_TRUE(s->sendDroidKey(29, 0, 7, true).isOK());
    EXPECT_EQ(s->take(), "x+0061/7");
    EXPECT_EQ(s->sendDroidKey(0, 0, 0, true).code(), NResultFail.code());
    EXPECT_EQ(s->take(), "");
    EXPECT_TRUE(log.mentions("sendDroidKey keycode <REDACTED> scancode <REDACTED> 7"));
    EXPECT_FALSE(log.mentions("keycode 29"));
    ASSERT_TRUE(s->sendShortcut(NSTR("q"), nullptr).isOK());
    EXPECT_FALSE(log.mentions("sendShortcut q"));
}

TEST(RemoteKeyboard, SpecialKeysyms) {
    const uint16_t special[] = {0xFF08, 0xFF09, 0xFF0D, 0xFF13, 0xFF14, 0xFF1B, 0x0020, 0xFF50, 0xFF58,
                                0xFF61, 0xFF63, 0xFF6A, 0xFF7F, 0xFF8D, 0xFFBE, 0xFFD5, 0xFFFF};
    const uint16_t plain[] = {0xFF0A, 0xFF12, 0xFF15, 0x0021, 0x0041, 0xFF4F, 0xFF59, 0xFF62,
                              0xFF64, 0xFF80, 0xFFBD, 0xFFD6, 0xFFE1, 0xFFFE, 0x0000};
    for (uint16_t k : special) EXPECT_TRUE(QDRemoteConnection::isSpecialKeysym(k)) << std::hex << k;
    for (uint16_t k : plain) EXPECT_FALSE(QDRemoteConnection::isSpecialKeysym(k)) << std::hex << k;
}

TEST(RemoteKeyboard, DockBounce) {
    struct Case {
        int32_t edge;
        const char* moves;
    } cases[] = {
        {kQDDockEdgeTop, "p0(960,0)m"},
        {kQDDockEdgeLeft, "p0(0,540)m"},
        {kQDDockEdgeBottom, "p0(960,1079)m p0(960,1078)m p0(960,1079)m"},
        {kQDDockEdgeRight, "p0(1919,540)m"},
        {17, "p0(1919,540)m"},
    };
    NRef<FakeSession> s = session();
    s->setRenderer(nnew<FixedRenderer>(1920, 1080).get());
    for (const Case& c : cases) {
        EXPECT_TRUE(s->bounceDockAtEdge(c.edge).isOK());
        EXPECT_EQ(s->take(), c.moves) << c.edge;
    }
    s->failAfter = 1;
    EXPECT_EQ(s->bounceDockAtEdge(kQDDockEdgeBottom).code(), NResultFail.code());
    EXPECT_EQ(s->take(), "p0(960,1079)m");
}

}  // namespace
