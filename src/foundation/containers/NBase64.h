// Base64 with the standard alphabet and "=" padding (RFC 4648, section 4). No state; every function
// may run on any thread.
//
// Encoding writes no line breaks. Decoding is strict inside the text (any character outside the
// alphabet, white space included, fails the whole decoding) and lenient at its end: trailing "=" are
// dropped however many there are, a final group of two or three characters gives one or two bytes,
// and a single leftover character is ignored.
#pragma once

#include <cstdint>

#include "foundation/core/NObject.h"

class NData;
class NMutableData;
class NMutableString;
class NString;

class NBase64 {
public:
    // The base64 text of the bytes, as a new string (empty for no bytes).
    static NRef<NMutableString> stringWithBytes(const void* bytes, uint64_t length);
    static NRef<NMutableString> stringWithData(NData* data);
    // Appends the base64 text of the data's bytes, one ASCII byte per character, to the end of
    // `output`, which grows by exactly 4 x ceil(n / 3) bytes for n input bytes. Null data appends
    // nothing.
    static void appendEncodedBytes(NData* data, NMutableData* output);
    static void appendEncodedBytes(const void* bytes, uint64_t length, NMutableData* output);
    // The decoded bytes, or null when the text is not base64. An empty text, or one made only of "=",
    // gives empty data.
    static NRef<NMutableData> dataWithString(NString* text);
    // The same for text given as ASCII bytes.
    static NRef<NMutableData> dataWithASCIIBytes(const char* text, uint64_t length);
    // 0 to 63 for a character of the alphabet, -1 for every other character.
    static int32_t valueOfCharacter(char16_t character);
    // The encoded length of n bytes: 4 x ceil(n / 3).
    static uint64_t encodedLength(uint64_t length) { return (length + 2) / 3 * 4; }

    NBase64() = delete;
};
