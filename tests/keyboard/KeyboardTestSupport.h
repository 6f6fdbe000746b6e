// Helpers of the keyboard tests: key strokes written as text, strings from UTF-8.
#pragma once

#include <string>

#include "foundation/containers/NArray.h"
#include "foundation/containers/NNumber.h"
#include "foundation/text/NString.h"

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

}  // namespace keyboardtest
