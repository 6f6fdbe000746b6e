// The pixel row conversions in AVX2 registers: eight 32-bit lanes a vector, through the same templates
// as the SSE2 form (NPixelRowOps.h). Built for AVX2 (the whole source, after the system headers); called
// only where the processor has it (NPixelRows.cpp chooses).
#include <cstdint>
#include <cstring>

#include "media/imaging/NPixelFormat.h"
#include "media/imaging/NPixelRows.h"

#if defined(__x86_64__)
#include <immintrin.h>

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

#include "media/imaging/NPixelRowOps.h"

namespace {

struct PixelRowAVX2Ops {
    typedef uint32_t W __attribute__((vector_size(32)));
    static constexpr int64_t kLanes = 8;
    static W load(const uint8_t* p) {
        W v;
        std::memcpy(&v, p, sizeof v);
        return v;
    }
    static void store(uint8_t* p, W v) { std::memcpy(p, &v, sizeof v); }
    // Each lane's low half, sign-extended so that the saturating pack keeps it exactly; the pack works
    // within 128-bit halves, so the 64-bit quarters come back in order a0 a1 b0 b1.
    static void storeHalves(uint8_t* p, W a, W b) {
        __m256i low = _mm256_srai_epi32(_mm256_slli_epi32(__m256i(a), 16), 16);
        __m256i high = _mm256_srai_epi32(_mm256_slli_epi32(__m256i(b), 16), 16);
        __m256i packed = _mm256_permute4x64_epi64(_mm256_packs_epi32(low, high), 0xD8);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), packed);
    }
    static void loadHalves(const uint8_t* p, W* a, W* b) {
        *a = W(_mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))));
        *b = W(_mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16))));
    }
};

using AVX2Form = PixelRowForm<PixelRowAVX2Ops>;

}  // namespace

NPixelRowKernels npixelRowKernelsAVX2() {
    return {"avx2",
            &AVX2Form::swapRedBlue,
            &AVX2Form::to555,
            &AVX2Form::to565,
            &AVX2Form::bgraTo555,
            &AVX2Form::bgraTo565,
            &AVX2Form::from555ToRGBA,
            &AVX2Form::from555ToBGRA,
            &AVX2Form::from565ToRGBA,
            &AVX2Form::from565ToBGRA};
}

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#endif  // __x86_64__
