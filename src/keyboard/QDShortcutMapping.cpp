#include "keyboard/QDShortcutMapping.h"

#include "foundation/text/NString.h"
#include "keyboard/RFBKeymapStrings.h"

namespace {

// The modifier words of a description, in the order they are written.
struct ModifierWord {
    uint16_t bit;
    const char* word;
};
const ModifierWord kModifierWords[] = {
    {kQDModifierShift, "Shift "}, {kQDModifierCtrl, "Ctrl "}, {kQDModifierAlt, "Alt "},
    {kQDModifierCmd, "Cmd "},     {kQDModifierWin, "Win "},
};

void appendModifierWords(NMutableString* text, uint16_t modifiers) {
    for (const ModifierWord& word : kModifierWords)
        if (modifiers & word.bit) text->appendUTF8String(word.word);
}

NRef<NString> keyName(uint16_t keysym) {
    NRef<RFBKeymapStrings> names = RFBKeymapStrings::shared();
    if (!names) names = nnew<RFBKeymapStrings>();
    return names->nameForKeyCode(keysym);
}

}  // namespace

QDShortcutMapping::QDShortcutMapping(uint16_t fromModifiers, uint16_t fromXKeysym, uint16_t toModifiers,
                                     uint16_t toXKeysym, bool isEnabled)
    : fromModifiers_(fromModifiers),
      fromXKeysym_(fromXKeysym),
      toModifiers_(toModifiers),
      toXKeysym_(toXKeysym),
      isEnabled_(isEnabled) {}

void* QDShortcutMapping::cast(const char* token) {
    N_CAST_AS(QDShortcutMapping)
    return NObject::cast(token);
}

bool QDShortcutMapping::matches(uint16_t modifiers, uint16_t keysym) const {
    return isEnabled_ && modifiers == fromModifiers_ && keysym == fromXKeysym_;
}

NRef<NString> QDShortcutMapping::description() {
    NRef<NMutableString> text = NMutableString::string();
    text->appendUTF8String("<QDShortcutKeyMapping: [");
    appendModifierWords(text.get(), fromModifiers_);
    text->appendString(NString::stringWithCFormat("] + [%04x] {%N} -> [", static_cast<unsigned>(fromXKeysym_),
                                                  keyName(fromXKeysym_).get())
                           .get());
    appendModifierWords(text.get(), toModifiers_);
    text->appendString(NString::stringWithCFormat("]+ [%04x] {%N}>", static_cast<unsigned>(toXKeysym_),
                                                  keyName(toXKeysym_).get())
                           .get());
    return text;
}

NRef<NObject> QDShortcutMapping::copy() {
    return nnew<QDShortcutMapping>(fromModifiers_, fromXKeysym_, toModifiers_, toXKeysym_, isEnabled_);
}
