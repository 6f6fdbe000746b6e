#include "foundation/text/NUTF8.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "foundation/core/NDebug.h"

namespace {

enum class Fault {
    none,
    short2,      // a two-byte sequence cut short or with a bad continuation byte
    short34,     // a three- or four-byte sequence cut short or with a bad continuation byte
    badLead,     // a byte that starts no sequence
    overlong,    // a longer form than the value needs
    surrogate3,  // a three-byte sequence encoding a surrogate
    range4,      // a four-byte sequence above U+10FFFF
};

inline bool isContinuation(uint8_t b) {
    return (b & 0xC0) == 0x80;
}

// Decodes the sequence at b[i]. With checkScalar, surrogate values and values above U+10FFFF fail.
Fault decodeOne(const uint8_t* b, uint64_t count, uint64_t i, bool checkScalar, uint32_t* value,
                int* length) {
    uint8_t b0 = b[i];
    uint64_t left = count - i;
    if (b0 < 0x80) {
        *value = b0;
        *length = 1;
        return Fault::none;
    }
    if ((b0 & 0xE0) == 0xC0) {
        if (left < 2 || !isContinuation(b[i + 1])) return Fault::short2;
        uint32_t v = (uint32_t(b0 & 0x1F) << 6) | (b[i + 1] & 0x3F);
        if (v < 0x80) return Fault::overlong;
        *value = v;
        *length = 2;
        return Fault::none;
    }
    if ((b0 & 0xF0) == 0xE0) {
        if (left < 3 || !isContinuation(b[i + 1]) || !isContinuation(b[i + 2])) return Fault::short34;
        uint32_t v = (uint32_t(b0 & 0x0F) << 12) | (uint32_t(b[i + 1] & 0x3F) << 6) | (b[i + 2] & 0x3F);
        if (v < 0x800) return Fault::overlong;
        if (checkScalar && v >= 0xD800 && v <= 0xDFFF) return Fault::surrogate3;
        *value = v;
        *length = 3;
        return Fault::none;
    }
    if ((b0 & 0xF8) == 0xF0) {
        if (left < 4 || !isContinuation(b[i + 1]) || !isContinuation(b[i + 2]) || !isContinuation(b[i + 3]))
            return Fault::short34;
        uint32_t v = (uint32_t(b0 & 0x07) << 18) | (uint32_t(b[i + 1] & 0x3F) << 12) |
                     (uint32_t(b[i + 2] & 0x3F) << 6) | (b[i + 3] & 0x3F);
        if (v < 0x10000) return Fault::overlong;
        if (checkScalar && v > 0x10FFFF) return Fault::range4;
        *value = v;
        *length = 4;
        return Fault::none;
    }
    return Fault::badLead;
}

const char* conversionMessage(Fault fault) {
    switch (fault) {
        case Fault::short2:
            return "conv utf8 fail1";
        case Fault::short34:
            return "conv utf8 fail2";
        case Fault::badLead:
            return "conv utf8 fail3";
        case Fault::overlong:
            return "conv utf8 fail overlong";
        case Fault::surrogate3:
            return "conv utf8 fail surrogate1";
        case Fault::range4:
            return "utf8 fail surrogate1";
        case Fault::none:
            break;
    }
    return "";
}

int32_t dumpLength(uint64_t count) {
    return static_cast<int32_t>(std::min<uint64_t>(count, INT32_MAX));
}

// The decoders' complaints are chatty: only at debug level 3.
void reportConversionFault(Fault fault, const char* bytes, uint64_t count) {
    if (ndebugLevel >= 3) ndebugPrintLine(conversionMessage(fault));
    ndebugHexDumpAtLevel(bytes, dumpLength(count), 3);
}

// Decodes the bytes one sequence at a time, handing each value to store, which writes it at the
// output position n and advances n. Reports the output written also on failure.
template <class Store>
bool decodeAll(const char* bytes, uint64_t count, bool checkScalar, uint64_t* written, Store store) {
    const uint8_t* b = reinterpret_cast<const uint8_t*>(bytes);
    uint64_t n = 0;
    uint64_t i = 0;
    while (i < count) {
        if (b[i] < 0x80) {  // the common case, without the call
            store(uint32_t(b[i]), n);
            ++i;
            continue;
        }
        uint32_t v = 0;
        int length = 0;
        Fault fault = decodeOne(b, count, i, checkScalar, &v, &length);
        if (fault != Fault::none) {
            *written = n;
            reportConversionFault(fault, bytes, count);
            return false;
        }
        store(v, n);
        i += static_cast<uint64_t>(length);
    }
    *written = n;
    return true;
}

}  // namespace

bool nutf8ToUTF16(const char* bytes, uint64_t count, char16_t* out, uint64_t* unitsWritten) {
    return decodeAll(bytes, count, true, unitsWritten, [out](uint32_t v, uint64_t& n) {
        if (v >= 0x10000) {
            v -= 0x10000;
            out[n++] = static_cast<char16_t>(0xD800 + (v >> 10));
            out[n++] = static_cast<char16_t>(0xDC00 + (v & 0x3FF));
        } else {
            out[n++] = static_cast<char16_t>(v);
        }
    });
}

bool nutf8IsValid(const char* bytes, uint64_t count) {
    const uint8_t* b = reinterpret_cast<const uint8_t*>(bytes);
    uint64_t i = 0;
    while (i < count) {
        // Eight bytes of ASCII at a time, then one byte at a time.
        uint64_t word;
        if (count - i >= 8 && (std::memcpy(&word, b + i, 8), (word & 0x8080808080808080ull) == 0)) {
            i += 8;
            continue;
        }
        if (b[i] < 0x80) {
            ++i;
            continue;
        }
        uint32_t v = 0;
        int length = 0;
        if (decodeOne(b, count, i, true, &v, &length) != Fault::none) return false;
        i += static_cast<uint64_t>(length);
    }
    return true;
}

bool nutf8ToCodePoints(const char* bytes, uint64_t count, uint32_t* out, uint64_t* pointsWritten) {
    return decodeAll(bytes, count, false, pointsWritten, [out](uint32_t v, uint64_t& n) { out[n++] = v; });
}

uint64_t nutf16NarrowASCII(const char16_t* units, uint64_t count, char* out) {
    constexpr uint64_t kHighBits = 0xFF80FF80FF80FF80ULL;  // set in a unit of 0x80 or above
    constexpr uint64_t kOnes = 0x0001000100010001ULL;
    constexpr uint64_t kSigns = 0x8000800080008000ULL;
    uint64_t i = 0;
    for (; i + 4 <= count; i += 4) {
        uint64_t word;
        std::memcpy(&word, units + i, sizeof word);
        if (word & kHighBits) break;
        // Every unit is below 0x80 here, so a unit's sign bit after subtracting one is set only by a
        // zero unit (or by the borrow of one below it): the scalar loop finds which.
        if ((word - kOnes) & ~word & kSigns) break;
        out[i] = static_cast<char>(units[i]);
        out[i + 1] = static_cast<char>(units[i + 1]);
        out[i + 2] = static_cast<char>(units[i + 2]);
        out[i + 3] = static_cast<char>(units[i + 3]);
    }
    for (; i < count; ++i) {
        const char16_t unit = units[i];
        if (unit == 0 || unit >= 0x80) break;
        out[i] = static_cast<char>(unit);
    }
    return i;
}

bool nutf16ToUTF8(const char16_t* units, uint64_t count, bool allowUTF8, char* out, uint64_t* unitsConsumed,
                  uint64_t* bytesWritten) {
    uint64_t i = 0;
    uint64_t pos = 0;
    bool ok = true;
    while (i < count) {
        char16_t u = units[i];
        if (u < 0x80) {
            out[pos++] = static_cast<char>(u);
            ++i;
            continue;
        }
        if (!allowUTF8) {
            ok = false;
            break;
        }
        if (u < 0xD800 || u > 0xDFFF) {
            nutf8EncodeCodePoint(u, out, &pos);
            ++i;
        } else if (u <= 0xDBFF && i + 1 < count && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
            uint32_t cp = 0x10000 + ((uint32_t(u) - 0xD800) << 10) + (uint32_t(units[i + 1]) - 0xDC00);
            nutf8EncodeCodePoint(cp, out, &pos);
            i += 2;
        } else {
            ok = false;  // a lone high or low surrogate
            break;
        }
    }
    *unitsConsumed = i;
    *bytesWritten = pos;
    return ok;
}

int64_t nutf8CharacterCount(const char* bytes, uint64_t count) {
    const uint8_t* b = reinterpret_cast<const uint8_t*>(bytes);
    int64_t units = 0;
    uint64_t i = 0;
    while (i < count) {
        uint32_t v = 0;
        int length = 0;
        Fault fault = decodeOne(b, count, i, true, &v, &length);
        if (fault != Fault::none) {
            const char* message = "len utf8 fail3";
            switch (fault) {
                case Fault::short2:
                    message = "len utf8 fail1";
                    break;
                case Fault::short34:
                    message = "len utf8 fail2";
                    break;
                case Fault::overlong:
                    message = "len utf8 fail overlong";
                    break;
                case Fault::surrogate3:
                case Fault::range4:
                    message = "len utf8 fail surrogate";
                    break;
                default:
                    break;
            }
            ndebugPrintLine(message);
            ndebugHexDump(bytes, dumpLength(count));
            return -1;
        }
        units += length == 4 ? 2 : 1;
        i += static_cast<uint64_t>(length);
    }
    return units;
}

uint64_t nutf8UTF16LengthOfValid(const char* bytes, uint64_t count) {
    uint64_t units = 0;
    for (uint64_t i = 0; i < count; ++i) {
        uint8_t b = static_cast<uint8_t>(bytes[i]);
        if ((b & 0xC0) != 0x80) units += b >= 0xF0 ? 2 : 1;
    }
    return units;
}

int32_t nutf8SequenceLength(uint8_t lead) {
    if (lead < 0x80) return 1;
    if ((lead & 0xE0) == 0xC0) return 2;
    if ((lead & 0xF0) == 0xE0) return 3;
    if ((lead & 0xF8) == 0xF0) return 4;
    if ((lead & 0xFC) == 0xF8) return 5;
    if ((lead & 0xFE) == 0xFC) return 6;
    return -1;
}

bool nutf8EncodeCodePoint(uint32_t cp, char* out, uint64_t* position) {
    uint64_t p = *position;
    if (cp < 0x80) {
        out[p++] = static_cast<char>(cp);
    } else if (cp < 0x800) {
        out[p++] = static_cast<char>(0xC0 | (cp >> 6));
        out[p++] = static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out[p++] = static_cast<char>(0xE0 | (cp >> 12));
        out[p++] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out[p++] = static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out[p++] = static_cast<char>(0xF0 | ((cp >> 18) & 0x07));
        out[p++] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out[p++] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out[p++] = static_cast<char>(0x80 | (cp & 0x3F));
    }
    *position = p;
    return true;
}
