#include "media/screencodecs/NVSKernels.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

const uint8_t kNVSStorageOrder[kNVSStorageOrderLength] = {
    0,  8,  1,  2,  9,  16, 24, 17, 10, 3,  4,  11, 18, 25, 32, 40, 33, 26, 19, 12,
    5,  6,  13, 20, 27, 34, 41, 48, 56, 49, 42, 35, 28, 21, 14, 7,  15, 22, 29, 36,
    43, 50, 57, 58, 51, 44, 37, 30, 23, 31, 38, 45, 52, 59, 60, 53, 46, 39, 47, 54,
    61, 62, 55, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63};

namespace {

#define NVS_LANES8(v) \
    { v, v, v, v, v, v, v, v }
// r(a, K0) ~ a cos(5pi/16), r(a, K1) ~ a cos(3pi/16), r(a, K2) ~ a cos(pi/4), m(a, K3) ~ a sin(pi/8),
// r(a, K4) ~ a cos(pi/8), m(a, K5) ~ a sin(pi/16), r(a, K6) ~ a cos(pi/16).
enum : int16_t {
    kK0 = -29126,
    kK1 = -11044,
    kK2 = -19195,
    kK3 = 25080,
    kK4 = -4988,
    kK5 = 12785,
    kK6 = -1259
};
// The level shift (128 x 64), the four conversion factors (R = Y + 1.402 Cr, G = Y - 0.34414 Cb -
// 0.71414 Cr, B = Y + 1.772 Cb) and the rounding.
enum : int16_t { kC0 = 8192, kC1 = 18734, kC2 = -22554, kC3 = -14942, kC4 = 26345, kC5 = 32 };
constexpr int kColorShift = 6;

}  // namespace

const NVSTransformConstants kNVSTransformConstants = {{NVS_LANES8(kK0), NVS_LANES8(kK1), NVS_LANES8(kK2),
                                                       NVS_LANES8(kK3), NVS_LANES8(kK4), NVS_LANES8(kK5),
                                                       NVS_LANES8(kK6)}};
const NVSColorConstants kNVSColorConstants = {
    {NVS_LANES8(kC0), NVS_LANES8(kC1), NVS_LANES8(kC2), NVS_LANES8(kC3), NVS_LANES8(kC4), NVS_LANES8(kC5)}};
#undef NVS_LANES8

namespace {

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
};
#endif

// The one-dimensional transform on eight lanes at once: x[0..7] in, y[0..7] out (in place).
template <class Ops>
inline void transform8(typename Ops::V* x, const NVSTransformConstants* k) {
    using V = typename Ops::V;
    const V k0 = Ops::load(k->k[0]), k1 = Ops::load(k->k[1]), k2 = Ops::load(k->k[2]);
    const V k3 = Ops::load(k->k[3]), k4 = Ops::load(k->k[4]), k5 = Ops::load(k->k[5]);
    const V k6 = Ops::load(k->k[6]);
    auto r = [](V a, V c) { return Ops::adds(Ops::mulhi(a, c), a); };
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
template <class Ops>
inline void inverseDCT(const NVSBlock* quant, const NVSBlock* coefficients, NVSBlock* samples,
                       const NVSTransformConstants* constants) {
    typename Ops::V x[8];
    for (int i = 0; i < 8; ++i)
        x[i] = Ops::mullo(Ops::load(coefficients->v + 8 * i), Ops::load(quant->v + 8 * i));
    transform8<Ops>(x, constants);
    Ops::transpose(x);
    transform8<Ops>(x, constants);
    for (int i = 0; i < 8; ++i) Ops::store(samples->v + 8 * i, x[i]);
}

// Red, green and blue of one row of eight samples, each still in 1/64 of a level, rounded and shifted
// by the caller.
template <class Ops>
inline void colorRow(const NVSBlockTriple* s, int row, const NVSColorConstants* c, typename Ops::V* rgb) {
    using V = typename Ops::V;
    V y = Ops::add(Ops::load(s->y.v + 8 * row), Ops::load(c->c[0]));  // the level shift wraps
    V cb = Ops::load(s->cb.v + 8 * row), cr = Ops::load(s->cr.v + 8 * row);
    rgb[0] = Ops::adds(Ops::adds(cr, y), Ops::mulhi(cr, Ops::load(c->c[4])));
    rgb[1] = Ops::adds(Ops::adds(Ops::mulhi(cb, Ops::load(c->c[2])), y),
                       Ops::subs(Ops::mulhi(cr, Ops::load(c->c[1])), cr));
    rgb[2] = Ops::adds(Ops::adds(cb, y), Ops::adds(Ops::mulhi(cb, Ops::load(c->c[3])), cb));
    const V rounding = Ops::load(c->c[5]);
    for (int i = 0; i < 3; ++i) rgb[i] = Ops::adds(rgb[i], rounding);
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
        PlainOps::V rgb[3];
        colorRow<PlainOps>(samples, row, constants, rgb);
        for (int i = 0; i < 8; ++i) {
            uint8_t* pixel = out + 4 * (8 * row + i);
            pixel[kRed] = clampLevel(rgb[0].l[i]);
            pixel[1] = clampLevel(rgb[1].l[i]);
            pixel[kBlue] = clampLevel(rgb[2].l[i]);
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
        __m128i a[3], b[3], packed[3];
        colorRow<SSE2Ops>(samples, row, constants, a);
        colorRow<SSE2Ops>(samples, row + 1, constants, b);
        for (int i = 0; i < 3; ++i)
            packed[i] =
                _mm_packus_epi16(_mm_srai_epi16(a[i], kColorShift), _mm_srai_epi16(b[i], kColorShift));
        __m128i first = kBGRA ? packed[2] : packed[0], third = kBGRA ? packed[0] : packed[2];
        __m128i lo01 = _mm_unpacklo_epi8(first, packed[1]), hi01 = _mm_unpackhi_epi8(first, packed[1]);
        __m128i lo23 = _mm_unpacklo_epi8(third, alpha), hi23 = _mm_unpackhi_epi8(third, alpha);
        _mm_store_si128(out++, _mm_unpacklo_epi16(lo01, lo23));
        _mm_store_si128(out++, _mm_unpackhi_epi16(lo01, lo23));
        _mm_store_si128(out++, _mm_unpacklo_epi16(hi01, hi23));
        _mm_store_si128(out++, _mm_unpackhi_epi16(hi01, hi23));
    }
}
#endif

}  // namespace

void nvsInverseDCTPlain(const NVSBlock* quant, const NVSBlock* coefficients, NVSBlock* samples,
                        const NVSTransformConstants* constants) {
    inverseDCT<PlainOps>(quant, coefficients, samples, constants);
}

void nvsYCbCrToBGRAPlain(const NVSBlockTriple* samples, NVSPixelBlock* pixels,
                         const NVSColorConstants* constants) {
    colorPlain<2, 0>(samples, pixels, constants);
}

void nvsYCbCrToRGBAPlain(const NVSBlockTriple* samples, NVSPixelBlock* pixels,
                         const NVSColorConstants* constants) {
    colorPlain<0, 2>(samples, pixels, constants);
}

#if defined(__SSE2__)
void nvsInverseDCT(const NVSBlock* quant, const NVSBlock* coefficients, NVSBlock* samples,
                   const NVSTransformConstants* constants) {
    inverseDCT<SSE2Ops>(quant, coefficients, samples, constants);
}

void nvsYCbCrToBGRA(const NVSBlockTriple* samples, NVSPixelBlock* pixels,
                    const NVSColorConstants* constants) {
    colorSSE2<true>(samples, pixels, constants);
}

void nvsYCbCrToRGBA(const NVSBlockTriple* samples, NVSPixelBlock* pixels,
                    const NVSColorConstants* constants) {
    colorSSE2<false>(samples, pixels, constants);
}
#else
void nvsInverseDCT(const NVSBlock* quant, const NVSBlock* coefficients, NVSBlock* samples,
                   const NVSTransformConstants* constants) {
    nvsInverseDCTPlain(quant, coefficients, samples, constants);
}

void nvsYCbCrToBGRA(const NVSBlockTriple* samples, NVSPixelBlock* pixels,
                    const NVSColorConstants* constants) {
    nvsYCbCrToBGRAPlain(samples, pixels, constants);
}

void nvsYCbCrToRGBA(const NVSBlockTriple* samples, NVSPixelBlock* pixels,
                    const NVSColorConstants* constants) {
    nvsYCbCrToRGBAPlain(samples, pixels, constants);
}
#endif
