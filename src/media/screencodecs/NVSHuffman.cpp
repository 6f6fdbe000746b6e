#include "media/screencodecs/NVSHuffman.h"

#include <cstring>

#include "foundation/core/NLog.h"
#include "media/screencodecs/NVSBitReader.h"

namespace {

constexpr char kNVSHuffmanTag[] = "NVS_Huffman";
constexpr int kMaxCodeLength = 16;
constexpr int kMaxCodes = 256;
constexpr int kMaxDCSize = 15;
constexpr int32_t kMaxCodeSentinel = 0xFFFFF;
constexpr uint8_t kSymbolEndOfBand = 0x00;
constexpr uint8_t kSymbolZeroRun16 = 0xF0;
constexpr int kHuffmanZeroRun16 = 16;

// T.81's EXTEND: the `size` bits `bits` (size 1 to 16) as a signed value: below half the range, the
// value is bits - 2^size + 1. Without a branch, since the sign of a coefficient is anyone's guess.
int32_t extend(uint32_t bits, uint32_t size) {
    const int32_t below = int32_t(bits - (1u << (size - 1))) >> 31;  // all ones when bits < 2^(size-1)
    return int32_t(bits) + (below & (1 - (1 << size)));
}

}  // namespace

// ITU-T T.81 Tables K.1 (luminance) and K.2 (chrominance), row by row.
const uint8_t kNVSTypicalLuminanceQuant[64] = {
    16, 11,  10,  16, 24, 40, 51, 61, 12,  12,  14,  19,  26, 58, 60, 55,  14,  13,  16,  24, 40, 57,
    69, 56,  14,  17, 22, 29, 51, 87, 80,  62,  18,  22,  37, 56, 68, 109, 103, 77,  24,  35, 55, 64,
    81, 104, 113, 92, 49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98,  112, 100, 103, 99};
const uint8_t kNVSTypicalChrominanceQuant[64] = {
    17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99, 24, 26, 56, 99, 99, 99,
    99, 99, 47, 66, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};

// The typical Huffman tables of baseline JPEG (ITU-T T.81 Annex K.3 to K.6).
const NVSHuffmanTableDef kNVSTypicalLuminanceDC = {{0, 0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0},
                                                   {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}};
const NVSHuffmanTableDef kNVSTypicalChrominanceDC = {{0, 0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0},
                                                     {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}};
const NVSHuffmanTableDef kNVSTypicalLuminanceAC = {
    {0, 0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7d},
    {0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61, 0x07, 0x22,
     0x71, 0x14, 0x32, 0x81, 0x91, 0xa1, 0x08, 0x23, 0x42, 0xb1, 0xc1, 0x15, 0x52, 0xd1, 0xf0, 0x24, 0x33,
     0x62, 0x72, 0x82, 0x09, 0x0a, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x34,
     0x35, 0x36, 0x37, 0x38, 0x39, 0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55,
     0x56, 0x57, 0x58, 0x59, 0x5a, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76,
     0x77, 0x78, 0x79, 0x7a, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96,
     0x97, 0x98, 0x99, 0x9a, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5,
     0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3, 0xd4,
     0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe1, 0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xf1,
     0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa}};
const NVSHuffmanTableDef kNVSTypicalChrominanceAC = {
    {0, 0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77},
    {0x00, 0x01, 0x02, 0x03, 0x11, 0x04, 0x05, 0x21, 0x31, 0x06, 0x12, 0x41, 0x51, 0x07, 0x61, 0x71, 0x13,
     0x22, 0x32, 0x81, 0x08, 0x14, 0x42, 0x91, 0xa1, 0xb1, 0xc1, 0x09, 0x23, 0x33, 0x52, 0xf0, 0x15, 0x62,
     0x72, 0xd1, 0x0a, 0x16, 0x24, 0x34, 0xe1, 0x25, 0xf1, 0x17, 0x18, 0x19, 0x1a, 0x26, 0x27, 0x28, 0x29,
     0x2a, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54,
     0x55, 0x56, 0x57, 0x58, 0x59, 0x5a, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75,
     0x76, 0x77, 0x78, 0x79, 0x7a, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94,
     0x95, 0x96, 0x97, 0x98, 0x99, 0x9a, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3,
     0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2,
     0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea,
     0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa}};

NVS_Huffman::BuildProblem NVS_Huffman::buildTables(const NVSHuffmanTableDef* tableDef, bool isDC) {
    int total = 0;
    for (int length = 1; length <= kMaxCodeLength; ++length) total += tableDef->counts[length];
    if (total > kMaxCodes) {
        nlog(kNVSHuffmanTag, nullptr, kNLogLevelWarn, "bad huffman table 1!");
        return kBuildTooManyCodes;
    }
    // Built aside and taken over only when complete, so a failed build leaves the table as it was.
    int32_t maxCode[18], valueOffset[18];
    int32_t codes[kMaxCodes];
    uint8_t lengths[kMaxCodes];
    int32_t code = 0;
    int index = 0;
    for (int length = 1; length <= kMaxCodeLength; ++length) {
        int count = tableDef->counts[length];
        valueOffset[length] = index - code;
        for (int i = 0; i < count; ++i, ++index) {
            codes[index] = code++;
            lengths[index] = uint8_t(length);
        }
        maxCode[length] = count ? code - 1 : -1;
        if (code >= (1 << length)) {  // the all-ones code of a length is never used
            nlog(kNVSHuffmanTag, nullptr, kNLogLevelWarn, "bad huffman table 2!");
            return kBuildCodeOverflow;
        }
        code <<= 1;
    }
    maxCode[17] = kMaxCodeSentinel;
    maxCode[0] = valueOffset[0] = valueOffset[17] = 0;
    std::memcpy(maxCode_, maxCode, sizeof maxCode_);
    std::memcpy(valueOffset_, valueOffset, sizeof valueOffset_);
    std::memset(lookAhead_, 0, sizeof lookAhead_);
    for (int i = 0; i < total && lengths[i] <= kNVSHuffmanLookAheadBits; ++i) {
        int spare = kNVSHuffmanLookAheadBits - lengths[i];
        for (int pattern = codes[i] << spare, end = (codes[i] + 1) << spare; pattern < end; ++pattern)
            lookAhead_[pattern] = uint16_t(lengths[i] << 8 | tableDef->values[i]);
    }
    std::memcpy(values_, tableDef->values, sizeof values_);
    if (isDC) {
        for (int i = 0; i < total; ++i) {
            if (tableDef->values[i] > kMaxDCSize) {
                nlog(kNVSHuffmanTag, nullptr, kNLogLevelWarn, "bad huffman table 3!");
                return kBuildDCValueTooLarge;
            }
        }
    }
    return kBuildOK;
}

NResult NVS_Huffman::decode(NVSBitReader& reader, uint8_t* symbol, bool* invalid) const {
    uint8_t ahead = 0;
    if (!reader.peekBits8(kNVSHuffmanLookAheadBits, &ahead).isOK()) {
        nlog(kNVSHuffmanTag, nullptr, kNLogLevelDebug, "slow check!");
        return NResultInsufficientData;
    }
    if (uint32_t length = lookAhead_[ahead] >> 8) {
        *symbol = uint8_t(lookAhead_[ahead]);
        return reader.skipBits(length);
    }
    uint16_t bits = 0;
    NResult result = reader.readBits16(kNVSHuffmanLookAheadBits + 1, &bits);
    if (!result.isOK()) return result;
    int32_t code = bits;
    int length = kNVSHuffmanLookAheadBits + 1;
    while (code > maxCode_[length]) {
        uint8_t bit = 0;
        result = reader.readBits8(1, &bit);
        if (!result.isOK()) return result;
        code = code * 2 + bit;
        ++length;
    }
    int32_t index = code + valueOffset_[length];
    if (length > kMaxCodeLength || index < 0 || index >= kMaxCodes) {
        nlog(kNVSHuffmanTag, nullptr, kNLogLevelWarn, "bad huff input!");
        if (invalid) *invalid = true;
        *symbol = 0;
        return NResultOK;
    }
    *symbol = values_[index];
    return NResultOK;
}

NResult NVS_Huffman::decodeDC(NVSBitReader& reader, NVSBlock* block) const {
    // The common case: the code (8 bits at most) and its value bits (15 at most) in one read.
    if (int64_t(reader.bitPosition()) <= reader.fastLimit()) {
        const uint64_t position = reader.bitPosition();
        const uint32_t ahead = NVSBitReader::peek32At(reader.bytes(), position);
        const uint32_t entry = lookAhead_[ahead >> 24], length = entry >> 8, size = entry & 0xFF;
        if (length && size <= kMaxDCSize) {
            block->v[0] = size ? int16_t(extend((ahead << length) >> (32 - size), size)) : 0;
            reader.setBitPosition(position + length + size);
            return NResultOK;
        }
    }
    uint8_t size = 0;
    NResult result = decode(reader, &size);
    if (!result.isOK()) return result;
    if (size == 0) {
        block->v[0] = 0;
        return NResultOK;
    }
    if (size > kMaxDCSize) return NResultFail;  // only after "bad huffman table 3!"
    uint16_t bits = 0;
    result = reader.readBits16(size, &bits);
    if (!result.isOK()) return result;
    block->v[0] = int16_t(extend(bits, size));
    return NResultOK;
}

// While 64 bits remain, the next bits sit in a register (most significant first, at least 32 of them
// after a refill): each symbol is one table look-up on the register's top byte and shifts, its value
// bits taken from the same register, and the register is loaded again only once fewer than 32 bits are
// left in it. Codes longer than the look-ahead and the stream's last bits go through the reader's
// checked reads. The bits consumed are the same either way.
NResult NVS_Huffman::decodeAC(NVSBitReader& reader, NVSBlock* block, int start, int end, bool zeroed) const {
    const uint8_t* bytes = reader.bytes();
    const int64_t fastLimit = reader.fastLimit();
    uint64_t position = reader.bitPosition();
    uint64_t window = 0;  // the bits from `position` on, left-aligned
    uint32_t held = 0;    // how many of them are the stream's
    int16_t* v = block->v;
    int pendingRun = 0;
    for (int k = start; k < end;) {
        uint32_t symbol = 0, size = 0, bits = 0;
        if (held < 32 && int64_t(position) <= fastLimit) {
            uint64_t w;
            std::memcpy(&w, bytes + (position >> 3), 8);
            window = __builtin_bswap64(w) << (position & 7);
            held = 64 - uint32_t(position & 7);
        }
        const uint32_t entry = held >= 32 ? lookAhead_[window >> 56] : 0;
        if (const uint32_t length = entry >> 8) {
            // The code (8 bits at most) and its value bits (15 at most): 23 of the 32 bits held.
            symbol = entry & 0xFF;
            size = symbol & 0x0F;
            bits = uint32_t(((window << length) >> 1) >> (63 - size));  // 0 when size is 0
            window <<= length + size;
            held -= length + size;
            position += length + size;
        } else {
            reader.setBitPosition(position);
            uint8_t decoded = 0;
            NResult result = decode(reader, &decoded);
            if (!result.isOK()) return result;
            symbol = decoded;
            size = symbol & 0x0F;
            if (size && (symbol >> 4) + pendingRun + k < kNVSStorageOrderLength) {
                uint16_t value = 0;
                result = reader.readBits16(size, &value);
                if (!result.isOK()) return result;
                bits = value;
            }
            position = reader.bitPosition();
            held = 0;  // loaded again at the new position
        }
        if (symbol == kSymbolZeroRun16) {
            pendingRun += kHuffmanZeroRun16;
            continue;
        }
        if (symbol == kSymbolEndOfBand) {
            if (!zeroed)
                for (; k < end; ++k) v[kNVSStorageOrder[k]] = 0;
            reader.setBitPosition(position);
            return NResultOK;
        }
        if (size == 0) {  // a run without a value asks for 0 bits
            reader.setBitPosition(position);
            return NResultFail;
        }
        pendingRun += symbol >> 4;
        if (k + pendingRun >= kNVSStorageOrderLength) {
            reader.setBitPosition(position);
            return NResultFail;
        }
        if (zeroed)
            k += pendingRun;
        else
            for (; pendingRun > 0; --pendingRun) v[kNVSStorageOrder[k++]] = 0;
        pendingRun = 0;
        v[kNVSStorageOrder[k++]] = int16_t(extend(bits, size));
    }
    reader.setBitPosition(position);
    return NResultOK;
}
