// The PCM converter: adapts a stream of signed integer PCM (16 or 32 bits) to a type the audio output
// accepts. It makes two channels of the source's (the first two of a wider source; a mono source is
// played on both), changes the rate between 44100, 48000 and 96000 Hz by a rational factor L/M and
// changes the depth between 16 and 32 bits.
//
// The rate change computes only the output frames. Output frame i lies at i * M on a grid of L
// positions per input frame. Going up, it is interpolated between the two input frames around it
// (weights j / L); going down, it is a Kaiser-windowed sinc low-pass at the lower rate's Nyquist
// frequency, kept as L phase tables of taps over the input frames (built once when the output type is
// chosen), and a frame is produced once the whole window of its phase has arrived.
//
// The input frames a later output still needs are kept and start the next block, so a stream
// converted in blocks of any size gives the same frames as the stream converted at once. Output
// buffers come from the converter's own pool; the working buffers are reused from block to block.
// One thread uses a converter (the sound channel's playback thread). Log tag: "PCMConverter".
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/core/NObject.h"
#include "foundation/core/NResult.h"
#include "media/audio/NPCMKernels.h"

class NMediaSample;
class NMediaSampleBufferPool;
class NMediaType;
class NMutableArray;

class NPCMConverter : public NObject {
    N_OBJECT(NPCMConverter)
public:
    // Anti-alias filter types.
    enum FilterType : int32_t {
        kFilterNone = 0,
        kFilterRectangular = 1,
        kFilterTriangular = 2,
        kFilterHann = 3,
        kFilterHamming = 4,
        kFilterBlackman = 5,
        kFilterKaiser = 6,
    };
    struct Filter {
        int32_t type = kFilterNone;
        std::vector<double> taps;
        double tapSum = 0.0;
    };

    NPCMConverter();
    void* cast(const char* token) override;

    // Format 1000 with channels, rate and depth; depth 16 or 32; one channel or more. 0, or
    // NResultFail with "unsupported type:" and the type in the log.
    NResult setSourceType(NMediaType* type);
    // The stereo PCM types this converter can produce for the source (see the class comment); null
    // before a source type was accepted.
    NRef<NMutableArray> outputTypes();
    // One of outputTypes (stereo): 0, else NResultFail.
    NResult setOutputType(NMediaType* type);
    // The sample converted to the output type (a new sample over a pooled buffer); an empty input gives
    // an empty output. Null before both types are set or for a null sample.
    NRef<NMediaSample> convert(NMediaSample* sample);
    // Forgets the carried frames: the next block starts afresh.
    void reset();
    // The form of the inner loops this converter runs (NPCMKernels.h): the widest the processor runs
    // unless told otherwise (the tests and the benchmark run each form).
    void useKernels(const NPCMKernels& kernels) { kernels_ = &kernels; }

    // The filter of the given type at inRate: the ideal low-pass whose stop band starts at the lower
    // rate's Nyquist frequency, windowed (Kaiser: 40 dB over an 800 Hz transition; the others 21 taps).
    static Filter designFilter(int32_t type, int64_t inRate, int64_t outRate);
    // The Kaiser design's numbers at inRate: its taps (order + 1), its cut-off as a fraction of inRate
    // and the window's beta (the benchmark gives a peer resampler the same filter).
    struct KaiserDesign {
        int64_t taps = 0;
        double cutoff = 0.0, beta = 0.0;
    };
    static KaiserDesign kaiserDesign(int64_t inRate, int64_t outRate);

    int64_t upFactor() const { return L_; }
    int64_t downFactor() const { return M_; }
    // The down-sampling low-pass at L times the input rate, L * order + 1 taps (none going up).
    const Filter& filter() const { return filter_; }

protected:
    ~NPCMConverter() override;

private:
    NRef<NMediaSample> changeChannels(NMediaSample* sample);
    NRef<NMediaSample> changeRate(NMediaSample* sample);
    NRef<NMediaSample> changeDepth(NMediaSample* sample);
    NRef<NMediaSample> newSample(NMediaSample* source, uint64_t length, uint8_t** bytes);
    void buildPhases();
    void quantisePhases(const std::vector<double>& phases, double largestTap, double largestSum);
    template <class Sample>
    int64_t interpolateFrames(const Sample* input, int64_t frames, Sample* out);
    template <class Sample, class Lane>
    int64_t filterFrames(const Sample* input, int64_t frames, Sample* out, const std::vector<Lane>& phases,
                         std::vector<Lane>* held);
    void logChanges();

    NRef<NMediaSampleBufferPool> pool_;
    NRef<NMediaType> sourceType_;
    NRef<NMediaType> outputType_;
    int64_t inRate_ = 0, inChannels_ = 0, inDepth_ = 0;
    int64_t outDepth_ = 0, outRate_ = 0, outChannels_ = 2;
    double timeOffset_ = 0.0;
    std::vector<double> weights_;  // j / L for j = 1 ... L - 1
    int64_t L_ = 1, M_ = 1;
    Filter filter_;
    // The low-pass as L phase tables, phase p holding the taps that fall on input frames k = 0 ... taps
    // of a window starting at input frame s for the output at grid position s * L + p; each table is
    // padded with zero taps to stride_ entries. 16-bit sources use integer taps scaled by 2^shift_
    // (each table sums to exactly 2^shift_), 32-bit sources float taps.
    int64_t taps_ = 0, stride_ = 0;
    int shift_ = 0;
    std::vector<int16_t> phases16_;
    std::vector<float> phasesFloat_;
    // The next output: its grid position modulo L, and the input frame its window starts at, counted
    // in the held frames followed by the block's.
    int64_t phase_ = 0, next_ = 0;
    // The input frames kept for later outputs: heldFrames_ of them, interleaved for the interpolation
    // (interleaved_, which also takes the block after them), per channel for the filter.
    int64_t heldFrames_ = 0;
    std::vector<int32_t> interleaved_;
    std::vector<int16_t> held16_[2];
    std::vector<float> heldFloat_[2];
    bool changeChannels_ = false, changeRate_ = false;
    const NPCMKernels* kernels_ = &npcmKernels();
};
