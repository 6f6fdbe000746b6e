#include "platform/mediafoundation/NPCMSampleConversion.h"

#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

int16_t toInt16(float value) {
    float scaled = value * 32768.0f;
    if (!(scaled > -32768.0f)) return -32768;  // NaN too
    if (scaled >= 32767.0f) return 32767;
    return int16_t(lrintf(scaled));
}

#if defined(__SSE2__)
// Eight samples from `plane` as saturated 16-bit values: the upper clamp first (a NaN stays NaN, as
// the minimum answers its second operand when one is NaN), then the conversion, which gives the lowest
// 32-bit value for NaN and anything below it, and the saturating pack.
inline __m128i eightSamples(const float* plane) {
    const __m128 scale = _mm_set1_ps(32768.0f), highest = _mm_set1_ps(32767.0f);
    const __m128 low = _mm_min_ps(highest, _mm_mul_ps(_mm_loadu_ps(plane), scale));
    const __m128 high = _mm_min_ps(highest, _mm_mul_ps(_mm_loadu_ps(plane + 4), scale));
    return _mm_packs_epi32(_mm_cvtps_epi32(low), _mm_cvtps_epi32(high));
}
#endif

}  // namespace

void npcmFloatPlanesToInt16Plain(const float* const* planes, uint32_t channels, uint32_t frames,
                                 int16_t* out) {
    for (uint32_t channel = 0; channel < channels; ++channel) {
        const float* plane = planes[channel];
        int16_t* to = out + channel;
        for (uint32_t frame = 0; frame < frames; ++frame, to += channels) *to = toInt16(plane[frame]);
    }
}

void npcmFloatPlanesToInt16(const float* const* planes, uint32_t channels, uint32_t frames, int16_t* out) {
#if defined(__SSE2__)
    if (channels == 1 || channels == 2) {
        uint32_t done = 0;
        if (channels == 2) {
            for (; done + 8 <= frames; done += 8) {
                const __m128i left = eightSamples(planes[0] + done), right = eightSamples(planes[1] + done);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * done), _mm_unpacklo_epi16(left, right));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * done + 8),
                                 _mm_unpackhi_epi16(left, right));
            }
        } else {
            for (; done + 8 <= frames; done += 8)
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + done), eightSamples(planes[0] + done));
        }
        const float* rest[2] = {planes[0] + done, channels == 2 ? planes[1] + done : nullptr};
        npcmFloatPlanesToInt16Plain(rest, channels, frames - done, out + size_t(done) * channels);
        return;
    }
#endif
    npcmFloatPlanesToInt16Plain(planes, channels, frames, out);
}
