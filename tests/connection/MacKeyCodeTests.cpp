// The keysym to Mac key code conversion: the fixed keys, the table's first match and the keysyms
// without a code.
#include <gtest/gtest.h>

#include "connection/QDMacKeyCodes.h"

namespace {

struct KeyCase {
    uint32_t keysym;
    int expected;  // -1: no key code
};

TEST(MacKeyCodes, ConvertsKeysyms) {
    const KeyCase cases[] = {
        {0x0061, 0},        // a, the table's first entry
        {0x10061, 0},       // only the low 16 bits count
        {0xFF0D, 36},       // Return
        {0xFF50, 115},      // Home: the fixed key wins over the table's 73
        {0x0010, 108},      // listed at 108 and 112: the lowest index
        {0x0000, 54},       // the first code without a key
        {0x1001, 145},      // the extra function keys
        {0x1004, 130},      //
        {0xFF9F, 51},       // KP_Delete
        {0xFF9E, 114},      // KP_Insert
        {0xFFBE, 122},      // F1 from the table
        {0xFFE1, 56},       // Shift_L
        {0xFF9D, -1},       // KP_Begin is no fixed key and not in the table
        {0x0041, -1},       // capital A
        {0xFFFFFFFF, 117},  // the low half 0xFFFF is Delete
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.keysym);
        uint16_t code = 0xBEEF;
        const NResult r = macVirtualKeyForXKeysym(c.keysym, &code);
        if (c.expected < 0) {
            EXPECT_EQ(r.code(), NResultFail.code());
            EXPECT_EQ(code, 0xBEEF);  // left as it was
        } else {
            EXPECT_EQ(r.code(), NResultOK.code());
            EXPECT_EQ(code, c.expected);
        }
    }
}

// Every key of the table converts back to its own code unless an earlier code or a fixed key claims
// the same keysym.
TEST(MacKeyCodes, TableRoundTrips) {
    for (int index = 0; index < kQDMacKeyCodeCount; ++index) {
        uint16_t code = 0;
        ASSERT_TRUE(macVirtualKeyForXKeysym(kQDMacKeyTable[index], &code).isOK());
        if (code != index) {
            const bool earlierTwin = code < index && kQDMacKeyTable[code] == kQDMacKeyTable[index];
            const bool fixedKey = kQDMacKeyTable[index] == 0xFF50;  // Home
            EXPECT_TRUE(earlierTwin || fixedKey) << index << " -> " << code;
        }
    }
}

}  // namespace
