// The keymap's hand-written tables: Windows virtual keys, keypad keys, scan codes, Android key codes,
// the US shift pairs and the W3C key code names. Keysyms are named by the constants generated from
// the X11 keysym definitions (keyboard/QDKeysyms.h).
#include "keyboard/QDKeymapTables.h"

#include <cstring>

#include "keyboard/QDKeysyms.h"

namespace {

// The extra key of ISO keyboards (between left Shift and Z).
constexpr uint16_t kIsoExtraKeysym = kXK_currency;

// The tables keep one key (or one pair of rows of a key) per group; the formatter would split them.
// clang-format off

// Windows virtual-key code, keysym. Where a virtual key has several rows, the first one answers the
// virtual-key-to-keysym direction.
const QDVirtualKeyRow kVirtualKeyRows[] = {
    {0x41, kXK_a}, {0x41, kXK_A},
    {0x42, kXK_b}, {0x42, kXK_B},
    {0x43, kXK_c}, {0x43, kXK_C},
    {0x44, kXK_d}, {0x44, kXK_D},
    {0x45, kXK_e}, {0x45, kXK_E},
    {0x46, kXK_f}, {0x46, kXK_F},
    {0x47, kXK_g}, {0x47, kXK_G},
    {0x48, kXK_h}, {0x48, kXK_H},
    {0x49, kXK_i}, {0x49, kXK_I},
    {0x4A, kXK_j}, {0x4A, kXK_J},
    {0x4B, kXK_k}, {0x4B, kXK_K},
    {0x4C, kXK_l}, {0x4C, kXK_L},
    {0x4D, kXK_m}, {0x4D, kXK_M},
    {0x4E, kXK_n}, {0x4E, kXK_N},
    {0x4F, kXK_o}, {0x4F, kXK_O},
    {0x50, kXK_p}, {0x50, kXK_P},
    {0x51, kXK_q}, {0x51, kXK_Q},
    {0x52, kXK_r}, {0x52, kXK_R},
    {0x53, kXK_s}, {0x53, kXK_S},
    {0x54, kXK_t}, {0x54, kXK_T},
    {0x55, kXK_u}, {0x55, kXK_U},
    {0x56, kXK_v}, {0x56, kXK_V},
    {0x57, kXK_w}, {0x57, kXK_W},
    {0x58, kXK_x}, {0x58, kXK_X},
    {0x59, kXK_y}, {0x59, kXK_Y},
    {0x5A, kXK_z}, {0x5A, kXK_Z},
    {0x30, kXK_0}, {0x30, kXK_parenright},
    {0x31, kXK_1}, {0x31, kXK_exclam},
    {0x32, kXK_2}, {0x32, kXK_at},
    {0x33, kXK_3}, {0x33, kXK_numbersign},
    {0x34, kXK_4}, {0x34, kXK_dollar},
    {0x35, kXK_5}, {0x35, kXK_percent},
    {0x36, kXK_6}, {0x36, kXK_asciicircum},
    {0x37, kXK_7}, {0x37, kXK_ampersand},
    {0x38, kXK_8}, {0x38, kXK_asterisk},
    {0x39, kXK_9}, {0x39, kXK_parenleft},
    {0xBA, kXK_semicolon}, {0xBA, kXK_colon},
    {0xBB, kXK_equal}, {0xBB, kXK_plus},
    {0xBC, kXK_comma}, {0xBC, kXK_less},
    {0xBD, kXK_minus}, {0xBD, kXK_underscore},
    {0xBE, kXK_period}, {0xBE, kXK_greater},
    {0xBF, kXK_slash}, {0xBF, kXK_question},
    {0xC0, kXK_grave},
    {0xDB, kXK_bracketleft}, {0xDB, kXK_braceleft},
    {0xDC, kXK_backslash}, {0xDC, kXK_bar},
    {0xDD, kXK_bracketright}, {0xDD, kXK_braceright},
    {0xDE, kXK_apostrophe}, {0xDE, kXK_quotedbl},
    {0xE2, kIsoExtraKeysym}, {0xE2, kXK_asciitilde},
    {0x20, kXK_space},
    {0x1B, kXK_Escape}, {0x08, kXK_BackSpace}, {0x09, kXK_Tab}, {0x14, kXK_Caps_Lock},
    {0x0D, kXK_Return}, {0x0D, kXK_KP_Enter},
    {0xA0, kXK_Shift_L}, {0xA1, kXK_Shift_R}, {0xA2, kXK_Control_L},
    {0xA3, kXK_Control_R}, {0xA4, kXK_Alt_L}, {0xA5, kXK_Alt_R},
    {0x5B, kXK_Super_L}, {0x5C, kXK_Super_R}, {0x5D, kXK_Menu},
    {0x70, kXK_F1}, {0x71, kXK_F2}, {0x72, kXK_F3}, {0x73, kXK_F4}, {0x74, kXK_F5}, {0x75, kXK_F6},
    {0x76, kXK_F7}, {0x77, kXK_F8}, {0x78, kXK_F9}, {0x79, kXK_F10}, {0x7A, kXK_F11}, {0x7B, kXK_F12},
    {0x7F, kXK_F16}, {0x80, kXK_F17}, {0x81, kXK_F18}, {0x82, kXK_F19}, {0x83, kXK_F20},
    {0x84, kXK_F21}, {0x85, kXK_F22}, {0x86, kXK_F23}, {0x87, kXK_F24},
    {0x2C, kXK_F13}, {0x2C, kXK_Print},
    {0x91, kXK_F14}, {0x91, kXK_Scroll_Lock},
    {0x13, kXK_F15}, {0x13, kXK_Pause},
    {0x90, kXK_Clear}, {0x90, kXK_Num_Lock},
    {0x24, kXK_Home}, {0x24, kXK_Begin},
    {0x2D, kXK_KP_Insert}, {0x2D, kXK_Insert}, {0x2D, kXK_Help},
    {0x2E, kXK_Delete}, {0x21, kXK_Prior}, {0x22, kXK_Next}, {0x23, kXK_End},
    {0x25, kXK_Left}, {0x26, kXK_Up}, {0x27, kXK_Right}, {0x28, kXK_Down},
    {0x60, kXK_KP_0}, {0x61, kXK_KP_1}, {0x62, kXK_KP_2}, {0x63, kXK_KP_3}, {0x64, kXK_KP_4},
    {0x65, kXK_KP_5}, {0x66, kXK_KP_6}, {0x67, kXK_KP_7}, {0x68, kXK_KP_8}, {0x69, kXK_KP_9},
    {0x6A, kXK_KP_Multiply}, {0x6B, kXK_KP_Add}, {0x6D, kXK_KP_Subtract}, {0x6E, kXK_KP_Decimal},
    {0x6F, kXK_KP_Divide},
};

// The numeric keypad shares its scan codes with the navigation keys; the virtual key tells which
// function was meant.
const QDKeypadRow kKeypadRows[] = {
    {71, 0x67, kXK_KP_7}, {71, 0x24, kXK_KP_Home},    {72, 0x68, kXK_KP_8}, {72, 0x26, kXK_KP_Up},
    {73, 0x69, kXK_KP_9}, {73, 0x21, kXK_KP_Prior},   {75, 0x64, kXK_KP_4}, {75, 0x25, kXK_KP_Left},
    {77, 0x66, kXK_KP_6}, {77, 0x27, kXK_KP_Right},   {79, 0x61, kXK_KP_1}, {79, 0x23, kXK_KP_End},
    {80, 0x62, kXK_KP_2}, {80, 0x28, kXK_KP_Down},    {81, 0x63, kXK_KP_3}, {81, 0x22, kXK_KP_Next},
    {82, 0x60, kXK_KP_0}, {82, 0x2D, kXK_KP_Insert},  {83, 0x6E, kXK_KP_Decimal},
    {83, 0x2E, kXK_KP_Delete},
};

// Set-1 make codes of a PC keyboard; 0x100 is added for the keys sent with the E0 prefix.
constexpr uint16_t kExtended = 0x100;
const QDScancodeRow kScancodeRows[] = {
    {1, kXK_Escape},  {2, kXK_1},  {3, kXK_2},  {4, kXK_3},  {5, kXK_4},  {6, kXK_5},  {7, kXK_6},
    {8, kXK_7},  {9, kXK_8},  {10, kXK_9},  {11, kXK_0},  {12, kXK_minus},  {13, kXK_equal},
    {14, kXK_BackSpace},  {15, kXK_Tab},
    {16, kXK_q},  {17, kXK_w},  {18, kXK_e},  {19, kXK_r},  {20, kXK_t},  {21, kXK_y},  {22, kXK_u},
    {23, kXK_i},  {24, kXK_o},  {25, kXK_p},  {26, kXK_bracketleft},  {27, kXK_bracketright},
    {28, kXK_Return},  {29, kXK_Control_L},
    {30, kXK_a},  {31, kXK_s},  {32, kXK_d},  {33, kXK_f},  {34, kXK_g},  {35, kXK_h},  {36, kXK_j},
    {37, kXK_k},  {38, kXK_l},  {39, kXK_semicolon},  {40, kXK_apostrophe},  {41, kXK_grave},
    {42, kXK_Shift_L},  {43, kXK_backslash},
    {44, kXK_z},  {45, kXK_x},  {46, kXK_c},  {47, kXK_v},  {48, kXK_b},  {49, kXK_n},  {50, kXK_m},
    {51, kXK_comma},  {52, kXK_period},  {53, kXK_slash},  {54, kXK_Shift_R},  {55, kXK_KP_Multiply},
    {56, kXK_Alt_L},  {57, kXK_space},  {58, kXK_Caps_Lock},
    {59, kXK_F1},  {60, kXK_F2},  {61, kXK_F3},  {62, kXK_F4},  {63, kXK_F5},  {64, kXK_F6},
    {65, kXK_F7},  {66, kXK_F8},  {67, kXK_F9},  {68, kXK_F10},  {69, kXK_F15},  {70, kXK_F14},
    {74, kXK_KP_Subtract},  {76, kXK_KP_5},  {78, kXK_KP_Add},  {86, kIsoExtraKeysym},
    {87, kXK_F11},  {88, kXK_F12},  {89, kXK_KP_Equal},
    {100, kXK_F13},  {101, kXK_F14},  {102, kXK_F15},  {103, kXK_F16},  {104, kXK_F17},
    {105, kXK_F18},  {106, kXK_F19},
    {kExtended | 0x1C, kXK_KP_Enter},  {kExtended | 0x35, kXK_KP_Divide},  {kExtended | 0x37, kXK_F13},
    {kExtended | 0x45, kXK_Clear},  {kExtended | 0x47, kXK_Home},  {kExtended | 0x48, kXK_Up},
    {kExtended | 0x49, kXK_Prior},  {kExtended | 0x4B, kXK_Left},  {kExtended | 0x4D, kXK_Right},
    {kExtended | 0x4F, kXK_End},  {kExtended | 0x50, kXK_Down},  {kExtended | 0x51, kXK_Next},
    {kExtended | 0x52, kXK_Insert},  {kExtended | 0x53, kXK_Delete},
};

// Android key codes (the platform's KEYCODE_ constants), keysym.
const QDDroidKeyRow kDroidKeyRows[] = {
    {29, kXK_a},  {30, kXK_b},  {31, kXK_c},  {32, kXK_d},  {33, kXK_e},  {34, kXK_f},  {35, kXK_g},
    {36, kXK_h},  {37, kXK_i},  {38, kXK_j},  {39, kXK_k},  {40, kXK_l},  {41, kXK_m},  {42, kXK_n},
    {43, kXK_o},  {44, kXK_p},  {45, kXK_q},  {46, kXK_r},  {47, kXK_s},  {48, kXK_t},  {49, kXK_u},
    {50, kXK_v},  {51, kXK_w},  {52, kXK_x},  {53, kXK_y},  {54, kXK_z},
    {7, kXK_0},  {8, kXK_1},  {9, kXK_2},  {10, kXK_3},  {11, kXK_4},  {12, kXK_5},  {13, kXK_6},
    {14, kXK_7},  {15, kXK_8},  {16, kXK_9},
    {66, kXK_Return},  {111, kXK_Escape},  {112, kXK_Delete},  {61, kXK_Tab},  {62, kXK_space},
    {70, kXK_equal},  {69, kXK_minus},  {81, kXK_plus},  {71, kXK_bracketleft},  {72, kXK_bracketright},
    {73, kXK_backslash},  {74, kXK_semicolon},  {75, kXK_apostrophe},  {68, kXK_grave},  {55, kXK_comma},
    {56, kXK_period},  {76, kXK_slash},  {115, kXK_Caps_Lock},
    {131, kXK_F1},  {132, kXK_F2},  {133, kXK_F3},  {134, kXK_F4},  {135, kXK_F5},  {136, kXK_F6},
    {137, kXK_F7},  {138, kXK_F8},  {139, kXK_F9},  {140, kXK_F10},  {141, kXK_F11},  {142, kXK_F12},
    {122, kXK_Home},  {92, kXK_Prior},  {123, kXK_End},  {93, kXK_Next},  {67, kXK_BackSpace},
    {22, kXK_Right},  {21, kXK_Left},  {20, kXK_Down},  {19, kXK_Up},
    {144, kXK_KP_0},  {145, kXK_KP_1},  {146, kXK_KP_2},  {147, kXK_KP_3},  {148, kXK_KP_4},
    {149, kXK_KP_5},  {150, kXK_KP_6},  {151, kXK_KP_7},  {152, kXK_KP_8},  {153, kXK_KP_9},
    {157, kXK_KP_Add},  {159, kXK_KP_Separator},  {154, kXK_KP_Divide},  {158, kXK_KP_Separator},
    {160, kXK_KP_Enter},  {161, kXK_KP_Equal},  {162, kXK_parenleft},  {155, kXK_KP_Multiply},
    {163, kXK_parenright},  {156, kXK_KP_Subtract},  {143, kXK_Num_Lock},
};

// Linux input event codes of the non-character keys, Android key code.
const QDDroidScancodeRow kDroidScancodeRows[] = {
    {28, 66},  {1, 111},  {14, 67},  {15, 61},  {57, 62},  {12, 69},  {13, 81},  {26, 71},  {27, 72},
    {43, 73},  {39, 74},  {40, 75},  {41, 68},  {51, 55},  {52, 56},  {53, 76},  {58, 115},
    {59, 131}, {60, 132}, {61, 133}, {62, 134}, {63, 135}, {64, 136}, {65, 137}, {66, 138}, {67, 139},
    {68, 140}, {87, 141}, {88, 142}, {104, 92}, {109, 93}, {111, 112}, {106, 22}, {105, 21}, {108, 20},
    {103, 19}, {82, 144}, {79, 145}, {80, 146}, {81, 147}, {75, 148}, {76, 149}, {77, 150}, {71, 151},
    {72, 152}, {73, 153}, {78, 157}, {121, 159}, {98, 154}, {83, 158}, {96, 160}, {117, 161},
    {179, 162}, {55, 155}, {180, 163}, {74, 156}, {69, 143},
};

// W3C keyboard-event "code" values. The character keys give the keysym of their unshifted US character.
const QDCodeNameRow kCodeNameRows[] = {
    {"Backquote", kXK_grave},  {"Backslash", kXK_backslash},  {"BracketLeft", kXK_bracketleft},
    {"BracketRight", kXK_bracketright},  {"Comma", kXK_comma},
    {"Digit0", kXK_0},  {"Digit1", kXK_1},  {"Digit2", kXK_2},  {"Digit3", kXK_3},  {"Digit4", kXK_4},
    {"Digit5", kXK_5},  {"Digit6", kXK_6},  {"Digit7", kXK_7},  {"Digit8", kXK_8},  {"Digit9", kXK_9},
    {"Equal", kXK_equal},  {"IntlBackslash", kXK_backslash},
    {"KeyA", kXK_a},  {"KeyB", kXK_b},  {"KeyC", kXK_c},  {"KeyD", kXK_d},  {"KeyE", kXK_e},  {"KeyF", kXK_f},
    {"KeyG", kXK_g},  {"KeyH", kXK_h},  {"KeyI", kXK_i},  {"KeyJ", kXK_j},  {"KeyK", kXK_k},  {"KeyL", kXK_l},
    {"KeyM", kXK_m},  {"KeyN", kXK_n},  {"KeyO", kXK_o},  {"KeyP", kXK_p},  {"KeyQ", kXK_q},  {"KeyR", kXK_r},
    {"KeyS", kXK_s},  {"KeyT", kXK_t},  {"KeyU", kXK_u},  {"KeyV", kXK_v},  {"KeyW", kXK_w},  {"KeyX", kXK_x},
    {"KeyY", kXK_y},  {"KeyZ", kXK_z},
    {"Minus", kXK_minus},  {"Period", kXK_period},  {"Quote", kXK_apostrophe},  {"Semicolon", kXK_semicolon},
    {"Slash", kXK_slash},
    {"AltLeft", kXK_Alt_L},  {"AltRight", kXK_Alt_R},  {"CapsLock", kXK_Caps_Lock},
    {"ContextMenu", kXK_Menu},  {"ControlLeft", kXK_Control_L},  {"ControlRight", kXK_Control_R},
    {"Enter", kXK_Return},
    {"OSLeft", kXK_Super_L},  {"OSRight", kXK_Super_R},  {"ShiftLeft", kXK_Shift_L},
    {"ShiftRight", kXK_Shift_R},  {"Space", kXK_space},  {"Tab", kXK_Tab},  {"Backspace", kXK_BackSpace},
    {"Delete", kXK_Delete},  {"End", kXK_End},  {"Help", kXK_Help},  {"Home", kXK_Home},
    {"Insert", kXK_Insert},  {"PageDown", kXK_Next},  {"PageUp", kXK_Prior},
    {"ArrowDown", kXK_Down},  {"ArrowLeft", kXK_Left},  {"ArrowRight", kXK_Right},  {"ArrowUp", kXK_Up},
    {"NumLock", kXK_Num_Lock},
    {"Numpad0", kXK_KP_0},  {"Numpad1", kXK_KP_1},  {"Numpad2", kXK_KP_2},  {"Numpad3", kXK_KP_3},
    {"Numpad4", kXK_KP_4},  {"Numpad5", kXK_KP_5},  {"Numpad6", kXK_KP_6},  {"Numpad7", kXK_KP_7},
    {"Numpad8", kXK_KP_8},  {"Numpad9", kXK_KP_9},
    {"NumpadAdd", kXK_KP_Add},  {"NumpadDecimal", kXK_KP_Decimal},  {"NumpadDivide", kXK_KP_Divide},
    {"NumpadEnter", kXK_KP_Enter},  {"NumpadEqual", kXK_KP_Equal},  {"NumpadMultiply", kXK_KP_Multiply},
    {"NumpadParenLeft", kXK_KP_Left},  {"NumpadParenRight", kXK_KP_Right},
    {"NumpadSubtract", kXK_KP_Subtract},  {"Escape", kXK_Escape},
    {"F1", kXK_F1},  {"F2", kXK_F2},  {"F3", kXK_F3},  {"F4", kXK_F4},  {"F5", kXK_F5},  {"F6", kXK_F6},
    {"F7", kXK_F7},  {"F8", kXK_F8},  {"F9", kXK_F9},  {"F10", kXK_F10},  {"F11", kXK_F11},  {"F12", kXK_F12},
    {"Fn", kXK_function},  {"PrintScreen", kXK_3270_PrintScreen},  {"ScrollLock", kXK_Scroll_Lock},
    {"Pause", kXK_Pause},
};

// Pairs of an unshifted character of a US keyboard and its shifted character.
const char kUSShiftPairs[] =
    "`~1!2@3#4$5%6^7&8*9(0)-_=+"
    "aAbBcCdDeEfFgGhHiIjJkKlLmMnNoOpPqQrRsStTuUvVwWxXyYzZ"
    "[{]}\\|;:'\",<.>/?";

// clang-format on

template <class Row, uint64_t N>
const Row* rowsOf(const Row (&rows)[N], uint64_t* count) {
    *count = N;
    return rows;
}

}  // namespace

const QDVirtualKeyRow* qdkeymapVirtualKeyRows(uint64_t* count) {
    return rowsOf(kVirtualKeyRows, count);
}
const QDKeypadRow* qdkeymapKeypadRows(uint64_t* count) {
    return rowsOf(kKeypadRows, count);
}
const QDScancodeRow* qdkeymapScancodeRows(uint64_t* count) {
    return rowsOf(kScancodeRows, count);
}
const QDDroidKeyRow* qdkeymapDroidKeyRows(uint64_t* count) {
    return rowsOf(kDroidKeyRows, count);
}
const QDDroidScancodeRow* qdkeymapDroidScancodeRows(uint64_t* count) {
    return rowsOf(kDroidScancodeRows, count);
}
const QDCodeNameRow* qdkeymapCodeNameRows(uint64_t* count) {
    return rowsOf(kCodeNameRows, count);
}
const char* qdkeymapUSShiftPairs() {
    return kUSShiftPairs;
}

const QDKeymapRecord* qdkeymapTableNamed(const char* name) {
    uint64_t count = 0;
    const QDKeymapTableEntry* tables = qdkeymapLayoutTables(&count);
    for (uint64_t i = 0; i < count; ++i)
        if (std::strcmp(tables[i].name, name) == 0) return tables[i].records;
    return nullptr;
}
