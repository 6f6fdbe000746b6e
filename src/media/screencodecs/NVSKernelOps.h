// The screen-codec kernels' arithmetic over eight 16-bit lanes, written once as templates over the
// lane operations (Ops: V, load, store, the saturating and wrapping adds and subtracts, the high and low
// products, the 8 x 8 transpose, and the two tests of the transform's short way) and instantiated for
// each form: plain C++, SSE2, and in NVSKernelsAVX2.cpp for AVX2 registers holding two blocks (or two
// row pairs) at once. Included by the kernels' own sources only: everything here has internal linkage,
// so that a source built for another instruction set never shares a function with one that is not.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "media/screencodecs/NVSBlocks.h"

namespace {

constexpr int kColorShift = 6;

// f(0), f(1), ... f(N - 1) with compile-time indices: the loops over a block's eight rows written out,
// so that the rows' vectors stay in registers (an array indexed in a loop the compiler does not unroll
// lives in memory).
template <size_t N, class F, size_t... I>
inline void forEachIndex(F&& f, std::index_sequence<I...>) {
    (f(std::integral_constant<size_t, I>{}), ...);
}
template <size_t N, class F>
inline void forEachIndex(F&& f) {
    forEachIndex<N>(std::forward<F>(f), std::make_index_sequence<N>{});
}

// ---- eight 16-bit lanes in plain C++ (loops the compiler vectorises) ----
struct PlainOps {
    struct V {
        int16_t l[8];
    };
    static int16_t sat(int32_t v) { return int16_t(v < -32768 ? -32768 : (v > 32767 ? 32767 : v)); }
    static V load(const int16_t* p) {
        V r;
        std::memcpy(r.l, p, sizeof r.l);
        return r;
    }
    static void store(int16_t* p, V v) { std::memcpy(p, v.l, sizeof v.l); }
    static V adds(V a, V b) {
        V r;
        for (int i = 0; i < 8; ++i) r.l[i] = sat(int32_t(a.l[i]) + b.l[i]);
        return r;
    }
    static V subs(V a, V b) {
        V r;
        for (int i = 0; i < 8; ++i) r.l[i] = sat(int32_t(a.l[i]) - b.l[i]);
        return r;
    }
    static V add(V a, V b) {
        V r;
        for (int i = 0; i < 8; ++i) r.l[i] = int16_t(uint16_t(uint16_t(a.l[i]) + uint16_t(b.l[i])));
        return r;
    }
    static V sub(V a, V b) {
        V r;
        for (int i = 0; i < 8; ++i) r.l[i] = int16_t(uint16_t(uint16_t(a.l[i]) - uint16_t(b.l[i])));
        return r;
    }
    static V mulhi(V a, V b) {
        V r;
        for (int i = 0; i < 8; ++i) r.l[i] = int16_t((int32_t(a.l[i]) * b.l[i]) >> 16);
        return r;
    }
    static V mullo(V a, V b) {
        V r;
        for (int i = 0; i < 8; ++i) r.l[i] = int16_t(uint16_t(uint32_t(int32_t(a.l[i]) * b.l[i])));
        return r;
    }
    static void transpose(V* rows) {
        V t[8];
        for (int i = 0; i < 8; ++i)
            for (int j = 0; j < 8; ++j) t[j].l[i] = rows[i].l[j];
        for (int i = 0; i < 8; ++i) rows[i] = t[i];
    }
    // Whether every lane of the eight rows is 0 but the first lane of the first row.
    static bool onlyFirst(const V* rows) {
        int16_t any = 0;
        for (int i = 0; i < 8; ++i)
            for (int j = i == 0 ? 1 : 0; j < 8; ++j) any = int16_t(any | rows[i].l[j]);
        return any == 0;
    }
    static V firstEverywhere(V a) {
        V r;
        for (int16_t& lane : r.l) lane = a.l[0];
        return r;
    }
};

#if defined(__SSE2__)
// ---- the same lanes in SSE2 registers ----
struct SSE2Ops {
    using V = __m128i;
    static V load(const int16_t* p) { return _mm_load_si128(reinterpret_cast<const __m128i*>(p)); }
    static void store(int16_t* p, V v) { _mm_store_si128(reinterpret_cast<__m128i*>(p), v); }
    static V adds(V a, V b) { return _mm_adds_epi16(a, b); }
    static V subs(V a, V b) { return _mm_subs_epi16(a, b); }
    static V add(V a, V b) { return _mm_add_epi16(a, b); }
    static V sub(V a, V b) { return _mm_sub_epi16(a, b); }
    static V mulhi(V a, V b) { return _mm_mulhi_epi16(a, b); }
    static V mullo(V a, V b) { return _mm_mullo_epi16(a, b); }
    static void transpose(V* r) {
        V a0 = _mm_unpacklo_epi16(r[0], r[1]), a1 = _mm_unpackhi_epi16(r[0], r[1]);
        V a2 = _mm_unpacklo_epi16(r[2], r[3]), a3 = _mm_unpackhi_epi16(r[2], r[3]);
        V a4 = _mm_unpacklo_epi16(r[4], r[5]), a5 = _mm_unpackhi_epi16(r[4], r[5]);
        V a6 = _mm_unpacklo_epi16(r[6], r[7]), a7 = _mm_unpackhi_epi16(r[6], r[7]);
        V b0 = _mm_unpacklo_epi32(a0, a2), b1 = _mm_unpackhi_epi32(a0, a2);
        V b2 = _mm_unpacklo_epi32(a1, a3), b3 = _mm_unpackhi_epi32(a1, a3);
        V b4 = _mm_unpacklo_epi32(a4, a6), b5 = _mm_unpackhi_epi32(a4, a6);
        V b6 = _mm_unpacklo_epi32(a5, a7), b7 = _mm_unpackhi_epi32(a5, a7);
        r[0] = _mm_unpacklo_epi64(b0, b4), r[1] = _mm_unpackhi_epi64(b0, b4);
        r[2] = _mm_unpacklo_epi64(b1, b5), r[3] = _mm_unpackhi_epi64(b1, b5);
        r[4] = _mm_unpacklo_epi64(b2, b6), r[5] = _mm_unpackhi_epi64(b2, b6);
        r[6] = _mm_unpacklo_epi64(b3, b7), r[7] = _mm_unpackhi_epi64(b3, b7);
    }
    static bool onlyFirst(const V* r) {
        const V rest = _mm_or_si128(_mm_or_si128(_mm_or_si128(r[1], r[2]), _mm_or_si128(r[3], r[4])),
                                    _mm_or_si128(_mm_or_si128(r[5], r[6]), r[7]));
        const V all = _mm_or_si128(rest, _mm_srli_si128(r[0], 2));  // the first row without its first lane
        return _mm_movemask_epi8(_mm_cmpeq_epi16(all, _mm_setzero_si128())) == 0xFFFF;
    }
    static V firstEverywhere(V a) { return _mm_shuffle_epi32(_mm_shufflelo_epi16(a, 0), 0); }
};
#endif

// The one-dimensional transform on eight lanes at once: x[0..7] in, y[0..7] out (in place).
// r(a, c): a times (1 + c / 2^16), the transform's rotations.
template <class Ops>
inline __attribute__((always_inline)) typename Ops::V rotate(typename Ops::V a, typename Ops::V c) {
    return Ops::adds(Ops::mulhi(a, c), a);
}

template <class Ops>
inline __attribute__((always_inline)) void transform8(typename Ops::V* x, const NVSTransformConstants* k) {
    using V = typename Ops::V;
    const V k0 = Ops::load(k->k[0]), k1 = Ops::load(k->k[1]), k2 = Ops::load(k->k[2]);
    const V k3 = Ops::load(k->k[3]), k4 = Ops::load(k->k[4]), k5 = Ops::load(k->k[5]);
    const V k6 = Ops::load(k->k[6]);
    constexpr auto r = &rotate<Ops>;
    // Odd part.
    V a2 = r(Ops::subs(x[3], x[5]), k2), b2 = r(Ops::adds(x[3], x[5]), k2);
    V u = Ops::subs(x[7], a2), v = Ops::adds(x[7], a2), w = Ops::subs(x[1], b2), t = Ops::adds(x[1], b2);
    V o0 = Ops::add(r(t, k6), Ops::mulhi(v, k5));  // these two wrap
    V o1 = Ops::sub(r(v, k6), Ops::mulhi(t, k5));
    V o2 = Ops::subs(r(w, k1), r(u, k0));
    V o3 = Ops::adds(r(w, k0), r(u, k1));
    // Even part.
    V f0 = r(Ops::subs(x[0], x[4]), k2), f1 = r(Ops::adds(x[0], x[4]), k2);
    V g0 = Ops::adds(r(x[2], k4), Ops::mulhi(x[6], k3));
    V g1 = Ops::subs(r(x[6], k4), Ops::mulhi(x[2], k3));
    V e0 = Ops::adds(f1, g0), e3 = Ops::subs(f1, g0), ea = Ops::subs(f0, g1), eb = Ops::adds(g1, f0);
    x[0] = Ops::adds(e0, o0);
    x[1] = Ops::adds(ea, o2);
    x[2] = Ops::adds(eb, o3);
    x[3] = Ops::subs(e3, o1);
    x[4] = Ops::adds(e3, o1);
    x[5] = Ops::subs(eb, o3);
    x[6] = Ops::subs(ea, o2);
    x[7] = Ops::subs(e0, o0);
}

// Dequantise, columns (the eight columns are the lanes), transpose, rows; the second pass's outputs
// are the sample block's rows.
//
// A block whose dequantised values are all 0 but the DC (flat areas: a large share of a screen's blocks)
// goes a short way with the same operations: with only x[0]'s first lane set, each pass gives every
// output lane r(that lane, K2) (every odd term and every even term but f0 and f1 is 0, and f0 = f1),
// so the whole block is r(r(DC, K2), K2).
template <class Ops>
inline void inverseDCT(const NVSBlock* quant, const NVSBlock* coefficients, NVSBlock* samples,
                       const NVSTransformConstants* constants) {
    typename Ops::V x[8];
    forEachIndex<8>(
        [&](auto i) { x[i] = Ops::mullo(Ops::load(coefficients->v + 8 * i), Ops::load(quant->v + 8 * i)); });
    if (Ops::onlyFirst(x)) {
        const typename Ops::V k2 = Ops::load(constants->k[2]);
        typename Ops::V flat = Ops::firstEverywhere(x[0]);
        flat = Ops::adds(Ops::mulhi(flat, k2), flat);
        flat = Ops::adds(Ops::mulhi(flat, k2), flat);
        forEachIndex<8>([&](auto i) { Ops::store(samples->v + 8 * i, flat); });
        return;
    }
    transform8<Ops>(x, constants);
    Ops::transpose(x);
    transform8<Ops>(x, constants);
    forEachIndex<8>([&](auto i) { Ops::store(samples->v + 8 * i, x[i]); });
}

// Red, green and blue of one row of eight samples (given as its Y, Cb and Cr lanes), each still in 1/64
// of a level, rounded; shifted by the caller.
template <class V>
struct RGBLanes {
    V red, green, blue;
};

template <class Ops>
inline RGBLanes<typename Ops::V> colorLanes(typename Ops::V y, typename Ops::V cb, typename Ops::V cr,
                                            const NVSColorConstants* c) {
    using V = typename Ops::V;
    y = Ops::add(y, Ops::load(c->c[0]));  // the level shift wraps
    const V rounding = Ops::load(c->c[5]);
    const V red = Ops::adds(Ops::adds(cr, y), Ops::mulhi(cr, Ops::load(c->c[4])));
    const V green = Ops::adds(Ops::adds(Ops::mulhi(cb, Ops::load(c->c[2])), y),
                              Ops::subs(Ops::mulhi(cr, Ops::load(c->c[1])), cr));
    const V blue = Ops::adds(Ops::adds(cb, y), Ops::adds(Ops::mulhi(cb, Ops::load(c->c[3])), cb));
    return {Ops::adds(red, rounding), Ops::adds(green, rounding), Ops::adds(blue, rounding)};
}

template <class Ops>
inline RGBLanes<typename Ops::V> colorRow(const NVSBlockTriple* s, int row, const NVSColorConstants* c) {
    return colorLanes<Ops>(Ops::load(s->y.v + 8 * row), Ops::load(s->cb.v + 8 * row),
                           Ops::load(s->cr.v + 8 * row), c);
}

inline uint8_t clampLevel(int16_t v) {
    int32_t shifted = v >> kColorShift;
    return uint8_t(shifted < 0 ? 0 : (shifted > 255 ? 255 : shifted));
}

// Byte offsets of red and blue in a pixel: (2, 0) for B, G, R, A and (0, 2) for R, G, B, A.
template <int kRed, int kBlue>
void colorPlain(const NVSBlockTriple* samples, NVSPixelBlock* pixels, const NVSColorConstants* constants) {
    uint8_t* out = reinterpret_cast<uint8_t*>(pixels->p);
    for (int row = 0; row < 8; ++row) {
        const RGBLanes<PlainOps::V> rgb = colorRow<PlainOps>(samples, row, constants);
        for (int i = 0; i < 8; ++i) {
            uint8_t* pixel = out + 4 * (8 * row + i);
            pixel[kRed] = clampLevel(rgb.red.l[i]);
            pixel[1] = clampLevel(rgb.green.l[i]);
            pixel[kBlue] = clampLevel(rgb.blue.l[i]);
            pixel[3] = 0xFF;
        }
    }
}

#if defined(__SSE2__)
// Two rows per step: the three channels of 16 pixels packed to bytes (the pack clamps to 0..255),
// then interleaved with an opaque alpha into four vectors of four pixels.
template <bool kBGRA>
void colorSSE2(const NVSBlockTriple* samples, NVSPixelBlock* pixels, const NVSColorConstants* constants) {
    const __m128i alpha = _mm_set1_epi8(char(0xFF));
    __m128i* out = reinterpret_cast<__m128i*>(pixels->p);
    for (int row = 0; row < 8; row += 2) {
        const auto a = colorRow<SSE2Ops>(samples, row, constants);
        const auto b = colorRow<SSE2Ops>(samples, row + 1, constants);
        auto pack = [](__m128i low, __m128i high) {
            return _mm_packus_epi16(_mm_srai_epi16(low, kColorShift), _mm_srai_epi16(high, kColorShift));
        };
        const __m128i red = pack(a.red, b.red), green = pack(a.green, b.green), blue = pack(a.blue, b.blue);
        __m128i first = kBGRA ? blue : red, third = kBGRA ? red : blue;
        __m128i lo01 = _mm_unpacklo_epi8(first, green), hi01 = _mm_unpackhi_epi8(first, green);
        __m128i lo23 = _mm_unpacklo_epi8(third, alpha), hi23 = _mm_unpackhi_epi8(third, alpha);
        _mm_store_si128(out++, _mm_unpacklo_epi16(lo01, lo23));
        _mm_store_si128(out++, _mm_unpackhi_epi16(lo01, lo23));
        _mm_store_si128(out++, _mm_unpacklo_epi16(hi01, hi23));
        _mm_store_si128(out++, _mm_unpackhi_epi16(hi01, hi23));
    }
}
#endif

}  // namespace
