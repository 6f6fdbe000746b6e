// The Huffman decoding of NVS coefficient blocks: a decoding table built from a 16-entry count array and
// a value array (the code assignment of baseline JPEG, with an 8-bit look-ahead), and the DC and AC
// decoders over a bit reader. The typical tables of baseline JPEG (Huffman and quantisation) are the
// decoders' defaults.
#pragma once

#include <cstdint>

#include "foundation/core/NResult.h"
#include "media/screencodecs/NVSKernels.h"

class NVSBitReader;

// Count array (entry 0 unused, entry L = codes of length L) and value bytes of one code.
constexpr int kNVSHuffmanCounts = 17;
constexpr int kNVSHuffmanValues = 162;
constexpr int kNVSHuffmanLookAheadBits = 8;

struct NVSHuffmanTableDef {
    uint8_t counts[kNVSHuffmanCounts];
    uint8_t values[256];  // only the first kNVSHuffmanValues are ever read from a stream
};

// The typical quantisation tables of baseline JPEG (luminance, chrominance), row by row.
extern const uint8_t kNVSTypicalLuminanceQuant[64];
extern const uint8_t kNVSTypicalChrominanceQuant[64];

// The typical tables: luminance DC, luminance AC, chrominance DC, chrominance AC.
extern const NVSHuffmanTableDef kNVSTypicalLuminanceDC;
extern const NVSHuffmanTableDef kNVSTypicalLuminanceAC;
extern const NVSHuffmanTableDef kNVSTypicalChrominanceDC;
extern const NVSHuffmanTableDef kNVSTypicalChrominanceAC;

class NVS_Huffman {
public:
    // Why a build failed (none: the table is complete).
    enum BuildProblem { kBuildOK, kBuildTooManyCodes, kBuildCodeOverflow, kBuildDCValueTooLarge };

    // Builds the table from `tableDef` (its values are copied). Logs "bad huffman
    // table 1!" (more than 256 codes), "bad huffman table 2!" (codes overflow their length) or "bad
    // huffman table 3!" (a DC size above 15, after the table is complete); answers the problem.
    BuildProblem buildTables(const NVSHuffmanTableDef* tableDef, bool isDC);

    // One symbol: the look-ahead when the next 8 bits decide it, else the code bit by bit. An invalid
    // code logs "bad huff input!" and answers 0 (and sets `invalid` when given). NResultInsufficientData
    // when fewer than 8 bits remain ("slow check!") or the slow path runs out.
    NResult decode(NVSBitReader& reader, uint8_t* symbol, bool* invalid = nullptr) const;
    // The DC value (size category and its bits, extended to a signed value) into storage position 0.
    // A size category above 15 fails with NResultFail.
    NResult decodeDC(NVSBitReader& reader, NVSBlock* block) const;
    // The AC band [start, end) in zigzag positions. A run that carries a value past the end of the
    // storage-order table fails with NResultFail. `zeroed`: the block's positions from `start` on are
    // known to be 0 (a new block), so the zeros of runs and of the band's end need not be written.
    NResult decodeAC(NVSBitReader& reader, NVSBlock* block, int start, int end, bool zeroed = false) const;

private:
    int32_t maxCode_[18] = {};
    int32_t valueOffset_[18] = {};
    // For each 8-bit pattern: the length of the code it begins with (0: longer than 8 bits) in the
    // upper byte, the code's value in the lower (one load per symbol).
    uint16_t lookAhead_[256] = {};
    uint8_t values_[256] = {};
};
