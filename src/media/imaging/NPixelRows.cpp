#include "media/imaging/NPixelRows.h"

#include <cstdint>
#include <cstring>

#include "media/imaging/NPixelFormat.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "media/imaging/NPixelRowOps.h"

namespace {

// ---- the plain form: NPixelFormat.h's conversions, one pixel at a time ----

template <class Convert>
void plainRow32To32(uint8_t* target, const uint8_t* source, int64_t count, Convert convert) {
    for (int64_t i = 0; i < count; ++i)
        npixel::store32(target + 4 * i, convert(npixel::load32(source + 4 * i)));
}
template <class Convert>
void plainRow32To16(uint8_t* target, const uint8_t* source, int64_t count, Convert convert) {
    for (int64_t i = 0; i < count; ++i)
        npixel::store16(target + 2 * i, convert(npixel::load32(source + 4 * i)));
}
template <class Convert>
void plainRow16To32(uint8_t* target, const uint8_t* source, int64_t count, Convert convert) {
    for (int64_t i = 0; i < count; ++i)
        npixel::store32(target + 4 * i, convert(npixel::load16(source + 2 * i)));
}

using namespace npixel;

const NPixelRowKernels kPlainPixelRows = {
    "plain",
    [](uint8_t* t, const uint8_t* s, int64_t n) { plainRow32To32(t, s, n, swapRedBlue); },
    [](uint8_t* t, const uint8_t* s, int64_t n) { plainRow32To16(t, s, n, to555); },
    [](uint8_t* t, const uint8_t* s, int64_t n) { plainRow32To16(t, s, n, to565); },
    [](uint8_t* t, const uint8_t* s, int64_t n) {
        plainRow32To16(t, s, n, [](uint32_t p) { return to555(swapRedBlue(p)); });
    },
    [](uint8_t* t, const uint8_t* s, int64_t n) {
        plainRow32To16(t, s, n, [](uint32_t p) { return to565(swapRedBlue(p)); });
    },
    [](uint8_t* t, const uint8_t* s, int64_t n) { plainRow16To32(t, s, n, from555); },
    [](uint8_t* t, const uint8_t* s, int64_t n) {
        plainRow16To32(t, s, n, [](uint16_t v) { return swapRedBlue(from555(v)); });
    },
    [](uint8_t* t, const uint8_t* s, int64_t n) { plainRow16To32(t, s, n, from565); },
    [](uint8_t* t, const uint8_t* s, int64_t n) {
        plainRow16To32(t, s, n, [](uint16_t v) { return swapRedBlue(from565(v)); });
    },
};

#if defined(__SSE2__)
// ---- SSE2: four 32-bit lanes a vector ----
struct PixelRowSSE2Ops {
    typedef uint32_t W __attribute__((vector_size(16)));
    static constexpr int64_t kLanes = 4;
    static W load(const uint8_t* p) {
        W v;
        std::memcpy(&v, p, sizeof v);
        return v;
    }
    static void store(uint8_t* p, W v) { std::memcpy(p, &v, sizeof v); }
    // Each lane's low half, sign-extended so that the saturating pack keeps it exactly.
    static void storeHalves(uint8_t* p, W a, W b) {
        __m128i low = _mm_srai_epi32(_mm_slli_epi32(__m128i(a), 16), 16);
        __m128i high = _mm_srai_epi32(_mm_slli_epi32(__m128i(b), 16), 16);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_packs_epi32(low, high));
    }
    static void loadHalves(const uint8_t* p, W* a, W* b) {
        __m128i words = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        *a = W(_mm_unpacklo_epi16(words, _mm_setzero_si128()));
        *b = W(_mm_unpackhi_epi16(words, _mm_setzero_si128()));
    }
};
using SSE2Form = PixelRowForm<PixelRowSSE2Ops>;
#endif

struct PixelRowForms {
    PixelRowForms() {
        forms[count++] = kPlainPixelRows;
#if defined(__SSE2__)
        forms[count++] = {"sse2",
                          &SSE2Form::swapRedBlue,
                          &SSE2Form::to555,
                          &SSE2Form::to565,
                          &SSE2Form::bgraTo555,
                          &SSE2Form::bgraTo565,
                          &SSE2Form::from555ToRGBA,
                          &SSE2Form::from555ToBGRA,
                          &SSE2Form::from565ToRGBA,
                          &SSE2Form::from565ToBGRA};
#endif
#if defined(__x86_64__)
        __builtin_cpu_init();
        if (__builtin_cpu_supports("avx2")) forms[count++] = npixelRowKernelsAVX2();
#endif
    }
    NPixelRowKernels forms[3];
    int count = 0;
};

const PixelRowForms& pixelRowForms() {
    static const PixelRowForms chosen;
    return chosen;
}

}  // namespace

const NPixelRowKernels* npixelRowKernelForms(int* count) {
    *count = pixelRowForms().count;
    return pixelRowForms().forms;
}

const NPixelRowKernels& npixelRowKernels() {
    static const NPixelRowKernels& widest = pixelRowForms().forms[pixelRowForms().count - 1];
    return widest;
}
