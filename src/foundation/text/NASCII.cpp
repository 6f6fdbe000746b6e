#include "foundation/text/NASCII.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// ---- the steps in plain C++ ----
struct PlainSteps {
    // Widens `lanes` bytes when every one is ASCII; answers false (writing nothing) otherwise.
    template <int lanes>
    static bool widen(const char* bytes, char16_t* out) {
        unsigned char any = 0;
        for (int k = 0; k < lanes; ++k) any |= static_cast<unsigned char>(bytes[k]);
        if (any >= 0x80) return false;
        for (int k = 0; k < lanes; ++k) out[k] = static_cast<unsigned char>(bytes[k]);
        return true;
    }
    template <int lanes>
    static bool allASCII(const char* bytes) {
        unsigned char any = 0;
        for (int k = 0; k < lanes; ++k) any |= static_cast<unsigned char>(bytes[k]);
        return any < 0x80;
    }
};

#if defined(__SSE2__)
// ---- the same steps in SSE2: the sign bits say which bytes are not ASCII ----
struct SSE2Steps {
    template <int lanes>
    static bool widen(const char* bytes, char16_t* out) {
        static_assert(lanes == 16 || lanes == 8, "16 or 8 bytes a step");
        const __m128i zero = _mm_setzero_si128();
        if constexpr (lanes == 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
            if (_mm_movemask_epi8(v) != 0) return false;
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi8(v, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8), _mm_unpackhi_epi8(v, zero));
        } else {
            const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(bytes));
            if ((_mm_movemask_epi8(v) & 0xFF) != 0) return false;
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi8(v, zero));
        }
        return true;
    }
    template <int lanes>
    static bool allASCII(const char* bytes) {
        static_assert(lanes == 16 || lanes == 8, "16 or 8 bytes a step");
        if constexpr (lanes == 16)
            return _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes))) == 0;
        else
            return (_mm_movemask_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(bytes))) & 0xFF) == 0;
    }
};
using FastSteps = SSE2Steps;
#else
using FastSteps = PlainSteps;
#endif

// Whole steps of 16, one of 8, then byte by byte up to the first byte that is not ASCII.
template <class Steps>
uint64_t widen(const char* bytes, uint64_t count, char16_t* out) {
    uint64_t i = 0;
    while (i + 16 <= count && Steps::template widen<16>(bytes + i, out + i)) i += 16;
    if (i + 8 <= count && Steps::template widen<8>(bytes + i, out + i)) i += 8;
    for (; i < count; ++i) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c >= 0x80) break;
        out[i] = c;
    }
    return i;
}

template <class Steps>
uint64_t prefixLength(const char* bytes, uint64_t count) {
    uint64_t i = 0;
    while (i + 16 <= count && Steps::template allASCII<16>(bytes + i)) i += 16;
    if (i + 8 <= count && Steps::template allASCII<8>(bytes + i)) i += 8;
    while (i < count && static_cast<unsigned char>(bytes[i]) < 0x80) ++i;
    return i;
}

}  // namespace

uint64_t nwidenASCII(const char* bytes, uint64_t count, char16_t* out) {
    return widen<FastSteps>(bytes, count, out);
}

uint64_t nasciiPrefixLength(const char* bytes, uint64_t count) {
    return prefixLength<FastSteps>(bytes, count);
}

uint64_t nwidenASCIIPlain(const char* bytes, uint64_t count, char16_t* out) {
    return widen<PlainSteps>(bytes, count, out);
}

uint64_t nasciiPrefixLengthPlain(const char* bytes, uint64_t count) {
    return prefixLength<PlainSteps>(bytes, count);
}
