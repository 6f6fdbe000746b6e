// The pixel kernels of decoded video: two rows of a planar 4:2:0 picture, which share one chroma row,
// into 32-bit RGB pixels, with one of two matrices:
// - the video-range integer matrix of the raw video converter (NRawVideoConverter.h): a channel is
//   clamp(s >> 8, 0, 255) of s = (Y - 16) * 256 plus its chroma term (red 292 (V - 128), green
//   -100 (U - 128) - 148 (V - 128), blue 519 (U - 128)). Since (Y - 16) * 256 is a whole multiple of 256,
//   that is (Y - 16) + (term >> 8);
// - BT.601 limited range, as decoders deliver pictures and the views' video effects show them: the
//   luma term about (Y - 16) * 298 / 256 and the chroma terms (red 409 (V - 128), green -100 (U - 128)
//   - 208 (V - 128), blue 516 (U - 128)) / 256, each rounded to a whole step, summed and clamped the same
//   way: within 1.25 steps of the exact matrix, black and white exactly (NVideoKernels.cpp has the
//   integer form).
// Either way the kernels work on 16-bit lanes.
//
// The kernels (and the 2VUY packing and the chroma split below) come as a plain form and as vector forms (on
// x86-64: SSE2, which every such processor has, sixteen pixels a step, and AVX2 where the processor has it,
// thirty-two), all giving the same pixels; the tests hold them to it. The forms a processor runs are known
// when first asked for; the callers take the widest. An odd width's last pixel takes the chroma sample after
// the last pair, as everywhere in the converter.
#pragma once

#include <cstdint>

// `width` pixels of luma rows y0 and y1 (y1 may be null: a picture's last row of an odd height) with the
// chroma rows u and v ((width + 1) / 2 samples) into out0 and out1 (null when y1 is), bytes B, G, R, A
// or R, G, B, A, the fourth byte `alpha`.
using NVideoRowPairKernel = void (*)(const uint8_t* y0, const uint8_t* y1, const uint8_t* u, const uint8_t* v,
                                     int32_t width, uint8_t alpha, uint32_t* out0, uint32_t* out1);

// One row of a planar 4:2:0 picture packed as 2VUY words (bytes U, Y0, V, Y1 in memory): `width` luma
// samples and (width + 1) / 2 chroma samples into (width + 1) / 2 words; an odd width's last word
// repeats its luma sample.
using NVideoPackRowKernel = void (*)(const uint8_t* y, const uint8_t* u, const uint8_t* v, int32_t width,
                                     uint32_t* out);
// One row of interleaved chroma (U, V, U, V ...) split into `pairs` U and `pairs` V samples.
using NVideoSplitRowKernel = void (*)(const uint8_t* interleaved, int32_t pairs, uint8_t* u, uint8_t* v);

struct NVideoKernels {
    const char* name;
    NVideoRowPairKernel toBGRA;  // the converter's matrix
    NVideoRowPairKernel toRGBA;
    NVideoRowPairKernel bt601ToBGRA;  // BT.601 limited range
    NVideoPackRowKernel to2VUY;
    NVideoSplitRowKernel splitChroma;
};

// The forms this processor runs: the plain form first, then the vector forms, the widest last.
const NVideoKernels* nvideoKernelForms(int* count);

// The widest form's kernels.
void nvideoRowPairToBGRA(const uint8_t* y0, const uint8_t* y1, const uint8_t* u, const uint8_t* v,
                         int32_t width, uint8_t alpha, uint32_t* out0, uint32_t* out1);
void nvideoRowPairToRGBA(const uint8_t* y0, const uint8_t* y1, const uint8_t* u, const uint8_t* v,
                         int32_t width, uint8_t alpha, uint32_t* out0, uint32_t* out1);
void nvideoRowPairBT601ToBGRA(const uint8_t* y0, const uint8_t* y1, const uint8_t* u, const uint8_t* v,
                              int32_t width, uint8_t alpha, uint32_t* out0, uint32_t* out1);
void nvideoRowTo2VUY(const uint8_t* y, const uint8_t* u, const uint8_t* v, int32_t width, uint32_t* out);
void nvideoSplitChromaRow(const uint8_t* interleaved, int32_t pairs, uint8_t* u, uint8_t* v);
