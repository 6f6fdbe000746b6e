#include "media/audio/NPCMKernels.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#if defined(__x86_64__)
#include <immintrin.h>
#define NPCM_X86 1
#define NPCM_AVX2 __attribute__((target("avx2")))
#define NPCM_AVX512 __attribute__((target("avx2,avx512f,avx512bw,avx512vnni")))
#else
#define NPCM_X86 0
#endif

namespace {

constexpr int64_t kFloatLanes = 8;
constexpr int64_t kFloatGroup = 2 * kFloatLanes;  // the float sums run two groups of eight lanes

int16_t saturate16(int64_t value) {
    return static_cast<int16_t>(
        std::clamp<int64_t>(value, std::numeric_limits<int16_t>::min(), std::numeric_limits<int16_t>::max()));
}

// floor(value), clamped to 32 bits.
int32_t clamp32(double value) {
    const double floored = std::floor(value);
    if (floored < static_cast<double>(std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    if (floored > static_cast<double>(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(floored);
}

// ---- plain forms ----

int64_t filter16Plain(NPCMFilterWalk& walk, const int16_t* phases, const int16_t* left, const int16_t* right,
                      int64_t total, int16_t* out) {
    int64_t count = 0;
    const int64_t half = int64_t{1} << (walk.shift - 1);
    for (; walk.next + walk.taps <= total; ++count, walk.advance()) {
        const int16_t* taps = phases + walk.phase * walk.stride;
        const int16_t* l = left + walk.next;
        const int16_t* r = right + walk.next;
        int32_t sumLeft = 0, sumRight = 0;
        for (int64_t k = 0; k < walk.stride; ++k) {
            sumLeft += taps[k] * l[k];
            sumRight += taps[k] * r[k];
        }
        out[2 * count] = saturate16((sumLeft + half) >> walk.shift);
        out[2 * count + 1] = saturate16((sumRight + half) >> walk.shift);
    }
    return count;
}

int64_t filterFloatPlain(NPCMFilterWalk& walk, const float* phases, const float* left, const float* right,
                         int64_t total, int32_t* out) {
    int64_t count = 0;
    for (; walk.next + walk.taps <= total; ++count, walk.advance()) {
        const float* taps = phases + walk.phase * walk.stride;
        const float* l = left + walk.next;
        const float* r = right + walk.next;
        float accLeft[kFloatGroup] = {}, accRight[kFloatGroup] = {};
        for (int64_t k = 0; k < walk.stride; k += kFloatGroup)
            for (int64_t j = 0; j < kFloatGroup; ++j) {
                accLeft[j] += taps[k + j] * l[k + j];
                accRight[j] += taps[k + j] * r[k + j];
            }
        double sumLeft = 0.0, sumRight = 0.0;
        for (int64_t j = 0; j < kFloatLanes; ++j) {
            sumLeft += accLeft[j] + accLeft[j + kFloatLanes];
            sumRight += accRight[j] + accRight[j + kFloatLanes];
        }
        out[2 * count] = clamp32(sumLeft + 0.5);
        out[2 * count + 1] = clamp32(sumRight + 0.5);
    }
    return count;
}

void split16Plain(const int16_t* frames, int64_t count, int16_t* left, int16_t* right) {
    for (int64_t f = 0; f < count; ++f) left[f] = frames[2 * f], right[f] = frames[2 * f + 1];
}

void split32Plain(const int32_t* frames, int64_t count, float* left, float* right) {
    for (int64_t f = 0; f < count; ++f)
        left[f] = static_cast<float>(frames[2 * f]), right[f] = static_cast<float>(frames[2 * f + 1]);
}

// ---- the float filter over eight-lane vectors (the compiler's vector type: one AVX register, or two
// SSE registers) ----

typedef float FloatLanes __attribute__((vector_size(32), aligned(4)));  // 8 floats, any alignment

inline __attribute__((always_inline)) int64_t filterFloatLanes(NPCMFilterWalk& walk, const float* phases,
                                                               const float* left, const float* right,
                                                               int64_t total, int32_t* out) {
    int64_t count = 0;
    for (; walk.next + walk.taps <= total; ++count, walk.advance()) {
        const float* taps = phases + walk.phase * walk.stride;
        const float* l = left + walk.next;
        const float* r = right + walk.next;
        FloatLanes left0 = {}, left1 = {}, right0 = {}, right1 = {};
        for (int64_t k = 0; k < walk.stride; k += kFloatGroup) {
            FloatLanes taps0, taps1, l0, l1, r0, r1;
            std::memcpy(&taps0, taps + k, sizeof taps0);
            std::memcpy(&taps1, taps + k + kFloatLanes, sizeof taps1);
            std::memcpy(&l0, l + k, sizeof l0);
            std::memcpy(&l1, l + k + kFloatLanes, sizeof l1);
            std::memcpy(&r0, r + k, sizeof r0);
            std::memcpy(&r1, r + k + kFloatLanes, sizeof r1);
            left0 += taps0 * l0, left1 += taps1 * l1;
            right0 += taps0 * r0, right1 += taps1 * r1;
        }
        const FloatLanes leftSum = left0 + left1, rightSum = right0 + right1;
        double sumLeft = 0.0, sumRight = 0.0;
        for (int64_t j = 0; j < kFloatLanes; ++j) sumLeft += leftSum[j], sumRight += rightSum[j];
        out[2 * count] = clamp32(sumLeft + 0.5);
        out[2 * count + 1] = clamp32(sumRight + 0.5);
    }
    return count;
}

#if NPCM_X86

// ---- SSE2: eight 16-bit products per multiply-add ----

// The rounded, shifted and saturated sums of two channels (lanes of 32-bit partial sums) into one
// stereo frame.
inline void storeFrameSSE2(__m128i sumLeft, __m128i sumRight, __m128i half, __m128i shift, int16_t* out) {
    __m128i sums =
        _mm_add_epi32(_mm_unpacklo_epi32(sumLeft, sumRight), _mm_unpackhi_epi32(sumLeft, sumRight));
    sums = _mm_add_epi32(sums, _mm_unpackhi_epi64(sums, sums));  // left, right in lanes 0 and 1
    sums = _mm_sra_epi32(_mm_add_epi32(sums, half), shift);
    const int32_t frame = _mm_cvtsi128_si32(_mm_packs_epi32(sums, sums));
    std::memcpy(out, &frame, sizeof frame);
}

int64_t filter16SSE2(NPCMFilterWalk& walk, const int16_t* phases, const int16_t* left, const int16_t* right,
                     int64_t total, int16_t* out) {
    int64_t count = 0;
    const __m128i half = _mm_set1_epi32(1 << (walk.shift - 1));
    const __m128i shift = _mm_cvtsi32_si128(walk.shift);
    for (; walk.next + walk.taps <= total; ++count, walk.advance()) {
        const int16_t* taps = phases + walk.phase * walk.stride;
        const int16_t* l = left + walk.next;
        const int16_t* r = right + walk.next;
        __m128i sumLeft = _mm_setzero_si128(), sumRight = _mm_setzero_si128();
        for (int64_t k = 0; k < walk.stride; k += 8) {
            const __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(taps + k));
            sumLeft = _mm_add_epi32(
                sumLeft, _mm_madd_epi16(t, _mm_loadu_si128(reinterpret_cast<const __m128i*>(l + k))));
            sumRight = _mm_add_epi32(
                sumRight, _mm_madd_epi16(t, _mm_loadu_si128(reinterpret_cast<const __m128i*>(r + k))));
        }
        storeFrameSSE2(sumLeft, sumRight, half, shift, out + 2 * count);
    }
    return count;
}

int64_t filterFloatSSE2(NPCMFilterWalk& walk, const float* phases, const float* left, const float* right,
                        int64_t total, int32_t* out) {
    return filterFloatLanes(walk, phases, left, right, total, out);
}

void split16SSE2(const int16_t* frames, int64_t count, int16_t* left, int16_t* right) {
    int64_t f = 0;
    for (; f + 8 <= count; f += 8) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(frames + 2 * f));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(frames + 2 * f + 8));
        const __m128i leftA = _mm_srai_epi32(_mm_slli_epi32(a, 16), 16),
                      leftB = _mm_srai_epi32(_mm_slli_epi32(b, 16), 16);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(left + f), _mm_packs_epi32(leftA, leftB));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(right + f),
                         _mm_packs_epi32(_mm_srai_epi32(a, 16), _mm_srai_epi32(b, 16)));
    }
    split16Plain(frames + 2 * f, count - f, left + f, right + f);
}

void split32SSE2(const int32_t* frames, int64_t count, float* left, float* right) {
    int64_t f = 0;
    for (; f + 4 <= count; f += 4) {
        const __m128 a = _mm_cvtepi32_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(frames + 2 * f)));
        const __m128 b =
            _mm_cvtepi32_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(frames + 2 * f + 4)));
        _mm_storeu_ps(left + f, _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
        _mm_storeu_ps(right + f, _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
    }
    split32Plain(frames + 2 * f, count - f, left + f, right + f);
}

// ---- AVX2: sixteen 16-bit products per multiply-add ----

NPCM_AVX2 inline __m256i load(const int16_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

NPCM_AVX2 inline __m128i load128(const int16_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// The four sums (left and right of outputs A and B, lanes of 32-bit partial sums) rounded, shifted and
// saturated into two stereo frames.
NPCM_AVX2 inline void storeFramesAVX2(__m256i leftA, __m256i rightA, __m256i leftB, __m256i rightB,
                                      __m128i half, __m128i shift, int16_t* out) {
    // Pairwise sums down to one lane each: left A, right A, left B, right B.
    const __m256i sums =
        _mm256_hadd_epi32(_mm256_hadd_epi32(leftA, rightA), _mm256_hadd_epi32(leftB, rightB));
    __m128i frames = _mm_add_epi32(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
    frames = _mm_sra_epi32(_mm_add_epi32(frames, half), shift);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packs_epi32(frames, frames));
}

// The two vector widths of the same-phase groups: 8 taps a step in 128-bit vectors, or 16 in 256-bit
// ones; the 16-bit products summed in 32-bit lanes, and the lanes of the left and right sums of two
// outputs added down to [left 0, right 0, left 1, right 1].
struct NPCMLanes128 {
    using Vector = __m128i;
    static constexpr int64_t kTaps = 8;
    NPCM_AVX2 static Vector zero() { return _mm_setzero_si128(); }
    NPCM_AVX2 static Vector at(const int16_t* p) { return load128(p); }
    NPCM_AVX2 static Vector addProducts(Vector sum, Vector taps, Vector frames) {
        return _mm_add_epi32(sum, _mm_madd_epi16(taps, frames));
    }
    // Lanes paired by unpacking and added (cheaper here than the horizontal adds).
    NPCM_AVX2 static __m128i totals(Vector left0, Vector right0, Vector left1, Vector right1) {
        const __m128i first =
            _mm_add_epi32(_mm_unpacklo_epi32(left0, right0), _mm_unpackhi_epi32(left0, right0));
        const __m128i second =
            _mm_add_epi32(_mm_unpacklo_epi32(left1, right1), _mm_unpackhi_epi32(left1, right1));
        return _mm_add_epi32(_mm_unpacklo_epi64(first, second), _mm_unpackhi_epi64(first, second));
    }
};

struct NPCMLanes256 {
    using Vector = __m256i;
    static constexpr int64_t kTaps = 16;
    NPCM_AVX2 static Vector zero() { return _mm256_setzero_si256(); }
    NPCM_AVX2 static Vector at(const int16_t* p) { return load(p); }
    NPCM_AVX2 static Vector addProducts(Vector sum, Vector taps, Vector frames) {
        return _mm256_add_epi32(sum, _mm256_madd_epi16(taps, frames));
    }
    // Pairwise sums per half, then the halves added.
    NPCM_AVX2 static __m128i totals(Vector left0, Vector right0, Vector left1, Vector right1) {
        const __m256i sums =
            _mm256_hadd_epi32(_mm256_hadd_epi32(left0, right0), _mm256_hadd_epi32(left1, right1));
        return _mm_add_epi32(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
    }
};

// Up to three outputs of one phase (outputs i, i + L, i + 2L: their windows `apart` frames apart), both
// channels: each tap load serves six multiply-adds. `steps` steps of Lanes::kTaps taps: in 256-bit
// vectors a 135-tap window costs 9 steps; in 128-bit ones 17 (not the 18 of its padded table), the
// faster shape on processors that run 256-bit work as two 128-bit halves, where a 256-bit load off a
// 32-byte boundary costs one and a half cycles and a 128-bit one half a cycle.
template <int Count, class Lanes>
NPCM_AVX2 inline void samePhaseOutputs(const int16_t* taps, int64_t steps, const int16_t* left,
                                       const int16_t* right, int64_t apart, __m128i half, __m128i shift,
                                       int16_t* out, int64_t outApart) {
    using Vector = typename Lanes::Vector;
    const int16_t *l0 = left, *l1 = l0 + apart, *l2 = l1 + apart;
    const int16_t *r0 = right, *r1 = r0 + apart, *r2 = r1 + apart;
    Vector left0 = Lanes::zero(), right0 = left0, left1 = left0, right1 = left0, left2 = left0,
           right2 = left0;
    for (int64_t k = 0; k < Lanes::kTaps * steps; k += Lanes::kTaps) {
        const Vector t = Lanes::at(taps + k);
        left0 = Lanes::addProducts(left0, t, Lanes::at(l0 + k));
        right0 = Lanes::addProducts(right0, t, Lanes::at(r0 + k));
        if constexpr (Count >= 2) {
            left1 = Lanes::addProducts(left1, t, Lanes::at(l1 + k));
            right1 = Lanes::addProducts(right1, t, Lanes::at(r1 + k));
        }
        if constexpr (Count >= 3) {
            left2 = Lanes::addProducts(left2, t, Lanes::at(l2 + k));
            right2 = Lanes::addProducts(right2, t, Lanes::at(r2 + k));
        }
    }
    // Rounded, shifted and saturated into the stereo frames of outputs 0, 1, 2 (and 2 again).
    const __m128i first =
        _mm_sra_epi32(_mm_add_epi32(Lanes::totals(left0, right0, left1, right1), half), shift);
    __m128i third = first;
    if constexpr (Count >= 3)
        third = _mm_sra_epi32(_mm_add_epi32(Lanes::totals(left2, right2, left2, right2), half), shift);
    alignas(16) int16_t frames[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(frames), _mm_packs_epi32(first, third));
    std::memcpy(out, frames, 4);
    if constexpr (Count >= 2) std::memcpy(out + 2 * outApart, frames + 2, 4);
    if constexpr (Count >= 3) std::memcpy(out + 4 * outApart, frames + 4, 4);
}

// Any phase pattern, phase by phase: output i and output i + L use the same table with windows M frames
// apart, so a 20 ms block's six or so outputs of each phase go through in two passes of three, each tap
// loaded once for all of them (the phase tables are read once a block instead of once an output).
template <class Lanes>
NPCM_AVX2 int64_t filter16SamePhaseAVX2(NPCMFilterWalk& walk, const int16_t* phases, const int16_t* left,
                                        const int16_t* right, int64_t total, int16_t* out) {
    if (walk.next + walk.taps > total) return 0;
    const __m128i half = _mm_set1_epi32(1 << (walk.shift - 1));
    const __m128i shift = _mm_cvtsi32_si128(walk.shift);
    const int64_t steps = (walk.taps + Lanes::kTaps - 1) / Lanes::kTaps;
    // Output i lies at grid place start + i * M, and fits while its window's first frame, that place
    // divided by L, is at most total - taps.
    const int64_t start = walk.next * walk.L + walk.phase;
    const int64_t count = ((total - walk.taps + 1) * walk.L - start + walk.M - 1) / walk.M;
    NPCMFilterWalk at = walk;
    for (int64_t i = 0; i < std::min(count, walk.L); ++i, at.advance()) {
        const int16_t* taps = phases + at.phase * walk.stride;
        int64_t j = i, first = at.next;
        for (; j + 2 * walk.L < count; j += 3 * walk.L, first += 3 * walk.M)
            samePhaseOutputs<3, Lanes>(taps, steps, left + first, right + first, walk.M, half, shift,
                                       out + 2 * j, walk.L);
        if (j + walk.L < count)
            samePhaseOutputs<2, Lanes>(taps, steps, left + first, right + first, walk.M, half, shift,
                                       out + 2 * j, walk.L);
        else if (j < count)
            samePhaseOutputs<1, Lanes>(taps, steps, left + first, right + first, walk.M, half, shift,
                                       out + 2 * j, walk.L);
    }
    const int64_t end = start + count * walk.M;
    walk.phase = end % walk.L;
    walk.next = end / walk.L;
    return count;
}

// Eight outputs' sums of both channels rounded, shifted, saturated and interleaved into stereo frames.
NPCM_AVX2 inline void storeEightFramesAVX2(__m256i sumLeft, __m256i sumRight, __m256i half, __m128i shift,
                                           int16_t* out) {
    sumLeft = _mm256_sra_epi32(_mm256_add_epi32(sumLeft, half), shift);
    sumRight = _mm256_sra_epi32(_mm256_add_epi32(sumRight, half), shift);
    // Per 128-bit half: frames 0, 1 | 2, 3 (and 4, 5 | 6, 7 above), packed in order.
    const __m256i frames = _mm256_packs_epi32(_mm256_unpacklo_epi32(sumLeft, sumRight),
                                              _mm256_unpackhi_epi32(sumLeft, sumRight));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), frames);
}

// One phase, two frames a step (96000 -> 48000): for taps k, k + 1 the frame pairs of consecutive
// outputs are consecutive 32-bit words of a lane, so one load against the broadcast tap pair gives eight
// outputs' products with no horizontal sum. Sixteen outputs at a time (the broadcast serves four
// products), then eight; the outputs after the last whole eight are left to the caller. Every load lies
// within the window of an output of the group, so nothing past `total` is read.
NPCM_AVX2 int64_t filter16HalvingAVX2(NPCMFilterWalk& walk, const int16_t* phases, const int16_t* left,
                                      const int16_t* right, int64_t total, int16_t* out) {
    const __m256i half = _mm256_set1_epi32(1 << (walk.shift - 1));
    const __m128i shift = _mm_cvtsi32_si128(walk.shift);
    const int64_t pairs = (walk.taps + 1) / 2;  // an odd last tap pairs with a zero pad tap
    int64_t count = 0;
    for (; walk.next + 30 + walk.taps <= total; walk.next += 32, count += 16) {
        const int16_t* l = left + walk.next;
        const int16_t* r = right + walk.next;
        __m256i left0 = _mm256_setzero_si256(), left1 = left0, right0 = left0, right1 = left0;
        for (int64_t j = 0; j < pairs; ++j) {
            int32_t pair;
            std::memcpy(&pair, phases + 2 * j, sizeof pair);
            const __m256i taps = _mm256_set1_epi32(pair);
            left0 = _mm256_add_epi32(left0, _mm256_madd_epi16(taps, load(l + 2 * j)));
            left1 = _mm256_add_epi32(left1, _mm256_madd_epi16(taps, load(l + 2 * j + 16)));
            right0 = _mm256_add_epi32(right0, _mm256_madd_epi16(taps, load(r + 2 * j)));
            right1 = _mm256_add_epi32(right1, _mm256_madd_epi16(taps, load(r + 2 * j + 16)));
        }
        storeEightFramesAVX2(left0, right0, half, shift, out + 2 * count);
        storeEightFramesAVX2(left1, right1, half, shift, out + 2 * count + 16);
    }
    if (walk.next + 14 + walk.taps <= total) {
        const int16_t* l = left + walk.next;
        const int16_t* r = right + walk.next;
        __m256i sumLeft = _mm256_setzero_si256(), sumRight = sumLeft;
        for (int64_t j = 0; j < pairs; ++j) {
            int32_t pair;
            std::memcpy(&pair, phases + 2 * j, sizeof pair);
            const __m256i taps = _mm256_set1_epi32(pair);
            sumLeft = _mm256_add_epi32(sumLeft, _mm256_madd_epi16(taps, load(l + 2 * j)));
            sumRight = _mm256_add_epi32(sumRight, _mm256_madd_epi16(taps, load(r + 2 * j)));
        }
        storeEightFramesAVX2(sumLeft, sumRight, half, shift, out + 2 * count);
        walk.next += 16;
        count += 8;
    }
    return count;
}

template <class Lanes>
NPCM_AVX2 int64_t filter16AVX2(NPCMFilterWalk& walk, const int16_t* phases, const int16_t* left,
                               const int16_t* right, int64_t total, int16_t* out) {
    int64_t count = 0;
    if (walk.L == 1 && walk.M == 2) count = filter16HalvingAVX2(walk, phases, left, right, total, out);
    return count + filter16SamePhaseAVX2<Lanes>(walk, phases, left, right, total, out + 2 * count);
}

// ---- AVX-512 with VNNI: thirty-two 16-bit products added into the sums per instruction, four outputs
// at a time (the sums of one output depend on each other; four outputs keep the unit busy). The
// stride is a multiple of 16: the last step of an odd number of 16-tap groups reads only the lower
// half (masked loads, so nothing past the tables or lanes is read). ----

NPCM_AVX512 inline __m256i fold(__m512i v) {
    return _mm256_add_epi32(_mm512_maskz_extracti64x4_epi64(0xFF, v, 0),
                            _mm512_maskz_extracti64x4_epi64(0xFF, v, 1));
}

NPCM_AVX512 int64_t filter16AVX512(NPCMFilterWalk& walk, const int16_t* phases, const int16_t* left,
                                   const int16_t* right, int64_t total, int16_t* out) {
    constexpr int kGroup = 4;
    int64_t count = 0;
    const __m128i half = _mm_set1_epi32(1 << (walk.shift - 1));
    const __m128i shift = _mm_cvtsi32_si128(walk.shift);
    const int64_t whole = walk.stride / 32 * 32;
    const __mmask32 lower = walk.stride > whole ? 0xFFFFu : 0u;
    while (walk.next + walk.taps <= total) {
        // The outputs of this group (at least one): their taps and windows; missing ones repeat the first.
        const int16_t *t[kGroup], *l[kGroup], *r[kGroup];
        int n = 0;
        for (; n < kGroup && walk.next + walk.taps <= total; ++n, walk.advance()) {
            t[n] = phases + walk.phase * walk.stride;
            l[n] = left + walk.next;
            r[n] = right + walk.next;
        }
        for (int i = n; i < kGroup; ++i) t[i] = t[0], l[i] = l[0], r[i] = r[0];
        __m512i l0 = _mm512_setzero_si512(), r0 = l0, l1 = l0, r1 = l0, l2 = l0, r2 = l0, l3 = l0, r3 = l0;
        for (int64_t k = 0; k < whole; k += 32) {
            const __m512i t0 = _mm512_loadu_si512(t[0] + k), t1 = _mm512_loadu_si512(t[1] + k);
            const __m512i t2 = _mm512_loadu_si512(t[2] + k), t3 = _mm512_loadu_si512(t[3] + k);
            l0 = _mm512_dpwssd_epi32(l0, t0, _mm512_loadu_si512(l[0] + k));
            r0 = _mm512_dpwssd_epi32(r0, t0, _mm512_loadu_si512(r[0] + k));
            l1 = _mm512_dpwssd_epi32(l1, t1, _mm512_loadu_si512(l[1] + k));
            r1 = _mm512_dpwssd_epi32(r1, t1, _mm512_loadu_si512(r[1] + k));
            l2 = _mm512_dpwssd_epi32(l2, t2, _mm512_loadu_si512(l[2] + k));
            r2 = _mm512_dpwssd_epi32(r2, t2, _mm512_loadu_si512(r[2] + k));
            l3 = _mm512_dpwssd_epi32(l3, t3, _mm512_loadu_si512(l[3] + k));
            r3 = _mm512_dpwssd_epi32(r3, t3, _mm512_loadu_si512(r[3] + k));
        }
        if (lower) {
            const __m512i t0 = _mm512_maskz_loadu_epi16(lower, t[0] + whole);
            const __m512i t1 = _mm512_maskz_loadu_epi16(lower, t[1] + whole);
            const __m512i t2 = _mm512_maskz_loadu_epi16(lower, t[2] + whole);
            const __m512i t3 = _mm512_maskz_loadu_epi16(lower, t[3] + whole);
            l0 = _mm512_dpwssd_epi32(l0, t0, _mm512_maskz_loadu_epi16(lower, l[0] + whole));
            r0 = _mm512_dpwssd_epi32(r0, t0, _mm512_maskz_loadu_epi16(lower, r[0] + whole));
            l1 = _mm512_dpwssd_epi32(l1, t1, _mm512_maskz_loadu_epi16(lower, l[1] + whole));
            r1 = _mm512_dpwssd_epi32(r1, t1, _mm512_maskz_loadu_epi16(lower, r[1] + whole));
            l2 = _mm512_dpwssd_epi32(l2, t2, _mm512_maskz_loadu_epi16(lower, l[2] + whole));
            r2 = _mm512_dpwssd_epi32(r2, t2, _mm512_maskz_loadu_epi16(lower, r[2] + whole));
            l3 = _mm512_dpwssd_epi32(l3, t3, _mm512_maskz_loadu_epi16(lower, l[3] + whole));
            r3 = _mm512_dpwssd_epi32(r3, t3, _mm512_maskz_loadu_epi16(lower, r[3] + whole));
        }
        int16_t frames[2 * kGroup];
        storeFramesAVX2(fold(l0), fold(r0), fold(l1), fold(r1), half, shift, frames);
        storeFramesAVX2(fold(l2), fold(r2), fold(l3), fold(r3), half, shift, frames + 4);
        std::memcpy(out + 2 * count, frames, size_t(2 * n) * sizeof(int16_t));
        count += n;
    }
    return count;
}

NPCM_AVX2 int64_t filterFloatAVX2(NPCMFilterWalk& walk, const float* phases, const float* left,
                                  const float* right, int64_t total, int32_t* out) {
    return filterFloatLanes(walk, phases, left, right, total, out);
}

// Each 128-bit load of four stereo frames gathers its left samples into the lower half and its right
// samples into the upper half with one byte shuffle; two such loads give eight frames of each lane.
NPCM_AVX2 void split16AVX2(const int16_t* frames, int64_t count, int16_t* left, int16_t* right) {
    const __m128i lanes = _mm_setr_epi8(0, 1, 4, 5, 8, 9, 12, 13, 2, 3, 6, 7, 10, 11, 14, 15);
    int64_t f = 0;
    for (; f + 8 <= count; f += 8) {
        const __m128i a = _mm_shuffle_epi8(load128(frames + 2 * f), lanes);
        const __m128i b = _mm_shuffle_epi8(load128(frames + 2 * f + 8), lanes);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(left + f), _mm_unpacklo_epi64(a, b));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(right + f), _mm_unpackhi_epi64(a, b));
    }
    split16Plain(frames + 2 * f, count - f, left + f, right + f);
}

const NPCMKernels kPlain{"plain", &filter16Plain, &filterFloatPlain, &split16Plain, &split32Plain};
const NPCMKernels kSSE2{"sse2", &filter16SSE2, &filterFloatSSE2, &split16SSE2, &split32SSE2};
const NPCMKernels kAVX2{"avx2", &filter16AVX2<NPCMLanes256>, &filterFloatAVX2, &split16AVX2, &split32SSE2};
// The same-phase groups in 128-bit steps, for processors that run 256-bit work as two halves.
const NPCMKernels kAVX2Halves{"avx2-128", &filter16AVX2<NPCMLanes128>, &filterFloatAVX2, &split16AVX2,
                              &split32SSE2};
const NPCMKernels kAVX512{"avx512vnni", &filter16AVX512, &filterFloatAVX2, &split16AVX2, &split32SSE2};

struct Forms {
    Forms() {
        forms[count++] = kPlain;
        forms[count++] = kSSE2;
        __builtin_cpu_init();
        if (!__builtin_cpu_supports("avx2")) return;
        // Both AVX2 shapes where the processor has AVX2, the faster one there last.
        if (__builtin_cpu_is("znver1")) {
            forms[count++] = kAVX2;
            forms[count++] = kAVX2Halves;
        } else {
            forms[count++] = kAVX2Halves;
            forms[count++] = kAVX2;
        }
        if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
            __builtin_cpu_supports("avx512vnni"))
            forms[count++] = kAVX512;
    }
    NPCMKernels forms[5];
    int count = 0;
};

#else

int64_t filterFloatVector(NPCMFilterWalk& walk, const float* phases, const float* left, const float* right,
                          int64_t total, int32_t* out) {
    return filterFloatLanes(walk, phases, left, right, total, out);
}

const NPCMKernels kPlain{"plain", &filter16Plain, &filterFloatPlain, &split16Plain, &split32Plain};
const NPCMKernels kVector{"vector", &filter16Plain, &filterFloatVector, &split16Plain, &split32Plain};

struct Forms {
    Forms() {
        forms[count++] = kPlain;
        forms[count++] = kVector;
    }
    NPCMKernels forms[2];
    int count = 0;
};

#endif

const Forms& forms() {
    static const Forms chosen;
    return chosen;
}

}  // namespace

const NPCMKernels* npcmKernelForms(int* count) {
    *count = forms().count;
    return forms().forms;
}

const NPCMKernels& npcmKernels() {
    return forms().forms[forms().count - 1];
}
