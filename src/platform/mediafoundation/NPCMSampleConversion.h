// Decoded sound from the codec's planar float samples (full scale ±1.0) into interleaved signed 16-bit
// samples, as ffmpeg converts them: each value times 32768, rounded to the nearest (ties to even, the
// processor's default rounding), 32767 at and above 32767, -32768 at and below -32768 and for NaN.
//
// The conversion comes as a plain form and as vector forms (on x86-64: SSE2, which every such
// processor has, eight frames a step, and AVX2 where the processor has it, sixteen; mono and stereo are
// interleaved in registers, other channel counts go the plain way). All give the same values; the tests
// hold them to it. The forms a processor runs are known when first asked for.
#pragma once

#include <cstdint>

using NPCMFloatPlanesToInt16 = void (*)(const float* const* planes, uint32_t channels, uint32_t frames,
                                        int16_t* out);

struct NPCMConversionForm {
    const char* name;
    NPCMFloatPlanesToInt16 convert;
};

// The forms this processor runs: the plain form first, the widest last.
const NPCMConversionForm* npcmConversionForms(int* count);

// `frames` frames of `channels` planes into `out` (frames × channels values), in the widest form.
void npcmFloatPlanesToInt16(const float* const* planes, uint32_t channels, uint32_t frames, int16_t* out);
