#include "media/samples/NMediaSamplesBuffer.h"

#include "foundation/containers/NArray.h"
#include "media/samples/NMediaSample.h"
#include "media/samples/NMediaSampleBuffer.h"
#include "media/types/NMediaType.h"

namespace {

// The playing time assumed for a PCM sample whose type does not tell its rate, channels or depth.
constexpr double kUnknownPCMDuration = 0.02;
constexpr int32_t kBitsPerByte = 8;

double sampleTime(NMediaSample* sample) {
    return (sample->flags() & kNMediaSampleTimeFlags) ? sample->storedTime() : kNMediaSampleNoTime;
}

}  // namespace

NMediaSamplesBuffer::NMediaSamplesBuffer() : samples_(NMutableArray::array().detach()) {}

NMediaSamplesBuffer::~NMediaSamplesBuffer() {
    samples_->release();
}

NRef<NMediaSamplesBuffer> NMediaSamplesBuffer::buffer() {
    return nnew<NMediaSamplesBuffer>();
}

void* NMediaSamplesBuffer::cast(const char* token) {
    N_CAST_AS(NMediaSamplesBuffer)
    return NObject::cast(token);
}

void NMediaSamplesBuffer::addSample(NMediaSample* sample) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    samples_->addObject(sample);
}

NRef<NMediaSample> NMediaSamplesBuffer::takeSample() {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    if (samples_->count() == 0) return nullptr;
    NRef<NMediaSample> sample(ncast<NMediaSample>(samples_->objectAtIndexNoRetain(0)));
    samples_->removeObjectAtIndex(0);
    return sample;
}

void NMediaSamplesBuffer::removeAllSamples() {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    samples_->removeAllObjects();
}

uint64_t NMediaSamplesBuffer::count() {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    return samples_->count();
}

double NMediaSamplesBuffer::firstSampleTime() {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    if (samples_->count() == 0) return kNMediaSampleNoTime;
    return sampleTime(ncast<NMediaSample>(samples_->objectAtIndexNoRetain(0)));
}

double NMediaSamplesBuffer::queuedDuration() {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    uint64_t count = samples_->count();
    if (count == 0) return 0;
    NMediaSample* oldest = ncast<NMediaSample>(samples_->objectAtIndexNoRetain(0));
    NMediaSample* newest = ncast<NMediaSample>(samples_->objectAtIndexNoRetain(count - 1));
    double duration = newest->time() - oldest->time();
    NMediaType* type = newest->type();
    if (!type || type->majorType() != kNMediaTypeMajorAudio || type->format() != kNMediaFormatPCM)
        return duration;
    int32_t rate = type->intForKey(kNMediaTypeSampleRate);
    int32_t channels = type->intForKey(kNMediaTypeChannels);
    int32_t bytesPerSample = type->intForKey(kNMediaTypeDepthBits) / kBitsPerByte;
    double bytesPerSecond = static_cast<double>(channels) * bytesPerSample * rate;
    if (bytesPerSecond > 0)
        duration += static_cast<double>(newest->buffer()->length()) / bytesPerSecond;
    else
        duration += kUnknownPCMDuration;
    return duration;
}

void NMediaSamplesBuffer::setIntParameter(int32_t value) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    intParameter_ = value;
}

void NMediaSamplesBuffer::setDoubleParameter(double value) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    doubleParameter_ = value;
}

int32_t NMediaSamplesBuffer::intParameter() {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    return intParameter_;
}

double NMediaSamplesBuffer::doubleParameter() {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    return doubleParameter_;
}
