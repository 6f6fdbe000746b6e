// The RFB client's reading of server texts: bytes up to a first zero byte, as UTF-8.
#pragma once

#include <cstdint>
#include <cstring>

#include "foundation/text/NString.h"

// The text of at most `length` bytes up to a first zero byte; bytes that are not UTF-8 give the
// empty string (never null).
inline NRef<NString> rfbTextOf(const uint8_t* bytes, uint64_t length) {
    const void* end = std::memchr(bytes, 0, length);
    uint64_t count = end ? uint64_t(static_cast<const uint8_t*>(end) - bytes) : length;
    NRef<NString> text = NString::stringWithBytes(bytes, count, NStringEncodingUTF8);
    return text ? text : NString::string();
}
