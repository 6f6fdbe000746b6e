// The MVS decoder's per-tile records and cache entries.
#pragma once

#include <cstdint>

constexpr int32_t kMVSCacheEntries = 65000;
constexpr int kMVSCacheLumaValues = 64, kMVSCacheCrValues = 15, kMVSCacheCbValues = 20;

// One 8 x 8 tile of the frame buffer: its last DCT coding (step boundary, Y in zigzag order and the
// chroma DCs, each the low 8 bits of the value) and the full update and copy that last touched it.
struct MVSTileRecord {
    uint8_t e;
    int8_t y[64];  // zigzag order, low 8 bits of each coefficient
    uint8_t cbCount;
    int8_t cbDC;
    uint8_t crCount;
    int8_t crDC;
    uint32_t stamp;
    int32_t ref;
    uint16_t sourceX, sourceY;
};

// A refined block: Y at zigzag positions 0-63, Cr at 0-14, Cb at 0-19.
struct MVSCacheEntry {
    int8_t y[kMVSCacheLumaValues];
    int8_t cr[kMVSCacheCrValues];
    int8_t cb[kMVSCacheCbValues];
};
