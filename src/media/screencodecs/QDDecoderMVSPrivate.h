// What the two halves of the MVS decoder share (QDDecoderMVS.cpp: set-up, full updates;
// QDDecoderMVSTiles.cpp: DCT tiles, partial updates and the cache).
#pragma once

#include <cstdint>

#include "foundation/containers/NGeometry.h"
#include "foundation/core/NResult.h"
#include "media/screencodecs/MVSRecords.h"
#include "media/screencodecs/NVSBitReader.h"
#include "media/screencodecs/NVSKernels.h"

namespace mvs {

constexpr char kQDDecoderMVSTag[] = "QDDecoderMVS";
constexpr int kTile = 8;
constexpr uint32_t kOpaqueWhite = 0xFFFFFFFFu, kOpaqueBlack = 0xFF000000u;

// The unary count: bits up to and including the first 0, at most `limit`; `limit` is an error the
// caller reports.
NResult readUnary(NVSBitReader& reader, int limit, int* count);
// The signed value code (SV).
NResult readSignedValue(NVSBitReader& reader, int32_t* value);
// The one-step refinement of a stored value (S1).
NResult refineOneStep(NVSBitReader& reader, int32_t stored, int32_t* value);
// `count` bits (0-16), NResultMVSMalformed when the stream ends.
NResult readBits(NVSBitReader& reader, uint32_t count, uint32_t* value);

}  // namespace mvs

// The state of one full update.
struct MVSFullUpdate {
    MVSFullUpdate(const uint8_t* a, uint64_t aLength, const uint8_t* b, uint64_t bLength)
        : runs(a, aLength), tiles(b, bLength) {}

    NVSBitReader runs;       // stream A: run headers
    NVSBitReader tiles;      // stream B: tile data
    uint8_t e0 = 0, e1 = 0;  // AC step boundaries
    // The previous DCT tile of this update: its working blocks and its record (none at first).
    NVSBlockTriple previous{};
    MVSTileRecord previousRecord{};
    bool hasPrevious = false;
    // Colours of kind 4 for this update, in the kernel's byte order.
    uint32_t colorA = mvs::kOpaqueWhite, colorB = 0, colorF = mvs::kOpaqueBlack;
    NIntPoint previousTile{0, 0};
};
