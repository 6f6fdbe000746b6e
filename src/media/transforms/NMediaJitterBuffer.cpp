#include "media/transforms/NMediaJitterBuffer.h"

#include "foundation/containers/NArray.h"
#include "media/samples/NMediaSample.h"

NMediaJitterBuffer::NMediaJitterBuffer(double delay)
    : samples_(NMutableArray::array().detach()), delay_(delay) {}

NMediaJitterBuffer::~NMediaJitterBuffer() {
    samples_->release();
}

NRef<NMediaJitterBuffer> NMediaJitterBuffer::bufferWithDelay(double delay) {
    return nnew<NMediaJitterBuffer>(delay);
}

void* NMediaJitterBuffer::cast(const char* token) {
    N_CAST_AS(NMediaJitterBuffer)
    return NObject::cast(token);
}

NResult NMediaJitterBuffer::addSample(NMediaSample* sample) {
    if (!sample) return NResultInvalidArguments;
    double time = sample->time();
    std::lock_guard<std::mutex> hold(lock_);
    uint64_t count = samples_->count();
    uint64_t index = 0;
    while (index < count && ncast<NMediaSample>(samples_->objectAtIndexNoRetain(index))->time() <= time)
        ++index;
    samples_->insertObjectAtIndex(sample, index);
    return NResultOK;
}

NRef<NMediaSample> NMediaJitterBuffer::takeSample() {
    std::lock_guard<std::mutex> hold(lock_);
    if (samples_->count() == 0) return nullptr;
    NRef<NMediaSample> sample(ncast<NMediaSample>(samples_->objectAtIndexNoRetain(0)));
    samples_->removeObjectAtIndex(0);
    return sample;
}

uint64_t NMediaJitterBuffer::count() {
    std::lock_guard<std::mutex> hold(lock_);
    return samples_->count();
}
