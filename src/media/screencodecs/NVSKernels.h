// The block kernels both screen decoders (NVS and MVS) turn coded 8 x 8 blocks into pixels with:
// `nvsInverseDCT` dequantises one block of coefficients and applies the two-dimensional inverse DCT in
// 16-bit fixed point; `nvsYCbCrToBGRA` and `nvsYCbCrToRGBA` turn the three sample blocks (Y, Cb, Cr)
// into 64 opaque 32-bit pixels in B, G, R, A or R, G, B, A byte order. The results are bit-exact: the
// saturating and wrapping additions and the floor of the high products below are part of them.
//
// Coefficient block: 64 signed 16-bit values in storage order: position p holds horizontal frequency
// p / 8 and vertical frequency p % 8 (the transpose of the usual row-major layout). The k-th value of
// a coded band goes to position kNVSStorageOrder[k]. Sample block: 64 values, row-major, in 1/64 of a
// pixel level, centred on 0; the three sample blocks of a block are contiguous (Y, Cb, Cr).
//
// Every block and table is 16-byte aligned (NVSAligned); the constant tables hold each constant in
// eight 16-bit lanes. The kernels come in forms (plain C++, SSE2, AVX2: NVSKernels below) with the same
// results; they keep no state and run on any thread.
#pragma once

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "media/screencodecs/NVSBlocks.h"

using NVSInverseDCTKernel = void (*)(const NVSBlock* quant, const NVSBlock* coefficients, NVSBlock* samples,
                                     const NVSTransformConstants* constants);
using NVSColorKernel = void (*)(const NVSBlockTriple* samples, NVSPixelBlock* pixels,
                                const NVSColorConstants* constants);

// The three blocks of a triple: Y with the luminance table, Cb and Cr with the chrominance table.
using NVSInverseDCTTripleKernel = void (*)(const NVSBlock* quantLuminance, const NVSBlock* quantChrominance,
                                           const NVSBlockTriple* coefficients, NVSBlockTriple* samples,
                                           const NVSTransformConstants* constants);

// One form of the kernels. The forms this processor runs: the plain form first, then SSE2 (x86-64),
// then AVX2 where the processor has it (two blocks, or four pixel rows, a step); all give the same
// values, which the tests hold them to. The decoders take the widest, chosen once when first asked.
struct NVSKernels {
    const char* name;
    NVSInverseDCTKernel inverseDCT;
    NVSInverseDCTTripleKernel inverseDCTTriple;
    NVSColorKernel toBGRA;
    NVSColorKernel toRGBA;
};
const NVSKernels* nvsKernelForms(int* count);
const NVSKernels& nvsKernels();

// The SSE2 form where the compiler targets SSE2, else the plain form.
void nvsInverseDCT(const NVSBlock* quant, const NVSBlock* coefficients, NVSBlock* samples,
                   const NVSTransformConstants* constants);
void nvsYCbCrToBGRA(const NVSBlockTriple* samples, NVSPixelBlock* pixels, const NVSColorConstants* constants);
void nvsYCbCrToRGBA(const NVSBlockTriple* samples, NVSPixelBlock* pixels, const NVSColorConstants* constants);

// Copies and clears of whole block triples (the decoders move a block's coefficients between their
// working blocks, the grid and the cache several times a block): sixteen bytes a step, with no call
// into the C library, whose string instructions cost more to start than these 384 bytes take.
void nvsCopyBlockTriple(NVSBlockTriple* to, const NVSBlockTriple* from);
void nvsClearBlockTriple(NVSBlockTriple* blocks);
// One row of a pixel block (eight pixels, 32 bytes) to a frame-buffer row at any alignment.
inline void nvsCopyPixelRow(uint8_t* to, const uint32_t* from) {
#if defined(__SSE2__)
    const __m128i low = _mm_load_si128(reinterpret_cast<const __m128i*>(from));
    const __m128i high = _mm_load_si128(reinterpret_cast<const __m128i*>(from) + 1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to), low);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to) + 1, high);
#else
    std::memcpy(to, from, 32);
#endif
}

// The plain C++ forms of the same kernels (what runs where SSE2 is missing; the tests hold both to the
// same vectors).
void nvsInverseDCTPlain(const NVSBlock* quant, const NVSBlock* coefficients, NVSBlock* samples,
                        const NVSTransformConstants* constants);
void nvsYCbCrToBGRAPlain(const NVSBlockTriple* samples, NVSPixelBlock* pixels,
                         const NVSColorConstants* constants);
void nvsYCbCrToRGBAPlain(const NVSBlockTriple* samples, NVSPixelBlock* pixels,
                         const NVSColorConstants* constants);
