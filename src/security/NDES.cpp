#include "security/NDES.h"

#include <array>
#include <cstring>

namespace {

// ---- the tables of FIPS 46-3, bit numbers counted from 1 ----

// Permuted choice 1: the key bits that form the two 28-bit halves.
constexpr uint8_t kPC1[56] = {57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18, 10, 2,  59, 51, 43,
                              35, 27, 19, 11, 3,  60, 52, 44, 36, 63, 55, 47, 39, 31, 23, 15, 7,  62, 54,
                              46, 38, 30, 22, 14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};
// Cumulative left rotations of the key halves before each round.
constexpr uint8_t kRotations[16] = {1, 2, 4, 6, 8, 10, 12, 14, 15, 17, 19, 21, 23, 25, 27, 28};
// Permuted choice 2: the 48 bits of a round's subkey, taken from the 56 rotated bits.
constexpr uint8_t kPC2[48] = {14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10, 23, 19, 12, 4,
                              26, 8,  16, 7,  27, 20, 13, 2,  41, 52, 31, 37, 47, 55, 30, 40,
                              51, 45, 33, 48, 44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};
// Key bit masks for bit positions 0 to 7 of a byte: least significant bit first.
constexpr uint8_t kKeyBitMask[8] = {1, 2, 4, 8, 16, 32, 64, 128};

// The eight S-boxes, four rows of sixteen each; the row is chosen by the first and last of the six
// input bits, the column by the middle four.
// clang-format off
constexpr uint8_t kSBoxes[8][64] = {
    {
        14,  4, 13,  1,  2, 15, 11,  8,  3, 10,  6, 12,  5,  9,  0,  7,
         0, 15,  7,  4, 14,  2, 13,  1, 10,  6, 12, 11,  9,  5,  3,  8,
         4,  1, 14,  8, 13,  6,  2, 11, 15, 12,  9,  7,  3, 10,  5,  0,
        15, 12,  8,  2,  4,  9,  1,  7,  5, 11,  3, 14, 10,  0,  6, 13,
    },
    {
        15,  1,  8, 14,  6, 11,  3,  4,  9,  7,  2, 13, 12,  0,  5, 10,
         3, 13,  4,  7, 15,  2,  8, 14, 12,  0,  1, 10,  6,  9, 11,  5,
         0, 14,  7, 11, 10,  4, 13,  1,  5,  8, 12,  6,  9,  3,  2, 15,
        13,  8, 10,  1,  3, 15,  4,  2, 11,  6,  7, 12,  0,  5, 14,  9,
    },
    {
        10,  0,  9, 14,  6,  3, 15,  5,  1, 13, 12,  7, 11,  4,  2,  8,
        13,  7,  0,  9,  3,  4,  6, 10,  2,  8,  5, 14, 12, 11, 15,  1,
        13,  6,  4,  9,  8, 15,  3,  0, 11,  1,  2, 12,  5, 10, 14,  7,
         1, 10, 13,  0,  6,  9,  8,  7,  4, 15, 14,  3, 11,  5,  2, 12,
    },
    {
         7, 13, 14,  3,  0,  6,  9, 10,  1,  2,  8,  5, 11, 12,  4, 15,
        13,  8, 11,  5,  6, 15,  0,  3,  4,  7,  2, 12,  1, 10, 14,  9,
        10,  6,  9,  0, 12, 11,  7, 13, 15,  1,  3, 14,  5,  2,  8,  4,
         3, 15,  0,  6, 10,  1, 13,  8,  9,  4,  5, 11, 12,  7,  2, 14,
    },
    {
         2, 12,  4,  1,  7, 10, 11,  6,  8,  5,  3, 15, 13,  0, 14,  9,
        14, 11,  2, 12,  4,  7, 13,  1,  5,  0, 15, 10,  3,  9,  8,  6,
         4,  2,  1, 11, 10, 13,  7,  8, 15,  9, 12,  5,  6,  3,  0, 14,
        11,  8, 12,  7,  1, 14,  2, 13,  6, 15,  0,  9, 10,  4,  5,  3,
    },
    {
        12,  1, 10, 15,  9,  2,  6,  8,  0, 13,  3,  4, 14,  7,  5, 11,
        10, 15,  4,  2,  7, 12,  9,  5,  6,  1, 13, 14,  0, 11,  3,  8,
         9, 14, 15,  5,  2,  8, 12,  3,  7,  0,  4, 10,  1, 13, 11,  6,
         4,  3,  2, 12,  9,  5, 15, 10, 11, 14,  1,  7,  6,  0,  8, 13,
    },
    {
         4, 11,  2, 14, 15,  0,  8, 13,  3, 12,  9,  7,  5, 10,  6,  1,
        13,  0, 11,  7,  4,  9,  1, 10, 14,  3,  5, 12,  2, 15,  8,  6,
         1,  4, 11, 13, 12,  3,  7, 14, 10, 15,  6,  8,  0,  5,  9,  2,
         6, 11, 13,  8,  1,  4, 10,  7,  9,  5,  0, 15, 14,  2,  3, 12,
    },
    {
        13,  2,  8,  4,  6, 15, 11,  1, 10,  9,  3, 14,  5,  0, 12,  7,
         1, 15, 13,  8, 10,  3,  7,  4, 12,  5,  6, 11,  0, 14,  9,  2,
         7, 11,  4,  1,  9, 12, 14,  2,  0,  6, 10, 13, 15,  3,  5,  8,
         2,  1, 14,  7,  4, 10,  8, 13, 15, 12,  9,  0,  3,  5,  6, 11,
    },
};
// clang-format on
// The permutation P applied to the joined S-box outputs.
constexpr uint8_t kP[32] = {16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
                            2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25};

// S-box j combined with P: for a 6-bit input (the expanded, subkey-mixed group, first bit most
// significant), the S-box's 4-bit output placed at its position (bits 4j + 1 to 4j + 4 of the
// round function's 32 bits, bit 1 most significant) and then permuted by P.
using NDESCombinedTables = std::array<std::array<uint32_t, 64>, 8>;

constexpr NDESCombinedTables makeCombinedTables() {
    NDESCombinedTables tables{};
    for (int box = 0; box < 8; box++) {
        for (int input = 0; input < 64; input++) {
            int row = ((input >> 4) & 2) | (input & 1);
            int column = (input >> 1) & 15;
            uint32_t value = kSBoxes[box][row * 16 + column];
            uint32_t placed = value << (28 - 4 * box);
            uint32_t permuted = 0;
            for (int bit = 0; bit < 32; bit++) {
                if ((placed >> (32 - kP[bit])) & 1) permuted |= uint32_t{1} << (31 - bit);
            }
            tables[box][input] = permuted;
        }
    }
    return tables;
}

constexpr NDESCombinedTables kSP = makeCombinedTables();

constexpr uint32_t rotateLeft(uint32_t value, int count) {
    count &= 31;
    return count ? (value << count) | (value >> (32 - count)) : value;
}

// The round function: the eight 6-bit groups of the expansion E are the bits 4j to 4j + 5 of the
// half (bit 0 being bit 32), which a left rotation by 4j + 5 brings to the low six bits.
inline uint32_t roundFunction(uint32_t half, uint32_t cooked0, uint32_t cooked1) {
    return kSP[0][(rotateLeft(half, 5) & 63) ^ (cooked0 >> 24)] ^
           kSP[1][(rotateLeft(half, 9) & 63) ^ ((cooked0 >> 16) & 63)] ^
           kSP[2][(rotateLeft(half, 13) & 63) ^ ((cooked0 >> 8) & 63)] ^
           kSP[3][(rotateLeft(half, 17) & 63) ^ (cooked0 & 63)] ^
           kSP[4][(rotateLeft(half, 21) & 63) ^ (cooked1 >> 24)] ^
           kSP[5][(rotateLeft(half, 25) & 63) ^ ((cooked1 >> 16) & 63)] ^
           kSP[6][(rotateLeft(half, 29) & 63) ^ ((cooked1 >> 8) & 63)] ^
           kSP[7][(rotateLeft(half, 1) & 63) ^ (cooked1 & 63)];
}

// One step of the permutation network: exchanges the bits of a under mask << shift with the bits
// of b under mask.
inline void swapBits(uint32_t& a, uint32_t& b, int shift, uint32_t mask) {
    uint32_t t = ((a >> shift) ^ b) & mask;
    b ^= t;
    a ^= t << shift;
}

// The initial permutation as five bit-group exchanges between the two halves; the final
// permutation runs the same exchanges in reverse order.
inline void initialPermutation(uint32_t& left, uint32_t& right) {
    swapBits(left, right, 4, 0x0f0f0f0f);
    swapBits(left, right, 16, 0x0000ffff);
    swapBits(right, left, 2, 0x33333333);
    swapBits(right, left, 8, 0x00ff00ff);
    swapBits(left, right, 1, 0x55555555);
}

inline void finalPermutation(uint32_t& left, uint32_t& right) {
    swapBits(left, right, 1, 0x55555555);
    swapBits(right, left, 8, 0x00ff00ff);
    swapBits(right, left, 2, 0x33333333);
    swapBits(left, right, 16, 0x0000ffff);
    swapBits(left, right, 4, 0x0f0f0f0f);
}

}  // namespace

void NDESKeySchedule::setKey(uint32_t* schedule, const uint8_t* key, int32_t direction) {
    uint8_t selected[56];
    for (int j = 0; j < 56; j++) {
        int l = kPC1[j] - 1;
        selected[j] = (key[l >> 3] & kKeyBitMask[l & 7]) ? 1 : 0;
    }
    uint32_t raw[kNDESScheduleWords];
    uint8_t rotated[56];
    for (int round = 0; round < 16; round++) {
        int position = direction == kDecrypt ? 15 - round : round;
        for (int j = 0; j < 28; j++) {
            rotated[j] = selected[(j + kRotations[round]) % 28];
            rotated[28 + j] = selected[28 + (j + kRotations[round]) % 28];
        }
        uint32_t first = 0, second = 0;
        for (int bit = 0; bit < 24; bit++) {
            first = (first << 1) | rotated[kPC2[bit] - 1];
            second = (second << 1) | rotated[kPC2[24 + bit] - 1];
        }
        raw[2 * position] = first;
        raw[2 * position + 1] = second;
    }
    uint32_t cooked[kNDESScheduleWords];
    cookKey(raw, cooked);
    useKey(schedule, cooked);
    // The raw key bits stay on the stack no longer than needed.
    volatile uint8_t* wipe = selected;
    for (int j = 0; j < 56; j++) wipe[j] = 0;
    wipe = rotated;
    for (int j = 0; j < 56; j++) wipe[j] = 0;
    volatile uint32_t* wipeWords = raw;
    for (int j = 0; j < kNDESScheduleWords; j++) wipeWords[j] = 0;
    wipeWords = cooked;
    for (int j = 0; j < kNDESScheduleWords; j++) wipeWords[j] = 0;
}

void NDESKeySchedule::cookKey(const uint32_t* raw, uint32_t* cooked) {
    // Each 24-bit half holds four 6-bit groups; each goes to the low six bits of one byte.
    for (int j = 0; j < kNDESScheduleWords; j++) {
        uint32_t half = raw[j];
        cooked[j] = (((half >> 18) & 63) << 24) | (((half >> 12) & 63) << 16) | (((half >> 6) & 63) << 8) |
                    (half & 63);
    }
}

void NDESKeySchedule::useKey(uint32_t* schedule, const uint32_t* words) {
    memcpy(schedule, words, kNDESScheduleWords * sizeof(uint32_t));
}

void NDESKeySchedule::copyKey(const uint32_t* schedule, uint32_t* words) {
    memcpy(words, schedule, kNDESScheduleWords * sizeof(uint32_t));
}

void NDES::loadBlock(const uint8_t* bytes, uint32_t* words) {
    for (int w = 0; w < 2; w++) {
        const uint8_t* b = bytes + 4 * w;
        words[w] = (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3];
    }
}

void NDES::storeBlock(const uint32_t* words, uint8_t* bytes) {
    for (int w = 0; w < 2; w++) {
        bytes[4 * w] = static_cast<uint8_t>(words[w] >> 24);
        bytes[4 * w + 1] = static_cast<uint8_t>(words[w] >> 16);
        bytes[4 * w + 2] = static_cast<uint8_t>(words[w] >> 8);
        bytes[4 * w + 3] = static_cast<uint8_t>(words[w]);
    }
}

void NDES::rounds(uint32_t* words, const uint32_t* schedule) {
    uint32_t left = words[0], right = words[1];
    initialPermutation(left, right);
    for (int round = 0; round < 16; round += 2) {
        left ^= roundFunction(right, schedule[2 * round], schedule[2 * round + 1]);
        right ^= roundFunction(left, schedule[2 * round + 2], schedule[2 * round + 3]);
    }
    // The halves leave the last round exchanged.
    finalPermutation(right, left);
    words[0] = right;
    words[1] = left;
}

void NDES::encryptBlock(const uint32_t* schedule, const uint8_t* input, uint8_t* output) {
    uint32_t words[2];
    loadBlock(input, words);
    rounds(words, schedule);
    storeBlock(words, output);
}
