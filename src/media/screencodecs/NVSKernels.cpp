#include "media/screencodecs/NVSKernels.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "media/screencodecs/NVSKernelOps.h"
#include "media/screencodecs/NVSKernelsAVX2.h"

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

}  // namespace

const NVSTransformConstants kNVSTransformConstants = {{NVS_LANES8(kK0), NVS_LANES8(kK1), NVS_LANES8(kK2),
                                                       NVS_LANES8(kK3), NVS_LANES8(kK4), NVS_LANES8(kK5),
                                                       NVS_LANES8(kK6)}};
const NVSColorConstants kNVSColorConstants = {
    {NVS_LANES8(kC0), NVS_LANES8(kC1), NVS_LANES8(kC2), NVS_LANES8(kC3), NVS_LANES8(kC4), NVS_LANES8(kC5)}};
#undef NVS_LANES8

static_assert(sizeof(NVSBlockTriple) % 64 == 0, "block triples are whole groups of four vectors");

void nvsCopyBlockTriple(NVSBlockTriple* to, const NVSBlockTriple* from) {
#if defined(__SSE2__)
    const __m128i* in = reinterpret_cast<const __m128i*>(from);
    __m128i* out = reinterpret_cast<__m128i*>(to);
    for (size_t i = 0; i < sizeof(NVSBlockTriple) / 16; i += 4) {
        const __m128i a = _mm_load_si128(in + i), b = _mm_load_si128(in + i + 1);
        const __m128i c = _mm_load_si128(in + i + 2), d = _mm_load_si128(in + i + 3);
        _mm_store_si128(out + i, a), _mm_store_si128(out + i + 1, b);
        _mm_store_si128(out + i + 2, c), _mm_store_si128(out + i + 3, d);
    }
#else
    *to = *from;
#endif
}

void nvsClearBlockTriple(NVSBlockTriple* blocks) {
#if defined(__SSE2__)
    __m128i* out = reinterpret_cast<__m128i*>(blocks);
    __m128i zero = _mm_setzero_si128();
    __asm__("" : "+x"(zero));  // a register the compiler does not know is 0: the stores stay stores
    for (size_t i = 0; i < sizeof(NVSBlockTriple) / 16; i += 4) {
        _mm_store_si128(out + i, zero), _mm_store_si128(out + i + 1, zero);
        _mm_store_si128(out + i + 2, zero), _mm_store_si128(out + i + 3, zero);
    }
#else
    *blocks = NVSBlockTriple{};
#endif
}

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

namespace {

template <NVSInverseDCTKernel kSingle>
void inverseDCTTriple(const NVSBlock* quantLuminance, const NVSBlock* quantChrominance,
                      const NVSBlockTriple* coefficients, NVSBlockTriple* samples,
                      const NVSTransformConstants* constants) {
    kSingle(quantLuminance, &coefficients->y, &samples->y, constants);
    kSingle(quantChrominance, &coefficients->cb, &samples->cb, constants);
    kSingle(quantChrominance, &coefficients->cr, &samples->cr, constants);
}

struct Forms {
    Forms() {
        forms[count++] = {"plain", &nvsInverseDCTPlain, &inverseDCTTriple<&nvsInverseDCTPlain>,
                          &nvsYCbCrToBGRAPlain, &nvsYCbCrToRGBAPlain};
#if defined(__SSE2__)
        forms[count++] = {"sse2", &nvsInverseDCT, &inverseDCTTriple<&nvsInverseDCT>, &nvsYCbCrToBGRA,
                          &nvsYCbCrToRGBA};
#endif
#if defined(__x86_64__)
        __builtin_cpu_init();
        if (__builtin_cpu_supports("avx2"))
            forms[count++] = {"avx2", &nvsInverseDCT, &nvsInverseDCTTripleAVX2, &nvsYCbCrToBGRAAVX2,
                              &nvsYCbCrToRGBAAVX2};
#endif
    }
    NVSKernels forms[3];
    int count = 0;
};

const Forms& forms() {
    static const Forms chosen;
    return chosen;
}

}  // namespace

const NVSKernels* nvsKernelForms(int* count) {
    *count = forms().count;
    return forms().forms;
}

const NVSKernels& nvsKernels() {
    return forms().forms[forms().count - 1];
}
