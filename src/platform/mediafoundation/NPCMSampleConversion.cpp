#include "platform/mediafoundation/NPCMSampleConversion.h"

#include <cmath>

#if defined(__x86_64__)
#include <immintrin.h>
#define NPCM_AVX2 __attribute__((target("avx2")))
#endif

namespace {

int16_t toInt16(float value) {
    float scaled = value * 32768.0f;
    if (!(scaled > -32768.0f)) return -32768;  // NaN too
    if (scaled >= 32767.0f) return 32767;
    return int16_t(lrintf(scaled));
}

void convertPlain(const float* const* planes, uint32_t channels, uint32_t frames, int16_t* out) {
    for (uint32_t channel = 0; channel < channels; ++channel) {
        const float* plane = planes[channel];
        int16_t* to = out + channel;
        for (uint32_t frame = 0; frame < frames; ++frame, to += channels) *to = toInt16(plane[frame]);
    }
}

// The frames from `done` on, the plain way (mono or stereo).
void convertRest(const float* const* planes, uint32_t channels, uint32_t done, uint32_t frames,
                 int16_t* out) {
    const float* rest[2] = {planes[0] + done, channels == 2 ? planes[1] + done : nullptr};
    convertPlain(rest, channels, frames - done, out + size_t(done) * channels);
}

#if defined(__x86_64__)
// Eight samples from `plane` as saturated 16-bit values: the upper clamp first (a NaN stays NaN, as
// the minimum answers its second operand when one is NaN), then the conversion, which gives the lowest
// 32-bit value for NaN and anything below it, and the saturating pack.
inline __m128i eightSamples(const float* plane) {
    const __m128 scale = _mm_set1_ps(32768.0f), highest = _mm_set1_ps(32767.0f);
    const __m128 low = _mm_min_ps(highest, _mm_mul_ps(_mm_loadu_ps(plane), scale));
    const __m128 high = _mm_min_ps(highest, _mm_mul_ps(_mm_loadu_ps(plane + 4), scale));
    return _mm_packs_epi32(_mm_cvtps_epi32(low), _mm_cvtps_epi32(high));
}

void convertSSE2(const float* const* planes, uint32_t channels, uint32_t frames, int16_t* out) {
    if (channels != 1 && channels != 2) return convertPlain(planes, channels, frames, out);
    uint32_t done = 0;
    if (channels == 2) {
        for (; done + 8 <= frames; done += 8) {
            const __m128i left = eightSamples(planes[0] + done), right = eightSamples(planes[1] + done);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * done), _mm_unpacklo_epi16(left, right));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * done + 8), _mm_unpackhi_epi16(left, right));
        }
    } else {
        for (; done + 8 <= frames; done += 8)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + done), eightSamples(planes[0] + done));
    }
    convertRest(planes, channels, done, frames, out);
}

// Sixteen samples, as eightSamples does it; the pack works within each half, so the quarters are put
// back in order after it.
NPCM_AVX2 inline __m256i sixteenSamples(const float* plane) {
    const __m256 scale = _mm256_set1_ps(32768.0f), highest = _mm256_set1_ps(32767.0f);
    const __m256 low = _mm256_min_ps(highest, _mm256_mul_ps(_mm256_loadu_ps(plane), scale));
    const __m256 high = _mm256_min_ps(highest, _mm256_mul_ps(_mm256_loadu_ps(plane + 8), scale));
    return _mm256_permute4x64_epi64(_mm256_packs_epi32(_mm256_cvtps_epi32(low), _mm256_cvtps_epi32(high)),
                                    0xD8);
}

NPCM_AVX2 void convertAVX2(const float* const* planes, uint32_t channels, uint32_t frames, int16_t* out) {
    if (channels != 1 && channels != 2) return convertPlain(planes, channels, frames, out);
    uint32_t done = 0;
    if (channels == 2) {
        for (; done + 16 <= frames; done += 16) {
            const __m256i left = sixteenSamples(planes[0] + done), right = sixteenSamples(planes[1] + done);
            const __m256i low = _mm256_unpacklo_epi16(left, right);   // frames 0-3 and 8-11
            const __m256i high = _mm256_unpackhi_epi16(left, right);  // frames 4-7 and 12-15
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 2 * done),
                                _mm256_permute2x128_si256(low, high, 0x20));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 2 * done + 16),
                                _mm256_permute2x128_si256(low, high, 0x31));
        }
    } else {
        for (; done + 16 <= frames; done += 16)
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + done), sixteenSamples(planes[0] + done));
    }
    convertRest(planes, channels, done, frames, out);
}
#endif

struct Forms {
    Forms() {
        forms[count++] = {"plain", &convertPlain};
#if defined(__x86_64__)
        forms[count++] = {"sse2", &convertSSE2};
        __builtin_cpu_init();
        if (__builtin_cpu_supports("avx2")) forms[count++] = {"avx2", &convertAVX2};
#endif
    }
    NPCMConversionForm forms[3];
    int count = 0;
};

const Forms& forms() {
    static const Forms chosen;
    return chosen;
}

}  // namespace

const NPCMConversionForm* npcmConversionForms(int* count) {
    *count = forms().count;
    return forms().forms;
}

void npcmFloatPlanesToInt16(const float* const* planes, uint32_t channels, uint32_t frames, int16_t* out) {
    static const NPCMFloatPlanesToInt16 widest = forms().forms[forms().count - 1].convert;
    widest(planes, channels, frames, out);
}
