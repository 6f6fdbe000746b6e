// The blocks and constant tables of the screen codecs' kernels (NVSKernels.h describes their layout),
// apart from the kernels, so that every form of the kernels can name them.
#pragma once

#include <cstdint>

// The zigzag order in storage positions, then 16 entries naming position 63 (runs that overshoot).
constexpr int kNVSStorageOrderLength = 80;
extern const uint8_t kNVSStorageOrder[kNVSStorageOrderLength];

constexpr int kNVSBlockSize = 64;

// A 16-byte aligned block of 64 signed 16-bit values.
struct alignas(16) NVSBlock {
    int16_t v[kNVSBlockSize];
};

// Y, Cb and Cr blocks, contiguous in that order.
struct alignas(16) NVSBlockTriple {
    NVSBlock y;
    NVSBlock cb;
    NVSBlock cr;
};

// 64 opaque 32-bit pixels, row-major (8 a row).
struct alignas(16) NVSPixelBlock {
    uint32_t p[kNVSBlockSize];
};

// The transform constants K0..K6 and the colour constants C0..C5, each in eight lanes.
struct alignas(16) NVSTransformConstants {
    int16_t k[7][8];
};
struct alignas(16) NVSColorConstants {
    int16_t c[6][8];
};
extern const NVSTransformConstants kNVSTransformConstants;
extern const NVSColorConstants kNVSColorConstants;
