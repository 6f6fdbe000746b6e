// The PCM converter: adapts a stream of signed integer PCM (16 or 32 bits) to a type the audio output
// accepts. It makes two channels of the source's (the first two of a wider source; a mono source is
// played on both), changes the rate between 44100, 48000 and 96000 Hz by a rational factor L/M (linear
// interpolation up by L, then every M-th frame, through a Kaiser low-pass when the rate goes down) and
// changes the depth between 16 and 32 bits.
//
// Up-sampled frames that a block could not use yet are kept and start the next block, so consecutive
// blocks join without a gap and no frame is lost or used twice. Every buffer comes from the
// converter's own pool. One thread uses a converter (the sound channel's playback thread).
// Log tag: "PCMConverter".
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/core/NObject.h"
#include "foundation/core/NResult.h"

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

    // The filter of the given type for the rates (taps from the ideal low-pass, windowed).
    static Filter designFilter(int32_t type, int64_t inRate, int64_t outRate);

    int64_t upFactor() const { return L_; }
    int64_t downFactor() const { return M_; }
    const Filter& filter() const { return filter_; }

protected:
    ~NPCMConverter() override;

private:
    NRef<NMediaSample> changeChannels(NMediaSample* sample);
    NRef<NMediaSample> changeRate(NMediaSample* sample);
    NRef<NMediaSample> changeDepth(NMediaSample* sample);
    NRef<NMediaSample> newSample(NMediaSample* source, uint64_t length, uint8_t** bytes);
    template <class Sample>
    uint64_t resample(const Sample* input, uint64_t frames, NMediaSample* output);
    template <class Sample, class UpFrame>
    void writeOutputs(UpFrame& upFrame, int64_t start, int64_t count, int64_t window, Sample* out);
    template <class UpFrame>
    void keepHistory(int64_t next, int64_t e, UpFrame& upFrame);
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
    // Up-sampled frames carried into the next block (two samples per frame). When allConsumed, only
    // the last one, which starts the next block's interpolation and is no output position itself;
    // skip is then how many of the next block's up-sampled frames the last output's stride passed.
    std::vector<int32_t> history_;
    bool historyAllConsumed_ = false;
    int64_t skip_ = 0;
    std::vector<int32_t> upsampled_;   // the frames under the filter's windows, reusing the allocation
    std::vector<int32_t> keptFrames_;  // the frames being kept (swapped with the history)
    bool changeChannels_ = false, changeRate_ = false;
};
