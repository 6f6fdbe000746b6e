#include "security/NMD5.h"

#include <algorithm>
#include <cstring>

#include "foundation/core/NDebug.h"
#include "foundation/text/NCharacterClass.h"
#include "foundation/text/NString.h"

namespace {

// floor(|sin(i + 1)| * 2^32), the constant added in step i.
constexpr uint32_t kSines[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};
// The rotation of each round's four steps, repeating.
constexpr int kShifts[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};
constexpr uint32_t kInitialState[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};

inline uint32_t rotateLeft(uint32_t x, int n) {
    return (x << n) | (x >> (32 - n));
}

// Step kStep of the 64: a = b + ((a + f(b, c, d) + sine + word) <<< shift), with the round's function
// and word order.
template <int kStep>
inline void step(uint32_t& a, uint32_t b, uint32_t c, uint32_t d, const uint32_t* words) {
    constexpr int kRound = kStep / 16;
    constexpr int kWord = kRound == 0   ? kStep
                          : kRound == 1 ? (5 * kStep + 1) % 16
                          : kRound == 2 ? (3 * kStep + 5) % 16
                                        : (7 * kStep) % 16;
    uint32_t f;
    if constexpr (kRound == 0)
        f = d ^ (b & (c ^ d));  // (b & c) | (~b & d)
    else if constexpr (kRound == 1)
        f = c ^ (d & (b ^ c));  // (b & d) | (c & ~d)
    else if constexpr (kRound == 2)
        f = b ^ c ^ d;
    else
        f = c ^ (b | ~d);
    a = b + rotateLeft(a + f + kSines[kStep] + words[kWord], kShifts[kRound][kStep % 4]);
}

// The steps from kStep on, written out by the compiler; each step works on the next register.
template <int kStep>
inline void steps(uint32_t& a, uint32_t& b, uint32_t& c, uint32_t& d, const uint32_t* words) {
    if constexpr (kStep < 64) {
        step<kStep>(a, b, c, d, words);
        steps<kStep + 1>(d, a, b, c, words);
    }
}

// Folds one 64-byte block into the state.
void compress(uint32_t* state, const uint8_t* block) {
    uint32_t words[16];
    for (int i = 0; i < 16; ++i)
        words[i] = uint32_t{block[4 * i]} | uint32_t{block[4 * i + 1]} << 8 |
                   uint32_t{block[4 * i + 2]} << 16 | uint32_t{block[4 * i + 3]} << 24;
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    steps<0>(a, b, c, d, words);
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

}  // namespace

NMD5Context::NMD5Context() {
    init();
}

void NMD5Context::init() {
    std::memcpy(state_, kInitialState, sizeof state_);
    length_ = 0;
}

void NMD5Context::update(const void* bytes, uint64_t length) {
    if (length == 0 || !bytes) return;
    const uint8_t* in = static_cast<const uint8_t*>(bytes);
    uint64_t used = length_ % 64;
    length_ += length;
    if (used > 0) {
        uint64_t take = std::min<uint64_t>(64 - used, length);
        std::memcpy(buffer_ + used, in, take);
        in += take;
        length -= take;
        if (used + take < 64) return;
        compress(state_, buffer_);
    }
    for (; length >= 64; in += 64, length -= 64) compress(state_, in);
    if (length > 0) std::memcpy(buffer_, in, length);
}

void NMD5Context::final(uint8_t* output) {
    // The padding: one bit, zeros up to 56 bytes into a block, then the length in bits (modulo 2^64)
    // as eight bytes, low byte first.
    uint64_t bits = length_ * 8;
    uint64_t used = length_ % 64;
    buffer_[used++] = 0x80;
    if (used > 56) {
        std::memset(buffer_ + used, 0, 64 - used);
        compress(state_, buffer_);
        used = 0;
    }
    std::memset(buffer_ + used, 0, 56 - used);
    for (int i = 0; i < 8; ++i) buffer_[56 + i] = static_cast<uint8_t>(bits >> (8 * i));
    compress(state_, buffer_);
    for (int i = 0; i < 16; ++i) output[i] = static_cast<uint8_t>(state_[i / 4] >> (8 * (i % 4)));
    std::memset(buffer_, 0, sizeof buffer_);
    init();
}

void* NMD5::cast(const char* token) {
    N_CAST_AS(NMD5)
    return NObject::cast(token);
}

void NMD5::digest(const void* bytes, uint64_t length, uint8_t* output) {
    NMD5Context context;
    context.update(bytes, length);
    context.final(output);
}

NRef<NMutableString> NMD5::hexStringWithString(NString* string, bool upperCase) {
    if (!string) return nullptr;
    const char* text = string->UTF8String();
    if (!text) return nullptr;
    uint8_t hash[16];
    digest(text, strlen(text), hash);
    char16_t digits[32];
    for (int i = 0; i < 16; i++) nhexDigitsForByte(hash[i], digits + 2 * i, upperCase ? 1 : 0);
    NRef<NMutableString> result = NMutableString::string();
    result->appendCharacters(digits, 32);
    return result;
}
