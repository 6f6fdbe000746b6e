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

constexpr char kTag[] = "PCMConverter";
constexpr double kPi = 3.14159265358979323846;
constexpr int64_t kRates[] = {44100, 48000, 96000};
constexpr int kWindowedTaps = 21;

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
            nlog(kTag, nullptr, kNLogLevelDebug, "filter type [%d] is not supported.", type);
            return 1.0;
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
        nlog(kTag, this, kNLogLevelDebug, "unsupported type: %N", static_cast<NObject*>(type));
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
        nlog(kTag, this, kNLogLevelDebug, "input sample rate [%d] is not supported.", rate);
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
    if (changeRate_) {
        filter_ = designFilter(outRate_ < inRate_ ? kFilterKaiser : kFilterNone, inRate_, outRate_);
        for (const RateStep& step : kRateTable)
            if (step.in == inRate_ && step.out == outRate_) L_ = step.L, M_ = step.M;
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
    nlog(kTag, this, kNLogLevelDebug, "converting: %N.", static_cast<NObject*>(joined.get()));
}

NPCMConverter::Filter NPCMConverter::designFilter(int32_t type, int64_t inRate, int64_t outRate) {
    Filter filter;
    filter.type = type;
    if (type == kFilterNone || inRate <= 0) return filter;
    const double attenuation = -20.0 * std::log10(0.01);
    const double transition = 2 * kPi * 800.0 / static_cast<double>(inRate);
    int order = kWindowedTaps - 1;
    double beta = 0.0;
    if (type == kFilterKaiser) {
        double numerator = attenuation > 21 ? attenuation - 7.95 : 5.79;
        double divisor = attenuation > 21 ? 2.285 * transition : transition;
        order = static_cast<int>(std::ceil(numerator / divisor));
        if (attenuation > 50)
            beta = 0.1102 * (attenuation - 8.7);
        else if (attenuation > 21)
            beta = 0.5842 * std::pow(attenuation - 21, 0.4) + 0.07886 * (attenuation - 21);
    }
    int count = order + 1;
    double ratio = static_cast<double>(std::min(inRate, outRate)) / static_cast<double>(inRate);
    filter.taps.resize(count);
    for (int i = 0; i < count; ++i) {
        double k = i - (count - 1) / 2.0;
        filter.taps[i] = k == 0 ? 2 * ratio : std::sin(2 * kPi * ratio * k) / (kPi * k);
    }
    if (type == kFilterKaiser) {
        double norm = besselI0(beta);
        for (int i = 0; i < count; ++i) {
            double x = 2.0 * i / order - 1.0;
            filter.taps[i] *= besselI0(beta * std::sqrt(std::max(0.0, 1.0 - x * x))) / norm;
        }
    } else {
        for (int i = 0; i <= order / 2; ++i) {
            double w = window(type, i, order);
            filter.taps[i] *= w;
            if (order - i != i) filter.taps[order - i] *= w;
        }
    }
    for (double tap : filter.taps) filter.tapSum += tap;
    return filter;
}

void NPCMConverter::reset() {
    history_.clear();
    historyAllConsumed_ = false;
    skip_ = 0;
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
    const uint64_t frames = sample->buffer()->length() / frameBytes;
    NRef<NMutableMediaSample> output =
        NMutableMediaSample::sampleWithType(outputType_.get(), pool_->buffer().get(), 0,
                                            sample->flags() & kNMediaSampleHasTime ? sample->time() : 0.0);
    uint64_t produced = 0;
    if (frames) {
        if (inDepth_ == 16)
            produced =
                resample(reinterpret_cast<const int16_t*>(sample->buffer()->bytes()), frames, output.get());
        else
            produced =
                resample(reinterpret_cast<const int32_t*>(sample->buffer()->bytes()), frames, output.get());
    }
    if (sample->flags() & kNMediaSampleHasTime) {
        output->setTimeAndFlag(std::max(0.0, sample->time() - timeOffset_));
        timeOffset_ += static_cast<double>(frames) / static_cast<double>(inRate_) -
                       static_cast<double>(produced) / static_cast<double>(outRate_);
    }
    return output;
}

// The block's up-sampled frames are: the carried frames, then L - 1 frames interpolated from the
// carried last frame to the first input frame, then the input with L - 1 interpolated frames between
// neighbours. Only the frames an output or the next block needs are computed (`upFrame`); every M-th
// is an output (through the filter when there is one).
template <class Sample>
uint64_t NPCMConverter::resample(const Sample* input, uint64_t frames, NMediaSample* output) {
    const bool hasHistory = !history_.empty();
    const int64_t h = hasHistory && !historyAllConsumed_ ? static_cast<int64_t>(history_.size() / 2) : 0;
    const int64_t n = static_cast<int64_t>(frames);
    const int64_t e = h + (hasHistory ? L_ * n : 1 + L_ * (n - 1));
    const int32_t last[2] = {hasHistory ? history_[history_.size() - 2] : 0,
                             hasHistory ? history_.back() : 0};
    // Source frame k: the carried last frame first when there is one, then the input.
    auto source = [&](int64_t k, int c) -> int32_t {
        if (hasHistory) return k == 0 ? last[c] : input[2 * (k - 1) + c];
        return input[2 * k + c];
    };
    auto upFrame = [&](int64_t p, int32_t out[2]) {
        if (p < h) {
            out[0] = history_[2 * p], out[1] = history_[2 * p + 1];
            return;
        }
        int64_t r = p - h + (hasHistory ? 1 : 0);
        int64_t k = r / L_, j = r % L_;
        for (int c = 0; c < 2; ++c) {
            if (j == 0) {
                out[c] = source(k, c);
            } else {
                double w = weights_[static_cast<size_t>(j - 1)];
                out[c] = clampSample<Sample>(source(k, c) * (1.0 - w) + source(k + 1, c) * w);
            }
        }
    };
    const int64_t window = filter_.taps.empty() ? 1 : static_cast<int64_t>(filter_.taps.size());
    const int64_t start = skip_;
    const int64_t count = e - start >= window ? (e - start - window) / M_ + 1 : 0;
    auto* buffer = output->buffer();
    buffer->setLength(static_cast<uint64_t>(count) * 2 * sizeof(Sample));
    Sample* out = reinterpret_cast<Sample*>(buffer->mutableBytes());
    writeOutputs(upFrame, start, count, window, out);
    keepHistory(start + count * M_, e, upFrame);
    return static_cast<uint64_t>(count);
}

// The outputs from the up-sampled frames: every M-th frame, or through the filter, its window.
template <class Sample, class UpFrame>
void NPCMConverter::writeOutputs(UpFrame& upFrame, int64_t start, int64_t count, int64_t window,
                                 Sample* out) {
    int32_t frame[2];
    if (window == 1) {
        for (int64_t i = 0; i < count; ++i) {
            upFrame(start + i * M_, frame);
            out[2 * i] = static_cast<Sample>(frame[0]), out[2 * i + 1] = static_cast<Sample>(frame[1]);
        }
    } else if (window < M_) {
        // The windows leave frames out between them: each frame is computed where a window needs it.
        const double* taps = filter_.taps.data();
        for (int64_t i = 0; i < count; ++i) {
            double left = 0.0, right = 0.0;
            for (int64_t k = 0; k < window; ++k) {
                upFrame(start + i * M_ + k, frame);
                left += taps[k] * frame[0], right += taps[k] * frame[1];
            }
            out[2 * i] = static_cast<Sample>(clampSample<Sample>(left / filter_.tapSum));
            out[2 * i + 1] = static_cast<Sample>(clampSample<Sample>(right / filter_.tapSum));
        }
    } else if (count > 0) {
        // The windows overlap: every frame is computed once, then the windows sum over them.
        std::vector<int32_t>& work = upsampled_;
        work.resize(static_cast<size_t>(2 * ((count - 1) * M_ + window)));
        for (int64_t p = 0; p < (count - 1) * M_ + window; ++p)
            upFrame(start + p, &work[static_cast<size_t>(2 * p)]);
        const double* taps = filter_.taps.data();
        for (int64_t i = 0; i < count; ++i) {
            const int32_t* first = work.data() + 2 * i * M_;
            double left = 0.0, right = 0.0;
            for (int64_t k = 0; k < window; ++k)
                left += taps[k] * first[2 * k], right += taps[k] * first[2 * k + 1];
            out[2 * i] = static_cast<Sample>(clampSample<Sample>(left / filter_.tapSum));
            out[2 * i + 1] = static_cast<Sample>(clampSample<Sample>(right / filter_.tapSum));
        }
    }
}

// Keeps the up-sampled frames from `next` (the next output's first frame) on, or, when the outputs
// used them all, the last frame and how far the stride reached beyond it.
template <class UpFrame>
void NPCMConverter::keepHistory(int64_t next, int64_t e, UpFrame& upFrame) {
    std::vector<int32_t>& kept = keptFrames_;
    kept.clear();
    int32_t frame[2];
    for (int64_t p = next < e ? next : e - 1; p < e; ++p) {
        upFrame(p, frame);
        kept.push_back(frame[0]), kept.push_back(frame[1]);
    }
    history_.swap(kept);
    historyAllConsumed_ = next >= e;
    skip_ = next >= e ? next - e : 0;
}
