// Helpers of the coding tests: golden bytes written as hexadecimal text, and the coding of an object
// as the same text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "../support/TestText.h"
#include "foundation/io/MDataCoding.h"
#include "foundation/io/NBinaryDecoder.h"
#include "foundation/io/NBinaryEncoder.h"

// "0A FF 01" (blanks optional) as bytes.
inline std::vector<uint8_t> bytesFromHex(const std::string& text) {
    std::vector<uint8_t> bytes;
    std::string digits;
    for (char c : text)
        if (c != ' ') digits += c;
    for (size_t i = 0; i + 1 < digits.size(); i += 2)
        bytes.push_back(static_cast<uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
    return bytes;
}

inline std::string hexOf(const std::vector<uint8_t>& bytes) {
    return hex(bytes.data(), bytes.size());
}

// The object's fields as the encoder writes them, in hexadecimal ("failed: <code>" on failure).
inline std::string encodedHex(MDataCoding* object) {
    NRef<NBinaryEncoder> encoder = NBinaryEncoder::encoder();
    NResult result = object->encode(encoder.get());
    if (result != NResultOK) return "failed: " + std::to_string(result.code());
    return hex(encoder->bytes(), encoder->length());
}

// Decodes the object from the bytes, read from a caller's buffer that is gone afterwards.
inline NResult decodeFromHex(MDataCoding* object, const std::string& text) {
    std::vector<uint8_t> bytes = bytesFromHex(text);
    NRef<NBinaryDecoder> decoder = NBinaryDecoder::decoder();
    NResult result = decoder->indexBuffer(bytes.data(), bytes.size());
    if (result != NResultOK) return result;
    return object->decode(decoder.get());
}
