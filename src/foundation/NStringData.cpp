// The byte-data edges of strings: a string's text as data, and strings made from data.
#include <cstring>

#include "foundation/NData.h"
#include "foundation/NString.h"

namespace {

// UTF-16 to UTF-8 (or to ASCII when utf8 is false). Answers false at the first unit that cannot be
// converted: a non-ASCII unit in ASCII mode, or a lone surrogate. out needs 3 bytes per unit.
bool utf16ToBytes(const char16_t* units, uint64_t count, bool utf8, uint8_t* out, uint64_t* written) {
    uint64_t o = 0;
    for (uint64_t i = 0; i < count; ++i) {
        uint32_t c = units[i];
        if (c < 0x80) {
            out[o++] = static_cast<uint8_t>(c);
            continue;
        }
        if (!utf8) return false;
        if (c < 0x800) {
            out[o++] = static_cast<uint8_t>(0xC0 | (c >> 6));
            out[o++] = static_cast<uint8_t>(0x80 | (c & 0x3F));
        } else if (c < 0xD800 || c > 0xDFFF) {
            out[o++] = static_cast<uint8_t>(0xE0 | (c >> 12));
            out[o++] = static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3F));
            out[o++] = static_cast<uint8_t>(0x80 | (c & 0x3F));
        } else {
            if (c > 0xDBFF || i + 1 >= count) return false;  // a lone low surrogate, or a high one at the end
            uint32_t low = units[i + 1];
            if (low < 0xDC00 || low > 0xDFFF) return false;
            uint32_t cp = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
            out[o++] = static_cast<uint8_t>(0xF0 | (cp >> 18));
            out[o++] = static_cast<uint8_t>(0x80 | ((cp >> 12) & 0x3F));
            out[o++] = static_cast<uint8_t>(0x80 | ((cp >> 6) & 0x3F));
            out[o++] = static_cast<uint8_t>(0x80 | (cp & 0x3F));
            ++i;
        }
    }
    *written = o;
    return true;
}

}  // namespace

NRef<NData> NString::dataUsingEncoding(NStringEncoding encoding) {
    const char16_t* units = characters();
    uint64_t n = length();
    switch (encoding) {
        case NStringEncodingUTF8:
        case NStringEncodingASCII: {
            NRef<NMutableData> data = NMutableData::dataWithCapacity(n * 3);
            if (n == 0) return data;
            data->resize(n * 3);
            uint64_t written = 0;
            if (!utf16ToBytes(units, n, encoding == NStringEncodingUTF8, data->mutableBytes(), &written))
                return nullptr;
            data->resize(written);
            return data;
        }
        case NStringEncodingUTF16LE:
            return NData::dataWithBytes(units, n * 2);
        case NStringEncodingUTF16BE: {
            NRef<NMutableData> data = NMutableData::dataWithLength(n * 2);
            uint8_t* out = data->mutableBytes();
            for (uint64_t i = 0; i < n; ++i) {
                out[2 * i] = static_cast<uint8_t>(units[i] >> 8);
                out[2 * i + 1] = static_cast<uint8_t>(units[i] & 0xFF);
            }
            return data;
        }
        default:
            return nullptr;
    }
}

NRef<NString> NString::stringWithData(NData* data, NStringEncoding encoding) {
    if (!data) return nullptr;
    return stringWithBytes(data->bytes(), data->length(), encoding);
}

NRef<NMutableString> NMutableString::stringWithData(NData* data, NStringEncoding encoding) {
    if (!data) return nullptr;
    return stringWithBytes(data->bytes(), data->length(), encoding);
}

NRef<NString> NString::stringWithContentsOfFile(NString* path, NStringEncoding encoding) {
    NRef<NData> contents = NData::dataWithContentsOfFile(path);
    if (!contents) return nullptr;
    return stringWithData(contents, encoding);
}
