// The keymap: key strokes of characters and commands by layout and remote platform, the conversions
// between keysyms and Unicode, virtual keys, scan codes, Android keys and code names, and the sizes
// and shapes of the tables they sit on.
#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

#include "KeyboardTestSupport.h"
#include "foundation/containers/NDictionary.h"
#include "keyboard/QDKeymap.h"
#include "keyboard/QDKeysyms.h"
#include "support/LogCapture.h"

using namespace keyboardtest;

namespace {

constexpr int kMac = kQDRemotePlatformMac;
constexpr int kOther = kQDRemotePlatformOther;
constexpr uint16_t kUntouched = 0xBEEF;

class KeymapTest : public testing::Test {
protected:
    NRef<QDKeymap> keymap_ = nnew<QDKeymap>();

    std::string strokes(const char* text, const char* layout, int platform) {
        return strokesText(
            keymap_->keystrokesForCharacter(str(text).get(), str(layout).get(), platform).get());
    }
};

TEST_F(KeymapTest, CharactersAndCommandsByLayoutAndPlatform) {
    struct Case {
        const char* text;
        const char* layout;
        int platform;
        const char* expected;
    } cases[] = {
        // Named commands: the platform's own first, then the common ones.
        {"copy", nullptr, kOther, "[ffe3 0063]"},
        {"copy", nullptr, kMac, "[ffe9 0063]"},
        {"ctrlaltdel", nullptr, kOther, "[ffe9 ffe3 ffff]"},
        {"ctrlaltdel", nullptr, kMac, "null"},
        {"windowsMinimize", nullptr, kMac, "[[ffe9 0020] [ffe1 004e]]"},
        {"eject", nullptr, kMac, "[[ffe9 0065]]"},
        {"modifier_fn", nullptr, kMac, "[ffed]"},
        {"modifier_fn", nullptr, kOther, "null"},
        {"modifier_null", nullptr, kMac, "null"},
        {"F5", "de-DE", kMac, "[ffc2]"},
        {"XK_KP_Page_Up", nullptr, kOther, "[ff9a]"},
        // An unknown platform finds the common commands only, and the "_mac" tables.
        {"F5", nullptr, 7, "[ffc2]"},
        {"copy", nullptr, 7, "null"},
        {"@", "de-DE", 7, "[ffe7 006c]"},
        // "_win" over "_mac" over the plain id over en_US.
        {"@", "de-DE", kOther, "[ffe4 ffea 0040]"},
        {"@", "de-DE", kMac, "[ffe7 006c]"},
        {"#", "en-GB", kOther, "[0023]"},
        {"#", "en-GB", kMac, "[[ffe7 0033]]"},
        {"\u00a3", "en_GB", kOther, "[[ffe1 0033]]"},
        {"!", "en-GB", kOther, "[ffe1 0021]"},
        {"\u00df", "de_DE", kOther, "[002d]"},
        {"#", "de_DE", kMac, "[005c]"},
        {"z", "de_DE", kMac, "[0079]"},
        {"y", "de_DE", kMac, "[007a]"},
        {"A", "de_DE", kMac, "[ffe1 0061]"},
        {"!", "de_DE", kMac, "[ffe1 0031]"},
        {"/", "de-DE", kOther, "[ffe1 002f]"},
        // A character unshifted here but shifted on a US keyboard is sent without Shift, and the reverse.
        {"+", "de-DE", kOther, "[002b]"},
        {"+", nullptr, kOther, "[ffe1 002b]"},
        {"\u00a7", "de-DE", kOther, "[ffe1 00a7]"},
        {"\u00a7", nullptr, kOther, "[ffe7 0036]"},
        {"a", "fr-FR", kMac, "[0071]"},
        {"1", "fr-FR", kOther, "[ffe1 0031]"},
        {"\u0448", "ru_RU", kOther, "[0069]"},
        // en_US: own keysyms, Shift_L before the shifted ones, dead-key series.
        {"A", nullptr, kOther, "[ffe1 0041]"},
        {"1", nullptr, kOther, "[0031]"},
        {"\u00e9", nullptr, kOther, "[[ffe7 0065] [0065]]"},
        {"space", nullptr, kOther, "[0020]"},
        {"BACK", nullptr, kOther, "[ffe9 005b]"},
        // Layout ids that name no table fall through to en_US.
        {"A", "xx-XX", kOther, "[ffe1 0041]"},
        // Characters in no layout come from the keysym and Unicode table; control characters too.
        {"\u0436", "de-DE", kOther, "[06d6]"},
        {"\n", nullptr, kOther, "[ff0a]"},
        {"\t", nullptr, kOther, "[ff09]"},
        {"\u20ac", nullptr, kOther, "[ffe1 ffe7 0032]"},
        {"\u20ac", "ru_RU", kOther, "[ffe1 ffe7 0032]"},
        {"\u0169", "de_DE", kOther, "[03fd]"},
        // Neither: null.
        {"\u4e00", "de-DE", kOther, "null"},
        {"", nullptr, kOther, "null"},
        {"unknown-command", nullptr, kOther, "null"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " " + (c.layout ? c.layout : "(no layout)") + " " +
                     std::to_string(c.platform));
        EXPECT_EQ(strokes(c.text, c.layout, c.platform), c.expected);
    }
    EXPECT_EQ(strokesText(keymap_->keystrokesForCharacter(nullptr, nullptr, kOther).get()), "null");
}

TEST_F(KeymapTest, DashedLayoutIdsFindTheSameTables) {
    for (const char* layout : {"fr_CA_mac", "fr_CA_win", "de_CH", "nb_NO_win"}) {
        NRef<NMutableDictionary> table = keymap_->layoutForId(str(layout).get());
        ASSERT_TRUE(table) << layout;
        NRef<NMutableArray> texts = table->allKeys();
        std::string base(layout, 5), dashed = base.substr(0, 2) + "-" + base.substr(3);
        for (uint64_t i = 0; i < texts->count(); ++i) {
            NString* text = ncast<NString>(texts->objectAtIndexNoRetain(i));
            for (int platform : {kMac, kOther}) {
                EXPECT_EQ(strokes(text->UTF8String(), dashed.c_str(), platform),
                          strokes(text->UTF8String(), base.c_str(), platform))
                    << textOf(text) << " " << dashed;
            }
        }
    }
}

TEST_F(KeymapTest, MacRemotesNeverReadTheWindowsTables) {
    NRef<NMutableDictionary> windows = keymap_->layoutForId(NSTR("de_DE_win"));
    NRef<NMutableArray> texts = windows->allKeys();
    for (uint64_t i = 0; i < texts->count(); ++i) {
        NString* text = ncast<NString>(texts->objectAtIndexNoRetain(i));
        NRef<NArray> onMac = keymap_->keystrokesForCharacter(text, NSTR("de_DE"), kMac);
        // The same chain with the Mac table named outright: "de_DE_mac", then en_US, then Unicode.
        NRef<NArray> expected = keymap_->keystrokesForCharacter(text, NSTR("de_DE_mac"), kMac);
        EXPECT_EQ(strokesText(onMac.get()), strokesText(expected.get())) << textOf(text);
        EXPECT_NE(strokesText(onMac.get()),
                  strokesText(keymap_->keystrokesForCharacter(text, NSTR("de_DE"), kOther).get()))
            << textOf(text);
    }
}

TEST_F(KeymapTest, TurkishAnswersWhatTheSwedishWindowsTableAnswers) {
    NRef<NMutableDictionary> turkish = keymap_->layoutForId(NSTR("tr_TR"));
    NRef<NMutableDictionary> swedish = keymap_->layoutForId(NSTR("sv_SE_win"));
    ASSERT_TRUE(turkish && swedish);
    EXPECT_NE(turkish.get(), swedish.get());
    EXPECT_TRUE(turkish->isEqual(swedish.get()));
    EXPECT_GT(turkish->count(), 0u);
    EXPECT_EQ(strokes("@", "tr-TR", kOther), strokes("@", "sv_SE", kOther));
    EXPECT_EQ(strokes("@", "tr-TR", kOther), "[ffe4 ffea 0040]");
}

TEST_F(KeymapTest, StringsLeaveOutCharactersWithoutKeyStrokes) {
    struct Case {
        const char* text;
        const char* expected;
    } cases[] = {
        {"ab", "[[0061] [0062]]"},
        {"a\u4e00B", "[[0061] [ffe1 0042]]"},
        // The halves of a surrogate pair are looked up one by one, and neither has key strokes.
        {"a\U0001F600b", "[[0061] [0062]]"},
        {"\u4e00\u4e01", "null"},
        {"", "null"},
        // Each unit on its own: "copy" as text is four letters, not the command.
        {"copy", "[[0063] [006f] [0070] [0079]]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(strokesText(keymap_->keystrokesForString(str(c.text).get(), nullptr, kOther).get()),
                  c.expected);
    }
    EXPECT_EQ(strokesText(keymap_->keystrokesForString(nullptr, nullptr, kOther).get()), "null");
}

TEST_F(KeymapTest, KeysymsAndUnicode) {
    struct Case {
        uint16_t character;
        int32_t keysym;  // -1: none
    } toKeysym[] = {
        {'a', 'a'},       {0x00E9, 0x00E9}, {0x0020, 0x0020}, {0x007F, -1},     {0x0008, 0xFF08},
        {0x000D, 0xFF0D}, {0x0104, 0x01A1}, {0x0430, 0x06C1}, {0x20AC, 0x13A4}, {0x250C, 0x08A2},
        {0x2500, 0x08A3}, {0x2502, 0x08A6}, {0x2282, 0x08DA}, {0x2283, 0x08DB}, {0x2229, 0x08DC},
        {0x222A, 0x08DD}, {0x2227, 0x08DE}, {0x2228, 0x08DF}, {0x25CB, 0x0ACE}, {0x4E00, -1},
        {0xD83D, -1},
    };
    for (const Case& c : toKeysym) {
        SCOPED_TRACE(c.character);
        uint16_t keysym = kUntouched;
        NResult result = QDKeymap::keysymForUnicode(c.character, &keysym);
        EXPECT_EQ(result.isOK(), c.keysym >= 0);
        EXPECT_EQ(keysym, c.keysym >= 0 ? c.keysym : kUntouched);
    }
    struct Back {
        uint16_t keysym;
        int32_t character;  // -1: none
    } toCharacter[] = {
        {'a', 'a'},       {0x00FF, 0x00FF}, {0x13A4, 0x20AC}, {0x20AC, 0x20AC},
        {0x01A1, 0x0104}, {0x01FF, 0x02D9}, {0x06C1, 0x0430}, {0x0BCF, 0x25CB},
        {0xFF08, -1},     {0xFF09, -1},     {0xFF0D, -1},     {0xFF0A, -1},
        {0x0000, -1},     {0x01A0, -1},     {0xFFFF, -1},     {kXK_Shift_L, -1},
    };
    for (const Back& c : toCharacter) {
        SCOPED_TRACE(c.keysym);
        EXPECT_EQ(QDKeymap::unicodeForKeysym(c.keysym), c.character);
        uint16_t character = kUntouched;
        EXPECT_EQ(QDKeymap::characterForKeysym(c.keysym, &character).isOK(), c.character >= 0);
        EXPECT_EQ(character, c.character >= 0 ? c.character : kUntouched);
    }
}

TEST_F(KeymapTest, EveryCharacterOfTheUnicodeRowsComesBackThroughItsFirstKeysym) {
    uint64_t count = 0, controlRows = 0;
    const QDKeysymUnicodeRow* rows = qdkeysymUnicodeRows(&count, &controlRows);
    for (uint64_t i = controlRows; i < count; ++i) {
        uint16_t keysym = 0;
        ASSERT_TRUE(QDKeymap::keysymForUnicode(rows[i].character, &keysym).isOK()) << i;
        EXPECT_EQ(QDKeymap::unicodeForKeysym(keysym), rows[i].character) << i;
        EXPECT_EQ(QDKeymap::unicodeForKeysym(rows[i].keysym), rows[i].character) << i;
    }
}

TEST_F(KeymapTest, USShiftPairs) {
    struct Case {
        uint16_t character;
        int32_t shifted;  // -1: none
    } cases[] = {
        {'1', '!'},  {'\'', '"'}, {'`', '~'}, {'a', 'A'}, {'z', 'Z'}, {'/', '?'},
        {'\\', '|'}, {'!', -1},   {'A', -1},  {' ', -1},  {0, -1},    {0x00E9, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.character);
        uint16_t shifted = kUntouched;
        EXPECT_EQ(QDKeymap::shiftedCharacterUS(c.character, &shifted).isOK(), c.shifted >= 0);
        EXPECT_EQ(shifted, c.shifted >= 0 ? c.shifted : kUntouched);
        EXPECT_EQ(QDKeymap::shiftedCharacterUS(c.character, nullptr).isOK(), c.shifted >= 0);
        if (c.shifted < 0) continue;
        uint16_t back = kUntouched;
        EXPECT_TRUE(QDKeymap::unshiftedCharacterUS(static_cast<uint16_t>(c.shifted), &back).isOK());
        EXPECT_EQ(back, c.character);
    }
    uint16_t unshifted = kUntouched;
    EXPECT_TRUE(QDKeymap::unshiftedCharacterUS('1', &unshifted).failed());
    EXPECT_EQ(unshifted, kUntouched);
}

TEST_F(KeymapTest, VirtualKeys) {
    struct Case {
        uint16_t virtualKey;
        int32_t keysym;
    } toKeysym[] = {
        {0x2D, kXK_KP_Insert},
        {0x90, kXK_Clear},
        {0x2C, kXK_F13},
        {0x91, kXK_F14},
        {0x13, kXK_F15},
        {0x0D, kXK_Return},
        {0xE2, 0x00A4},
        {0x41, 'a'},
        {0x30, '0'},
        {0xC0, '`'},
        {0xDC, '\\'},
        {0x87, kXK_F24},
        {0x7C, -1},
        {0x7D, -1},
        {0x7E, -1},
        {0x00, -1},
        {0xFF, -1},
    };
    for (const Case& c : toKeysym) {
        SCOPED_TRACE(c.virtualKey);
        uint16_t keysym = kUntouched;
        EXPECT_EQ(QDKeymap::keysymForVirtualKey(c.virtualKey, &keysym).isOK(), c.keysym >= 0);
        EXPECT_EQ(keysym, c.keysym >= 0 ? c.keysym : kUntouched);
    }
    struct Back {
        uint16_t keysym;
        int32_t virtualKey;
    } toVirtualKey[] = {
        {kXK_KP_Home, 0x24}, {kXK_KP_Delete, 0x2E}, {kXK_KP_7, 0x67}, {kXK_KP_Enter, 0x0D}, {kXK_Help, 0x2D},
        {'~', 0xE2},         {':', 0xBA},           {'A', 0x41},      {kXK_Print, 0x2C},    {0x1234, -1},
    };
    for (const Back& c : toVirtualKey) {
        SCOPED_TRACE(c.keysym);
        uint16_t virtualKey = kUntouched;
        EXPECT_EQ(QDKeymap::virtualKeyForKeysym(c.keysym, &virtualKey).isOK(), c.virtualKey >= 0);
        EXPECT_EQ(virtualKey, c.virtualKey >= 0 ? c.virtualKey : kUntouched);
    }
}

TEST_F(KeymapTest, ScanCodesAndTheKeypad) {
    struct Case {
        uint16_t scancode;
        uint16_t virtualKey;
        int32_t keysym;
    } toKeysym[] = {
        {0x147, 0x24, kXK_Home},
        {0x147, 0x00, kXK_Home},
        {71, 0x24, kXK_KP_Home},
        {71, 0x67, kXK_KP_7},
        {71, 0x41, -1},
        {83, 0x2E, kXK_KP_Delete},
        {83, 0x6E, kXK_KP_Decimal},
        {76, 0x00, kXK_KP_5},
        {30, 0x41, 'a'},
        {86, 0xE2, 0x00A4},
        {0x11C, 0x0D, kXK_KP_Enter},
        {0x11D, 0xA3, -1},
        {0x138, 0xA5, -1},
        {0x15B, 0x5B, -1},
        {0, 0, -1},
    };
    for (const Case& c : toKeysym) {
        SCOPED_TRACE(std::to_string(c.scancode) + " " + std::to_string(c.virtualKey));
        uint16_t keysym = kUntouched;
        EXPECT_EQ(QDKeymap::keysymForScancode(c.scancode, c.virtualKey, &keysym).isOK(), c.keysym >= 0);
        EXPECT_EQ(keysym, c.keysym >= 0 ? c.keysym : kUntouched);
    }
    struct Back {
        uint16_t keysym;
        int32_t scancode;
    } toScancode[] = {
        {kXK_F13, 100},      {kXK_F14, 70},     {kXK_F15, 69},   {kXK_KP_7, 71},      {kXK_KP_Home, 71},
        {kXK_KP_Delete, 83}, {kXK_Home, 0x147}, {kXK_Escape, 1}, {kXK_Control_R, -1}, {kXK_Super_L, -1},
    };
    for (const Back& c : toScancode) {
        SCOPED_TRACE(c.keysym);
        uint16_t scancode = kUntouched;
        EXPECT_EQ(QDKeymap::scancodeForKeysym(c.keysym, &scancode).isOK(), c.scancode >= 0);
        EXPECT_EQ(scancode, c.scancode >= 0 ? c.scancode : kUntouched);
    }
}

TEST_F(KeymapTest, AndroidKeys) {
    struct Case {
        uint16_t keyCode;
        uint16_t scancode;
        int32_t keysym;
    } cases[] = {
        {29, 0, 'a'},
        {54, 0, 'z'},
        {7, 0, '0'},
        {0, 28, kXK_Return},
        {0, 13, '+'},
        {70, 0, '='},
        {0, 30, -1},
        {158, 0, kXK_KP_Separator},
        {159, 0, kXK_KP_Separator},
        {0, 83, kXK_KP_Separator},
        {0, 0, -1},
        {999, 0, -1},
        {29, 28, 'a'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.keyCode) + " " + std::to_string(c.scancode));
        uint16_t keysym = kUntouched;
        EXPECT_EQ(QDKeymap::keysymForDroidKey(c.keyCode, c.scancode, &keysym).isOK(), c.keysym >= 0);
        EXPECT_EQ(keysym, c.keysym >= 0 ? c.keysym : kUntouched);
    }
    LogCapture log;
    uint16_t keysym = 0;
    EXPECT_TRUE(QDKeymap::keysymForAndroidKey(0, 28, &keysym).isOK());
    EXPECT_TRUE(log.mentions("found key 28 -> 66")) << log.text();
}

TEST_F(KeymapTest, CodeNames) {
    struct Case {
        const char* name;
        int32_t keysym;
    } cases[] = {
        {"NumpadParenLeft", kXK_KP_Left},
        {"NumpadParenRight", kXK_KP_Right},
        {"KeyA", 'a'},
        {"IntlBackslash", '\\'},
        {"Backslash", '\\'},
        {"Fn", 0x08F6},
        {"PrintScreen", 0xFD1D},
        {"OSLeft", kXK_Super_L},
        {"Digit0", '0'},
        {"keya", -1},
        {"", -1},
        {"NoSuchKey", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint16_t keysym = kUntouched;
        EXPECT_EQ(QDKeymap::keysymForCodeName(str(c.name).get(), &keysym).isOK(), c.keysym >= 0);
        EXPECT_EQ(keysym, c.keysym >= 0 ? c.keysym : kUntouched);
    }
    uint16_t keysym = kUntouched;
    EXPECT_TRUE(QDKeymap::keysymForCodeName(nullptr, &keysym).failed());
}

TEST(KeymapCodeNames, FirstCallersOnSeveralThreadsShareOneTable) {
    std::vector<std::thread> threads;
    std::vector<uint16_t> found(8, 0);
    for (size_t i = 0; i < found.size(); ++i)
        threads.emplace_back([&found, i] { (void)QDKeymap::keysymForCodeName(NSTR("KeyQ"), &found[i]); });
    for (std::thread& thread : threads) thread.join();
    for (uint16_t keysym : found) EXPECT_EQ(keysym, 'q');
}

// ---- the tables ----

TEST(KeymapTables, SizesOfTheConversionTables) {
    uint64_t count = 0, controlRows = 0;
    EXPECT_TRUE(qdkeymapVirtualKeyRows(&count));
    EXPECT_EQ(count, 168u);
    qdkeymapKeypadRows(&count);
    EXPECT_EQ(count, 20u);
    qdkeymapScancodeRows(&count);
    EXPECT_EQ(count, 98u);
    qdkeymapDroidKeyRows(&count);
    EXPECT_EQ(count, 96u);
    qdkeymapDroidScancodeRows(&count);
    EXPECT_EQ(count, 57u);
    qdkeymapCodeNameRows(&count);
    EXPECT_EQ(count, 110u);
    EXPECT_EQ(strlen(qdkeymapUSShiftPairs()), 2u * 47u);
    qdkeysymUnicodeRows(&count, &controlRows);
    EXPECT_EQ(controlRows, 4u);
}

TEST(KeymapTables, VirtualKeysAreDistinctInTheirKeysyms) {
    uint64_t count = 0;
    const QDVirtualKeyRow* rows = qdkeymapVirtualKeyRows(&count);
    std::set<uint16_t> virtualKeys, keysyms;
    for (uint64_t i = 0; i < count; ++i) {
        virtualKeys.insert(rows[i].virtualKey);
        EXPECT_TRUE(keysyms.insert(rows[i].keysym).second) << "keysym twice: " << rows[i].keysym;
    }
    EXPECT_EQ(virtualKeys.size(), 113u);
}

// The keysym and Unicode rows come from the X11 definitions: the sets by keysym range, the control
// rows first and the rest sorted for the binary search.
TEST(KeymapTables, UnicodeRowsBySet) {
    uint64_t count = 0, controlRows = 0;
    const QDKeysymUnicodeRow* rows = qdkeysymUnicodeRows(&count, &controlRows);
    const QDKeysymUnicodeRow control[] = {{0xFF08, 0x08}, {0xFF09, 0x09}, {0xFF0D, 0x0D}, {0xFF0A, 0x0A}};
    for (uint64_t i = 0; i < controlRows; ++i) {
        EXPECT_EQ(rows[i].keysym, control[i].keysym);
        EXPECT_EQ(rows[i].character, control[i].character);
    }
    for (uint64_t i = controlRows + 1; i < count; ++i) EXPECT_LT(rows[i - 1].keysym, rows[i].keysym) << i;
    struct Set {
        const char* name;
        uint16_t first, last;
        uint64_t rows;
    } sets[] = {
        {"Latin-2", 0x01A1, 0x01FF, 57},
        {"Latin-3", 0x02A1, 0x02FE, 22},
        {"Latin-4", 0x03A2, 0x03FE, 35},
        {"Katakana", 0x047E, 0x04DF, 64},
        {"Arabic", 0x05AC, 0x05F2, 48},
        {"Greek", 0x07A1, 0x07F9, 71},
        {"Technical", 0x08A1, 0x08FE, 42},
        {"Special", 0x09E0, 0x09F8, 23},
        {"APL", 0x0BA3, 0x0BFC, 19},
        {"Hebrew", 0x0CDF, 0x0CFA, 28},
        {"Thai", 0x0DA1, 0x0DF9, 83},
        {"Korean", 0x0EA1, 0x0EFF, 91},
        {"Latin-9", 0x13A4, 0x13BE, 4},
        {"EuroSign", 0x20AC, 0x20AC, 1},
        // The current definitions hold two Ukrainian letters and three publishing signs more than
        // the 93 and 77 rows of older ones.
        {"Cyrillic", 0x06A1, 0x06FF, 95},
        {"Publishing", 0x0AA1, 0x0AFE, 80},
    };
    uint64_t total = 0;
    for (const Set& set : sets) {
        uint64_t n = 0;
        for (uint64_t i = controlRows; i < count; ++i)
            n += rows[i].keysym >= set.first && rows[i].keysym <= set.last;
        EXPECT_EQ(n, set.rows) << set.name;
        total += n;
    }
    EXPECT_EQ(total, count - controlRows) << "rows outside the sets";
}

TEST(KeymapTables, NamedKeysAndLayouts) {
    struct Table {
        const char* name;
        uint64_t records;
        uint64_t series;
    } tables[] = {
        {"@common", 66, 0}, {"@other", 18, 0}, {"@mac", 25, 5}, {"en_GB", 4, 4}, {"en_GB_win", 1, 0},
    };
    for (const Table& table : tables) {
        SCOPED_TRACE(table.name);
        const QDKeymapRecord* records = qdkeymapTableNamed(table.name);
        ASSERT_TRUE(records);
        uint64_t n = 0, series = 0;
        for (; records[n].text; ++n) {
            bool isSeries = false;
            for (uint32_t value : records[n].values) isSeries = isSeries || value == kQDKeymapChordEnd;
            series += isSeries;
        }
        EXPECT_EQ(n, table.records);
        EXPECT_EQ(series, table.series);
    }
    NRef<QDKeymap> keymap = nnew<QDKeymap>();
    EXPECT_EQ(keymap->layoutCount(), 35u);
    EXPECT_EQ(qdkeymapTableNamed("tr_TR"), nullptr);
    EXPECT_EQ(qdkeymapTableNamed("no-such-table"), nullptr);
}

// Every record of every table: at most nine values before its 0, keysyms of 16 bits, and a
// conversion that gives only arrays of keysyms and arrays of such arrays.
TEST(KeymapTables, EveryRecordIsWellFormed) {
    uint64_t count = 0;
    const QDKeymapTableEntry* tables = qdkeymapLayoutTables(&count);
    EXPECT_EQ(count, 37u);  // 34 layout tables and the three named-key tables
    for (uint64_t t = 0; t < count; ++t) {
        for (const QDKeymapRecord* record = tables[t].records; record->text; ++record) {
            bool ended = false;
            for (uint32_t value : record->values) {
                ended = ended || value == 0;
                if (!ended && value != kQDKeymapChordEnd) {
                    EXPECT_LE(value, 0xFFFFu) << tables[t].name;
                }
            }
            EXPECT_TRUE(ended) << tables[t].name << " " << record->text;
            EXPECT_NE(record->values[0], 0u) << tables[t].name << " " << record->text;
        }
    }
}

TEST(KeymapTables, ConversionOfHandMadeRecords) {
    const QDKeymapRecord records[] = {
        {"a", {0x61, 0}},
        {"", {0x62, 0}},  // skipped
        {"b", {0xFFE1, 0x62, kQDKeymapChordEnd, 0x63, kQDKeymapChordEnd, 0}},
        {"c", {0xFFE7, 0x63, kQDKeymapChordEnd, 0x64, 0}},  // a last chord without its end
        {"a", {0x41, 0}},                                   // replaces the first "a"
        {"d", {kQDKeymapChordEnd, 0}},
        {"e", {0}},
        {"f", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},  // no 0: all ten values
        {nullptr, {0}},
        {"after the end", {0x61, 0}},
    };
    NRef<NMutableDictionary> table = QDKeymap::dictionaryFromLayoutTable(records);
    EXPECT_EQ(table->count(), 6u);
    struct Case {
        const char* text;
        const char* expected;
    } cases[] = {
        {"a", "[0041]"},
        {"b", "[[ffe1 0062] [0063]]"},
        {"c", "[[ffe7 0063] [0064]]"},
        {"d", "[[]]"},
        {"e", "[]"},
        {"f", "[0001 0002 0003 0004 0005 0006 0007 0008 0009 000a]"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(strokesText(table->objectForKey(str(c.text).get()).get()), c.expected);
    EXPECT_EQ(QDKeymap::dictionaryFromLayoutTable(nullptr)->count(), 0u);
}

TEST(KeymapShared, EachRequestMakesAKeymapOfItsOwn) {
    NRef<QDKeymap> first = QDKeymap::shared();
    NRef<QDKeymap> second = QDKeymap::shared();
    ASSERT_TRUE(first && second);
    EXPECT_NE(first.get(), second.get());
    EXPECT_EQ(strokesText(first->namedKeystrokes(NSTR("copy"), kOther).get()), "[ffe3 0063]");
    EXPECT_EQ(strokesText(first->keyCodesForName(NSTR("copy"), kMac).get()), "[ffe9 0063]");
}

}  // namespace
