// The screen-codec kernels in AVX2 registers: two blocks (or two row pairs) in the two 128-bit halves
// of each register, through the same templates as the SSE2 and plain forms (NVSKernelOps.h): every
// operation the templates use works within each half, so each half computes exactly what the
// eight-lane forms compute. Built for AVX2 (the whole source, after the system headers); called only
// where the processor has it (NVSKernels.cpp chooses).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#if defined(__x86_64__)
#include <immintrin.h>

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

#include "media/screencodecs/NVSKernelOps.h"
#include "media/screencodecs/NVSKernelsAVX2.h"

namespace {

struct AVX2Ops {
    using V = __m256i;
    // Constants: the same eight lanes in both halves.
    static V load(const int16_t* p) {
        return _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(p)));
    }
    static V loadPair(const int16_t* low, const int16_t* high) {
        return _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(low))),
            _mm_load_si128(reinterpret_cast<const __m128i*>(high)), 1);
    }
    static void storePair(int16_t* low, int16_t* high, V v) {
        _mm_store_si128(reinterpret_cast<__m128i*>(low), _mm256_castsi256_si128(v));
        _mm_store_si128(reinterpret_cast<__m128i*>(high), _mm256_extracti128_si256(v, 1));
    }
    static V adds(V a, V b) { return _mm256_adds_epi16(a, b); }
    static V subs(V a, V b) { return _mm256_subs_epi16(a, b); }
    static V add(V a, V b) { return _mm256_add_epi16(a, b); }
    static V sub(V a, V b) { return _mm256_sub_epi16(a, b); }
    static V mulhi(V a, V b) { return _mm256_mulhi_epi16(a, b); }
    static V mullo(V a, V b) { return _mm256_mullo_epi16(a, b); }
    static void transpose(V* r) {
        V a0 = _mm256_unpacklo_epi16(r[0], r[1]), a1 = _mm256_unpackhi_epi16(r[0], r[1]);
        V a2 = _mm256_unpacklo_epi16(r[2], r[3]), a3 = _mm256_unpackhi_epi16(r[2], r[3]);
        V a4 = _mm256_unpacklo_epi16(r[4], r[5]), a5 = _mm256_unpackhi_epi16(r[4], r[5]);
        V a6 = _mm256_unpacklo_epi16(r[6], r[7]), a7 = _mm256_unpackhi_epi16(r[6], r[7]);
        V b0 = _mm256_unpacklo_epi32(a0, a2), b1 = _mm256_unpackhi_epi32(a0, a2);
        V b2 = _mm256_unpacklo_epi32(a1, a3), b3 = _mm256_unpackhi_epi32(a1, a3);
        V b4 = _mm256_unpacklo_epi32(a4, a6), b5 = _mm256_unpackhi_epi32(a4, a6);
        V b6 = _mm256_unpacklo_epi32(a5, a7), b7 = _mm256_unpackhi_epi32(a5, a7);
        r[0] = _mm256_unpacklo_epi64(b0, b4), r[1] = _mm256_unpackhi_epi64(b0, b4);
        r[2] = _mm256_unpacklo_epi64(b1, b5), r[3] = _mm256_unpackhi_epi64(b1, b5);
        r[4] = _mm256_unpacklo_epi64(b2, b6), r[5] = _mm256_unpackhi_epi64(b2, b6);
        r[6] = _mm256_unpacklo_epi64(b3, b7), r[7] = _mm256_unpackhi_epi64(b3, b7);
    }
    // Whether both blocks take the short way (a pair of which one does not goes the full way, which
    // gives that block the same values).
    static bool onlyFirst(const V* r) {
        const V rest =
            _mm256_or_si256(_mm256_or_si256(_mm256_or_si256(r[1], r[2]), _mm256_or_si256(r[3], r[4])),
                            _mm256_or_si256(_mm256_or_si256(r[5], r[6]), r[7]));
        const V all = _mm256_or_si256(rest, _mm256_bsrli_epi128(r[0], 2));
        return _mm256_testz_si256(all, all) != 0;
    }
    static V firstEverywhere(V a) { return _mm256_shuffle_epi32(_mm256_shufflelo_epi16(a, 0), 0); }
};

// Two blocks through inverseDCT's steps, one in each half.
void inverseDCTPair(const NVSBlock* quantA, const NVSBlock* coefficientsA, NVSBlock* samplesA,
                    const NVSBlock* quantB, const NVSBlock* coefficientsB, NVSBlock* samplesB,
                    const NVSTransformConstants* constants) {
    using V = AVX2Ops::V;
    V x[8];
    forEachIndex<8>([&](auto i) {
        x[i] = AVX2Ops::mullo(AVX2Ops::loadPair(coefficientsA->v + 8 * i, coefficientsB->v + 8 * i),
                              AVX2Ops::loadPair(quantA->v + 8 * i, quantB->v + 8 * i));
    });
    if (AVX2Ops::onlyFirst(x)) {
        const V k2 = AVX2Ops::load(constants->k[2]);
        V flat = AVX2Ops::firstEverywhere(x[0]);
        flat = AVX2Ops::adds(AVX2Ops::mulhi(flat, k2), flat);
        flat = AVX2Ops::adds(AVX2Ops::mulhi(flat, k2), flat);
        forEachIndex<8>([&](auto i) { AVX2Ops::storePair(samplesA->v + 8 * i, samplesB->v + 8 * i, flat); });
        return;
    }
    transform8<AVX2Ops>(x, constants);
    AVX2Ops::transpose(x);
    transform8<AVX2Ops>(x, constants);
    forEachIndex<8>([&](auto i) { AVX2Ops::storePair(samplesA->v + 8 * i, samplesB->v + 8 * i, x[i]); });
}

// Rows `first` and first + 2 of the triple in the halves of the registers, converted.
inline auto rowsApart(const NVSBlockTriple* samples, int first, const NVSColorConstants* constants) {
    return colorLanes<AVX2Ops>(AVX2Ops::loadPair(samples->y.v + 8 * first, samples->y.v + 8 * (first + 2)),
                               AVX2Ops::loadPair(samples->cb.v + 8 * first, samples->cb.v + 8 * (first + 2)),
                               AVX2Ops::loadPair(samples->cr.v + 8 * first, samples->cr.v + 8 * (first + 2)),
                               constants);
}

inline __m256i packLevels(__m256i low, __m256i high) {
    return _mm256_packus_epi16(_mm256_srai_epi16(low, kColorShift), _mm256_srai_epi16(high, kColorShift));
}

// Four rows per step: rows r and r + 2 in the halves of one register, r + 1 and r + 3 in another; the
// packs and unpacks then give each half what the SSE2 form gives for its row pair, and the halves are
// put back in row order at the stores.
template <bool kBGRA>
void colorAVX2(const NVSBlockTriple* samples, NVSPixelBlock* pixels, const NVSColorConstants* constants) {
    const __m256i alpha = _mm256_set1_epi8(char(0xFF));
    __m256i* out = reinterpret_cast<__m256i*>(pixels->p);
    for (int row = 0; row < 8; row += 4) {
        const auto a = rowsApart(samples, row, constants);
        const auto b = rowsApart(samples, row + 1, constants);
        const __m256i red = packLevels(a.red, b.red), green = packLevels(a.green, b.green);
        const __m256i blue = packLevels(a.blue, b.blue);
        const __m256i first = kBGRA ? blue : red, third = kBGRA ? red : blue;
        const __m256i lo01 = _mm256_unpacklo_epi8(first, green), hi01 = _mm256_unpackhi_epi8(first, green);
        const __m256i lo23 = _mm256_unpacklo_epi8(third, alpha), hi23 = _mm256_unpackhi_epi8(third, alpha);
        const __m256i p0 = _mm256_unpacklo_epi16(lo01, lo23), p1 = _mm256_unpackhi_epi16(lo01, lo23);
        const __m256i p2 = _mm256_unpacklo_epi16(hi01, hi23), p3 = _mm256_unpackhi_epi16(hi01, hi23);
        _mm256_storeu_si256(out++, _mm256_permute2x128_si256(p0, p1, 0x20));  // row
        _mm256_storeu_si256(out++, _mm256_permute2x128_si256(p2, p3, 0x20));  // row + 1
        _mm256_storeu_si256(out++, _mm256_permute2x128_si256(p0, p1, 0x31));  // row + 2
        _mm256_storeu_si256(out++, _mm256_permute2x128_si256(p2, p3, 0x31));  // row + 3
    }
}

}  // namespace

void nvsInverseDCTTripleAVX2(const NVSBlock* quantLuminance, const NVSBlock* quantChrominance,
                             const NVSBlockTriple* coefficients, NVSBlockTriple* samples,
                             const NVSTransformConstants* constants) {
    inverseDCTPair(quantChrominance, &coefficients->cb, &samples->cb, quantChrominance, &coefficients->cr,
                   &samples->cr, constants);
    inverseDCT<SSE2Ops>(quantLuminance, &coefficients->y, &samples->y, constants);
}

void nvsYCbCrToBGRAAVX2(const NVSBlockTriple* samples, NVSPixelBlock* pixels,
                        const NVSColorConstants* constants) {
    colorAVX2<true>(samples, pixels, constants);
}

void nvsYCbCrToRGBAAVX2(const NVSBlockTriple* samples, NVSPixelBlock* pixels,
                        const NVSColorConstants* constants) {
    colorAVX2<false>(samples, pixels, constants);
}

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#endif
