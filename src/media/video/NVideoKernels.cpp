#include "media/video/NVideoKernels.h"

#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// A matrix in 8.8 fixed point: a channel is clamp(lumaTerm + chromaTerm, 0, 255) with
// lumaTerm = (((Y - 16) × 128 + lumaRound) × 2 luma) >> 16 (about (Y - 16) × luma / 256, in a form whose
// factors fit 16 bits) and chromaTerm = (its factors × (U - 128, V - 128) + round) >> 8.
// The raw video converter's matrix has luma 256 and no rounding, so its luma term is Y - 16 exactly.
struct ConverterMatrix {
    static constexpr int32_t kLuma = 256, kRedV = 292, kGreenU = -100, kGreenV = -148, kBlueU = 519,
                             kLumaRound = 0, kRound = 0;
};
// BT.601 limited range (1.1641, 1.5977, -0.3906, -0.8125, 2.0156), both terms rounded to the nearest
// step (55 × 596 is half of 65536 within 0.02 %), so black and white come out exactly.
struct BT601Matrix {
    static constexpr int32_t kLuma = 298, kRedV = 409, kGreenU = -100, kGreenV = -208, kBlueU = 516,
                             kLumaRound = 55, kRound = 128;
};

template <class M>
inline uint32_t channel(int32_t luma, int32_t term) {
    int32_t s = (((luma - 16) * 128 + M::kLumaRound) * (2 * M::kLuma) >> 16) + ((term + M::kRound) >> 8);
    return uint32_t(s < 0 ? 0 : (s > 255 ? 255 : s));
}

// Pixels [from, width) of the row pair, one at a time.
template <class M, bool kRGB>
void rowPairPlain(const uint8_t* y0, const uint8_t* y1, const uint8_t* u, const uint8_t* v, int32_t from,
                  int32_t width, uint8_t alpha, uint32_t* out0, uint32_t* out1) {
    const uint32_t a = uint32_t(alpha) << 24;
    for (int32_t x = from; x < width; ++x) {
        const int32_t cu = int32_t(u[x / 2]) - 128, cv = int32_t(v[x / 2]) - 128;
        const int32_t red = M::kRedV * cv, green = M::kGreenU * cu + M::kGreenV * cv, blue = M::kBlueU * cu;
        for (int row = 0; row < 2; ++row) {
            const uint8_t* y = row ? y1 : y0;
            if (!y) break;
            const uint32_t r = channel<M>(y[x], red), g = channel<M>(y[x], green), b = channel<M>(y[x], blue);
            (row ? out1 : out0)[x] = (kRGB ? r | b << 16 : b | r << 16) | g << 8 | a;
        }
    }
}

#if defined(__SSE2__)
// One chroma term (>> 8) for eight chroma samples: the pairs (U - 128, V - 128) multiplied with the
// factors (fu, fv) and added in 32 bits, shifted, packed back to 16 bits (the terms lie within ±260).
inline __m128i chromaTerm(__m128i pairsLow, __m128i pairsHigh, __m128i factors, __m128i round) {
    return _mm_packs_epi32(_mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(pairsLow, factors), round), 8),
                           _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(pairsHigh, factors), round), 8));
}

// The luma term of eight lanes of Y - 16: (Y - 16) × 128 fits 16 bits, and its product with twice the
// luma factor, high half, is ((Y - 16) × luma) >> 8.
inline __m128i lumaTerm(__m128i lumaLess16, __m128i round, __m128i twiceLuma) {
    return _mm_mulhi_epi16(_mm_add_epi16(_mm_slli_epi16(lumaLess16, 7), round), twiceLuma);
}

// The terms of eight chroma samples spread to sixteen pixels (each sample's term to two), low and
// high eight pixels.
struct Terms128 {
    __m128i redLow, redHigh, greenLow, greenHigh, blueLow, blueHigh;
};

// Sixteen pixels of one row: the luma less 16 plus the terms, saturated to 0 ... 255 by the pack,
// interleaved with alpha into four vectors of four pixels. (Named values throughout: the compiler
// keeps them in registers.)
template <class M, bool kRGB>
inline void sixteenPixels(const uint8_t* y, const Terms128& t, __m128i alpha, uint32_t* out) {
    const __m128i zero = _mm_setzero_si128(), sixteen = _mm_set1_epi16(16);
    const __m128i twiceLuma = _mm_set1_epi16(int16_t(2 * M::kLuma)), round = _mm_set1_epi16(M::kLumaRound);
    const __m128i luma = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y));
    const __m128i low = lumaTerm(_mm_sub_epi16(_mm_unpacklo_epi8(luma, zero), sixteen), round, twiceLuma);
    const __m128i high = lumaTerm(_mm_sub_epi16(_mm_unpackhi_epi8(luma, zero), sixteen), round, twiceLuma);
    const __m128i red = _mm_packus_epi16(_mm_add_epi16(low, t.redLow), _mm_add_epi16(high, t.redHigh));
    const __m128i green = _mm_packus_epi16(_mm_add_epi16(low, t.greenLow), _mm_add_epi16(high, t.greenHigh));
    const __m128i blue = _mm_packus_epi16(_mm_add_epi16(low, t.blueLow), _mm_add_epi16(high, t.blueHigh));
    const __m128i first = kRGB ? red : blue, third = kRGB ? blue : red;
    const __m128i lo01 = _mm_unpacklo_epi8(first, green), hi01 = _mm_unpackhi_epi8(first, green);
    const __m128i lo23 = _mm_unpacklo_epi8(third, alpha), hi23 = _mm_unpackhi_epi8(third, alpha);
    __m128i* to = reinterpret_cast<__m128i*>(out);
    _mm_storeu_si128(to, _mm_unpacklo_epi16(lo01, lo23));
    _mm_storeu_si128(to + 1, _mm_unpackhi_epi16(lo01, lo23));
    _mm_storeu_si128(to + 2, _mm_unpacklo_epi16(hi01, hi23));
    _mm_storeu_si128(to + 3, _mm_unpackhi_epi16(hi01, hi23));
}

template <class M, bool kRGB>
void rowPair(const uint8_t* y0, const uint8_t* y1, const uint8_t* u, const uint8_t* v, int32_t width,
             uint8_t alpha, uint32_t* out0, uint32_t* out1) {
    const __m128i zero = _mm_setzero_si128(), bias = _mm_set1_epi16(128);
    const __m128i redFactors = _mm_set1_epi32(int32_t(uint32_t(uint16_t(M::kRedV)) << 16));
    const __m128i greenFactors =
        _mm_set1_epi32(int32_t(uint32_t(uint16_t(M::kGreenV)) << 16 | uint16_t(M::kGreenU)));
    const __m128i blueFactors = _mm_set1_epi32(M::kBlueU);
    const __m128i round = _mm_set1_epi32(M::kRound);
    const __m128i alphas = _mm_set1_epi8(char(alpha));
    int32_t x = 0;
    for (; x + 16 <= width; x += 16) {
        // Eight chroma samples serve these sixteen pixels (x / 2 + 7 < (width + 1) / 2).
        __m128i us, vs;
        us = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(u + x / 2));
        vs = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(v + x / 2));
        const __m128i cu = _mm_sub_epi16(_mm_unpacklo_epi8(us, zero), bias);
        const __m128i cv = _mm_sub_epi16(_mm_unpacklo_epi8(vs, zero), bias);
        const __m128i pairsLow = _mm_unpacklo_epi16(cu, cv), pairsHigh = _mm_unpackhi_epi16(cu, cv);
        const __m128i red = chromaTerm(pairsLow, pairsHigh, redFactors, round);
        const __m128i green = chromaTerm(pairsLow, pairsHigh, greenFactors, round);
        const __m128i blue = chromaTerm(pairsLow, pairsHigh, blueFactors, round);
        const Terms128 terms{_mm_unpacklo_epi16(red, red),     _mm_unpackhi_epi16(red, red),
                             _mm_unpacklo_epi16(green, green), _mm_unpackhi_epi16(green, green),
                             _mm_unpacklo_epi16(blue, blue),   _mm_unpackhi_epi16(blue, blue)};
        sixteenPixels<M, kRGB>(y0 + x, terms, alphas, out0 + x);
        if (y1) sixteenPixels<M, kRGB>(y1 + x, terms, alphas, out1 + x);
    }
    rowPairPlain<M, kRGB>(y0, y1, u, v, x, width, alpha, out0, out1);
}
#endif

#if defined(__x86_64__)
// ---- AVX2: thirty-two pixels a step. The byte and word unpacks work within each 128-bit half, so
// the luma's halves hold pixels 0-7 and 16-23 (low) and 8-15 and 24-31 (high); the chroma terms,
// widened in order and spread the same way, match them, and the packs put the pixels back in order.
// The four-pixel groups are put in order by exchanging halves before the stores. ----

#define NVIDEO_AVX2 __attribute__((target("avx2")))

NVIDEO_AVX2 inline __m256i chromaTerm256(__m256i pairsLow, __m256i pairsHigh, __m256i factors,
                                         __m256i round) {
    return _mm256_packs_epi32(
        _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(pairsLow, factors), round), 8),
        _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(pairsHigh, factors), round), 8));
}

NVIDEO_AVX2 inline __m256i lumaTerm256(__m256i lumaLess16, __m256i round, __m256i twiceLuma) {
    return _mm256_mulhi_epi16(_mm256_add_epi16(_mm256_slli_epi16(lumaLess16, 7), round), twiceLuma);
}

struct Terms256 {
    __m256i redLow, redHigh, greenLow, greenHigh, blueLow, blueHigh;
};

template <class M, bool kRGB>
NVIDEO_AVX2 inline void thirtyTwoPixels(const uint8_t* y, const Terms256& t, __m256i alpha, uint32_t* out) {
    const __m256i zero = _mm256_setzero_si256(), sixteen = _mm256_set1_epi16(16);
    const __m256i twiceLuma = _mm256_set1_epi16(int16_t(2 * M::kLuma));
    const __m256i round = _mm256_set1_epi16(M::kLumaRound);
    const __m256i luma = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(y));
    const __m256i low =
        lumaTerm256(_mm256_sub_epi16(_mm256_unpacklo_epi8(luma, zero), sixteen), round, twiceLuma);
    const __m256i high =
        lumaTerm256(_mm256_sub_epi16(_mm256_unpackhi_epi8(luma, zero), sixteen), round, twiceLuma);
    const __m256i red =
        _mm256_packus_epi16(_mm256_add_epi16(low, t.redLow), _mm256_add_epi16(high, t.redHigh));
    const __m256i green =
        _mm256_packus_epi16(_mm256_add_epi16(low, t.greenLow), _mm256_add_epi16(high, t.greenHigh));
    const __m256i blue =
        _mm256_packus_epi16(_mm256_add_epi16(low, t.blueLow), _mm256_add_epi16(high, t.blueHigh));
    const __m256i first = kRGB ? red : blue, third = kRGB ? blue : red;
    const __m256i lo01 = _mm256_unpacklo_epi8(first, green), hi01 = _mm256_unpackhi_epi8(first, green);
    const __m256i lo23 = _mm256_unpacklo_epi8(third, alpha), hi23 = _mm256_unpackhi_epi8(third, alpha);
    const __m256i a = _mm256_unpacklo_epi16(lo01, lo23), b = _mm256_unpackhi_epi16(lo01, lo23);
    const __m256i c = _mm256_unpacklo_epi16(hi01, hi23), d = _mm256_unpackhi_epi16(hi01, hi23);
    __m256i* to = reinterpret_cast<__m256i*>(out);
    _mm256_storeu_si256(to, _mm256_permute2x128_si256(a, b, 0x20));
    _mm256_storeu_si256(to + 1, _mm256_permute2x128_si256(c, d, 0x20));
    _mm256_storeu_si256(to + 2, _mm256_permute2x128_si256(a, b, 0x31));
    _mm256_storeu_si256(to + 3, _mm256_permute2x128_si256(c, d, 0x31));
}

template <class M, bool kRGB>
NVIDEO_AVX2 void rowPairAVX2(const uint8_t* y0, const uint8_t* y1, const uint8_t* u, const uint8_t* v,
                             int32_t width, uint8_t alpha, uint32_t* out0, uint32_t* out1) {
    const __m256i bias = _mm256_set1_epi16(128);
    const __m256i redFactors = _mm256_set1_epi32(int32_t(uint32_t(uint16_t(M::kRedV)) << 16));
    const __m256i greenFactors =
        _mm256_set1_epi32(int32_t(uint32_t(uint16_t(M::kGreenV)) << 16 | uint16_t(M::kGreenU)));
    const __m256i blueFactors = _mm256_set1_epi32(M::kBlueU);
    const __m256i round = _mm256_set1_epi32(M::kRound);
    const __m256i alphas = _mm256_set1_epi8(char(alpha));
    int32_t x = 0;
    for (; x + 32 <= width; x += 32) {
        // Sixteen chroma samples serve these thirty-two pixels (x / 2 + 15 < (width + 1) / 2).
        const __m256i cu = _mm256_sub_epi16(
            _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(u + x / 2))), bias);
        const __m256i cv = _mm256_sub_epi16(
            _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(v + x / 2))), bias);
        const __m256i pairsLow = _mm256_unpacklo_epi16(cu, cv), pairsHigh = _mm256_unpackhi_epi16(cu, cv);
        const __m256i red = chromaTerm256(pairsLow, pairsHigh, redFactors, round);
        const __m256i green = chromaTerm256(pairsLow, pairsHigh, greenFactors, round);
        const __m256i blue = chromaTerm256(pairsLow, pairsHigh, blueFactors, round);
        const Terms256 terms{_mm256_unpacklo_epi16(red, red),     _mm256_unpackhi_epi16(red, red),
                             _mm256_unpacklo_epi16(green, green), _mm256_unpackhi_epi16(green, green),
                             _mm256_unpacklo_epi16(blue, blue),   _mm256_unpackhi_epi16(blue, blue)};
        thirtyTwoPixels<M, kRGB>(y0 + x, terms, alphas, out0 + x);
        if (y1) thirtyTwoPixels<M, kRGB>(y1 + x, terms, alphas, out1 + x);
    }
    // The rest: sixteen at a time, then one by one.
    rowPair<M, kRGB>(y0 + x, y1 ? y1 + x : nullptr, u + x / 2, v + x / 2, width - x, alpha, out0 + x,
                     out1 ? out1 + x : nullptr);
}
#endif

// ---- 2VUY packing and the chroma split ----

inline uint32_t packed2VUY(uint8_t u, uint8_t y0, uint8_t v, uint8_t y1) {
    return uint32_t(u) | uint32_t(y0) << 8 | uint32_t(v) << 16 | uint32_t(y1) << 24;
}

// Words [from, (width + 1) / 2) one at a time.
void packRowPlainFrom(const uint8_t* y, const uint8_t* u, const uint8_t* v, int32_t from, int32_t width,
                      uint32_t* out) {
    const int32_t pairs = width / 2;
    for (int32_t p = from; p < pairs; ++p) out[p] = packed2VUY(u[p], y[2 * p], v[p], y[2 * p + 1]);
    if ((width & 1) && from <= pairs) out[pairs] = packed2VUY(u[pairs], y[2 * pairs], v[pairs], y[2 * pairs]);
}
void packRowPlain(const uint8_t* y, const uint8_t* u, const uint8_t* v, int32_t width, uint32_t* out) {
    packRowPlainFrom(y, u, v, 0, width, out);
}

void splitRowPlainFrom(const uint8_t* in, int32_t from, int32_t pairs, uint8_t* u, uint8_t* v) {
    for (int32_t p = from; p < pairs; ++p) {
        u[p] = in[2 * p];
        v[p] = in[2 * p + 1];
    }
}
void splitRowPlain(const uint8_t* in, int32_t pairs, uint8_t* u, uint8_t* v) {
    splitRowPlainFrom(in, 0, pairs, u, v);
}

#if defined(__SSE2__)
// Sixteen luma samples a step: U and V interleaved, then with the luma bytes, give U Y0 V Y1 in order.
void packRowSSE2(const uint8_t* y, const uint8_t* u, const uint8_t* v, int32_t width, uint32_t* out) {
    const int32_t pairs = width / 2;
    int32_t p = 0;
    for (; p + 8 <= pairs; p += 8) {
        __m128i luma = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y + 2 * p));
        __m128i cb = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(u + p));
        __m128i cr = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(v + p));
        __m128i chroma = _mm_unpacklo_epi8(cb, cr);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + p), _mm_unpacklo_epi8(chroma, luma));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + p + 4), _mm_unpackhi_epi8(chroma, luma));
    }
    packRowPlainFrom(y, u, v, p, width, out);
}

// Sixteen pairs a step: the even bytes and the odd bytes of each 16-bit lane, packed apart.
void splitRowSSE2(const uint8_t* in, int32_t pairs, uint8_t* u, uint8_t* v) {
    const __m128i low = _mm_set1_epi16(0x00FF);
    int32_t p = 0;
    for (; p + 16 <= pairs; p += 16) {
        __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 2 * p));
        __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 2 * p + 16));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(u + p),
                         _mm_packus_epi16(_mm_and_si128(a, low), _mm_and_si128(b, low)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(v + p),
                         _mm_packus_epi16(_mm_srli_epi16(a, 8), _mm_srli_epi16(b, 8)));
    }
    splitRowPlainFrom(in, p, pairs, u, v);
}
#endif

template <class M, bool kRGB>
void plain(const uint8_t* y0, const uint8_t* y1, const uint8_t* u, const uint8_t* v, int32_t width,
           uint8_t alpha, uint32_t* out0, uint32_t* out1) {
    rowPairPlain<M, kRGB>(y0, y1, u, v, 0, width, alpha, out0, out1);
}

using C = ConverterMatrix;
using S = BT601Matrix;

struct Forms {
    Forms() {
        forms[count++] = {"plain",          &plain<C, false>, &plain<C, true>,
                          &plain<S, false>, &packRowPlain,    &splitRowPlain};
#if defined(__SSE2__)
        forms[count++] = {"sse2",       &rowPair<C, false>, &rowPair<C, true>, &rowPair<S, false>,
                          &packRowSSE2, &splitRowSSE2};
#endif
#if defined(__x86_64__)
        __builtin_cpu_init();
        if (__builtin_cpu_supports("avx2"))
            forms[count++] = {
                "avx2",       &rowPairAVX2<C, false>, &rowPairAVX2<C, true>, &rowPairAVX2<S, false>,
                &packRowSSE2, &splitRowSSE2};
#endif
    }
    NVideoKernels forms[3];
    int count = 0;
};

const Forms& forms() {
    static const Forms chosen;
    return chosen;
}

}  // namespace

const NVideoKernels* nvideoKernelForms(int* count) {
    *count = forms().count;
    return forms().forms;
}

void nvideoRowPairToBGRA(const uint8_t* y0, const uint8_t* y1, const uint8_t* u, const uint8_t* v,
                         int32_t width, uint8_t alpha, uint32_t* out0, uint32_t* out1) {
    static const NVideoRowPairKernel kernel = forms().forms[forms().count - 1].toBGRA;
    kernel(y0, y1, u, v, width, alpha, out0, out1);
}

void nvideoRowPairToRGBA(const uint8_t* y0, const uint8_t* y1, const uint8_t* u, const uint8_t* v,
                         int32_t width, uint8_t alpha, uint32_t* out0, uint32_t* out1) {
    static const NVideoRowPairKernel kernel = forms().forms[forms().count - 1].toRGBA;
    kernel(y0, y1, u, v, width, alpha, out0, out1);
}

void nvideoRowPairBT601ToBGRA(const uint8_t* y0, const uint8_t* y1, const uint8_t* u, const uint8_t* v,
                              int32_t width, uint8_t alpha, uint32_t* out0, uint32_t* out1) {
    static const NVideoRowPairKernel kernel = forms().forms[forms().count - 1].bt601ToBGRA;
    kernel(y0, y1, u, v, width, alpha, out0, out1);
}

void nvideoRowTo2VUY(const uint8_t* y, const uint8_t* u, const uint8_t* v, int32_t width, uint32_t* out) {
    static const NVideoPackRowKernel kernel = forms().forms[forms().count - 1].to2VUY;
    kernel(y, u, v, width, out);
}

void nvideoSplitChromaRow(const uint8_t* interleaved, int32_t pairs, uint8_t* u, uint8_t* v) {
    static const NVideoSplitRowKernel kernel = forms().forms[forms().count - 1].splitChroma;
    kernel(interleaved, pairs, u, v);
}
