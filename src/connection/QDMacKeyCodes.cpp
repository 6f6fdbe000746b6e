#include "connection/QDMacKeyCodes.h"

#include "keyboard/QDKeysyms.h"

// clang-format off
// The keysyms by name; 0x0000 marks a code without a key, and the few other numbers are values that
// name no keysym.
const uint16_t kQDMacKeyTable[kQDMacKeyCodeCount] = {
    kXK_a,            kXK_s,            kXK_d,            kXK_f,              //   0
    kXK_h,            kXK_g,            kXK_z,            kXK_x,              //   4
    kXK_c,            kXK_v,            kXK_currency,     kXK_b,              //   8
    kXK_q,            kXK_w,            kXK_e,            kXK_r,              //  12
    kXK_y,            kXK_t,            kXK_1,            kXK_2,              //  16
    kXK_3,            kXK_4,            kXK_6,            kXK_5,              //  20
    kXK_equal,        kXK_9,            kXK_7,            kXK_minus,          //  24
    kXK_8,            kXK_0,            kXK_bracketright, kXK_o,              //  28
    kXK_u,            kXK_bracketleft,  kXK_i,            kXK_p,              //  32
    kXK_Return,       kXK_l,            kXK_j,            kXK_apostrophe,     //  36
    kXK_k,            kXK_semicolon,    kXK_backslash,    kXK_comma,          //  40
    kXK_slash,        kXK_n,            kXK_m,            kXK_period,         //  44
    kXK_Tab,          kXK_space,        kXK_grave,        kXK_BackSpace,      //  48
    0x0003,           kXK_Escape,       0x0000,           kXK_Alt_L,          //  52
    kXK_Shift_L,      kXK_Caps_Lock,    kXK_Meta_L,       kXK_Control_L,      //  56
    0x0000,           0x0000,           0x0000,           kXK_Hyper_L,        //  60
    kXK_F17,          kXK_KP_Decimal,   0x001D,           kXK_KP_Multiply,    //  64
    0x0000,           kXK_KP_Add,       0x001C,           kXK_Clear,          //  68
    0x001F,           kXK_Home,         0x0000,           kXK_KP_Divide,      //  72
    kXK_KP_Enter,     0x001E,           kXK_KP_Subtract,  kXK_F18,            //  76
    kXK_F19,          kXK_KP_Equal,     kXK_KP_0,         kXK_KP_1,           //  80
    kXK_KP_2,         kXK_KP_3,         kXK_KP_4,         kXK_KP_5,           //  84
    kXK_KP_6,         kXK_KP_7,         0x0000,           kXK_KP_8,           //  88
    kXK_KP_9,         0x0000,           0x0000,           0x0000,             //  92
    kXK_F5,           kXK_F6,           kXK_F7,           kXK_F3,             //  96
    kXK_F8,           kXK_F9,           kXK_Romaji,       kXK_F11,            // 100
    kXK_Hiragana,     kXK_F13,          kXK_F16,          kXK_F14,            // 104
    0x0010,           kXK_F10,          kXK_Menu,         kXK_F12,            // 108
    0x0010,           kXK_F15,          kXK_Help,         kXK_Begin,          // 112
    kXK_Page_Up,      kXK_Delete,       kXK_F4,           kXK_End,            // 116
    kXK_F2,           kXK_Page_Down,    kXK_F1,           kXK_Left,           // 120
    kXK_Right,        kXK_Down,         kXK_Up,           0x0000,             // 124
};
// clang-format on

namespace {

struct FixedKey {
    uint16_t keysym;
    uint16_t keyCode;
};

// Tested before the table: the extra function keys and the keypad's navigation keys.
constexpr FixedKey kFixedKeys[] = {
    {0x1001, 145},       {0x1002, 144},        {0x1003, 160},         {0x1004, 130},
    {kXK_Home, 115},     {kXK_KP_Home, 115},   {kXK_KP_Left, 123},    {kXK_KP_Up, 126},
    {kXK_KP_Right, 124}, {kXK_KP_Down, 125},   {kXK_KP_Page_Up, 116}, {kXK_KP_Page_Down, 121},
    {kXK_KP_End, 119},   {kXK_KP_Insert, 114}, {kXK_KP_Delete, 51},
};

constexpr uint32_t kKeysymLowMask = 0xFFFF;

}  // namespace

NResult macVirtualKeyForXKeysym(uint32_t keysym, uint16_t* keyCode) {
    const uint16_t low = static_cast<uint16_t>(keysym & kKeysymLowMask);
    for (const FixedKey& fixed : kFixedKeys) {
        if (fixed.keysym == low) {
            *keyCode = fixed.keyCode;
            return NResultOK;
        }
    }
    for (int code = 0; code < kQDMacKeyCodeCount; ++code) {
        if (kQDMacKeyTable[code] == low) {
            *keyCode = static_cast<uint16_t>(code);
            return NResultOK;
        }
    }
    return NResultFail;
}
