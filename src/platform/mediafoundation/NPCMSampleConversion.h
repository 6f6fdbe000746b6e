// Decoded sound from the codec's planar float samples (full scale ±1.0) into interleaved signed 16-bit
// samples, as ffmpeg converts them: each value times 32768, rounded to the nearest (ties to even, the
// processor's default rounding), 32767 at and above 32767, -32768 at and below -32768 and for NaN.
//
// The vector form (SSE2 on x86-64: eight samples a step, stereo and mono interleaved in registers)
// and the plain form give the same values; the tests hold them to it.
#pragma once

#include <cstdint>

// `frames` frames of `channels` planes into `out` (frames × channels values).
void npcmFloatPlanesToInt16(const float* const* planes, uint32_t channels, uint32_t frames, int16_t* out);
void npcmFloatPlanesToInt16Plain(const float* const* planes, uint32_t channels, uint32_t frames,
                                 int16_t* out);
