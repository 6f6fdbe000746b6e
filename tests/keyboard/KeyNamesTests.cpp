// Key names: the shared table of names by keysym and the unknown-key form.
#include <gtest/gtest.h>

#include "KeyboardTestSupport.h"
#include "keyboard/RFBKeymapStrings.h"

using namespace keyboardtest;

namespace {

TEST(KeyNames, NamesAndTheUnknownForm) {
    struct Case {
        uint16_t keysym;
        const char* name;
    } cases[] = {
        {0x0061, "A"},
        {0x007A, "Z"},
        {0x0041, "Unknown (65)"},  // only the lower-case letter keysyms have names
        {0x0030, "0"},
        {0x005C, "\\"},
        {0x0027, "'"},
        {0x0060, "~"},
        {0x007E, "Unknown (126)"},
        {0x00A4, "\u00a7"},
        {0x0020, "Space"},
        {0xFF58, "Home"},
        {0xFF50, "Unknown (65360)"},
        {0xFF6A, "Help"},
        {0xFF0B, "Clear (Keypad)"},
        {0xFFFF, "Delete (Forward)"},
        {0xFF9F, "Unknown (65439)"},
        {0xFFB5, "5 (Keypad)"},
        {0xFFBD, "= (Keypad)"},
        {0xFFD0, "F19"},
        {0xFFD1, "Unknown (65489)"},
        {0xFFE1, "Unknown (65505)"},
        {0x1001, "Brightness Down"},
        {0x1004, "Launchpad"},
        {0x1005, "Unknown (4101)"},
        {0x0000, "Unknown (0)"},
    };
    NRef<RFBKeymapStrings> names = nnew<RFBKeymapStrings>();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keysym);
        NRef<NString> name = names->nameForKeyCode(c.keysym);
        ASSERT_TRUE(name);
        EXPECT_EQ(textOf(name.get()), c.name);
    }
    EXPECT_EQ(names->nameCount(), 111u);
}

TEST(KeyNames, TheSharedTableIsOneInstance) {
    NRef<RFBKeymapStrings> first = RFBKeymapStrings::shared();
    NRef<QDRFBKeymapStrings> second = QDRFBKeymapStrings::shared();
    ASSERT_TRUE(first);
    EXPECT_EQ(first.get(), second.get());
    EXPECT_EQ(textOf(first->nameForKeyCode(0xFF0D).get()), "Enter");
}

}  // namespace
