#include "media/audio/NPCMConverter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "foundation/containers/NArray.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/core/NLog.h"
#include "foundation/text/NString.h"
#include "media/samples/NMediaSample.h"
#include "media/samples/NMediaSampleBuffer.h"
#include "media/types/NMediaType.h"

namespace {

constexpr char kNPCMConverterTag[] = "PCMConverter";
constexpr double kPi = 3.14159265358979323846;
constexpr int64_t kRates[] = {44100, 48000, 96000};
constexpr int kWindowedTaps = 21;
constexpr double kStopBandAttenuation = 40.0;  // dB: a ripple of 0.01
constexpr double kTransitionHz = 800.0;
constexpr int64_t kTapLanes = 16;  // phase tables are padded to whole pairs of vectors of this many taps
constexpr int kLargestShift = 15;
constexpr int64_t kInt16Largest = 32767;
// The largest sum of 16-bit tap magnitudes whose sum over 16-bit frames fits 32 bits.
constexpr int64_t kInt16Span = 65535;

struct RateStep {
    int64_t in, out, L, M;
};
constexpr RateStep kRateTable[] = {
    {44100, 48000, 160, 147}, {44100, 96000, 320, 147}, {48000, 44100, 147, 160},
    {48000, 96000, 2, 1},     {96000, 44100, 147, 320}, {96000, 48000, 1, 2},
};

bool rateInTable(int64_t rate) {
    return std::find(std::begin(kRates), std::end(kRates), rate) != std::end(kRates);
}

// The modified Bessel function of order zero, over the first 20 terms of its series.
double besselI0(double x) {
    double sum = 1.0, term = 1.0;
    for (int k = 1; k < 20; ++k) {
        term *= (x / (2.0 * k)) * (x / (2.0 * k));
        sum += term;
    }
    return sum;
}

double window(int32_t type, int i, int n) {
    switch (type) {
        case NPCMConverter::kFilterRectangular:
            return 1.0;
        case NPCMConverter::kFilterTriangular:
            return 1.0 - std::fabs(i - n / 2.0) * 2.0 / n;
        case NPCMConverter::kFilterHann:
            return 0.5 - 0.5 * std::cos(2 * kPi * i / n);
        case NPCMConverter::kFilterHamming:
            return 0.54 - 0.46 * std::cos(2 * kPi * i / n);
        case NPCMConverter::kFilterBlackman:
            return 0.42 - 0.5 * std::cos(2 * kPi * i / n) + 0.08 * std::cos(4 * kPi * i / n);
        default:
            nlog(kNPCMConverterTag, nullptr, kNLogLevelDebug, "filter type [%d] is not supported.", type);
            return 1.0;
    }
}

// The Kaiser window's order for the transition at the rate, and its beta, for the stop band.
int64_t kaiserOrder(int64_t rate) {
    const double attenuation = kStopBandAttenuation;
    const double transition = 2 * kPi * kTransitionHz / static_cast<double>(rate);
    double numerator = attenuation > 21 ? attenuation - 7.95 : 5.79;
    double divisor = attenuation > 21 ? 2.285 * transition : transition;
    return static_cast<int64_t>(std::ceil(numerator / divisor));
}

double kaiserBeta() {
    const double attenuation = kStopBandAttenuation;
    if (attenuation > 50) return 0.1102 * (attenuation - 8.7);
    if (attenuation > 21) return 0.5842 * std::pow(attenuation - 21, 0.4) + 0.07886 * (attenuation - 21);
    return 0.0;
}

// The cut-off as a fraction of `rate`: half the transition below the lower rate's Nyquist frequency,
// so that the stop band starts there.
double cutoffFraction(int64_t inRate, int64_t outRate, int64_t rate) {
    double nyquist = static_cast<double>(std::min(inRate, outRate)) / 2.0;
    return std::max(nyquist - kTransitionHz / 2.0, nyquist / 2.0) / static_cast<double>(rate);
}

// The ideal low-pass with the cut-off at `cutoff` (a fraction of the rate): order + 1 taps, centred.
void idealLowPass(double cutoff, int64_t order, std::vector<double>* taps) {
    taps->resize(static_cast<size_t>(order + 1));
    for (int64_t i = 0; i <= order; ++i) {
        double k = static_cast<double>(i) - static_cast<double>(order) / 2.0;
        (*taps)[static_cast<size_t>(i)] = k == 0 ? 2 * cutoff : std::sin(2 * kPi * cutoff * k) / (kPi * k);
    }
}

void applyKaiser(std::vector<double>* taps) {
    const double beta = kaiserBeta(), norm = besselI0(beta);
    const double order = static_cast<double>(taps->size() - 1);
    for (size_t i = 0; i < taps->size(); ++i) {
        double x = order > 0 ? 2.0 * static_cast<double>(i) / order - 1.0 : 0.0;
        (*taps)[i] *= besselI0(beta * std::sqrt(std::max(0.0, 1.0 - x * x))) / norm;
    }
}

template <class Sample>
constexpr int64_t sampleMin() {
    return std::numeric_limits<Sample>::min();
}
template <class Sample>
constexpr int64_t sampleMax() {
    return std::numeric_limits<Sample>::max();
}

template <class Sample>
inline int32_t clampSample(double value) {
    double floored = std::floor(value);
    if (floored < static_cast<double>(sampleMin<Sample>())) return static_cast<int32_t>(sampleMin<Sample>());
    if (floored > static_cast<double>(sampleMax<Sample>())) return static_cast<int32_t>(sampleMax<Sample>());
    return static_cast<int32_t>(floored);
}

}  // namespace

NPCMConverter::NPCMConverter() : pool_(NMediaSampleBufferPool::pool()) {}

NPCMConverter::~NPCMConverter() = default;

void* NPCMConverter::cast(const char* token) {
    N_CAST_AS(NPCMConverter)
    return NObject::cast(token);
}

NResult NPCMConverter::setSourceType(NMediaType* type) {
    bool accepted = type && type->format() == kNMediaFormatPCM && type->hasKey(kNMediaTypeChannels) &&
                    type->hasKey(kNMediaTypeSampleRate) && type->hasKey(kNMediaTypeDepthBits);
    int32_t depth = accepted ? type->intForKey(kNMediaTypeDepthBits) : 0;
    int32_t channels = accepted ? type->intForKey(kNMediaTypeChannels) : 0;
    int32_t rate = accepted ? type->intForKey(kNMediaTypeSampleRate) : 0;
    // A mono source is played on both channels (it is no reason to go silent).
    accepted = accepted && (depth == 16 || depth == 32) && channels >= 1 && rate > 0;
    if (!accepted) {
        nlog(kNPCMConverterTag, this, kNLogLevelDebug, "unsupported type: %N", static_cast<NObject*>(type));
        return NResultFail;
    }
    inRate_ = rate;
    inChannels_ = channels;
    inDepth_ = depth;
    sourceType_ = NRef<NMediaType>(type);
    return NResultOK;
}

NRef<NMutableArray> NPCMConverter::outputTypes() {
    if (!sourceType_) return NRef<NMutableArray>();
    NRef<NMutableArray> types = NMutableArray::array();
    int32_t depth = static_cast<int32_t>(inDepth_);
    int32_t otherDepth = depth == 16 ? 32 : 16;
    int32_t rate = static_cast<int32_t>(inRate_);
    if (inChannels_ != 2) types->addObject(NMediaType::pcmTypeWithChannels(2, rate, depth).get());
    types->addObject(NMediaType::pcmTypeWithChannels(2, rate, otherDepth).get());
    if (!rateInTable(inRate_)) {
        nlog(kNPCMConverterTag, this, kNLogLevelDebug, "input sample rate [%d] is not supported.", rate);
        return types;
    }
    for (int64_t other : kRates) {
        if (other == inRate_) continue;
        types->addObject(NMediaType::pcmTypeWithChannels(2, static_cast<int32_t>(other), depth).get());
        types->addObject(NMediaType::pcmTypeWithChannels(2, static_cast<int32_t>(other), otherDepth).get());
    }
    return types;
}

NResult NPCMConverter::setOutputType(NMediaType* type) {
    NRef<NMutableArray> types = outputTypes();
    if (!type || !types || !types->containsObject(type) || type->intForKey(kNMediaTypeChannels) != 2)
        return NResultFail;
    outputType_ = NRef<NMediaType>(type);
    outRate_ = type->intForKey(kNMediaTypeSampleRate);
    outDepth_ = type->intForKey(kNMediaTypeDepthBits);
    outChannels_ = 2;
    changeChannels_ = inChannels_ != 2;
    changeRate_ = outRate_ != inRate_;
    L_ = M_ = 1;
    filter_ = Filter();
    phases16_.clear();
    phasesFloat_.clear();
    if (changeRate_) {
        for (const RateStep& step : kRateTable)
            if (step.in == inRate_ && step.out == outRate_) L_ = step.L, M_ = step.M;
        if (outRate_ < inRate_) buildPhases();
    }
    weights_.clear();
    for (int64_t j = 1; j < L_; ++j) weights_.push_back(static_cast<double>(j) / static_cast<double>(L_));
    reset();
    timeOffset_ = 0.0;
    logChanges();
    return NResultOK;
}

void NPCMConverter::logChanges() {
    NRef<NMutableArray> changes = NMutableArray::array();
    if (changeChannels_)
        changes->addObject(NString::stringWithCFormat("channels [%d] -> [%d]", static_cast<int>(inChannels_),
                                                      static_cast<int>(outChannels_))
                               .get());
    if (changeRate_)
        changes->addObject(NString::stringWithCFormat("sample rate [%d] -> [%d]", static_cast<int>(inRate_),
                                                      static_cast<int>(outRate_))
                               .get());
    if (outDepth_ != inDepth_)
        changes->addObject(NString::stringWithCFormat("depth bits [%d] -> [%d]", static_cast<int>(inDepth_),
                                                      static_cast<int>(outDepth_))
                               .get());
    NRef<NMutableString> joined = changes->componentsJoinedByString(NSTR("; "));
    nlog(kNPCMConverterTag, this, kNLogLevelDebug, "converting: %N.", static_cast<NObject*>(joined.get()));
}

NPCMConverter::KaiserDesign NPCMConverter::kaiserDesign(int64_t inRate, int64_t outRate) {
    KaiserDesign design;
    if (inRate <= 0 || outRate <= 0) return design;
    design.taps = kaiserOrder(inRate) + 1;
    design.cutoff = cutoffFraction(inRate, outRate, inRate);
    design.beta = kaiserBeta();
    return design;
}

NPCMConverter::Filter NPCMConverter::designFilter(int32_t type, int64_t inRate, int64_t outRate) {
    Filter filter;
    filter.type = type;
    if (type == kFilterNone || inRate <= 0 || outRate <= 0) return filter;
    const double cutoff = cutoffFraction(inRate, outRate, inRate);
    if (type == kFilterKaiser) {
        idealLowPass(cutoff, kaiserOrder(inRate), &filter.taps);
        applyKaiser(&filter.taps);
    } else {
        const int order = kWindowedTaps - 1;
        idealLowPass(cutoff, order, &filter.taps);
        for (int i = 0; i <= order / 2; ++i) {
            double w = window(type, i, order);
            filter.taps[static_cast<size_t>(i)] *= w;
            if (order - i != i) filter.taps[static_cast<size_t>(order - i)] *= w;
        }
    }
    for (double tap : filter.taps) filter.tapSum += tap;
    return filter;
}

// The down-sampling low-pass at L times the input rate (the window spans the same time as the Kaiser
// filter at the input rate) cut into its L phases. Each phase is scaled to a gain of exactly 1, so that
// a steady level passes unchanged whatever the phase.
void NPCMConverter::buildPhases() {
    const int64_t order = kaiserOrder(inRate_);
    filter_ = Filter();
    filter_.type = kFilterKaiser;
    idealLowPass(cutoffFraction(inRate_, outRate_, L_ * inRate_), L_ * order, &filter_.taps);
    applyKaiser(&filter_.taps);
    for (double tap : filter_.taps) filter_.tapSum += tap;
    taps_ = order + 1;
    stride_ = (taps_ + kTapLanes - 1) / kTapLanes * kTapLanes;
    std::vector<double> phases(static_cast<size_t>(L_ * stride_), 0.0);
    double largestTap = 0.0, largestSum = 0.0;
    for (int64_t p = 0; p < L_; ++p) {
        double* row = phases.data() + p * stride_;
        double sum = 0.0, magnitude = 0.0;
        for (int64_t k = 0; k < taps_; ++k) {
            int64_t m = k * L_ - p;  // the input frame's place in the low-pass
            row[k] = m >= 0 ? filter_.taps[static_cast<size_t>(m)] : 0.0;
            sum += row[k];
        }
        for (int64_t k = 0; k < taps_; ++k) {
            row[k] /= sum;
            largestTap = std::max(largestTap, std::fabs(row[k]));
            magnitude += std::fabs(row[k]);
        }
        largestSum = std::max(largestSum, magnitude);
    }
    phasesFloat_.clear();
    phases16_.clear();
    if (inDepth_ == 16)
        quantisePhases(phases, largestTap, largestSum);
    else
        phasesFloat_.assign(phases.begin(), phases.end());
}

// The phases as 16-bit taps scaled by 2^shift: the largest shift whose taps fit 16 bits and whose sum
// over 16-bit frames fits 32 bits (a few units spare for rounding). Each phase's rounding error goes to
// its largest tap, so the phase sums to exactly 2^shift.
void NPCMConverter::quantisePhases(const std::vector<double>& phases, double largestTap, double largestSum) {
    const double spare = static_cast<double>(taps_);
    shift_ = kLargestShift;
    while (shift_ > 1 && (largestTap * std::ldexp(1.0, shift_) + spare > kInt16Largest ||
                          largestSum * std::ldexp(1.0, shift_) + spare > kInt16Span))
        --shift_;
    const double scale = std::ldexp(1.0, shift_);
    phases16_.assign(phases.size(), 0);
    for (int64_t p = 0; p < L_; ++p) {
        const double* row = phases.data() + p * stride_;
        int16_t* out = phases16_.data() + p * stride_;
        int64_t sum = 0, largest = 0;
        for (int64_t k = 0; k < taps_; ++k) {
            out[k] = static_cast<int16_t>(std::lround(row[k] * scale));
            sum += out[k];
            if (std::fabs(row[k]) > std::fabs(row[largest])) largest = k;
        }
        out[largest] = static_cast<int16_t>(out[largest] + ((int64_t{1} << shift_) - sum));
    }
}

void NPCMConverter::reset() {
    heldFrames_ = 0;
    phase_ = next_ = 0;
}

NRef<NMediaSample> NPCMConverter::newSample(NMediaSample* source, uint64_t length, uint8_t** bytes) {
    NRef<NMediaSampleBufferPooled> buffer = pool_->buffer();
    buffer->setLength(length);
    *bytes = buffer->mutableBytes();
    bool hasTime = source->flags() & kNMediaSampleHasTime;
    return NMediaSample::initWithType(
        outputType_.get(), buffer.get(), hasTime ? uint64_t{kNMediaSampleHasTime} : uint64_t{0},
        hasTime ? source->time() : kNMediaSampleNoTime, source->attachments().get());
}

NRef<NMediaSample> NPCMConverter::convert(NMediaSample* sample) {
    if (!sample || !outputType_) return NRef<NMediaSample>();
    NRef<NMediaSample> current(sample);
    if (changeChannels_) current = changeChannels(current.get());
    if (changeRate_) current = changeRate(current.get());
    if (outDepth_ != inDepth_) current = changeDepth(current.get());
    if (current.get() == sample) {
        uint8_t* bytes = nullptr;
        uint64_t frameBytes = static_cast<uint64_t>(outChannels_ * outDepth_ / 8);
        uint64_t length = sample->buffer()->length() / frameBytes * frameBytes;
        current = newSample(sample, length, &bytes);
        if (length) std::memcpy(bytes, sample->buffer()->bytes(), length);
    }
    return current;
}

NRef<NMediaSample> NPCMConverter::changeChannels(NMediaSample* sample) {
    const uint64_t sampleBytes = static_cast<uint64_t>(inDepth_ / 8);
    const uint64_t inFrame = sampleBytes * static_cast<uint64_t>(inChannels_);
    const uint64_t frames = sample->buffer()->length() / inFrame;
    uint8_t* out = nullptr;
    NRef<NMediaSample> result = newSample(sample, frames * 2 * sampleBytes, &out);
    const uint8_t* in = sample->buffer()->bytes();
    for (uint64_t f = 0; f < frames; ++f, in += inFrame, out += 2 * sampleBytes) {
        std::memcpy(out, in, sampleBytes);
        std::memcpy(out + sampleBytes, in + (inChannels_ == 1 ? 0 : sampleBytes), sampleBytes);
    }
    return result;
}

NRef<NMediaSample> NPCMConverter::changeDepth(NMediaSample* sample) {
    const uint64_t inBytes = sample->buffer()->length();
    const uint8_t* in = sample->buffer()->bytes();
    uint8_t* out = nullptr;
    NRef<NMediaSample> result;
    // Whole stereo frames only: a trailing part of a frame is dropped.
    if (inDepth_ == 32) {
        uint64_t count = inBytes / 8 * 2;
        result = newSample(sample, count * 2, &out);
        for (uint64_t i = 0; i < count; ++i) {
            uint32_t value;
            std::memcpy(&value, in + 4 * i, 4);
            uint16_t upper = static_cast<uint16_t>(value >> 16);
            std::memcpy(out + 2 * i, &upper, 2);
        }
    } else {
        uint64_t count = inBytes / 4 * 2;
        result = newSample(sample, count * 4, &out);
        for (uint64_t i = 0; i < count; ++i) {
            uint16_t value;
            std::memcpy(&value, in + 2 * i, 2);
            uint32_t wide = static_cast<uint32_t>(value) * 65537u;
            std::memcpy(out + 4 * i, &wide, 4);
        }
    }
    return result;
}

NRef<NMediaSample> NPCMConverter::changeRate(NMediaSample* sample) {
    const uint64_t frameBytes = static_cast<uint64_t>(2 * inDepth_ / 8);
    const int64_t frames = static_cast<int64_t>(sample->buffer()->length() / frameBytes);
    NRef<NMutableMediaSample> output =
        NMutableMediaSample::sampleWithType(outputType_.get(), pool_->buffer().get(), 0,
                                            sample->flags() & kNMediaSampleHasTime ? sample->time() : 0.0);
    // Every output moves M places on the grid of L per input frame: never more than this.
    const int64_t room = (heldFrames_ + frames) * L_ / M_ + 2;
    auto* buffer = output->buffer();
    buffer->setLength(static_cast<uint64_t>(room) * frameBytes);
    const uint8_t* in = sample->buffer()->bytes();
    uint8_t* out = buffer->mutableBytes();
    int64_t produced = 0;
    if (inDepth_ == 16 && !phases16_.empty())
        produced = filterFrames(reinterpret_cast<const int16_t*>(in), frames, reinterpret_cast<int16_t*>(out),
                                phases16_, held16_);
    else if (inDepth_ == 32 && !phasesFloat_.empty())
        produced = filterFrames(reinterpret_cast<const int32_t*>(in), frames, reinterpret_cast<int32_t*>(out),
                                phasesFloat_, heldFloat_);
    else if (inDepth_ == 16)
        produced =
            interpolateFrames(reinterpret_cast<const int16_t*>(in), frames, reinterpret_cast<int16_t*>(out));
    else
        produced =
            interpolateFrames(reinterpret_cast<const int32_t*>(in), frames, reinterpret_cast<int32_t*>(out));
    buffer->setLength(static_cast<uint64_t>(produced) * frameBytes);
    if (sample->flags() & kNMediaSampleHasTime) {
        output->setTimeAndFlag(std::max(0.0, sample->time() - timeOffset_));
        timeOffset_ += static_cast<double>(frames) / static_cast<double>(inRate_) -
                       static_cast<double>(produced) / static_cast<double>(outRate_);
    }
    return output;
}

// Going up: the held frame (the last one of the block before) and the block, interleaved. An output on
// an input frame is that frame; between two, floor(a * (1 - j / L) + b * j / L), clamped. The frames
// from the next output's on are held for the next block.
template <class Sample>
int64_t NPCMConverter::interpolateFrames(const Sample* input, int64_t frames, Sample* out) {
    const int64_t total = heldFrames_ + frames;
    if (interleaved_.size() < static_cast<size_t>(2 * total))
        interleaved_.resize(static_cast<size_t>(2 * total));
    int32_t* x = interleaved_.data();
    for (int64_t i = 0; i < 2 * frames; ++i) x[2 * heldFrames_ + i] = input[i];
    NPCMFilterWalk walk{phase_, next_, L_, M_, 2, 0, 0};
    int64_t count = 0;
    for (; walk.next + (walk.phase > 0 ? 1 : 0) < total; ++count, walk.advance()) {
        const int32_t* a = x + 2 * walk.next;
        if (walk.phase == 0) {
            out[2 * count] = static_cast<Sample>(a[0]), out[2 * count + 1] = static_cast<Sample>(a[1]);
        } else {
            const double w = weights_[static_cast<size_t>(walk.phase - 1)];
            out[2 * count] = static_cast<Sample>(clampSample<Sample>(a[0] * (1.0 - w) + a[2] * w));
            out[2 * count + 1] = static_cast<Sample>(clampSample<Sample>(a[1] * (1.0 - w) + a[3] * w));
        }
    }
    phase_ = walk.phase, next_ = walk.next;
    const int64_t drop = std::min(next_, total);
    if (total > drop)
        std::memmove(x, x + 2 * drop, static_cast<size_t>(2 * (total - drop)) * sizeof(int32_t));
    heldFrames_ = total - drop;
    next_ -= drop;
    return count;
}

// Going down: the held frames and the block, one channel after the other in the filter's lane type.
// An output is produced once its phase's whole window has arrived; the frames from the next output's
// window on are held for the next block. The lanes keep stride_ frames of room past the last frame, which
// the padded zero taps read. The split and the filter are the converter's kernels (NPCMKernels.h).
template <class Sample, class Lane>
int64_t NPCMConverter::filterFrames(const Sample* input, int64_t frames, Sample* out,
                                    const std::vector<Lane>& phases, std::vector<Lane>* held) {
    const int64_t total = heldFrames_ + frames;
    for (int c = 0; c < 2; ++c)
        if (held[c].size() < static_cast<size_t>(total + stride_))
            held[c].resize(static_cast<size_t>(total + stride_));
    const NPCMKernels& kernels = *kernels_;
    NPCMFilterWalk walk{phase_, next_, L_, M_, taps_, stride_, shift_};
    int64_t count = 0;
    if constexpr (sizeof(Sample) == 2) {
        kernels.split16(input, frames, held[0].data() + heldFrames_, held[1].data() + heldFrames_);
        count = kernels.filter16(walk, phases.data(), held[0].data(), held[1].data(), total, out);
    } else {
        kernels.split32(input, frames, held[0].data() + heldFrames_, held[1].data() + heldFrames_);
        count = kernels.filterFloat(walk, phases.data(), held[0].data(), held[1].data(), total, out);
    }
    phase_ = walk.phase, next_ = walk.next;
    const int64_t drop = std::min(next_, total);
    for (int c = 0; c < 2; ++c)
        std::memmove(held[c].data(), held[c].data() + drop, static_cast<size_t>(total - drop) * sizeof(Lane));
    heldFrames_ = total - drop;
    next_ -= drop;
    return count;
}

#undef PCM_VECTOR_CLONES
