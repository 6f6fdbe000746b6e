// The pixel row conversions (NPixelRows.h) written once as templates over the vector operations
// (Ops: the 32-bit lane vector W and its lane count, unaligned loads and stores, the narrowing of two
// vectors into one row of 16-bit words and the widening of 16-bit words into two vectors), instantiated
// for SSE2 in NPixelRows.cpp and for AVX2 in NPixelRowsAVX2.cpp. The per-pixel formulas work on a
// 32-bit lane or a vector of them alike (GCC vector operators), so the vector forms compute what the
// plain one does. Included by those two sources only: everything here has internal linkage, so that a
// source built for another instruction set never shares a function with one that is not.
#pragma once

#include <cstdint>
#include <cstring>

#include "media/imaging/NPixelFormat.h"

namespace {

// ---- the per-pixel formulas on 32-bit lanes (a 16-bit word zero-extended in its lane) ----

template <class W>
inline W pixelRowSwapRedBlue(W p) {
    return (p & 0xFF00FF00u) | ((p >> 16) & 0xFFu) | ((p & 0xFFu) << 16);
}
template <class W>
inline W pixelRowRGBATo555(W p) {
    return ((p & 0xF8u) << 7) | ((p >> 6) & 0x3E0u) | ((p >> 19) & 0x1Fu);
}
template <class W>
inline W pixelRowRGBATo565(W p) {
    return ((p & 0xF8u) << 8) | ((p >> 5) & 0x7E0u) | ((p >> 19) & 0x1Fu);
}
template <class W>
inline W pixelRowBGRATo555(W p) {
    return ((p >> 9) & 0x7C00u) | ((p >> 6) & 0x3E0u) | ((p >> 3) & 0x1Fu);
}
template <class W>
inline W pixelRowBGRATo565(W p) {
    return ((p >> 8) & 0xF800u) | ((p >> 5) & 0x7E0u) | ((p >> 3) & 0x1Fu);
}
template <class W>
inline W pixelRow555ToRGBA(W v) {
    return ((v >> 7) & 0xF8u) | ((v << 6) & 0xF800u) | ((v << 19) & 0xF80000u) | 0xFF000000u;
}
template <class W>
inline W pixelRow555ToBGRA(W v) {
    return ((v << 9) & 0xF80000u) | ((v << 6) & 0xF800u) | ((v << 3) & 0xF8u) | 0xFF000000u;
}
// 5-6-5 widening replicates each channel's high bits into its low ones.
template <class W>
inline W pixelRow565ToRGBA(W v) {
    return ((v >> 8) & 0xF8u) | ((v >> 13) & 0x7u) | ((v << 5) & 0xFC00u) | ((v >> 1) & 0x300u) |
           ((v << 19) & 0xF80000u) | ((v << 14) & 0x70000u) | 0xFF000000u;
}
template <class W>
inline W pixelRow565ToBGRA(W v) {
    return ((v << 8) & 0xF80000u) | ((v << 3) & 0x70000u) | ((v << 5) & 0xFC00u) | ((v >> 1) & 0x300u) |
           ((v << 3) & 0xF8u) | ((v >> 2) & 0x7u) | 0xFF000000u;
}

// ---- rows: two vectors a step, the rest one pixel at a time through the same formula ----

template <class Ops, class F>
inline void pixelRowWords(uint8_t* target, const uint8_t* source, int64_t count, F f) {
    constexpr int64_t kStep = 2 * Ops::kLanes;
    int64_t i = 0;
    for (; i + kStep <= count; i += kStep) {
        typename Ops::W a = Ops::load(source + 4 * i), b = Ops::load(source + 4 * (i + Ops::kLanes));
        Ops::store(target + 4 * i, f(a));
        Ops::store(target + 4 * (i + Ops::kLanes), f(b));
    }
    for (; i < count; ++i) npixel::store32(target + 4 * i, f(npixel::load32(source + 4 * i)));
}

template <class Ops, class F>
inline void pixelRowNarrow(uint8_t* target, const uint8_t* source, int64_t count, F f) {
    constexpr int64_t kStep = 2 * Ops::kLanes;
    int64_t i = 0;
    for (; i + kStep <= count; i += kStep)
        Ops::storeHalves(target + 2 * i, f(Ops::load(source + 4 * i)),
                         f(Ops::load(source + 4 * (i + Ops::kLanes))));
    for (; i < count; ++i) npixel::store16(target + 2 * i, uint16_t(f(npixel::load32(source + 4 * i))));
}

template <class Ops, class F>
inline void pixelRowWiden(uint8_t* target, const uint8_t* source, int64_t count, F f) {
    constexpr int64_t kStep = 2 * Ops::kLanes;
    int64_t i = 0;
    for (; i + kStep <= count; i += kStep) {
        typename Ops::W a, b;
        Ops::loadHalves(source + 2 * i, &a, &b);
        Ops::store(target + 4 * i, f(a));
        Ops::store(target + 4 * (i + Ops::kLanes), f(b));
    }
    for (; i < count; ++i) npixel::store32(target + 4 * i, f(uint32_t(npixel::load16(source + 2 * i))));
}

// The nine kernels of one form.
template <class Ops>
struct PixelRowForm {
    static void swapRedBlue(uint8_t* t, const uint8_t* s, int64_t n) {
        pixelRowWords<Ops>(t, s, n, [](auto p) { return pixelRowSwapRedBlue(p); });
    }
    static void to555(uint8_t* t, const uint8_t* s, int64_t n) {
        pixelRowNarrow<Ops>(t, s, n, [](auto p) { return pixelRowRGBATo555(p); });
    }
    static void to565(uint8_t* t, const uint8_t* s, int64_t n) {
        pixelRowNarrow<Ops>(t, s, n, [](auto p) { return pixelRowRGBATo565(p); });
    }
    static void bgraTo555(uint8_t* t, const uint8_t* s, int64_t n) {
        pixelRowNarrow<Ops>(t, s, n, [](auto p) { return pixelRowBGRATo555(p); });
    }
    static void bgraTo565(uint8_t* t, const uint8_t* s, int64_t n) {
        pixelRowNarrow<Ops>(t, s, n, [](auto p) { return pixelRowBGRATo565(p); });
    }
    static void from555ToRGBA(uint8_t* t, const uint8_t* s, int64_t n) {
        pixelRowWiden<Ops>(t, s, n, [](auto v) { return pixelRow555ToRGBA(v); });
    }
    static void from555ToBGRA(uint8_t* t, const uint8_t* s, int64_t n) {
        pixelRowWiden<Ops>(t, s, n, [](auto v) { return pixelRow555ToBGRA(v); });
    }
    static void from565ToRGBA(uint8_t* t, const uint8_t* s, int64_t n) {
        pixelRowWiden<Ops>(t, s, n, [](auto v) { return pixelRow565ToRGBA(v); });
    }
    static void from565ToBGRA(uint8_t* t, const uint8_t* s, int64_t n) {
        pixelRowWiden<Ops>(t, s, n, [](auto v) { return pixelRow565ToBGRA(v); });
    }
};

}  // namespace
