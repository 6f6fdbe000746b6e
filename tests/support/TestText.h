// Text helpers shared by the tests: strings and objects as std::string, bytes as hexadecimal.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "foundation/containers/NData.h"
#include "foundation/core/NObject.h"
#include "foundation/text/NString.h"

// The UTF-8 form of a string ("<null>" for null) for comparisons.
inline std::string utf8(NString* s) {
    if (!s) return "<null>";
    const char* bytes = s->UTF8String();
    return bytes ? std::string(bytes) : std::string("<not UTF-8>");
}

// A string's text, or an object's description ("<null>" for null).
inline std::string text(NObject* object) {
    if (!object) return "<null>";
    if (NString* s = ncast<NString>(object)) return utf8(s);
    return utf8(object->description().get());
}

// A string made from UTF-8 text.
inline NRef<NString> S(const char* text) {
    return NString::stringWithUTF8String(text);
}

// A data object's bytes as a string (empty for null).
inline std::string bytesOf(NData* data) {
    return data ? std::string(reinterpret_cast<const char*>(data->bytes()), data->length()) : std::string();
}

// A data object holding the string's bytes.
inline NRef<NData> dataOf(const std::string& bytes) {
    return NData::dataWithBytes(bytes.data(), bytes.size());
}

// Bytes as upper-case hexadecimal pairs separated by spaces ("0A FF").
inline std::string hex(const uint8_t* bytes, uint64_t length) {
    std::string out;
    char part[4];
    for (uint64_t i = 0; i < length; ++i) {
        std::snprintf(part, sizeof(part), i ? " %02X" : "%02X", bytes[i]);
        out += part;
    }
    return out;
}
