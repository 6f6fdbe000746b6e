// The PCM converter's inner loops: the down-sampling filter over the held frames of a block, and the
// split of interleaved stereo frames into the filter's two channel lanes.
//
// Each loop comes as a plain form and as vector forms written with the processor's vector instructions
// (on x86-64: SSE2, which every such processor has, and AVX2 where the processor has it, in two shapes:
// "avx2" takes the filter's taps sixteen at a time in 256-bit vectors, "avx2-128" eight at a time in
// 128-bit ones, which is faster only on processors that run 256-bit work as two 128-bit halves). The
// forms a processor runs are known when first asked for; the converter takes the last of them: the
// widest, and of the two AVX2 shapes the one faster on the processor. All
// forms give the same values: the 16-bit filter sums exact integers, the float filter adds the same
// products in the same order in every form (two groups of eight lanes, then the lanes in double), with
// no fused multiply-add, and the splits convert exactly.
#pragma once

#include <cstdint>

// Where the filter's outputs stand: the grid position modulo L of the next output and the frame its
// window starts at, over phase tables of `taps` taps padded with zero taps to `stride` entries (a
// multiple of 16). 16-bit taps are scaled by 2^shift. Each output moves M places on the grid of L per
// input frame: M / L whole frames and M % L places, computed once.
struct NPCMFilterWalk {
    NPCMFilterWalk(int64_t phase_, int64_t next_, int64_t L_, int64_t M_, int64_t taps_, int64_t stride_,
                   int shift_)
        : phase(phase_),
          next(next_),
          L(L_),
          M(M_),
          taps(taps_),
          stride(stride_),
          shift(shift_),
          stepFrames(M_ / L_),
          stepPhase(M_ % L_) {}
    // Without a branch: the phase wraps in a pattern that repeats only every L outputs, which the branch
    // predictor misses often enough to cost more than the arithmetic.
    void advance() {
        phase += stepPhase;
        const int64_t wrap = phase >= L ? 1 : 0;
        phase -= L & -wrap;
        next += stepFrames + wrap;
    }

    int64_t phase, next, L, M, taps, stride;
    int shift;
    int64_t stepFrames, stepPhase;
};

// The outputs whose whole window lies in the `total` frames of each channel lane, interleaved into
// `out`; answers their count and leaves `walk` at the next output. Each lane holds `stride` readable
// frames past `total` (the padded taps read them).
using NPCMFilter16 = int64_t (*)(NPCMFilterWalk& walk, const int16_t* phases, const int16_t* left,
                                 const int16_t* right, int64_t total, int16_t* out);
using NPCMFilterFloat = int64_t (*)(NPCMFilterWalk& walk, const float* phases, const float* left,
                                    const float* right, int64_t total, int32_t* out);
// `count` interleaved stereo frames into two lanes (32-bit samples become floats).
using NPCMSplit16 = void (*)(const int16_t* frames, int64_t count, int16_t* left, int16_t* right);
using NPCMSplit32 = void (*)(const int32_t* frames, int64_t count, float* left, float* right);

struct NPCMKernels {
    const char* name;
    NPCMFilter16 filter16;
    NPCMFilterFloat filterFloat;
    NPCMSplit16 split16;
    NPCMSplit32 split32;
};

// The forms this processor runs: the plain form first, then the vector forms, the one the converter
// takes last.
const NPCMKernels* npcmKernelForms(int* count);
// The widest form this processor runs.
const NPCMKernels& npcmKernels();
