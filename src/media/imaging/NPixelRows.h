// Row conversions between the bitmap pixel formats (NPixelFormat.h): the loops under the canvas's
// copies and reads and under texture uploads of BGRA bitmaps. Each runs once per pixel of every screen
// update, so each comes as a plain form (the per-pixel conversions of NPixelFormat.h, one at a time)
// and as explicit vector forms (on x86-64: SSE2, which every such processor has, and AVX2 where the
// processor has it), all giving the plain form's bytes; the tests hold them to it. The forms a
// processor runs are known when first asked for; the npixelRow* calls take the widest.
//
// Every kernel reads `count` pixels from `source` and writes `count` pixels to `target`; neither needs
// any alignment, and the two must not overlap.
#pragma once

#include <cstdint>

using NPixelRowKernel = void (*)(uint8_t* target, const uint8_t* source, int64_t count);

struct NPixelRowKernels {
    const char* name;
    NPixelRowKernel swapRedBlue;  // 32-bit pixels, red and blue exchanged (RGBA <-> BGRA)
    NPixelRowKernel to555;        // canonical (RGBA) 32-bit pixels to 5-5-5 words
    NPixelRowKernel to565;
    NPixelRowKernel bgraTo555;  // BGRA-ordered 32-bit pixels to 5-5-5 words
    NPixelRowKernel bgraTo565;
    NPixelRowKernel from555ToRGBA;  // 16-bit words widened, alpha 255
    NPixelRowKernel from555ToBGRA;
    NPixelRowKernel from565ToRGBA;
    NPixelRowKernel from565ToBGRA;
};

// The forms this processor runs: the plain form first, then the vector forms, the widest last.
const NPixelRowKernels* npixelRowKernelForms(int* count);

// The widest form.
const NPixelRowKernels& npixelRowKernels();

#if defined(__x86_64__)
// The AVX2 form, built in a source of its own for that instruction set (NPixelRowsAVX2.cpp); offered
// only where the processor has AVX2.
NPixelRowKernels npixelRowKernelsAVX2();
#endif

inline void npixelRowSwapRedBlue(uint8_t* target, const uint8_t* source, int64_t count) {
    npixelRowKernels().swapRedBlue(target, source, count);
}
