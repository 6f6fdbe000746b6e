// Helpers of the keyboard tests: key strokes written as text, strings from UTF-8, and the keyboard
// manager's connection side that writes down what reaches it.
#pragma once

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "foundation/containers/NArray.h"
#include "foundation/containers/NNumber.h"
#include "foundation/text/NString.h"
#include "keyboard/QDKeyboardRelay.h"

namespace keyboardtest {

inline NRef<NString> str(const char* text) {
    return text ? NString::stringWithUTF8String(text) : nullptr;
}

// Key strokes as text: keysyms in four hexadecimal digits, arrays in brackets ("[ffe1 0032]",
// "[[ffe7 0065] [0065]]"); "null" for none.
inline std::string strokesText(NObject* strokes) {
    if (!strokes) return "null";
    if (NNumber* number = ncast<NNumber>(strokes)) {
        char text[16];
        snprintf(text, sizeof text, "%04x", number->intValue());
        return text;
    }
    NArray* array = ncast<NArray>(strokes);
    if (!array) return "?";
    std::string text = "[";
    for (uint64_t i = 0; i < array->count(); ++i) {
        if (i) text += " ";
        text += strokesText(array->objectAtIndexNoRetain(i));
    }
    return text + "]";
}

inline std::string textOf(NString* text) {
    return text ? text->UTF8String() : "null";
}

// The connection side, writing down what reaches it.
class RecordingRelay : public NObject, public MQDKeyboardRelay {
    N_OBJECT(RecordingRelay)
public:
    bool isRawKeyboardMode() override { return raw; }
    bool isLocalModifier(NString* name) override { return localModifiers.count(name->UTF8String()) != 0; }
    bool relayKeyEvent(uint16_t keysym) override {
        log.push_back("shortcut? " + hex(keysym));
        return mappedKeysyms.count(keysym) != 0;
    }
    void relayXKeysym(uint16_t keysym, bool down) override {
        log.push_back("keysym " + hex(keysym) + (down ? " down" : " up"));
    }
    void relayUnicodeString(NString* text) override {
        std::string units;
        for (uint64_t i = 0; i < text->length(); ++i)
            units += (i ? " " : "") + hex(text->characterAtIndex(i));
        log.push_back("text " + units);
    }
    void modifierStateChanged(NString* name, bool down) override {
        log.push_back(std::string(name->UTF8String()) + (down ? " down" : " up"));
    }
    void releaseCapsLockOnAllConnections(QDCapsLockChange change) override {
        log.push_back(std::string("caps pressed ") + (change.down ? "1" : "0") + " active " +
                      (change.active ? "1" : "0") + (change.willSendUp ? "" : " ?"));
    }
    void* cast(const char* token) override {
        N_CAST_AS(RecordingRelay)
        if (void* p = NObject::cast(token)) return p;
        N_CAST_AS(MQDKeyboardRelay)
        return nullptr;
    }

    static std::string hex(unsigned value) {
        char text[16];
        snprintf(text, sizeof text, "%04x", value);
        return text;
    }

    bool raw = false;
    std::set<std::string> localModifiers;
    std::set<uint16_t> mappedKeysyms;
    std::vector<std::string> log;
};

}  // namespace keyboardtest
