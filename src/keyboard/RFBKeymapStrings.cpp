#include "keyboard/RFBKeymapStrings.h"

#include "foundation/NClassFactory.h"
#include "foundation/containers/NNumber.h"
#include "foundation/text/NString.h"
#include "keyboard/QDKeysyms.h"

namespace {

struct KeyName {
    uint16_t keysym;
    const char* name;
};

// The keys that are not named by one character of their own (letters and digits are added in the
// constructor).
const KeyName kKeyNames[] = {
    {kXK_apostrophe, "'"},
    {kXK_comma, ","},
    {kXK_minus, "-"},
    {kXK_period, "."},
    {kXK_slash, "/"},
    {kXK_semicolon, ";"},
    {kXK_equal, "="},
    {kXK_bracketleft, "["},
    {kXK_backslash, "\\"},
    {kXK_bracketright, "]"},
    {kXK_grave, "~"},
    {kXK_currency, "\u00a7"},
    {kXK_space, "Space"},
    {kXK_BackSpace, "Backspace"},
    {kXK_Tab, "Tab"},
    {kXK_Clear, "Clear (Keypad)"},
    {kXK_Return, "Enter"},
    {kXK_Scroll_Lock, "Scroll Lock"},
    {kXK_Escape, "Escape"},
    {kXK_Left, "Left Arrow"},
    {kXK_Up, "Up Arrow"},
    {kXK_Right, "Right Arrow"},
    {kXK_Down, "Down Arrow"},
    {kXK_Page_Up, "Page Up"},
    {kXK_Page_Down, "Page Down"},
    {kXK_End, "End"},
    {kXK_Begin, "Home"},
    {kXK_Print, "PrintScreen"},
    {kXK_Insert, "Insert"},
    {kXK_Menu, "Menu"},
    {kXK_Help, "Help"},
    {kXK_Break, "Break"},
    {kXK_Num_Lock, "Num Lock"},
    {kXK_KP_Enter, "Enter (Keypad)"},
    {kXK_KP_Multiply, "* (Keypad)"},
    {kXK_KP_Add, "+ (Keypad)"},
    {kXK_KP_Subtract, "- (Keypad)"},
    {kXK_KP_Decimal, ". (Keypad)"},
    {kXK_KP_Divide, "/ (Keypad)"},
    {kXK_KP_0, "0 (Keypad)"},
    {kXK_KP_1, "1 (Keypad)"},
    {kXK_KP_2, "2 (Keypad)"},
    {kXK_KP_3, "3 (Keypad)"},
    {kXK_KP_4, "4 (Keypad)"},
    {kXK_KP_5, "5 (Keypad)"},
    {kXK_KP_6, "6 (Keypad)"},
    {kXK_KP_7, "7 (Keypad)"},
    {kXK_KP_8, "8 (Keypad)"},
    {kXK_KP_9, "9 (Keypad)"},
    {kXK_KP_Equal, "= (Keypad)"},
    {kXK_F1, "F1"},
    {kXK_F2, "F2"},
    {kXK_F3, "F3"},
    {kXK_F4, "F4"},
    {kXK_F5, "F5"},
    {kXK_F6, "F6"},
    {kXK_F7, "F7"},
    {kXK_F8, "F8"},
    {kXK_F9, "F9"},
    {kXK_F10, "F10"},
    {kXK_F11, "F11"},
    {kXK_F12, "F12"},
    {kXK_F13, "F13"},
    {kXK_F14, "F14"},
    {kXK_F15, "F15"},
    {kXK_F16, "F16"},
    {kXK_F17, "F17"},
    {kXK_F18, "F18"},
    {kXK_F19, "F19"},
    {kXK_Caps_Lock, "Caps Lock"},
    {kXK_Delete, "Delete (Forward)"},
    {kQDKeyBrightnessDown, "Brightness Down"},
    {kQDKeyBrightnessUp, "Brightness Up"},
    {kQDKeyMissionControl, "Mission Control"},
    {kQDKeyLaunchpad, "Launchpad"},
};

}  // namespace

NObject* RFBKeymapStrings::create() {
    return new RFBKeymapStrings;
}

NRef<RFBKeymapStrings> RFBKeymapStrings::shared() {
    NRef<NClassFactory> factory = NClassFactory::shared();
    if (!factory) return nullptr;
    return factory->singletonAs<RFBKeymapStrings>(RFBKeymapStrings::kClass);
}

RFBKeymapStrings::RFBKeymapStrings() : keyNames_(NMutableDictionary::dictionary()) {
    // The letter keys are named by their capital, the digit keys by the digit; only the lower-case
    // letter keysyms have names.
    for (char c = 'a'; c <= 'z'; ++c) {
        const char name[] = {static_cast<char>(c - 'a' + 'A'), 0};
        keyNames_->setObjectForKey(NString::stringWithUTF8String(name).get(),
                                   NNumber::numberWithInt(c).get());
    }
    for (char c = '0'; c <= '9'; ++c) {
        const char name[] = {c, 0};
        keyNames_->setObjectForKey(NString::stringWithUTF8String(name).get(),
                                   NNumber::numberWithInt(c).get());
    }
    for (const KeyName& key : kKeyNames)
        keyNames_->setObjectForKey(NString::constantString(key.name).get(),
                                   NNumber::numberWithInt(key.keysym).get());
}

void* RFBKeymapStrings::cast(const char* token) {
    N_CAST_AS(RFBKeymapStrings)
    return NObject::cast(token);
}

NRef<NString> RFBKeymapStrings::nameForKeyCode(uint16_t keysym) {
    NRef<NString> name = ncast<NString>(keyNames_->objectForKey(NNumber::numberWithInt(keysym).get()));
    if (name) return name;
    return NString::stringWithCFormat("Unknown (%d)", static_cast<int>(keysym));
}
