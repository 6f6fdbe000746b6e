// Small helpers of the clipboard tests: bytes in and out of NData, texts of strings.
#pragma once

#include <string>

#include "clipboard/QDClipboard.h"
#include "foundation/containers/NArray.h"
#include "foundation/containers/NData.h"
#include "foundation/text/NString.h"
#include "support/TestText.h"

inline std::string clipboardBytesOf(NData* data) {
    return data ? std::string(reinterpret_cast<const char*>(data->bytes()), data->length())
                : std::string("(null)");
}

inline std::string textOf(NString* text) {
    return text ? std::string(text->UTF8String()) : std::string("(null)");
}

inline NString* typeNamed(const char* type) {
    return NString::constantStringNoRetain(type);
}

// The type identifiers in order, joined by blanks.
inline std::string typesOf(QDClipboard* clipboard) {
    std::string out;
    NRef<NMutableArray> types = clipboard->types();
    for (uint64_t i = 0; i < types->count(); ++i) {
        if (i) out += " ";
        out += textOf(ncast<NString>(types->objectAtIndexNoRetain(i)));
    }
    return out;
}

// A big-endian 32-bit value as four bytes.
inline std::string be32(uint32_t v) {
    return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

// A length-prefixed scrap string.
inline std::string scrapString(const std::string& s) {
    return be32(uint32_t(s.size())) + s;
}
