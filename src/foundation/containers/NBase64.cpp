#include "foundation/containers/NBase64.h"

#include <string>

#include "foundation/containers/NData.h"
#include "foundation/text/NString.h"

namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Writes the text of n bytes at out, which has room for encodedLength(n) characters.
void encodeInto(const uint8_t* in, uint64_t n, char* out) {
    uint64_t i = 0;
    for (; i + 3 <= n; i += 3) {
        uint32_t v = (uint32_t(in[i]) << 16) | (uint32_t(in[i + 1]) << 8) | in[i + 2];
        *out++ = kAlphabet[(v >> 18) & 63];
        *out++ = kAlphabet[(v >> 12) & 63];
        *out++ = kAlphabet[(v >> 6) & 63];
        *out++ = kAlphabet[v & 63];
    }
    uint64_t rest = n - i;
    if (rest == 1) {
        uint32_t v = uint32_t(in[i]) << 16;
        *out++ = kAlphabet[(v >> 18) & 63];
        *out++ = kAlphabet[(v >> 12) & 63];
        *out++ = '=';
        *out++ = '=';
    } else if (rest == 2) {
        uint32_t v = (uint32_t(in[i]) << 16) | (uint32_t(in[i + 1]) << 8);
        *out++ = kAlphabet[(v >> 18) & 63];
        *out++ = kAlphabet[(v >> 12) & 63];
        *out++ = kAlphabet[(v >> 6) & 63];
        *out++ = '=';
    }
}

// Decodes `count` characters read through `at` (any unit type). Null when a character is outside
// the alphabet.
template <class Unit>
NRef<NMutableData> decode(const Unit* text, uint64_t count) {
    while (count > 0 && text[count - 1] == Unit('=')) --count;
    uint64_t groups = count / 4;
    uint64_t rest = count % 4;
    uint64_t size = groups * 3 + (rest == 2 ? 1 : rest == 3 ? 2 : 0);
    NRef<NMutableData> data = NMutableData::dataWithLength(size);
    if (!data) return nullptr;
    uint8_t* out = data->mutableBytes();
    uint64_t i = 0;
    for (uint64_t g = 0; g < groups; ++g, i += 4) {
        int32_t a = NBase64::valueOfCharacter(char16_t(text[i]));
        int32_t b = NBase64::valueOfCharacter(char16_t(text[i + 1]));
        int32_t c = NBase64::valueOfCharacter(char16_t(text[i + 2]));
        int32_t d = NBase64::valueOfCharacter(char16_t(text[i + 3]));
        if ((a | b | c | d) < 0) return nullptr;
        uint32_t v = (uint32_t(a) << 18) | (uint32_t(b) << 12) | (uint32_t(c) << 6) | uint32_t(d);
        *out++ = uint8_t(v >> 16);
        *out++ = uint8_t(v >> 8);
        *out++ = uint8_t(v);
    }
    // The leftover characters must be of the alphabet too, a single ignored one included.
    for (uint64_t k = i; k < count; ++k)
        if (NBase64::valueOfCharacter(char16_t(text[k])) < 0) return nullptr;
    if (rest >= 2) {
        uint32_t v = (uint32_t(NBase64::valueOfCharacter(char16_t(text[i]))) << 18) |
                     (uint32_t(NBase64::valueOfCharacter(char16_t(text[i + 1]))) << 12);
        if (rest == 3) v |= uint32_t(NBase64::valueOfCharacter(char16_t(text[i + 2]))) << 6;
        *out++ = uint8_t(v >> 16);
        if (rest == 3) *out++ = uint8_t(v >> 8);
    }
    return data;
}

}  // namespace

int32_t NBase64::valueOfCharacter(char16_t c) {
    if (c >= u'A' && c <= u'Z') return c - u'A';
    if (c >= u'a' && c <= u'z') return c - u'a' + 26;
    if (c >= u'0' && c <= u'9') return c - u'0' + 52;
    if (c == u'+') return 62;
    if (c == u'/') return 63;
    return -1;
}

NRef<NMutableString> NBase64::stringWithBytes(const void* bytes, uint64_t length) {
    if (!bytes || length == 0) return NMutableString::string();
    std::string text(encodedLength(length), '\0');
    encodeInto(static_cast<const uint8_t*>(bytes), length, &text[0]);
    return NMutableString::stringWithBytes(text.data(), text.size(), NStringEncodingASCII);
}

NRef<NMutableString> NBase64::stringWithData(NData* data) {
    if (!data) return NMutableString::string();
    return stringWithBytes(data->bytes(), data->length());
}

void NBase64::appendEncodedBytes(const void* bytes, uint64_t length, NMutableData* output) {
    if (!output || !bytes || length == 0) return;
    uint64_t old = output->length();
    output->resize(old + encodedLength(length));
    encodeInto(static_cast<const uint8_t*>(bytes), length,
               reinterpret_cast<char*>(output->mutableBytes() + old));
}

void NBase64::appendEncodedBytes(NData* data, NMutableData* output) {
    if (!data) return;
    appendEncodedBytes(data->bytes(), data->length(), output);
}

NRef<NMutableData> NBase64::dataWithString(NString* text) {
    if (!text) return nullptr;
    return decode(text->characters(), text->length());
}

NRef<NMutableData> NBase64::dataWithASCIIBytes(const char* text, uint64_t length) {
    if (!text) length = 0;
    return decode(reinterpret_cast<const unsigned char*>(text ? text : ""), length);
}
